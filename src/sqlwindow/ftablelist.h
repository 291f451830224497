// TfrmTableList: the query builder's table picker. It lists the tables,
// views, materialized views and (on the server variant) synonyms of one
// schema of a connection, narrowed by a search text, and hands back the
// chosen entries as schema and name apart. Its lists are read without a
// local wait (busy cursor meanwhile, Escape stops the read).
#pragma once

#include "sqlwindow/querycatalog.h"

#include <QDialog>
#include <QList>
#include <QPair>

#include <memory>

class IKxConnectionWindow;
class QToolButton;
class TkxLoadState;

namespace Ui {
class TfrmTableList;
}

class TfrmTableList : public QDialog
{
    Q_OBJECT

public:
    TfrmTableList(IKxConnectionWindow &owner, QWidget *parent);
    ~TfrmTableList() override;

    // Shows the picker modally; the chosen entries as (schema, name), none
    // after 終了.
    static QList<QPair<QString, QString>> ShowWindow(IKxConnectionWindow &owner, QWidget *parent);

    // Fills the list from the catalog (kinds, schema and search as set).
    void ShowTableList();
    // A kind button or the schema was changed; the last kind button left
    // stays pressed.
    void chkButtonClick(QToolButton *clicked);
    querycatalog::TTableKinds Kinds() const;
    QList<QPair<QString, QString>> Chosen() const;

private:
    std::unique_ptr<Ui::TfrmTableList> ui;
    void readSettings();
    void writeSettings();
    IKxConnectionWindow &m_owner;
    TkxLoadState *m_load;
    bool m_schemasRead = false;
};
