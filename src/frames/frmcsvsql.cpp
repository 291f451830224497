/*
 * Runs a modal prompt for a CSV output file and its format. The constructor copies AppOption into
 * the controls, ShowWindow runs the dialog on the stack, and btnOkClick is the one place that
 * checks the input and writes the options back. The file name and refresh choice return through
 * ShowWindow's reference arguments. Cancelling leaves both the options and those arguments
 * unchanged.
 */
#include "frames/frmcsvsql.h"
#include "ui_frmcsvsql.h"

#include "core/filehelpers.h"
#include "core/helpcontext.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"

#include <QDir>
#include <QFileInfo>

namespace frmcsvsql {

constexpr int helpContext = 51700;

} // namespace frmcsvsql

TfrmCSVSQL::TfrmCSVSQL(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmCSVSQL>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    // Out-of-range options are clamped rather than rejected: a stored 7 selects index 4, and -1
    // selects index 0.
    ui->cmbEncoding->setCurrentIndex(qBound(0, AppOption.Encoding, 4));
    ui->cmbLineBreak->setCurrentIndex(AppOption.CSVLineBreak == 1 ? 1 : 0);
    ui->chkCSVHeader->setChecked(AppOption.CSVHeader);
    const QList<QRadioButton *> rules{ui->rdoQuotation0, ui->rdoQuotation1, ui->rdoQuotation2};
    // The clamp keeps the index inside the three buttons, since value() returns a null pointer for
    // any other index.
    rules.value(qBound(0, AppOption.CSVQuotation, 2))->setChecked(true);
    ui->chkRefresh->setChecked(AppOption.CSVRefresh);
    connect(ui->btnSaveFile, &QToolButton::clicked, this, [this] { btnSaveFileClick(); });
    connect(ui->btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmCSVSQL::~TfrmCSVSQL() = default;

bool TfrmCSVSQL::ShowWindow(QWidget *owner, QString &fileName, bool queryOpen, bool &refresh)
{
    TfrmCSVSQL dialog(owner);
    dialog.SetFileName(fileName);
    dialog.ui->chkRefresh->setEnabled(queryOpen);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    fileName = dialog.FileName();
    refresh = dialog.Refresh();
    return true;
}

QString TfrmCSVSQL::FileName() const
{
    return ui->txtSaveFile->text();
}

void TfrmCSVSQL::SetFileName(const QString &fileName)
{
    ui->txtSaveFile->setText(fileName);
}

bool TfrmCSVSQL::Refresh() const
{
    return ui->chkRefresh->isChecked();
}

bool TfrmCSVSQL::event(QEvent *event)
{
    return TakeHelpButton(event, frmcsvsql::helpContext) || QDialog::event(event);
}

void TfrmCSVSQL::btnSaveFileClick()
{
    const QString text = WithoutTrailingSeparator(ui->txtSaveFile->text());
    // Written back before the prompt opens, so the adjusted text stays in the box even if the
    // prompt is cancelled.
    ui->txtSaveFile->setText(text);
    const QFileInfo info(text);
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.title = QStringLiteral("名前を付けて保存");
    const QString folder = text.isEmpty() ? QString() : info.path();
    const QString name = GetUniqueFileName(text.isEmpty() ? QString() : text);
    // Takes only the last path component of the helper's result and joins it to the typed folder.
    // For D:/out/a.csv and a result ending in b.csv, the proposal is D:/out/b.csv.
    request.fileName = text.isEmpty() ? QString() : QDir(folder).filePath(QFileInfo(name).fileName());
    request.filter = QStringLiteral("CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*");
    request.overwritePrompt = true;
    if (!PromptForFile(request))
        return;
    QString chosen = request.fileName;
    // The test ignores case, so data.CSV stays as it is while data.txt becomes data.txt.csv. The
    // prompt has not seen a name extended here, but btnOkClick tests for an existing file again.
    if (!chosen.toUpper().endsWith(QLatin1String(".CSV")))
        chosen += QStringLiteral(".csv");
    ui->txtSaveFile->setText(chosen);
}

void TfrmCSVSQL::btnOkClick()
{
    const QString text = ui->txtSaveFile->text();
    const QFileInfo info(text);
    // The base name runs up to the last dot, so ".csv" alone is refused just like an empty box.
    if (info.completeBaseName().trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("ファイル名を入力して下さい。"), MB_ICONSTOP);
        ui->txtSaveFile->setFocus();
        return;
    }
    if (!QFileInfo(info.absolutePath()).isDir()) {
        AppMessageBox(QStringLiteral("指定されたフォルダは存在しないか、無効です。"), MB_ICONSTOP);
        ui->txtSaveFile->setFocus();
        return;
    }
    if (info.exists()
        && AppMessageBox(text + QStringLiteral(" はすでに存在します。\r\n上書きしますか？"),
                         MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2)
               != IDYES)
        return;
    // Reached only after every check has passed, so a refused name changes no option.
    AppOption.CSVHeader = ui->chkCSVHeader->isChecked();
    AppOption.CSVRefresh = ui->chkRefresh->isChecked();
    AppOption.CSVQuotation = ui->rdoQuotation2->isChecked() ? 2 : ui->rdoQuotation1->isChecked() ? 1 : 0;
    AppOption.CSVLineBreak = ui->cmbLineBreak->currentIndex() == 1 ? 1 : 0;
    // A combo box without a selection reports -1, which is stored as 0.
    AppOption.Encoding = qMax(0, ui->cmbEncoding->currentIndex());
    AppOption.CSVDir = QDir(info.absolutePath()).absolutePath() + QLatin1Char('/');
    accept();
}
