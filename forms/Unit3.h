#pragma once

#include "platform/ui/Form.h"
#include "ui_Unit3.h"

// The list window: every entry the table admits, in a grid; vCard and CSV
// files dropped on it are imported.
class Tlist : public platform::ui::Form, public Ui::Tlist {
    Q_OBJECT

public:
    explicit Tlist(QWidget* parent = nullptr);

public slots:
    void Button1Click(QObject* Sender);
    // vCard or CSV files dropped on the window: imported, then the summary shown.
    void FormDropFiles(QObject* Sender, const QStringList& files);
};

extern Tlist* list;
