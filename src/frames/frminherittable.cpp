#include "frames/frminherittable.h"
#include "ui_frminherittable.h"

#include "core/modaldialog.h"
#include "core/uihelpers.h"

TfrmInheritTable::TfrmInheritTable(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmInheritTable>())
{
    ui->setupUi(this);
    cmbSchema = ui->cmbSchema;
    txtTable = ui->txtTable;
    btnOK = ui->btnOK;
    btnCancel = ui->btnCancel;
    setFixedSize(300, 140);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmbSchema, &QComboBox::currentTextChanged, this, [this] { UpdateButtons(); });
    connect(txtTable, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

TfrmInheritTable::~TfrmInheritTable() = default;

void TfrmInheritTable::UpdateButtons()
{
    btnOK->setEnabled(!cmbSchema->currentText().isEmpty() && !txtTable->text().isEmpty());
}

bool TfrmInheritTable::Execute(QWidget *parent, const QStringList &schemas, QString &schema, QString &name)
{
    TfrmInheritTable dialog(parent);
    dialog.cmbSchema->addItems(schemas);
    dialog.cmbSchema->setCurrentIndex(-1);
    SelectComboItem(dialog.cmbSchema, schema);
    dialog.txtTable->setText(name);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    schema = dialog.cmbSchema->currentText();
    name = dialog.txtTable->text();
    // Accepted with an empty field (a runner may press OK regardless): nothing to create.
    return !schema.isEmpty() && !name.isEmpty();
}
