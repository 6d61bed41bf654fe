#pragma once

#include "platform/ui/Form.h"
#include "ui_Unit4.h"

class QLineEdit;

// The search-and-delete window: entries found by first name, family name or
// address, shown in the grid, and the marked one deleted after the question
// in the panel.
class Tsearch : public platform::ui::Form, public Ui::Tsearch {
    Q_OBJECT

public:
    explicit Tsearch(QWidget* parent = nullptr);

public slots:
    void FormShow(QObject* Sender);
    void Edit1KeyPress(QObject* Sender, QChar& Key);
    void Edit2KeyPress(QObject* Sender, QChar& Key);
    void Edit3KeyPress(QObject* Sender, QChar& Key);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button7Click(QObject* Sender);

private:
    void hideQuestion();
    void withdrawQuestion();
    // The one search procedure behind all six triggers.
    void searchBy(const QString& field, QLineEdit* box, const QString& emptyText, const QString& noMatchText);
    // Tells a screen reader how many entries the search found, once the
    // table has listed them all (a wide search lists the rest behind its
    // first rows); dropped when the rows are listed anew first.
    void tellMatchesWhenListed();
    void tellMatches();
    void dropMatchesTelling();
    QMetaObject::Connection matchesListed_, matchesReset_;
};

extern Tsearch* search;
