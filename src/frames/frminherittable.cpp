/*
 * Runs a small modal form for a schema and a table name: a static entry point fills it, the form
 * keeps OK in step with its two fields, and the entries go back through the reference parameters.
 */
#include "frames/frminherittable.h"
#include "ui_frminherittable.h"

#include "platform/rtl/modaldialog.h"
#include "core/uihelpers.h"

TfrmInheritTable::TfrmInheritTable(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmInheritTable>())
{
    ui->setupUi(this);
    setFixedSize(300, 140);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->cmbSchema, &QComboBox::currentTextChanged, this, [this] { UpdateButtons(); });
    connect(ui->txtTable, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    // No signal has reached the slots yet, so the first state of OK must be set here.
    UpdateButtons();
}

TfrmInheritTable::~TfrmInheritTable() = default;

void TfrmInheritTable::UpdateButtons()
{
    ui->btnOK->setEnabled(!ui->cmbSchema->currentText().isEmpty() && !ui->txtTable->text().isEmpty());
}

bool TfrmInheritTable::Execute(QWidget *parent, const QStringList &schemas, QString &schema, QString &name)
{
    TfrmInheritTable dialog(parent);
    dialog.ui->cmbSchema->addItems(schemas);
    // Adding items to an empty combo box selects the first one; clearing that keeps a schema from
    // being preset that nobody proposed.
    dialog.ui->cmbSchema->setCurrentIndex(-1);
    SelectComboItem(dialog.ui->cmbSchema, schema);
    dialog.ui->txtTable->setText(name);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    schema = dialog.ui->cmbSchema->currentText();
    name = dialog.ui->txtTable->text();
    // Accepted with an empty field (a runner may press OK regardless): nothing to create.
    return !schema.isEmpty() && !name.isEmpty();
}
