// phonebook-bench-gui-bare: the toolkit's floor for the phone book's windows,
// with the benchmark agent (Agent.h). A main window with a menu bar whose
// "list" item shows a window of one plain QTableView over BareModel (the
// rows listed when it is first shown) and whose "search" item shows a
// window of a line edit and a second view of the same model, where Enter
// resets the model to the rows of a search by family name (a box says so
// when there are none). The windows stand where the phone book's do, in
// their sizes. Targets and windows are named as for phonebook-bench-gui-ours.

#include "Agent.h"
#include "BareModel.h"
#include "IdleProbe.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableView>

#include <cstdio>

namespace {

QTableView* makeView(QWidget* parent, bench::BareModel* model, QRect geometry)
{
    auto* view = new QTableView(parent);
    view->setGeometry(geometry);
    view->setModel(model);
    view->setLayoutDirection(Qt::RightToLeft);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    return view;
}

class BareAgent : public bench::Agent {
public:
    explicit BareAgent(const std::string& path) : model_(path)
    {
        main_.setGeometry(231, 136, 294, 234);
        list_ = main_.menuBar()->addAction(QStringLiteral("list"));
        search_ = main_.menuBar()->addAction(QStringLiteral("search"));
        listWindow_.setGeometry(153, 203, 695, 250);
        listView_ = makeView(&listWindow_, &model_, QRect(0, 0, 681, 177));
        searchWindow_.setGeometry(61, 141, 883, 309);
        searchView_ = makeView(&searchWindow_, &model_, QRect(22, 16, 521, 169));
        box_ = new QLineEdit(&searchWindow_);
        box_->setGeometry(648, 72, 105, 26);

        QObject::connect(list_, &QAction::triggered, this, [this] {
            if (!listed_) {
                model_.listAll();
                listed_ = true;
            }
            show(&listWindow_);
        });
        QObject::connect(search_, &QAction::triggered, this, [this] { show(&searchWindow_); });
        QObject::connect(box_, &QLineEdit::returnPressed, this, [this] {
            model_.searchFamily(box_->text());
            if (model_.rowCount() == 0)
                QMessageBox::information(&searchWindow_, QStringLiteral("bare"), QStringLiteral("not found"));
        });
        main_.show();
    }

protected:
    static void show(QWidget* w)
    {
        w->show();
        w->raise();
        w->activateWindow();
    }

    QWidget* window(const QString& name) override
    {
        if (name == u"main")
            return &main_;
        if (name == u"list")
            return &listWindow_;
        if (name == u"search")
            return &searchWindow_;
        return nullptr;
    }

    Target target(const QString& name) override
    {
        if (name == u"menu:N3")
            return {main_.menuBar(), main_.menuBar()->actionGeometry(list_).center()};
        if (name == u"menu:N2")
            return {main_.menuBar(), main_.menuBar()->actionGeometry(search_).center()};
        if (name == u"search-box")
            return {box_, box_->rect().center()};
        if (name == u"list-cell")
            return {listView_->viewport(), listView_->visualRect(model_.index(0, 1)).center()};
        return {};
    }

    void setText(const QString& target, const QString& text) override
    {
        if (target == u"search-box")
            box_->setText(text);
    }

    QList<QAbstractItemModel*> models() override { return {&model_}; }

private:
    bench::BareModel model_;
    QMainWindow main_;
    QAction* list_;
    QAction* search_;
    QWidget listWindow_;
    QWidget searchWindow_;
    QTableView* listView_;
    QTableView* searchView_;
    QLineEdit* box_;
    bool listed_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    bench::useIdleAwareDispatcher();
    QApplication app(argc, argv);
    app.setCursorFlashTime(0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: phonebook-bench-gui-bare FILE\n");
        return 2;
    }
    try {
        BareAgent agent(argv[1]);
        agent.start();
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "phonebook-bench-gui-bare: %s\n", e.what());
        return 1;
    }
}
