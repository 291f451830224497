// The result frame's outputs of the whole result: the clipboard, a CSV file
// and a workbook (the walks themselves are in resultoutput). An edited record
// of the result shown is posted first without a local wait (the walk leaves
// the data set on its last record, which would post it); a refused post
// stops the output.
#include "frames/rdata.h"

#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "frames/frmcsvsql.h"
#include "frames/frmxlssql.h"
#include "frames/resultoutput.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxquery.h"
#include "platform/excel/xlsxrules.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRegularExpression>

#include <limits>

namespace rdataoutput {

// The hourglass during an output, and the main window's normal status text
// afterwards (also on failure).
struct OutputScope
{
    OutputScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~OutputScope()
    {
        QApplication::restoreOverrideCursor();
        if (IKxMainWindow *main = MainWindow())
            main->SetDefMessage();
    }
};

// The proposed output file: the folder, the result's name (without the
// characters a file name cannot hold) and the extension, made unique.
QString proposal(const QString &folder, const QString &tableName, const QString &ext)
{
    return GetUniqueFileName(QDir(folder).filePath(ValidFileName(tableName) + ext));
}

} // namespace rdataoutput

using namespace rdataoutput;

void TfraData::ReloadForOutput(std::function<void()> then)
{
    QPointer<TfraData> self(this);
    const auto output = [self, then = std::move(then)] {
        if (self)
            then();
    };
    if (ReloadResult) {
        ReloadResult(output);
        return;
    }
    // The owner's reload: an open it starts is not awaited here, the output
    // follows its end.
    if (m_owner)
        SendKxMessage(m_owner, WM_RELOADOBJECT);
    if (!self)
        return;
    if (Busy())
        m_afterReload = output;
    else
        output();
}

void TfraData::ReadRestForOutput(int enough, std::function<void()> write)
{
    if (!qryData->Active() || qryData->FetchedAll() || qryData->RecordCount() > enough) {
        write();
        return;
    }
    SetBusy(true);
    SetLoopMessage(qryData->RecordCount(), 0);
    qryData->FetchAllAsync(
        this,
        [enough](int count) {
            SetLoopMessage(count, 0);
            return count <= enough;
        },
        [this, write = std::move(write)](std::exception_ptr error) {
            SetBusy(false);
            if (IKxMainWindow *main = MainWindow())
                main->SetDefMessage();
            if (error && !kxdb::IsCancel(error)) {
                ShowFailure(error);
                return;
            }
            if (qryData->Active())
                RunShowingErrors(write);
        });
}

