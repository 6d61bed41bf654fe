// phonebook-bench-gui-ours: the phone book itself, started exactly as main()
// starts it, in the current folder, with a benchmark agent (Agent.h) that
// drives its windows. Targets: "menu:N1" to "menu:N5", the main menu's
// items; "search-box", the family-name box of the search window;
// "list-cell", the list grid's first row; "back-button", the search window's
// back button. Windows: main, list, search.

#include "Agent.h"
#include "IdleProbe.h"

#include "app/StartUp.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>

namespace {

class OursAgent : public bench::Agent {
protected:
    QWidget* window(const QString& name) override
    {
        if (name == u"main")
            return mainform;
        if (name == u"list")
            return list;
        if (name == u"search")
            return search;
        return nullptr;
    }

    Target target(const QString& name) override
    {
        if (name.startsWith(u"menu:")) {
            auto* action = mainform->findChild<QAction*>(name.mid(5));
            if (!action)
                return {};
            return {mainform->MainMenu1, mainform->MainMenu1->actionGeometry(action).center()};
        }
        if (name == u"search-box")
            return {search->Edit2, search->Edit2->rect().center()};
        if (name == u"back-button")
            return {search->Button7, search->Button7->rect().center()};
        if (name == u"list-cell") {
            auto* grid = list->DBGrid1;
            const QRect cell = grid->visualRect(grid->model()->index(0, 1));
            return {grid->viewport(), cell.center()};
        }
        return {};
    }

    void setText(const QString& target, const QString& text) override
    {
        if (target == u"search-box")
            search->Edit2->setText(text);
    }

    // The table's rows, caught up after another program wrote, being
    // checked: the step is over once the grid shows what the check found.
    bool working() override { return mainform->Table1->checkingRows(); }

    QList<QAbstractItemModel*> models() override
    {
        return {list->DBGrid1->model(), search->DBGrid1->model()};
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::useIdleAwareDispatcher();
    phonebook::startBeforeApplication();
    QApplication app(argc, argv);
    // A blinking text cursor would repaint its box forever.
    app.setCursorFlashTime(0);
    phonebook::initApplication(app);
    phonebook::createForms();
    OursAgent agent;
    agent.start();
    const int status = phonebook::run(app);
    phonebook::destroyForms();
    return status;
}
