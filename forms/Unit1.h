#pragma once

#include <QMainWindow>

#include "ui_Unit1.h"
#include "platform/db/DataSource.h"
#include "platform/db/Table.h"

// The main window: the menu bar that reaches every other window, and the one
// table and data source all of them share.
class Tmainform : public QMainWindow, public Ui::Tmainform {
    Q_OBJECT

public:
    explicit Tmainform(QWidget* parent = nullptr);
    ~Tmainform() override;

    platform::db::Table* Table1;
    platform::db::DataSource* DataSource1;

    // Puts the text of a cell editor still open in the list or search grid
    // into its record, as leaving the cell would. False when the record
    // refused it: the error has been shown and the editor stays open.
    bool submitGridEditors();

public slots:
    void N1Click(QObject* Sender);
    void N2Click(QObject* Sender);
    void N3Click(QObject* Sender);
    void N4Click(QObject* Sender);
    void N5Click(QObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;
};

extern Tmainform* mainform;
