#pragma once

#include "platform/ui/Form.h"
#include "ui_Unit2.h"

#include <QChar>

// The add-entry window: a new entry typed into four boxes and saved.
class Tadd : public platform::ui::Form, public Ui::Tadd {
    Q_OBJECT

public:
    explicit Tadd(QWidget* parent = nullptr);

public slots:
    void Edit1KeyPress(QObject* Sender, QChar& Key);
    void Edit2KeyPress(QObject* Sender, QChar& Key);
    void Edit3KeyPress(QObject* Sender, QChar& Key);
    void Edit4KeyPress(QObject* Sender, QChar& Key);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);

private:
    // Enter in a filled box moves on to `next`; in an empty one it says so.
    void enterStep(QLineEdit* box, QWidget* next, QChar Key);
    // The number box after a change its key handler did not see (a paste,
    // a drop): the text that came in is read as the import reads a number;
    // when it is no number so read, what typing would have refused goes,
    // with the box's own message.
    void keepDigitsOnly(const QString& text);

    // The number box's text as its last two changes left it.
    QString numberBefore_;
    QString numberNow_;
};

extern Tadd* add;
