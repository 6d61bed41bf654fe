#pragma once

#include "platform/ui/Form.h"
#include "ui_Unit2.h"

// The add-entry window: a new entry typed into four boxes and saved.
class Tadd : public platform::ui::Form, public Ui::Tadd {
    Q_OBJECT

public:
    explicit Tadd(QWidget* parent = nullptr);

public slots:
    void Button2Click(QObject* Sender);
};

extern Tadd* add;
