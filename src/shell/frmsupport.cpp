/*
 * Shows the support information as text in a modal dialog and lets the user save, copy or print
 * it. ShowWindow collects the facts, turns them into lines and hands them to SetText before the
 * dialog runs. The three output commands read the text back from the widget, so they put out what
 * is on display. Saving can outlast the dialog, so its completion handler works without it.
 */
#include "shell/frmsupport.h"
#include "ui_frmsupport.h"

#include "controls/frmprint.h"
#include "controls/kximagelist.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "browser/kxmainwindow.h"
#include "core/startup.h"
#include "platform/rtl/kxexception.h"
#include "shell/supportinfo.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>

TfrmSupport::TfrmSupport(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmSupport>())
{
    ui->setupUi(this);
    TkxImageList *images = TkxImageList::Main();
    ui->actOutput->setIcon(images->Icon(36));
    ui->actPrint->setIcon(images->Icon(kximg::Print));
    ui->actCopy->setIcon(images->Icon(kximg::Copy));
    ui->actExit->setIcon(images->Icon(kximg::Exit));
    ui->actSaveFile->setIcon(images->Icon(kximg::Save));
    auto *popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addActions({ui->actSaveFile, ui->actCopy, ui->actPrint});
    ui->btnOutput->setDefaultAction(ui->actOutput);
    ui->btnOutput->setMenu(popOutput);
    ui->btnExit->setDefaultAction(ui->actExit);
    ui->txtSupport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(ui->actExit, &QAction::triggered, this, &QDialog::reject);
    // The handlers may throw, so each is wrapped in ShowingErrors instead of letting an exception
    // reach Qt's signal delivery.
    connect(ui->actSaveFile, &QAction::triggered, this, ShowingErrors([this](bool) { actSaveFileExecute(); }));
    connect(ui->actCopy, &QAction::triggered, this, ShowingErrors([this](bool) { actCopyExecute(); }));
    connect(ui->actPrint, &QAction::triggered, this, ShowingErrors([this](bool) { actPrintExecute(); }));
}

// Defined here because unique_ptr needs the complete Ui::TfrmSupport to delete it.
TfrmSupport::~TfrmSupport() = default;

int TfrmSupport::ShowWindow()
{
    TfrmSupport dialog(MainForm());
    dialog.SetText(SupportText(CollectSupportFacts()));
    return ExecModal(dialog);
}

void TfrmSupport::SetText(const QStringList &lines)
{
    ui->txtSupport->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmSupport::actSaveFileExecute()
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.title = QStringLiteral("名前を付けて保存");
    request.fileName = AppOption.FileDir + QStringLiteral("KXサポート情報.txt");
    request.filter = QStringLiteral("テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*");
    if (!PromptForFile(request))
        return;
    // A name without a known extension gets .txt, so "support" is saved as "support.txt".
    QString fileName = request.fileName;
    if (!HasKnownFileExt(fileName))
        fileName += QStringLiteral(".txt");
    // UTF-8 through a temporary file renamed into place. The save's end is
    // told and its folder remembered also when the dialog has been closed
    // meanwhile: the run belongs to the program, not to the dialog.
    const QByteArray bytes = ui->txtSupport->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toUtf8();
    // The handler captures the file name by value and not the dialog, which may be gone by then.
    // Its two errors tell a file that could not be created from one that could not be written.
    SaveFileAside(QCoreApplication::instance(), {fileName, bytes, {}}, [fileName](const TkxFileSaved &saved) {
        if (!saved.Opened)
            throw Exception(QStringLiteral("%1 を作成できません。%2").arg(fileName, saved.Error));
        if (!saved.Saved)
            throw Exception(QStringLiteral("%1 に書き込めません。%2").arg(fileName, saved.Error));
        AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_OK | MB_ICONINFORMATION);
        // Reached only after a successful save, since the failures throw earlier. The closing
        // slash is needed because the next save appends the suggested name directly to FileDir.
        AppOption.FileDir = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    });
}

void TfrmSupport::actCopyExecute()
{
    QGuiApplication::clipboard()->setText(ui->txtSupport->toPlainText());
    AppMessageBox(QStringLiteral("クリップボードに出力しました。"), MB_OK | MB_ICONINFORMATION);
}

void TfrmSupport::actPrintExecute()
{
    const QStringList lines = ui->txtSupport->toPlainText().split(QLatin1Char('\n'));
    try {
        // The callback holds its own copy of the lines, so it does not depend on the text widget.
        TfrmPrint::ShowWindow(QStringLiteral("サポート情報"), [lines] {
            TfrmPrint::BeginPrint();
            TfrmPrint::PrintSource(QStringLiteral("サポート情報"), lines, true);
            TfrmPrint::EndPrint();
        });
    } catch (...) {
        // Brings this dialog back to the front on failure too, then passes the exception on to the
        // wrapper around the handler.
        activateWindow();
        throw;
    }
    activateWindow();
}
