/*
 * Shows statements read-only in a modal dialog, where the user accepts them, refuses them or saves
 * them to a file. ShowWindow fills the memo, waits for the answer and, on acceptance, hands the
 * memo's lines back in the caller's list. Saving is a side path that leaves the dialog open:
 * btnSaveClick asks for a file name and SaveToFile writes the memo's text in the background.
 */
#include "controls/frmddlpreview.h"
#include "ui_frmddlpreview.h"

#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "core/backgroundrun.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"


namespace frmddlpreview_cpp {

const QString LayoutKind = QStringLiteral("SQLPREVIEW");

} // namespace frmddlpreview_cpp

const QString TfrmDDLPreview::IndexRebuildName = QStringLiteral("インデックスの断片化解消");

TfrmDDLPreview::TfrmDDLPreview(QWidget *parent, const QString &Schema, const QString &ObjName)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmDDLPreview>())
{
    ui->setupUi(this);
    setProperty("HelpContext", HelpContext);
    setWindowIcon(TkxImageList::Main()->Icon(10));

    // The statements stay read-only.
    ui->chkModifySource->hide();
    ui->txtLog->SetReadOnly(true);
    ui->txtLog->SetWordWrap(false);
    ui->txtLog->SetScrollBars(ssVertical);

    FSchema = Schema;
    FObjName = ObjName;
    // The rebuild name is a title rather than an object, so the file name falls back to "script".
    // Otherwise schema "app" and object "f" give the title "app.f のコンパイル", and an empty schema
    // gives "f のコンパイル".
    if (ObjName == IndexRebuildName) {
        FObjName = QStringLiteral("script");
        setWindowTitle(ObjName + QStringLiteral("を実行"));
    } else if (!Schema.isEmpty()) {
        setWindowTitle(Schema + QStringLiteral(".") + ObjName + QStringLiteral(" のコンパイル"));
    } else {
        setWindowTitle(ObjName + QStringLiteral(" のコンパイル"));
    }

    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnSave, &QPushButton::clicked, this, ShowingErrors([this] { btnSaveClick(); }));
}

TfrmDDLPreview::~TfrmDDLPreview() = default;

// True means the caller may go on, which is also the answer when the preview is switched off and
// no dialog appears. After a refusal ASQL is left as it was.
bool TfrmDDLPreview::ShowWindow(QStringList &ASQL, const QString &Schema, const QString &ObjName)
{
    if (!AppOption.ShowDDL)
        return true;
    TfrmDDLPreview dialog(MainForm(), Schema, ObjName);

    TkxWindowLayout layout;
    layout.Read(frmddlpreview_cpp::LayoutKind);
    dialog.resize(layout.Width.value_or(dialog.width()), layout.Height.value_or(dialog.height()));
    SetFormPosition(&dialog, layout.Top.value_or(-1), layout.Left.value_or(-1));

    ApplyControlOptions(dialog.ui->txtLog);
    // The review shows the text in a fixed-pitch font without wrapping,
    // whatever the shared settings say.
    dialog.ui->txtLog->SetWordWrap(false);
    // The closing line break is added only to a list with content: "a" and "b" become
    // "a\r\nb\r\n", while an empty list gives an empty text instead of one blank line.
    dialog.ui->txtLog->Lines()->SetTextStr(ASQL.isEmpty() ? QString() : ASQL.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    const int result = ExecModal(dialog);
    const bool ok = result == QDialog::Accepted;
    if (ok)
        ASQL = dialog.MemoLines();

    // Size and position are kept after a refusal as well as after an acceptance.
    TkxWindowLayout saved;
    saved.Left = dialog.x();
    saved.Top = dialog.y();
    saved.Width = dialog.width();
    saved.Height = dialog.height();
    RunLoggingErrors("saving the preview's position", [&] { saved.Write(frmddlpreview_cpp::LayoutKind); });
    return ok;
}

QStringList TfrmDDLPreview::MemoLines() const
{
    QStringList lines;
    const int n = ui->txtLog->Lines()->Count();
    lines.reserve(n);
    for (int i = 0; i < n; ++i)
        lines.append(ui->txtLog->Lines()->Get(i));
    return lines;
}

QString TfrmDDLPreview::ProposedFileName() const
{
    // "app" and "f" give "app.f.sql"; without a schema the name is "f.sql", with no leading dot.
    return (FSchema.isEmpty() ? QString() : FSchema + QStringLiteral(".")) + FObjName + QStringLiteral(".sql");
}

// Each line ends with CR LF, the last one too. The text is put into the encoding from the options
// before the save starts, and success is reported only from the callback, once the result is
// known.
void TfrmDDLPreview::SaveToFile(const QString &fileName)
{
    QString text;
    for (const QString &line : MemoLines()) {
        text += line;
        text += QLatin1String("\r\n");
    }
    SaveFileInBackground(this, {fileName, GetOptionEncoding().encode(text), {}}, [](const TkxFileSaved &saved) {
        if (!saved.Saved)
            throw Exception(saved.Error);
        AppMessageBox(QStringLiteral("SQL文の保存が完了しました。"), MB_ICONINFORMATION);
    });
}

void TfrmDDLPreview::btnSaveClick()
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.title = QStringLiteral("SQL文の保存");
    request.fileName = ProposedFileName();
    request.defaultExt = QStringLiteral("sql");
    request.filter = QStringLiteral("SQLファイル(*.sql)|*.sql") + QStringLiteral("|")
                     + QStringLiteral("すべてのファイル(*.*)|*.*");
    request.overwritePrompt = true;
    // A cancelled prompt or an empty name ends here with nothing written; otherwise the name is
    // the one the user chose, not the proposal.
    if (!PromptForFile(request) || request.fileName.isEmpty())
        return;
    SaveToFile(request.fileName);
}
