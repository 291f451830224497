// The connection window's Excel reports of the selected objects: the list
// report, a workbook per object and a workbook with a sheet per object. The
// workbook rules are in listreport.h, the per-kind builders in excelreports.h.
#include "browser/frmobject.h"
#include "ui_frmobject.h"

#include "browser/excelreports.h"
#include "browser/kxmainwindow.h"
#include "browser/listreport.h"
#include "browser/objectlistcommands.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/xlsxrules.h"
#include "platform/rtl/kxexception.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFileInfo>

namespace frmobjectreports {

// Escape polled about every 50 ms, not at each object: each poll lets every
// pending event run.
class TEscapePoll
{
public:
    bool operator()()
    {
        if (m_since.isValid() && m_since.elapsed() < 50)
            return false;
        m_since.start();
        return IsEscKeyDown();
    }

private:
    QElapsedTimer m_since;
};

// The workbook opened from the template, or a new one when there is none.
std::unique_ptr<TkxWorkbook> OpenTemplate(const QString &xlsFile, const QString &outputFile)
{
    const QString file = ReportTemplateFile(xlsFile, outputFile);
    if (!file.isEmpty() && QFileInfo::exists(file))
        return TkxWorkbook::Open(file);
    return std::make_unique<TkxWorkbook>();
}

void ReportDone(const QString &reportName, const QString &folder)
{
    AppOption.ExcelDir = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    AppMessageBox(reportName + QStringLiteral(" の出力が完了しました。"), MB_ICONINFORMATION);
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

// Saves the workbook on a thread of its own: the window is off meanwhile,
// every other window stays usable, and closing the window ends the save's
// busy look. `saved` follows a save that succeeded, then the message.
void SaveReport(TfrmObject *form, std::shared_ptr<TkxWorkbook> book, const QString &fileName,
                const QString &reportName, std::function<void()> saved)
{
    std::shared_ptr<TkxWorkbook> shared(std::move(book));
    WriteWorkbookInBackground(
        form, [shared, fileName] { return shared->SaveAs(fileName); },
        [saved = std::move(saved), reportName](const QString &written) {
            if (saved)
                saved();
            ReportDone(reportName, QFileInfo(written).absolutePath());
        });
}

} // namespace frmobjectreports

void TfrmObject::ReportClick(const QString &reportName, int outputKind)
{
    using namespace frmobjectreports;
    // A window that is off is still saving its last report; one that walks
    // its selection is still reading one.
    if (m_ui->lstObject->SelCount() == 0 || outputKind < 0 || outputKind > 2 || !isEnabled() || m_walking)
        return;
    TkxFileRequest request;
    if (outputKind == 1) {
        request.mode = TkxFileRequest::Folder;
        request.fileName = AppOption.ExcelDir;
    } else {
        request.mode = TkxFileRequest::Save;
        request.fileName =
            GetUniqueFileName(AppOption.ExcelDir + reportName + kxxlsx::XlsxFileName(AppOption.ExcelExt.toLower()));
        request.filter = ExcelFileFilter + QStringLiteral("|すべてのファイル(*.*)|*.*");
        request.overwritePrompt = true;
    }
    if (!PromptForFile(request))
        return;
    const struct ReportEnd {
        ~ReportEnd()
        {
            if (MainWindow())
                MainWindow()->SetDefMessage();
        }
    } reportEnd;
    if (outputKind == 1) {
        QString folder = request.fileName.trimmed();
        if (folder.isEmpty())
            folder = AppOption.ExcelDir;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        OutputObjectWorkbooks(reportName, folder, [reportName, folder] { ReportDone(reportName, folder); });
        return;
    }
    if (outputKind == 0)
        OutputListReport(reportName, request.fileName);
    else
        OutputObjectSheets(reportName, request.fileName);
}

void TfrmObject::OutputListReport(const QString &reportName, const QString &fileName)
{
    const TReportDefinition def = ReadReportForRun(reportName);
    auto subItemOf = [this](const QString &caption) {
        for (int column = 1; column < m_ui->lstObject->ColumnCount(); ++column)
            if (m_ui->lstObject->ColumnCaption(column) == caption)
                return column - 1;
        return -1;
    };
    const int owner = subItemOf(QStringLiteral("作成者"));
    const int comment = subItemOf(QStringLiteral("コメント"));
    const QList<int> rows = m_ui->lstObject->SelectedRows();
    QList<TListReportRecord> records;
    records.reserve(rows.size());
    for (int row : rows) {
        const TkxListItem &item = m_ui->lstObject->Item(row);
        // A partition is reported with the object it is part of.
        if (ObjectKindWindowArgs(item.ImageIndex).OwnerName)
            continue;
        records.append({item.SubItems.value(1), item.SubItems.value(0), item.Caption, item.SubItems.value(owner),
                        item.SubItems.value(comment)});
    }
    SortListReportRecords(records);

    std::shared_ptr<TkxWorkbook> book = frmobjectreports::OpenTemplate(def.XlsFile, fileName);
    const auto end = qScopeGuard([this, &book] { TerminateExcel(book); });
    const TkxEscapeWatch escape(this);
    if (!WriteListReport(*book, def, records, frmobjectreports::TEscapePoll()))
        Abort();
    // Every selected object was written (or is a partition, which the report
    // leaves out).
    frmobjectreports::SaveReport(this, book, fileName, reportName, [this] { m_ui->lstObject->clearSelection(); });
}

void TfrmObject::TerminateExcel(std::shared_ptr<TkxWorkbook> &excel)
{
    excel.reset();
}

bool TfrmObject::ReportsReadAsync() const
{
    for (int row : m_ui->lstObject->SelectedRows())
        if (HasExcelReportRead(TObjectItem::FromListItem(m_ui->lstObject->Item(row)).Code))
            return true;
    return false;
}

void TfrmObject::walkDocument(const TObjectItem &item, const QString &reportName, const TWalkNext &next,
                              std::function<void()> build, std::function<void(const TkxExcelReportWrite &)> write,
                              std::function<void()> failed)
{
    const auto fail = [this, item, next, failed](std::exception_ptr error) {
        failed();
        if (Loads().Cancelled())
            return next(TWalkStep::Stop); // Escape: the user knows why
        try {
            std::rethrow_exception(error);
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            LogIgnoredException(qPrintable(QStringLiteral("writing the report of ") + item.DisplayName()), e);
        }
        next(TWalkStep::Keep);
    };
    if (!HasExcelReportRead(item.Code)) {
        try {
            build();
        } catch (...) {
            return fail(std::current_exception());
        }
        return next(TWalkStep::Done);
    }
    try {
        ReadExcelReport(*this, {item.Code, reportName, item.Schema, item.Name}, this,
                        [next, write, fail](TkxExcelReportWrite &read, std::exception_ptr error) {
                            if (error)
                                return fail(error);
                            try {
                                write(read);
                            } catch (...) {
                                return fail(std::current_exception());
                            }
                            next(TWalkStep::Done);
                        });
    } catch (...) {
        fail(std::current_exception());
    }
}

void TfrmObject::OutputObjectWorkbooks(const QString &reportName, const QString &folder, std::function<void()> ended)
{
    if (ReportsReadAsync()) {
        // Each document is read without a local wait; Escape in the window
        // cancels the read and ends the walk.
        WalkSelectionAsync(
            true,
            [this, reportName, folder](int row, const TWalkNext &next) {
                const TObjectItem item = TObjectItem::FromListItem(m_ui->lstObject->Item(row));
                if (!HasExcelReportRead(item.Code) && !HasExcelFileBuilder(item.Code))
                    return next(TWalkStep::Keep);
                walkDocument(
                    item, reportName, next,
                    [this, item, reportName, folder] {
                        BuildExcelFile(*this, {item.Code, reportName, item.Schema, item.Name}, folder);
                    },
                    [folder](const TkxExcelReportWrite &read) { read.GetExcelFile(folder); }, [] {});
            },
            [ended = std::move(ended)] { RunShowingErrors(ended); });
        return;
    }
    WalkSelectionSteps(true, [&](int row) {
        const TObjectItem item = TObjectItem::FromListItem(m_ui->lstObject->Item(row));
        if (!HasExcelFileBuilder(item.Code))
            return TWalkStep::Keep;
        try {
            BuildExcelFile(*this, {item.Code, reportName, item.Schema, item.Name}, folder);
            return TWalkStep::Done;
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            LogIgnoredException(qPrintable(QStringLiteral("writing the report workbook of ") + item.DisplayName()), e);
        }
        return TWalkStep::Keep;
    });
    ended();
}

void TfrmObject::OutputObjectSheets(const QString &reportName, const QString &fileName)
{
    const TReportDefinition def = ReadReportForRun(reportName);
    // The walk's steps share the one reference to the workbook, which the
    // save ends once the book has been handed to the background write.
    auto excel = std::make_shared<std::shared_ptr<TkxWorkbook>>(
        frmobjectreports::OpenTemplate(def.XlsFile, fileName));
    TkxWorksheet *const tpl = (*excel)->ActiveSheet();
    // A sheet of its own for the object, named after it.
    const auto newSheet = [excel, tpl](const TObjectItem &item) {
        TkxWorkbook &book = **excel;
        TkxWorksheet *sheet = book.CopySheet(tpl, tpl);
        QStringList taken = book.SheetNames();
        taken.removeAll(sheet->Name());
        sheet->SetName(kxxlsx::SafeSheetName(item.Schema + QLatin1Char('.') + item.Name, taken));
        return sheet;
    };
    // A sheet left half written would pass for the object's report.
    const auto dropSheet = [excel, tpl](TkxWorksheet *sheet) {
        (*excel)->DeleteSheet(sheet);
        (*excel)->SetActiveSheet(tpl);
    };
    const auto save = [this, excel, tpl, fileName, reportName] {
        const auto end = qScopeGuard([this, excel] { TerminateExcel(*excel); });
        (*excel)->DeleteSheet(tpl);
        frmobjectreports::SaveReport(this, *excel, fileName, reportName, {});
    };
    if (ReportsReadAsync()) {
        // Each document is read without a local wait; Escape in the window
        // cancels the read and ends the walk. The sheet is made once the
        // document has been read.
        WalkSelectionAsync(
            true,
            [this, reportName, newSheet, dropSheet](int row, const TWalkNext &next) {
                const TObjectItem item = TObjectItem::FromListItem(m_ui->lstObject->Item(row));
                if (!HasExcelReportRead(item.Code) && !HasExcelSheetBuilder(item.Code))
                    return next(TWalkStep::Keep);
                auto sheet = std::make_shared<TkxWorksheet *>(nullptr);
                walkDocument(
                    item, reportName, next,
                    [this, item, reportName, newSheet, sheet] {
                        if (!HasExcelSheetBuilder(item.Code))
                            throw EAbort();
                        *sheet = newSheet(item);
                        BuildExcelSheet(*this, {item.Code, reportName, item.Schema, item.Name}, **sheet);
                    },
                    [item, newSheet, sheet](const TkxExcelReportWrite &read) {
                        if (!read.GetExcelSheet)
                            throw EAbort(); // a workbook of its own, never a sheet
                        *sheet = newSheet(item);
                        read.GetExcelSheet(**sheet);
                    },
                    [sheet, dropSheet] {
                        if (*sheet)
                            dropSheet(*sheet);
                        *sheet = nullptr;
                    });
            },
            [save] { RunShowingErrors(save); });
        return;
    }
    WalkSelectionSteps(true, [&](int row) {
        const TObjectItem item = TObjectItem::FromListItem(m_ui->lstObject->Item(row));
        if (!HasExcelSheetBuilder(item.Code))
            return TWalkStep::Keep;
        TkxWorksheet *sheet = newSheet(item);
        try {
            BuildExcelSheet(*this, {item.Code, reportName, item.Schema, item.Name}, *sheet);
            return TWalkStep::Done;
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            LogIgnoredException(qPrintable(QStringLiteral("writing the report sheet of ") + item.DisplayName()), e);
        }
        dropSheet(sheet);
        return TWalkStep::Keep;
    });
    save();
}
