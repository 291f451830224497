/*
 * Edits one join of a query design in a modal dialog: the column on each side, the comparison
 * operator and whether the join is inner, left outer or right outer. The constructor loads the
 * join into the controls, and the design changes only after the dialog is accepted, or at once
 * when the join is deleted. Both paths end in acceptance, so the caller gets true for an edit and
 * for a deletion, and false for a cancel.
 */
#include "sqlwindow/fsqlbldc.h"

#include "ui_fsqlbldc.h"

#include "core/helpcontext.h"
#include "platform/rtl/modaldialog.h"

#include <QRadioButton>

using namespace qdesign;

namespace fsqlbldc_impl {

constexpr int HelpContext = 51100;

// The order is a contract: a button's position is cast to and from TConnectType, so position 0
// (rdoEQ) must match the enum's value 0, and so on.
QList<QRadioButton *> connectTypeButtons(Ui::TfrmSQLBldConnect &ui)
{
    return {ui.rdoEQ, ui.rdoGT, ui.rdoGE, ui.rdoLT, ui.rdoLE, ui.rdoNE};
}

// The columns of a box other than "*", the join's column selected.
void fillColumns(QComboBox *combo, const TBox &box, const QString &column)
{
    for (const TRelationColumn &c : box.Items) {
        if (c.Name == QLatin1String("*"))
            continue;
        combo->addItem(c.Name);
        if (c.Name == column)
            combo->setCurrentIndex(combo->count() - 1);
    }
}

} // namespace fsqlbldc_impl

using namespace fsqlbldc_impl;

TfrmSQLBldConnect::TfrmSQLBldConnect(TQueryDesign &design, int join, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSQLBldConnect>()), m_design(design), m_join(join)
{
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(ui->btnHelp, &QPushButton::clicked, this, [] { AppHelpContext(HelpContext); });
    // One outer kind at a time.
    connect(ui->chkLeftFull, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            ui->chkRightFull->setChecked(false);
    });
    connect(ui->chkRightFull, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            ui->chkLeftFull->setChecked(false);
    });
    ShowConnect();
}

TfrmSQLBldConnect::~TfrmSQLBldConnect() = default;

bool TfrmSQLBldConnect::ShowWindow(TQueryDesign &design, int join, QWidget *parent)
{
    TfrmSQLBldConnect form(design, join, parent);
    if (ExecModal(form) != QDialog::Accepted)
        return false;
    form.SaveConnect();
    return true;
}

// Needs a valid join index, as nothing is checked here.
void TfrmSQLBldConnect::ShowConnect()
{
    const TJoin &j = m_design.Joins[size_t(m_join)];
    const TBox &from = m_design.Boxes[size_t(j.From)];
    const TBox &to = m_design.Boxes[size_t(j.To)];
    ui->grpTable1->setTitle(QStringLiteral(" ") + from.Name + QStringLiteral(" の列選択 "));
    ui->grpTable2->setTitle(QStringLiteral(" ") + to.Name + QStringLiteral(" の列選択 "));
    ui->cmbColumn1->setCurrentIndex(-1);
    ui->cmbColumn2->setCurrentIndex(-1);
    fillColumns(ui->cmbColumn1, from, j.FromColumn);
    fillColumns(ui->cmbColumn2, to, j.ToColumn);
    // Adding the first item to an empty combo box selects it, so a join column missing from the
    // box would otherwise show as the first column.
    if (ui->cmbColumn1->findText(j.FromColumn) < 0)
        ui->cmbColumn1->setCurrentIndex(-1);
    if (ui->cmbColumn2->findText(j.ToColumn) < 0)
        ui->cmbColumn2->setCurrentIndex(-1);
    connectTypeButtons(*ui)[j.ConnectType]->setChecked(true);
    ui->chkLeftFull->setChecked(j.JoinType == jtLeftOuter);
    ui->chkRightFull->setChecked(j.JoinType == jtRightOuter);
}

void TfrmSQLBldConnect::SaveConnect()
{
    if (m_join < 0)
        return;
    TJoin &j = m_design.Joins[size_t(m_join)];
    j.FromColumn = ui->cmbColumn1->currentText();
    j.ToColumn = ui->cmbColumn2->currentText();
    const QList<QRadioButton *> buttons = connectTypeButtons(*ui);
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            j.ConnectType = TConnectType(i);
    j.JoinType = jtInner;
    if (ui->chkLeftFull->isChecked())
        j.JoinType = jtLeftOuter;
    if (ui->chkRightFull->isChecked())
        j.JoinType = jtRightOuter;
}

void TfrmSQLBldConnect::btnDeleteClick()
{
    if (m_join >= 0) {
        m_design.RemoveJoin(m_join);
        // Acceptance still leads to SaveConnect, and -1 makes it return early instead of writing
        // through the index of a removed join.
        m_join = -1;
    }
    accept();
}