void TfraData::btnCopyClick()
{
    if (!qryData->Active() || Busy())
        return;
    bool header = AppOption.PasteHeader;
    bool comma = AppOption.PasteColumn == 1;
    if (AppOption.PasteDialog) {
        const TkxCheckList checks{{QStringLiteral("列タイトルを出力する"), &header},
                                  {QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)"), &comma}};
        if (AppMessageBoxCheck(QStringLiteral("結果をクリップボードにコピーしますか？"), MB_YESNO | MB_ICONQUESTION, checks)
            != IDYES)
            return;
    }
    AppOption.PasteColumn = comma ? 1 : 0;
    AfterPendingPost([this, header, comma] {
        ReadRestForOutput(std::numeric_limits<int>::max(), [this, header, comma] {
            QByteArray text;
            {
                OutputScope scope;
                kxoutput::TOutputStop stop;
                text = kxoutput::ClipboardUtf8(*qryData, header, comma, stop);
            }
            kxoutput::PutOnClipboard(text);
            AppMessageBox(QStringLiteral("クリップボードに出力しました。"), MB_ICONINFORMATION);
        });
    });
}

void TfraData::btnCSVClick()
{
    if (!qryData->Active() || Busy())
        return;
    QString fileName = proposal(AppOption.CSVDir, FTableName, QStringLiteral(".csv"));
    bool refresh = false;
    if (!TfrmCSVSQL::ShowWindow(m_owner, fileName, qryData->Active(), refresh))
        return;
    const auto write = [this, fileName] { writeCsvOutput(fileName); };
    if (refresh || !qryData->Active())
        ReloadForOutput(write);
    else
        AfterPendingPost(write);
}

void TfraData::writeCsvOutput(const QString &fileName)
{
    if (!qryData->Active()) {
        AppMessageBox(QStringLiteral("SQL が結果を返しませんでした。"), MB_ICONEXCLAMATION);
        return;
    }
    kxoutput::TCsvFormat format;
    format.encoding = TkxEncoding::fromOption(AppOption.Encoding);
    format.lf = AppOption.CSVLineBreak == 1;
    format.quotation = AppOption.CSVQuotation;
    format.header = AppOption.CSVHeader;
    if (m_ownerKind == dokTable && ColumnTypeName) {
        // A table's timestamp columns are not strings, whatever kind their
        // values arrive as.
        format.notString = [this](const TkxField &field) {
            static const QRegularExpression timestamp(QStringLiteral("^TIMESTAMP"));
            return timestamp.match(ColumnTypeName(field.FieldName())).hasMatch();
        };
    }
    ReadRestForOutput(std::numeric_limits<int>::max(), [this, fileName, format] {
        try {
            OutputScope scope;
            kxoutput::TOutputStop stop;
            kxoutput::WriteCsvFile(*qryData, fileName, format, stop);
        } catch (const kxoutput::ECsvWriteError &e) {
            // The reason the system gave closes the message.
            AppMessageBox(QFileInfo(fileName).fileName()
                              + QStringLiteral(" の保存に失敗しました。次のいずれかの理由が考えられます。\r\n"
                                               "・ファイル名またはパスが存在しません。\r\n"
                                               "・ファイルが他のプログラムによって使用されています。\r\n"
                                               "・権限が不足しています。\r\n")
                              + QStringLiteral("（%1）").arg(e.message()),
                          MB_ICONSTOP);
            return;
        }
        AppMessageBox(QStringLiteral("CSVを出力しました。"), MB_ICONINFORMATION);
    });
}

void TfraData::btnExcelClick()
{
    if (Busy())
        return;
    const QString ext = AppOption.ExcelExt.isEmpty() ? kxxlsx::XlsxExt() : AppOption.ExcelExt;
    const QString proposed = proposal(AppOption.ExcelDir, FTableName, ext);
    QString fileName;
    kxoutput::TWorkbookLayout layout;
    if (AppOption.ExcelDialog) {
        TkxFileRequest request;
        request.mode = TkxFileRequest::Save;
        request.fileName = proposed;
        request.filter = TfrmXlsSQL::FileFilter();
        request.overwritePrompt = true;
        if (!PromptForFile(request))
            return;
        fileName = request.fileName;
    } else {
        TfrmXlsSQL::TChoice choice;
        if (!TfrmXlsSQL::ShowWindow(m_owner, proposed, qryData->Active(), choice))
            return;
        fileName = choice.fileName;
        layout.sheetName = choice.sheetName;
        layout.templateFile = choice.formFile;
        layout.column = choice.column + 1;
        layout.row = choice.row + 1;
    }
    layout.direction = AppOption.ExcelMode == 1 ? kxoutput::wdColumns : kxoutput::wdRows;
    layout.header = AppOption.ExcelHeader;
    const auto write = [this, fileName, layout] {
        if (!qryData->Active()) {
            AppMessageBox(QStringLiteral("SQL が結果を返しませんでした。"), MB_ICONEXCLAMATION);
            return;
        }
        writeWorkbookOutput(fileName, layout);
    };
    if (!qryData->Active() || AppOption.ExcelRefresh)
        ReloadForOutput(write);
    else
        AfterPendingPost(write);
}

void TfraData::writeWorkbookOutput(const QString &fileName, const kxoutput::TWorkbookLayout &layout)
{
    // The read stops at the first record past the sheet's limits; the
    // output is then refused before the workbook is saved.
    ReadRestForOutput(kxoutput::RecordsThatFit(layout), [this, fileName, layout] {
        try {
            OutputScope scope;
            kxoutput::TOutputStop stop;
            kxoutput::WriteWorkbookFile(*qryData, fileName, layout, stop);
        } catch (const kxoutput::EWorkbookLimit &e) {
            AppMessageBox(e.message(), MB_ICONEXCLAMATION);
            return;
        }
        AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    });
}
