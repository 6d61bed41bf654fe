/*
 * Joins the Ui layout to a Form with one slot; info starts out null.
 */
#pragma once

#include "platform/ui/Form.h"
#include "ui_Unit5.h"

// The information window.
class Tinfo : public platform::ui::Form, public Ui::Tinfo {
    Q_OBJECT

public:
    explicit Tinfo(QWidget* parent = nullptr);

public slots:
    void Button1Click(QObject* Sender);
};

extern Tinfo* info;
