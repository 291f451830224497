/*
 * Shows cumulative server statistics on five tabs: the database row as items beside saved
 * snapshots, and tables and indexes as grids with a filter. Reload starts a load and branches by
 * the active tab to showDbStat or showTableStat. The database branch reads the column names, then
 * the row, and writes a snapshot on the way if one was requested; the grid branch reads through
 * the shared qryStat and fills the list in slices. A load stays open across its asynchronous
 * answers until EndLoad, and the load generation tells a late answer that a newer load has
 * overtaken it.
 */
#include "admin/fperform.h"
#include "ui_fperform.h"

#include "admin/fstatlist.h"
#include "browser/kxmainwindow.h"
#include "controls/kxcheckbox.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/excel/kxworkbook.h"
#include "platform/rtl/datetime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace kxadmin;

namespace fperform {


} // namespace fperform

const TAdminKind &TfrmPerform::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("パフォーマンス情報"), kxsettings::GuiPerform, 107, false};
    return kind;
}

TfrmPerform::TfrmPerform(IKxConnectionWindow *owner) : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmPerform>())
{
    ui->setupUi(this);
    // The order has to match both the pages of pagStat and the values of TStatTab, since
    // ActiveList and activeTab use the same page index.
    m_lists = {ui->lstDbStat, ui->lstTblIoStat, ui->lstTblAcStat, ui->lstIdxIoStat, ui->lstIdxAcStat};
    qryStat = new TkxQuery(this);
    // This is the same step of 1000 rows by which fillSlice asks for more.
    qryStat->FetchOptions().RowsetSize = 1000;

    const struct { QAction *action; int image; } images[] = {
        {ui->actRefresh, 16}, {ui->actLog, 18}, {ui->actSave, 18}, {ui->actDelete, 41},
        {ui->actOutput, 36}, {ui->actExcel, 44}, {ui->actExit, 42}};
    for (const auto &i : images)
        i.action->setIcon(KxImage(i.image));
    ui->btnFind->setIcon(KxImage(23));
    ui->txtFind->setCharCase(ecLowerCase);
    ui->txtFind->setWantReturns(false); // Enter finds instead of moving on
    ui->txtHint->SetReadOnly(true);
    ui->splDbStat->setStretchFactor(0, 1);
    ui->splDbStat->setSizes({400, 125});

    auto *logMenu = new QMenu(this);
    logMenu->addActions({ui->actSave, ui->actDelete});
    ui->actLog->setMenu(logMenu);
    auto *outputMenu = new QMenu(this);
    outputMenu->addAction(ui->actExcel);
    ui->actOutput->setMenu(outputMenu);
    // actLog and actOutput have no handler of their own, only menu entries with handlers, so a
    // click has to open the menu at once.
    for (QAction *a : {ui->actLog, ui->actOutput})
        if (auto *button = qobject_cast<QToolButton *>(ui->tolCmd->widgetForAction(a)))
            button->setPopupMode(QToolButton::InstantPopup);

    for (TkxListView *list : m_lists) {
        list->setReadOnly(true);
        list->setRowSelect(true);
    }
    ui->lstDbStat->setSmallImages(TkxImageList::Main());
    ui->lstDbStat->AddColumn(QStringLiteral("No."), 60);
    ui->lstDbStat->AddColumn(QStringLiteral("項目名"), 280);
    ui->lstDbStat->AddColumn(QStringLiteral("現在値"), 150, Qt::AlignRight);

    // A stored count of 0 or less comes up as 1.
    ui->txtLogCount->setValueInt(std::max(1, kxsettings::PerformLogCount().Read()));
    ui->chkInc->setChecked(kxsettings::PerformIncrements().Read());

    // actDeleteExecute asks through this function object, so another chooser can be set in place
    // of the TfrmStatList dialog.
    ChooseSnapshots = [](QWidget *w, const QStringList &dates, QList<bool> &marked) {
        return TfrmStatList::ShowWindow(w, dates, marked);
    };
    // Wraps a step so that its exceptions are shown here. Qt does not support exceptions that
    // leave a slot.
    const auto run = [this](auto step) { return [this, step] { RunShowingErrors([this, step] { step(this); }); }; };
    connect(ui->actSave, &QAction::triggered, this, run([](TfrmPerform *w) { w->SaveExecute(false); }));
    connect(ui->actDelete, &QAction::triggered, this, run([](TfrmPerform *w) { w->actDeleteExecute(); }));
    connect(ui->actExcel, &QAction::triggered, this, run([](TfrmPerform *w) { w->actExcelExecute(); }));
    connect(ui->actRefresh, &QAction::triggered, this, [this] { Reload(); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(ui->btnFind, &QToolButton::clicked, this, [this] { Reload(); });
    connect(ui->txtFind, &QLineEdit::returnPressed, this, [this] { Reload(); });
    // clicked answers the user alone; toggled would also fire when code sets the check state.
    connect(ui->chkInc, &QCheckBox::clicked, this, [this] { Reload(); });
    // The filter was typed for the tab just left. It is cleared before Reload, which would
    // otherwise apply it to the new tab.
    connect(ui->pagStat, &QTabWidget::currentChanged, this, [this] {
        ui->txtFind->clear();
        Reload();
    });
    connect(ui->lstDbStat->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        const int row = i.row();
        // The description is the last sub item, one past the visible columns, so its index moves
        // with the number of snapshots. With two snapshots there are five columns, sub items 0 to
        // 3 are visible and the description is at 4.
        ui->txtHint->Lines()->SetText(row >= 0 && row < ui->lstDbStat->ItemCount() ? ui->lstDbStat->Item(row).SubItems.value(
                                                                                 ui->lstDbStat->Item(row).SubItems.size() - 1)
                                                                           : QString());
    });
    ui->pagStat->setCurrentWidget(ui->tabDbStat);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmPerform::~TfrmPerform() = default;

bool TfrmPerform::CanClose()
{
    // Closing is not refused here; the call serves as the moment to store the two options of the
    // database tab.
    const TkxSettingsWriting writing;
    kxsettings::PerformLogCount().Write(ui->txtLogCount->ValueInt());
    kxsettings::PerformIncrements().Write(ui->chkInc->isChecked());
    return true;
}

QString TfrmPerform::StatFolder()
{
    return AppDataDir + QStringLiteral("stat/");
}

QString TfrmPerform::database() const
{
    return Session() ? Session()->Connection()->Params().Values(QStringLiteral("Database")) : QString();
}

QString TfrmPerform::FileNameToDate(const QString &fileName) const
{
    return SnapshotDateText(fileName, database());
}

TStatTab TfrmPerform::activeTab() const
{
    // A tab widget without a current page reports -1, which becomes the first tab here.
    return TStatTab(std::max(0, ui->pagStat->currentIndex()));
}

TkxListView *TfrmPerform::ActiveList() const
{
    // value() gives a null pointer for an index outside the list, where the index operator would
    // not allow one.
    return m_lists.value(ui->pagStat->currentIndex());
}

void TfrmPerform::Reload()
{
    if (!BeginLoad())
        return;
    const bool dbTab = activeTab() == TStatTab::Database;
    // Snapshots exist for the database row alone, so the log controls go with that tab and the
    // find row with the others.
    for (QWidget *w : {static_cast<QWidget *>(ui->lblLogCount), static_cast<QWidget *>(ui->txtLogCount),
                       static_cast<QWidget *>(ui->chkInc)})
        w->setVisible(dbTab);
    ui->actLog->setEnabled(dbTab);
    ui->pnlFind->setVisible(!dbTab);
    if (ui->txtFind->IsChanged())
        ui->txtFind->Save();
    // The load is still open on return; the answers inside showDbStat end it.
    if (dbTab)
        return showDbStat();
    // The find row stands on the table or index tab shown.
    QWidget *page = ui->pagStat->currentWidget();
    // The table and index tabs share one find panel, which moves to the top of the page shown. A
    // panel already on that page is left alone.
    if (auto *layout = qobject_cast<QBoxLayout *>(page->layout()); layout && ui->pnlFind->parentWidget() != page) {
        ui->pnlFind->setParent(page);
        layout->insertWidget(0, ui->pnlFind);
        // Qt hides a widget when setParent gives it a new parent, so it has to be shown again.
        ui->pnlFind->show();
    }
    ui->txtFind->setFocus();
    showTableStat(activeTab());
}

void TfrmPerform::showDbStat()
{
    // The view's column names are read first because they fix the items and their order; the row
    // itself is read in the second query, inside the first answer.
    Query(ViewColumnsSql(), {StatViewName(TStatTab::Database)}, [this](const TkxAsyncResult &columns) {
        QStringList items;
        for (const QVariantList &row : columns.rows)
            items << CellText(row.value(0));
        const QString sql = DatabaseStatSql(Session()->DBVer(), Session()->IsAdvancedServer());
        Query(sql, {Session()->Database()}, [this, items](const TkxAsyncResult &r) {
            QStringList values;
            for (const QString &item : items) {
                // The value is looked up by column name, not by position. A name missing from the
                // result, or a result without rows, gives an empty text, so values keeps one entry
                // for each item and the indexes stay parallel.
                const qsizetype c = r.columns.indexOf(item);
                values << (r.rows.isEmpty() || c < 0 ? QString() : CellText(r.rows.first().value(c)));
            }
            if (m_saveRequested) {
                // The snapshot holds the absolute values just read; the load
                // ends when its file is written (on a thread of its own).
                m_saveRequested = false;
                QList<QPair<QString, QString>> lines;
                for (qsizetype i = 0; i < items.size(); ++i)
                    lines.append({items[i], values[i]});
                const QDateTime now = Now();
                const QString path = GetUniqueFileName(StatFolder() + SnapshotBaseName(database(), now));
                // The message flag and the generation are copied now, since another save or load
                // may change them before the file is written.
                const bool tell = m_saveMessage;
                const quint64 generation = LoadGeneration();
                SaveFileAside(this, SnapshotFile(path, lines),
                              [this, items, values, path, now, tell, generation](const TkxFileSaved &saved) {
                                  // A successful save by hand also moves this time forward, not
                                  // just an automatic one.
                                  if (saved.Saved)
                                      PerformLastAutoSave = QDateTimeToDateTime(now);
                                  else
                                      ShowApplicationException(Exception(QStringLiteral("%1: %2").arg(path, saved.Error)));
                                  // The snapshot file stays valid when a newer load has begun, but
                                  // the list is then left to that load.
                                  if (generation == LoadGeneration())
                                      fillDbStat(items, values);
                                  EndLoad();
                                  // The message comes after EndLoad, so the load is not held open
                                  // while the box waits for the user.
                                  if (saved.Saved && tell)
                                      AppMessageBox(QStringLiteral("保存が完了しました。"), MB_ICONINFORMATION);
                              });
                return;
            }
            fillDbStat(items, values);
            EndLoad();
        });
    });
}

void TfrmPerform::fillDbStat(const QStringList &items, const QStringList &values)
{
    ui->lstDbStat->BeginUpdate();
    ui->lstDbStat->Clear();
    // The width is read before ClearColumns drops the column, so a width the user has dragged
    // survives the refill and is used for the snapshot columns too.
    const int valueWidth = ui->lstDbStat->Column(2).Width;
    ui->lstDbStat->ClearColumns();
    ui->lstDbStat->AddColumn(QStringLiteral("No."), 60);
    ui->lstDbStat->AddColumn(QStringLiteral("項目名"), 280);
    ui->lstDbStat->AddColumn(QStringLiteral("現在値"), valueWidth, Qt::AlignRight);
    const QStringList files = SetLogColumns(valueWidth);
    // Entry 0 holds the current values and the snapshots follow from newest to oldest. The
    // increments depend on that order, as the oldest column is the one that keeps its values.
    QList<QStringList> columns{values};
    SetLogValues(columns, items, files);
    SetIncValues(columns);
    for (qsizetype i = 0; i < items.size(); ++i) {
        TkxListItem row;
        // The number is padded with blanks to three places, so item 7 becomes two blanks and a 7.
        row.Caption = QString::asprintf("%3d", int(i + 1));
        row.SubItems << items[i];
        // value(i) gives an empty text where a column is too short, as with an unreadable
        // snapshot, whose list has no entries.
        for (const QStringList &c : std::as_const(columns))
            row.SubItems << c.value(i);
        // This has to stay the last sub item, because the hint memo takes its text from there.
        row.SubItems << GetItemDesc(items[i]);
        ShowMark(row, items[i]);
        ui->lstDbStat->AddItem(std::move(row));
    }
    ui->lstDbStat->EndUpdate();
}

QStringList TfrmPerform::SetLogColumns(int valueWidth)
{
    QStringList files = SnapshotFiles(StatFolder(), database());
    const int count = std::max(0, ui->txtLogCount->ValueInt());
    // The files are expected oldest first, so dropping from the front keeps the newest. With five
    // files and a count of 2, the first three go and the remaining two are then reversed. A count
    // of 0 leaves no snapshot columns.
    while (files.size() > count)
        files.removeFirst();
    std::reverse(files.begin(), files.end()); // newest first, next to the current values
    for (const QString &f : std::as_const(files))
        ui->lstDbStat->AddColumn(FileNameToDate(f), valueWidth, Qt::AlignRight);
    return files;
}

void TfrmPerform::SetLogValues(QList<QStringList> &columns, const QStringList &items, const QStringList &files) const
{
    for (const QString &f : files) {
        QStringList placed;
        try {
            placed = PlaceSnapshotValues(items, ReadSnapshot(StatFolder() + f));
        } catch (const std::exception &) {
            // an unreadable snapshot leaves its column empty
        }
        // An entry is appended even after a failed read. SetLogColumns has already added a heading
        // for each file, and a skipped one would shift later values under the wrong dates.
        columns.append(placed);
    }
}

void TfrmPerform::SetIncValues(QList<QStringList> &columns) const
{
    // With the current values alone there is no older column to take a difference from.
    if (ui->chkInc->isChecked() && columns.size() > 1)
        ApplyIncrements(columns);
}

void TfrmPerform::ShowMark(TkxListItem &row, const QString &item)
{
    row.ImageIndex = HasStatItemDescription(item) ? 118 : -1;
}

void TfrmPerform::showTableStat(TStatTab tab)
{
    // The list and the filter text are fixed now, since the user may change the tab or the text
    // before the answers arrive.
    TkxListView *list = ActiveList();
    const QString find = ui->txtFind->text().trimmed();
    Query(ViewColumnsSql(), {StatViewName(tab)}, [this, tab, list, find](const TkxAsyncResult &columns) {
        QStringList headers;
        for (const QVariantList &row : columns.rows)
            headers << CellText(row.value(0));
        // The matching EndUpdate comes much later, in finishFill or in the failed branch of
        // OpenAsync below.
        list->BeginUpdate();
        list->Clear();
        list->ClearColumns();
        for (qsizetype c = 0; c < headers.size(); ++c)
            list->AddColumn(StatColumnCaption(headers[c]), 120,
                            c >= StatFirstNumberColumn(tab) ? Qt::AlignRight : Qt::AlignLeft);
        // The rows come in rowsets and go into the list in short turns, so a
        // database of many tables never holds the window up.
        qryStat->Close();
        qryStat->setConnection(Session()->Connection());
        qryStat->setSQL(TableStatSql(tab, Session()->DBVer(), !find.isEmpty()));
        // The SQL is built with the filter flag under this same condition, and the parameter is
        // set only in that case; the two tests have to stay alike.
        if (!find.isEmpty())
            qryStat->ParamByName(QStringLiteral("kensaku")).setAsString(StatFindValue(find));
        const quint64 generation = LoadGeneration();
        qryStat->OpenAsync([this, list, generation](std::exception_ptr error) {
            // An overtaken load still has to close its list update and its own load. An error is
            // shown even then, rethrown because the answer carries it as an exception pointer.
            if (error || generation != LoadGeneration()) {
                list->EndUpdate();
                if (error)
                    RunShowingErrors([&] { std::rethrow_exception(error); });
                EndLoad();
                return;
            }
            fillSlice(list, 0, generation);
        });
    });
}

void TfrmPerform::fillSlice(TkxListView *list, int record, quint64 generation)
{
    // Tested at the start of each turn, because a newer load or a cancel can come in between two
    // turns. The rows already added stay in the list.
    if (generation != LoadGeneration() || LoadCancelled()) {
        finishFill(list);
        return;
    }
    // All rows read so far are shown but the server has more. With 1000 rows read and shown,
    // record is 1000 and the next call asks for rows up to 2000.
    if (record >= qryStat->RecordCount() && !qryStat->FetchedAll()) {
        // The next rows come without a local wait; Escape cancels their read.
        qryStat->FetchUpToAsync(record + 1000, this, [this, list, record, generation](std::exception_ptr error) {
            // A cancel is the user's own wish and an overtaken load no longer matters to the user,
            // so neither brings up a message.
            if (error && !LoadCancelled() && !kxdb::IsCancel(error) && generation == LoadGeneration())
                ShowFailure(error);
            // The second test covers a fetch that brought no new row without reporting the end;
            // fillSlice would otherwise repeat the same request without stopping.
            if (error || (record >= qryStat->RecordCount() && !qryStat->FetchedAll()))
                finishFill(list); // failed, stopped, or nothing more to read
            else
                fillSlice(list, record, generation);
        });
        return;
    }
    QElapsedTimer slice;
    slice.start();
    // An exception is shown and makes ok false, which ends the fill instead of trying the same
    // record again.
    const bool ok = RunShowingErrors([&] {
        const int fields = qryStat->FieldCount();
        // A turn adds rows for about 8 milliseconds. record moves on only after its row is in the
        // list, so the next turn continues without a gap or a repeat.
        while (slice.elapsed() < 8 && record < qryStat->RecordCount()) {
            QStringList sub;
            sub.reserve(fields - 1);
            for (int f = 1; f < fields; ++f)
                sub << qryStat->TextAt(record, f);
            list->AddItem(qryStat->TextAt(record, 0), sub);
            ++record;
        }
    });
    // This also holds when the rows read are used up but more remain; the next turn then goes to
    // the fetch. The zero timer lets waiting window events run first.
    if (ok && (record < qryStat->RecordCount() || !qryStat->FetchedAll())) {
        QTimer::singleShot(0, this, [this, list, record, generation] { fillSlice(list, record, generation); });
        return;
    }
    finishFill(list);
}

void TfrmPerform::finishFill(TkxListView *list)
{
    // Reached by finished, stopped and failed fills alike, so the query, the list update and the
    // load are closed in this one place.
    qryStat->Close();
    list->EndUpdate();
    EndLoad();
}

void TfrmPerform::SaveExecute(bool AutoSave)
{
    if (activeTab() != TStatTab::Database)
        return;
    if (!AutoSave
        && AppMessageBox(QStringLiteral("現在のデータベース統計を保存しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Nothing is written here. The flag makes the next answer of showDbStat write the file, so if
    // BeginLoad refuses the Reload, the request waits for a later answer.
    m_saveRequested = true;
    m_saveMessage = !AutoSave;
    // A running load may have read before the question: the save follows it.
    Reload();
}

void TfrmPerform::actDeleteExecute()
{
    if (activeTab() != TStatTab::Database)
        return;
    // dates and marked are matched to this list by index, so the folder is not read again after
    // the dialog; a snapshot saved meanwhile would shift the marks.
    const QStringList files = SnapshotFiles(StatFolder(), database());
    QStringList dates;
    for (const QString &f : files)
        dates << FileNameToDate(f);
    QList<bool> marked;
    if (!ChooseSnapshots(this, dates, marked))
        return;
    // The second bound covers a chooser that returns fewer marks than there are dates; files
    // without a mark are kept.
    for (qsizetype i = 0; i < files.size() && i < marked.size(); ++i) {
        if (!marked[i])
            continue;
        QFile file(StatFolder() + files[i]);
        // A file that cannot be removed is reported with its path and the system's error text, and
        // the loop goes on with the next one.
        if (file.remove())
            AppMessageBox(QStringLiteral("削除が完了しました。"), MB_ICONINFORMATION);
        else
            AppMessageBox(QDir::toNativeSeparators(file.fileName()) + QStringLiteral("\r\n") + file.errorString(),
                          MB_ICONERROR);
    }
    // Loads again so that the columns of deleted snapshots disappear and older files can move up
    // into their places.
    Reload();
}

namespace fperform {

// Row 1 the captions, then one row per item: numbers as numbers, every other
// text as a string (never a formula), CR LF as a blank.
QString writeBook(const QStringList &captions, const std::vector<TkxListItem> &items, const QString &fileName)
{
    // This runs on the background thread, so it may use only the copies passed in and must not
    // touch a widget.
    TkxWorkbook book;
    TkxWorksheet *sheet = book.ActiveSheet();
    const int columns = int(captions.size());
    QList<TkxXlValue> row;
    row.reserve(columns);
    for (const QString &c : captions)
        row << TkxXlValue::Str(c);
    sheet->StreamRow(1, row);
    int r = 2;
    for (const TkxListItem &item : items) {
        row.clear();
        for (int c = 0; c < columns; ++c) {
            // The captions set the limit, which keeps the hidden description of the database tab
            // out of the book. With three columns, c runs from 0 to 2 and reads sub items 0 and 1,
            // while the description is at 2.
            QString text = c == 0 ? item.Caption : item.SubItems.value(c - 1);
            if (text.contains(QLatin1Char('\r')))
                text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            double number = 0;
            row << (kxxlsx::IsPlainNumber(text, &number) ? TkxXlValue::Num(number) : TkxXlValue::Str(text));
        }
        sheet->StreamRow(r++, row);
    }
    return book.SaveAs(fileName);
}

} // namespace fperform

void TfrmPerform::WriteWorkbook(const QString &fileName, std::function<void(const QString &written)> written)
{
    const TkxListView *list = ActiveList();
    QStringList captions;
    for (int c = 0; c < list->ColumnCount(); ++c)
        captions << list->ColumnCaption(c);
    // The rows are copied here, on the window's own thread, so a later Reload cannot change what
    // is being written.
    std::vector<TkxListItem> items;
    items.reserve(size_t(list->ItemCount()));
    for (int r = 0; r < list->ItemCount(); ++r)
        items.push_back(list->Item(r));
    // The workbook is built on a thread of its own from a copy of the rows.
    WriteWorkbookInBackground(
        this, [captions, items = std::move(items), fileName] { return fperform::writeBook(captions, items, fileName); },
        std::move(written));
}

void TfrmPerform::actExcelExecute()
{
    QString ext = AppOption.ExcelExt;
    // A configured .xls, in upper or lower case, is replaced by .xlsx; other extensions pass
    // unchanged.
    if (ext.compare(QStringLiteral(".xls"), Qt::CaseInsensitive) == 0)
        ext = QStringLiteral(".xlsx");
    const QString fileName = PromptForWorkbookFile(StatKindWord(activeTab()) + ext);
    // An empty name means that no file was chosen, so the main window's message is reset here, as
    // it is after a finished write.
    if (fileName.isEmpty()) {
        if (MainWindow())
            MainWindow()->SetDefMessage();
        return;
    }
    WriteWorkbook(fileName, [](const QString &) {
        AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
        if (MainWindow())
            MainWindow()->SetDefMessage();
    });
}
