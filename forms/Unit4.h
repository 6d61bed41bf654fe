#pragma once

#include "platform/ui/Form.h"
#include "ui_Unit4.h"

// The search-and-delete window: entries found by one field, and the marked one deleted.
class Tsearch : public platform::ui::Form, public Ui::Tsearch {
    Q_OBJECT

public:
    explicit Tsearch(QWidget* parent = nullptr);

public slots:
    void Button7Click(QObject* Sender);
};

extern Tsearch* search;
