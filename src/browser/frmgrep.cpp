/*
 * Runs a modal dialog that asks for a search word, a scope and case matching. ShowWindow fills the
 * controls, and copies them back to the caller's variables only after btnOkClick has accepted a
 * word.
 */
#include "browser/frmgrep.h"
#include "ui_frmgrep.h"

#include "core/helpcontext.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLocale>
#include <QWhatsThis>

TfrmGrep::TfrmGrep(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmGrep>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint);
    FMode = new QButtonGroup(this);
    const QList<QAbstractButton *> items{ui->rdoObject0, ui->rdoObject1, ui->rdoObject2, ui->rdoObject3};
    // The ids 0 to 3 are the Mode values themselves, so the order of the list must match the
    // scopes.
    for (int i = 0; i < items.size(); ++i)
        FMode->addButton(items[i], i);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmGrep::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmGrep::btnCancelClick);
}

TfrmGrep::~TfrmGrep() = default;

bool TfrmGrep::event(QEvent *e)
{
    // The title bar's help button opens the dialog's help page.
    if (e->type() == QEvent::EnterWhatsThisMode) {
        // Left at once, or the next click would be taken as a help query.
        QWhatsThis::leaveWhatsThisMode();
        AppHelpContext(21100);
        return true;
    }
    return QDialog::event(e);
}

void TfrmGrep::btnOkClick()
{
    if (ui->txtGrepWord->GetIsNull()) {
        AppMessageBox(QStringLiteral("検索する文字列を指定して下さい。"), MB_OK | MB_ICONWARNING);
        ui->txtGrepWord->setFocus();
        return;
    }
    accept();
}

void TfrmGrep::btnCancelClick()
{
    reject();
}

bool TfrmGrep::ShowWindow(QString &GrepWord, int &Mode, bool &CharCase)
{
    TfrmGrep dialog(MainForm());
    dialog.ui->txtGrepWord->setText(GrepWord);
    if (QAbstractButton *item = dialog.FMode->button(Mode))
        item->setChecked(true);
    // The incoming CharCase is not read: the box starts cleared on every call.
    dialog.ui->chkCharCase->setChecked(false);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    GrepWord = dialog.ui->txtGrepWord->text();
    // checkedId() is -1 when no button is checked, which becomes scope 0.
    Mode = qMax(0, dialog.FMode->checkedId());
    CharCase = dialog.ui->chkCharCase->isChecked();
    if (!CharCase)
        GrepWord = QLocale().toUpper(GrepWord);
    return true;
}
