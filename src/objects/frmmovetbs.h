// TfrmMoveTBS: the dialog that asks where to move all tables, indexes or
// materialized views of a tablespace, and whose ones.
#pragma once

#include "objects/tablespacestatements.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmMoveTBS;
}

class TfrmMoveTBS : public QDialog
{
    Q_OBJECT

public:
    // tablespaces: what the target box lists.
    TfrmMoveTBS(QWidget *parent, const QStringList &tablespaces);
    ~TfrmMoveTBS() override;

    // What the user chose.
    TkxTablespaceMove Move() const;
    // Shows the dialog modally; true on OK with the choice in move.
    static bool ShowMoveDialog(QWidget *parent, const QStringList &tablespaces, TkxTablespaceMove &move);

private:
    std::unique_ptr<Ui::TfrmMoveTBS> ui;
};
