#include "forms/Unit3.h"

#include "data/formats/Format.h"
#include "data/operations/Import.h"
#include "forms/Unit1.h"
#include "platform/ui/FileDrop.h"
#include "platform/ui/MessageBox.h"

Tlist* list = nullptr;

Tlist::Tlist(QWidget* parent) : platform::ui::Form(parent)
{
    platform::ui::holdFontChanges(this);
    setupUi(this);
    platform::ui::loadForm(this);
    platform::ui::bindFileDrop(
        this,
        [](const QString& path) {
            const auto format = phonebook::contacts::formatOfFileName(path);
            return format && phonebook::contacts::canBeImported(*format);
        },
        [this](const QStringList& files) { FormDropFiles(this, files); });
}

void Tlist::Button1Click(QObject*)
{
    hide();
}

void Tlist::FormDropFiles(QObject*, const QStringList& files)
{
    platform::db::Table& table = *mainform->Table1;
    // A row being typed into a grid is saved first, as before any other
    // change of the table; the import then sees it like any stored entry.
    // A drop leaves the focus where it was, so a cell's editor may still
    // hold text that listing the table again would throw away.
    if (!mainform->submitGridEditors())
        return;
    if (table.active())
        table.checkBrowseMode();
    // The entries come through a connection of their own: setting the filter
    // as it stands lists the table again, so every grid shows them at once.
    // A table not open yet (its file made after start-up) is opened, as a
    // save would open it, rather than go on showing no entries.
    const auto listAgain = [&table] {
        if (table.active())
            table.setFiltered(table.filtered());
        else
            table.open();
    };
    QString summary;
    try {
        summary = phonebook::contacts::importContactFiles(table.filePath(), files);
    } catch (...) {
        // The files before the one that failed stay imported, and the grids
        // show them. The import's error is the one to report; should listing
        // fail as well, the next command on the table meets that again.
        try {
            listAgain();
        } catch (...) {
        }
        throw;
    }
    listAgain();
    platform::ui::MessageBox::showMessage(summary);
}
