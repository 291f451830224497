/*
 * Lets the user edit one text in a modal dialog and hands it back through the caller's references.
 * ShowWindow drives it all: it builds a dialog, restores the stored size and position, loads text
 * and NULL box, runs the dialog and copies the values back on OK. An edit in between clears the
 * NULL box, so text and NULL do not contradict each other.
 */
#include "controls/frmmemo.h"
#include "ui_frmmemo.h"

#include "controls/kximagelist.h"
#include "core/jsonlayout.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"

namespace frmmemo {
const QString layoutKind = QStringLiteral("COMMENT");
}

TfrmMemo::TfrmMemo(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmMemo>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(TkxImageList::Main()->Icon(kximg::Template));
    ui->txtComment->OnChange = [this](TEditor *) { txtCommentChange(); };
    connect(ui->btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(ui->btnJsonShaping, &QPushButton::clicked, this, &TfrmMemo::btnJsonShapingClick);
}

TfrmMemo::~TfrmMemo() = default;

void TfrmMemo::txtCommentChange()
{
    // Typing a value takes back a NULL.
    ui->chkNull->setChecked(false);
}

void TfrmMemo::btnJsonShapingClick()
{
    ui->txtComment->Lines()->SetTextStr(ShapeJsonText(ui->txtComment->Lines()->GetTextStr()));
}

void TfrmMemo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ui->txtComment->SetSelStart(int(ui->txtComment->Lines()->GetTextStr().size()));
}

int TfrmMemo::ShowWindow(QString &AComment, bool &io_bNull, bool i_bNullShow, bool i_bReadOnly, bool memoJsonMode)
{
    TfrmMemo dialog(MainForm());
    // Without OK there is no result 1, so edits made in read-only mode do not reach the caller.
    dialog.ui->btnOk->setEnabled(!i_bReadOnly);
    TkxWindowLayout layout;
    // A value missing from the stored layout falls back to the dialog's own.
    if (layout.Read(frmmemo::layoutKind, false)) {
        dialog.resize(layout.Width.value_or(dialog.width()), layout.Height.value_or(dialog.height()));
        SetFormPosition(&dialog, layout.Top.value_or(dialog.y()), layout.Left.value_or(dialog.x()));
    }
    ApplyControlOptions(dialog.ui->txtComment);
    dialog.ui->txtComment->Lines()->SetTextStr(AComment);
    // Set after the text: a change notice from loading it would clear the box again through
    // txtCommentChange.
    dialog.ui->chkNull->setChecked(io_bNull);
    dialog.ui->chkNull->setVisible(i_bNullShow);
    dialog.ui->btnJsonShaping->setVisible(memoJsonMode);
    const int result = ExecModal(dialog);
    if (result == 1) {
        AComment = dialog.ui->txtComment->Lines()->GetTextStr();
        io_bNull = dialog.ui->chkNull->isChecked();
    }
    // The layout is kept after Cancel too.
    TkxWindowLayout saved;
    saved.Left = dialog.x();
    saved.Top = dialog.y();
    saved.Width = dialog.width();
    saved.Height = dialog.height();
    saved.Write(frmmemo::layoutKind);
    return result;
}
