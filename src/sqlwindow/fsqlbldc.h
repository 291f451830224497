// TfrmSQLBldConnect: the join dialog of the query builder. It edits one
// join's two columns and its comparison, or deletes the join.
#pragma once

#include "sqlwindow/querydesign.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmSQLBldConnect;
}

class TfrmSQLBldConnect : public QDialog
{
    Q_OBJECT

public:
    TfrmSQLBldConnect(qdesign::TQueryDesign &design, int join, QWidget *parent);
    ~TfrmSQLBldConnect() override;

    // Edits the join modally: true after OK (stored) and after 削除 (the
    // join is gone), false after キャンセル.
    static bool ShowWindow(qdesign::TQueryDesign &design, int join, QWidget *parent);

    void ShowConnect();
    void SaveConnect();
    void btnDeleteClick();

private:
    std::unique_ptr<Ui::TfrmSQLBldConnect> ui;
    qdesign::TQueryDesign &m_design;
    int m_join; // -1 after 削除
};
