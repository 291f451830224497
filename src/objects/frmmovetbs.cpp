/*
 * Asks for the details of a tablespace move and returns them as one value.
 */
#include "objects/frmmovetbs.h"
#include "ui_frmmovetbs.h"

#include "platform/rtl/modaldialog.h"

TfrmMoveTBS::TfrmMoveTBS(QWidget *parent, const QStringList &tablespaces)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmMoveTBS>())
{
    ui->setupUi(this);
    ui->cmbTarget->addItems(tablespaces);
    // Nothing is preselected, so Move gives an empty Target until the user picks one.
    ui->cmbTarget->setCurrentIndex(-1);
}

TfrmMoveTBS::~TfrmMoveTBS() = default;

TkxTablespaceMove TfrmMoveTBS::Move() const
{
    TkxTablespaceMove move;
    move.Target = ui->cmbTarget->currentText();
    move.Tables = ui->chkTable->isChecked();
    move.Indexes = ui->chkIndex->isChecked();
    move.MViews = ui->chkMView->isChecked();
    move.Owners = ui->txtOwner->text();
    return move;
}

bool TfrmMoveTBS::ShowMoveDialog(QWidget *parent, const QStringList &tablespaces, TkxTablespaceMove &move)
{
    TfrmMoveTBS dialog(parent, tablespaces);
    // On cancel the caller's move stays as it was; the dialog's choices are read only after OK.
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    move = dialog.Move();
    return true;
}
