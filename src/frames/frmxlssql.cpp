/*
 * Asks for the target of a workbook export and remembers the answers. The constructor fills the
 * form from AppOption, ShowWindow adds the proposed file name and runs the dialog, and btnOkClick
 * is the gate: it checks the entries, stores all but the file name in AppOption and only then
 * accepts. The result reaches the caller in two ways, through the TChoice copied after acceptance
 * and through the shared options. Row and column count from 0 in both, while the form shows the
 * row from 1.
 */
#include "frames/frmxlssql.h"
#include "ui_frmxlssql.h"

#include "core/filehelpers.h"
#include "core/helpcontext.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"
#include "platform/excel/xlsxrules.h"

#include <QFileInfo>

namespace frmxlssql {

constexpr int helpContext = 21400;
constexpr int columnItems = 256;   // A ... IV
constexpr int maxStartRow = 65536;

// The result is appended to a name as it is, so a configured ExcelExt has to bring its own dot.
QString excelExt()
{
    return AppOption.ExcelExt.isEmpty() ? kxxlsx::XlsxExt() : AppOption.ExcelExt;
}

} // namespace frmxlssql

TfrmXlsSQL::TfrmXlsSQL(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmXlsSQL>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    for (int i = 0; i < frmxlssql::columnItems; ++i)
        ui->cmbColumn->addItem(kxxlsx::ColumnName(i + 1));
    ui->txtSheet->setText(AppOption.ExcelSheet);
    ui->txtFormFile->setText(AppOption.ExcelForm);
    // A stored column outside 0 to 255 falls back to A; 255 is IV, the last item.
    ui->cmbColumn->setCurrentIndex(AppOption.ExcelLeft >= 0 && AppOption.ExcelLeft < frmxlssql::columnItems
                                       ? AppOption.ExcelLeft : 0);
    ui->txtRow->setValueInt(AppOption.ExcelTop + 1);
    (AppOption.ExcelMode == 1 ? ui->rdoExcel1 : ui->rdoExcel0)->setChecked(true);
    ui->chkExcelHeader->setChecked(AppOption.ExcelHeader);
    ui->chkRefresh->setChecked(AppOption.ExcelRefresh);
    connect(ui->btnSaveFile, &QToolButton::clicked, this, [this] { btnSaveFileClick(); });
    connect(ui->btnFormFile, &QToolButton::clicked, this, [this] { btnFormFileClick(); });
    // OK goes to btnOkClick rather than straight to accept(), so that the entries are checked
    // first.
    connect(ui->btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmXlsSQL::~TfrmXlsSQL() = default;

// Cancelling leaves both choice and the options as they were, since btnOkClick alone stores the
// options.
bool TfrmXlsSQL::ShowWindow(QWidget *owner, const QString &proposal, bool queryOpen, TChoice &choice)
{
    TfrmXlsSQL dialog(owner);
    dialog.SetFileName(proposal);
    // Without an open query the box is greyed but keeps its tick, so btnOkClick stores the option
    // unchanged.
    dialog.ui->chkRefresh->setEnabled(queryOpen);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    choice = dialog.Choice();
    return true;
}

QString TfrmXlsSQL::FileFilter()
{
    const QString excel = ExcelFileFilter.isEmpty() ? QStringLiteral("Excelファイル(*.xlsx)|*.xlsx") : ExcelFileFilter;
    return excel + QStringLiteral("|すべてのファイル(*.*)|*.*");
}

void TfrmXlsSQL::SetFileName(const QString &fileName)
{
    ui->txtSaveFile->setText(fileName);
}

TfrmXlsSQL::TChoice TfrmXlsSQL::Choice() const
{
    TChoice c;
    c.fileName = ui->txtSaveFile->text();
    c.sheetName = ui->txtSheet->text();
    c.formFile = ui->txtFormFile->text();
    c.column = qMax(0, ui->cmbColumn->currentIndex());
    // Row 1 in the box becomes 0; on the way through ShowWindow, btnOkClick has already refused
    // anything below 1.
    c.row = ui->txtRow->ValueInt() - 1;
    return c;
}

bool TfrmXlsSQL::event(QEvent *event)
{
    return TakeHelpButton(event, frmxlssql::helpContext) || QDialog::event(event);
}

bool TfrmXlsSQL::promptForFile(QLineEdit *field, TkxFileRequest::Mode mode, QString &fileName)
{
    const QString text = WithoutTrailingSeparator(field->text());
    field->setText(text);
    TkxFileRequest request;
    request.mode = mode;
    request.fileName = text;
    request.filter = FileFilter();
    request.overwritePrompt = mode == TkxFileRequest::Save;
    if (!PromptForFile(request))
        return false;
    fileName = request.fileName;
    return true;
}

void TfrmXlsSQL::btnSaveFileClick()
{
    QString chosen;
    if (!promptForFile(ui->txtSaveFile, TkxFileRequest::Save, chosen))
        return;
    // Only XLSX and XLS, in upper or lower case, count as workbook endings. Another ending is kept
    // and extended: report.csv becomes report.csv plus the result of excelExt().
    const QString suffix = QFileInfo(chosen).suffix().trimmed().toUpper();
    if (suffix.isEmpty() || (suffix != QLatin1String("XLSX") && suffix != QLatin1String("XLS")))
        chosen += frmxlssql::excelExt();
    ui->txtSaveFile->setText(chosen);
}

void TfrmXlsSQL::btnFormFileClick()
{
    QString chosen;
    if (promptForFile(ui->txtFormFile, TkxFileRequest::Open, chosen))
        ui->txtFormFile->setText(chosen);
}

// The checks come before the first option is stored, so a refused entry or a No to overwriting
// changes no option and leaves the dialog open.
void TfrmXlsSQL::btnOkClick()
{
    const QString rowText = ui->txtRow->text().trimmed();
    const int row = ui->txtRow->ValueInt();
    if (rowText.isEmpty() || row < 1 || row > frmxlssql::maxStartRow) {
        AppMessageBox(QStringLiteral("行は 1 ～ 65536 の範囲で指定して下さい。"), MB_ICONEXCLAMATION);
        ui->txtRow->setFocus();
        return;
    }
    const QString form = ui->txtFormFile->text();
    if (!form.isEmpty() && !QFileInfo(form).isFile()) {
        AppMessageBox(form + QStringLiteral(" が存在しません。"), MB_ICONEXCLAMATION);
        ui->txtFormFile->setFocus();
        return;
    }
    const QString file = ui->txtSaveFile->text();
    // The base name is tested, not the whole text: a path ending in a separator or just ".xlsx"
    // has none and is refused.
    if (QFileInfo(file).completeBaseName().trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("ファイル名を入力して下さい。"), MB_ICONEXCLAMATION);
        ui->txtSaveFile->setFocus();
        return;
    }
    // A name ending in ".xls" is written as ".xlsx": that is the file replaced.
    const QString written = kxxlsx::XlsxFileName(file);
    if (QFileInfo::exists(written)
        && AppMessageBox(written + QStringLiteral(" はすでに存在します。\r\n上書きしますか？"),
                         MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2)
               != IDYES)
        return;
    AppOption.ExcelSheet = ui->txtSheet->text();
    AppOption.ExcelForm = form;
    AppOption.ExcelMode = ui->rdoExcel1->isChecked() ? 1 : 0;
    AppOption.ExcelHeader = ui->chkExcelHeader->isChecked();
    AppOption.ExcelRefresh = ui->chkRefresh->isChecked();
    AppOption.ExcelTop = row - 1;
    AppOption.ExcelLeft = qMax(0, ui->cmbColumn->currentIndex());
    accept();
}
