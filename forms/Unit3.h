#pragma once

#include "platform/ui/Form.h"
#include "ui_Unit3.h"

// The list window: every entry the table admits, in a grid.
class Tlist : public platform::ui::Form, public Ui::Tlist {
    Q_OBJECT

public:
    explicit Tlist(QWidget* parent = nullptr);

public slots:
    void Button1Click(QObject* Sender);
};

extern Tlist* list;
