/*
 * Collects statistics with ANALYZE, either for one table named in the dialog, with chosen columns
 * if wanted, or for the objects selected in the connection window, one after another. Catalog
 * reads go through read() and statements through send(); both continue in a callback, so each step
 * is written as the continuation of the one before. Both set m_running through setRunning, which
 * locks the controls and keeps a second start out. m_stop remembers a cancel, so that the error it
 * brings about is not reported as a failure.
 */
#include "analysis/fanalyze.h"
#include "ui_fanalyze.h"

#include "analysis/analyzestatements.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/uihelpers.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QScreen>

using namespace kxanalysis;

namespace {

const QString kNoTable = QStringLiteral("テーブルを指定してください。");
const QString kDone = QStringLiteral("統計情報の収集が完了しました。");

void setDefMessage()
{
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

} // namespace

// A schema or a table name selects the single-table mode; with both empty the dialog works on the
// selected objects, and the table box is a disabled label. The dialog deletes itself when closed,
// so the returned pointer is good only until then. Without an owner the result is null.
TfrmAnalyze *TfrmAnalyze::ShowWindow(IKxConnectionWindow *owner, const QString &schema, const QString &table, int objectType)
{
    if (!owner)
        return nullptr;
    const bool only = !schema.isEmpty() || !table.isEmpty();
    auto *dialog = new TfrmAnalyze(owner, schema, only);
    if (!only)
        dialog->ui->cmbTableName->setEditText(QStringLiteral("(複数選択)"));
    dialog->ui->cmbTableName->setEnabled(only);
    dialog->ui->chkColumn->setEnabled(only);
    dialog->FinishCreate();
    if (const QScreen *screen = dialog->screen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    dialog->show();
    // Comes after show(), as the list arrives through a callback. An object kind that cannot be
    // analysed still gets the list, but with no table chosen.
    if (only)
        dialog->SetTableList(IsAnalyzable(objectType) ? std::optional<QString>(table) : std::nullopt);
    return dialog;
}

TfrmAnalyze::TfrmAnalyze(IKxConnectionWindow *owner, const QString &schema, bool only)
    : TkxForm(ConnectionWidget(owner)), ui(std::make_unique<Ui::TfrmAnalyze>()), L_sSchema(schema), L_bOnly(only)
{
    ui->setupUi(this);
    SetOwnerForm(owner);
    setAttribute(Qt::WA_DeleteOnClose);
    // Gives the same parent again in order to set the window flags. setParent hides a widget, so
    // this has to happen before show().
    setParent(ConnectionWidget(owner), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setProperty("HelpContext", 20900);

    ui->cmbTableName->setEditable(true);
    ui->lstColumn->setViewStyle(vsReport);
    ui->lstColumn->setRowSelect(true);
    ui->lstColumn->setReadOnly(true);
    ui->lstColumn->setCheckboxes(true);
    ui->lstColumn->AddColumn(QStringLiteral("列"), 360);

    connect(ui->btnOk, &QPushButton::clicked, this, ShowingErrors([this] { btnOkClick(); }));
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(ui->chkColumn, &QCheckBox::clicked, this, ShowingErrors([this] { chkColumnClick(); }));
    // activated is sent for a user's choice only, so a setCurrentIndex made by the code starts no
    // column read.
    connect(ui->cmbTableName, &QComboBox::activated, this, ShowingErrors([this](int) {
                if (ui->cmbTableName->currentIndex() >= 0)
                    SetColumnList(ui->cmbTableName->currentText());
            }));
}

// The override cursor belongs to the whole application and would stay busy if the dialog went away
// during a run.
TfrmAnalyze::~TfrmAnalyze()
{
    if (m_running)
        QApplication::restoreOverrideCursor();
}

// Runs load and then, if it succeeded, done. After an error done is not called; the error is shown
// unless the user cancelled. setRunning(false) comes before done, so that done can start the next
// read or statement. load gets its values by copy and hands its result over in a shared object.
void TfrmAnalyze::read(std::function<void()> load, std::function<void()> done)
{
    m_stop = false;
    setRunning(true);
    RunCatalogLoad(ConnectionWindow()->Session().Connection(), this, std::move(load),
                   [this, done](std::exception_ptr error) {
                       setRunning(false);
                       if (!error)
                           RunShowingErrors(done);
                       else if (!m_stop)
                           ShowFailure(error);
                   });
}

void TfrmAnalyze::SetTableList(const std::optional<QString> &selected)
{
    const TkxSession &session = ConnectionWindow()->Session();
    auto names = std::make_shared<QStringList>();
    read([names, conn = session.Connection(), version = session.DBVer(), advanced = session.IsAdvancedServer(),
          schema = L_sSchema] { *names = AnalyzeTableList(*conn, version, advanced, schema); },
         [this, names, selected] {
             {
                 // Keeps the box quiet while it is cleared and refilled, when its index passes
                 // through values nobody chose.
                 const QSignalBlocker quiet(ui->cmbTableName);
                 ui->cmbTableName->clear();
                 ui->cmbTableName->addItems(*names);
                 ui->cmbTableName->setCurrentIndex(names->isEmpty() ? -1 : 0);
             }
             if (selected)
                 SelectComboItem(ui->cmbTableName, *selected);
             else
                 ui->cmbTableName->setCurrentIndex(-1);
         });
}

// The list is emptied before anything else, so that columns of the previous table cannot be ticked
// while the new ones are being read. An empty name or an unticked column box ends there.
void TfrmAnalyze::SetColumnList(const QString &table)
{
    ui->lstColumn->Clear();
    if (table.isEmpty() || !ui->chkColumn->isChecked())
        return;
    const TkxSession &session = ConnectionWindow()->Session();
    auto columns = std::make_shared<QStringList>();
    read([columns, conn = session.Connection(), version = session.DBVer(), schema = L_sSchema,
          table] { *columns = ReadAnalyzeColumns(*conn, version, schema, table); },
         [this, columns] {
             ui->lstColumn->BeginUpdate();
             // Ends the update even when adding a row throws; otherwise the list would stay in its
             // update state.
             const auto resume = qScopeGuard([this] { ui->lstColumn->EndUpdate(); });
             ui->lstColumn->Clear();
             for (const QString &column : std::as_const(*columns))
                 ui->lstColumn->AddItem(column);
         });
}

// Unticking goes through SetColumnList as well, which then only empties the list.
void TfrmAnalyze::chkColumnClick()
{
    ui->lstColumn->setEnabled(ui->chkColumn->isChecked());
    if (ui->cmbTableName->currentIndex() >= 0)
        SetColumnList(ui->cmbTableName->currentText());
}

void TfrmAnalyze::btnOkClick()
{
    if (m_running)
        return;
    m_stop = false;
    if (L_bOnly) {
        runSingle();
        return;
    }
    // The selection is copied once, because runNextItem takes objects out of it as it goes.
    m_items = ConnectionWindow() ? ConnectionWindow()->SelectedObjectItems() : QList<TObjectItem>();
    // m_next is the position of the next item, m_seen drives the progress message, and m_done
    // counts the statements that succeeded.
    m_next = m_seen = m_done = 0;
    runNextItem();
}

void TfrmAnalyze::runSingle()
{
    const QString typed = ui->cmbTableName->currentText();
    if (typed.isEmpty()) {
        AppMessageBox(kNoTable, MB_ICONWARNING);
        ui->cmbTableName->setFocus();
        return;
    }
    // The box is editable, so its text need not be an entry of the list. The statement uses the
    // name that the lookup returns, not the typed text.
    TableExists(typed, [this](const std::optional<QString> &table) { runOnTable(table); });
}

// Answers through the callback: nullopt means there is no such table. If the read fails or is
// cancelled, answered is not called at all.
void TfrmAnalyze::TableExists(const QString &typed, std::function<void(const std::optional<QString> &)> answered)
{
    const TkxSession &session = ConnectionWindow()->Session();
    auto table = std::make_shared<std::optional<QString>>();
    read([table, conn = session.Connection(), version = session.DBVer(), schema = L_sSchema,
          typed] { *table = AnalyzeTableName(*conn, version, schema, typed); },
         [table, answered = std::move(answered)] { answered(*table); });
}

void TfrmAnalyze::runOnTable(const std::optional<QString> &table)
{
    if (!table) {
        AppMessageBox(QStringLiteral("指定したテーブルは存在しません。"), MB_ICONWARNING);
        ui->cmbTableName->setFocus();
        return;
    }
    QStringList columns;
    if (ui->chkColumn->isChecked()) {
        for (int row = 0; row < ui->lstColumn->ItemCount(); ++row)
            if (ui->lstColumn->Checked(row))
                columns.append(ui->lstColumn->Caption(row));
        // An empty column list is also what an unticked box sends, for the whole table, so ticking
        // the box without choosing a column has to be refused here.
        if (columns.isEmpty()) {
            AppMessageBox(QStringLiteral("列を指定してください。"), MB_ICONWARNING);
            ui->lstColumn->setFocus();
            return;
        }
    }
    send(AnalyzeStatement(L_sSchema, *table, columns), [this](const TkxAsyncResult &result) {
        setDefMessage();
        if (!result.error)
            AppMessageBox(kDone, MB_ICONINFORMATION);
        else
            reportFailure(result);
    });
}

// Sends one statement and returns; its callback calls this method again for the next item. The
// loop itself only goes round for objects that cannot be analysed. With such an object followed by
// t1 and t2, the first call skips one and sends t1 as 2 of 3, the callback sends t2, and the last
// call finds m_next at 3 and ends the run.
void TfrmAnalyze::runNextItem()
{
    IKxConnectionWindow *connection = ConnectionWindow();
    while (connection && m_next < m_items.size() && !m_stop) {
        const TObjectItem item = m_items.at(m_next++);
        SetLoopMessage(++m_seen, int(m_items.size()));
        if (!IsAnalyzable(item.Code)) {
            connection->DeselectObject(item.Code, item.Schema, item.Name);
            continue;
        }
        send(AnalyzeStatement(item.Schema, item.Name), [this, item](const TkxAsyncResult &result) {
            if (result.error) {
                // True means a real failure was shown, and the dialog stays open; false means the
                // user cancelled, and the run is wound up.
                if (reportFailure(result)) {
                    // The failing item and the ones after it stay selected.
                    setDefMessage();
                    return;
                }
                endListRun();
                return;
            }
            ++m_done;
            // Looked up again, since time has passed since the statement was sent. Deselecting a
            // finished item leaves only the unfinished ones for another attempt.
            if (IKxConnectionWindow *connection = ConnectionWindow())
                connection->DeselectObject(item.Code, item.Schema, item.Name);
            RunShowingErrors([this] { runNextItem(); });
        });
        return;
    }
    endListRun();
}

// A count of zero covers an empty selection as well as one with nothing that can be analysed.
// close() needs m_running to be false, or closeEvent would refuse it.
void TfrmAnalyze::endListRun()
{
    setDefMessage();
    if (m_done == 0)
        AppMessageBox(kNoTable, MB_ICONWARNING);
    else
        AppMessageBox(kDone, MB_ICONINFORMATION);
    close();
}

void TfrmAnalyze::send(const QString &sql, std::function<void(const TkxAsyncResult &)> done)
{
    setRunning(true);
    ConnectionWindow()->Session().Connection()->sendAsync(sql, {}, this, [this, done](const TkxAsyncResult &result) {
        // Cleared before done, because done may close the dialog or send the next statement.
        setRunning(false);
        done(result);
        // done may have closed the dialog, but WA_DeleteOnClose deletes it later from the event
        // loop, so the object still exists here. In a list run this is sent after each statement.
        emit RunEnded();
    });
}

void TfrmAnalyze::setRunning(bool running)
{
    // Override cursors are stacked, so every set needs exactly one restore; a repeated call with
    // the same state must not add another.
    if (running == m_running)
        return;
    m_running = running;
    // The table box and the column tick come back only in single-table mode, and the column list
    // only with the tick set. The cancel button is left out, as it has to work during a run.
    for (QWidget *w : std::initializer_list<QWidget *>{ui->btnOk, ui->cmbTableName, ui->chkColumn, ui->lstColumn})
        w->setEnabled(!running && (w != ui->cmbTableName && w != ui->chkColumn ? true : L_bOnly)
                      && (w != ui->lstColumn || ui->chkColumn->isChecked()));
    if (running)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Returns false without a message when the user cancelled, otherwise shows the error's text and
// returns true.
bool TfrmAnalyze::reportFailure(const TkxAsyncResult &result)
{
    if (m_stop)
        return false;
    QString message;
    try {
        result.rethrow();
    } catch (const Exception &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    AppMessageBox(QStringLiteral("統計情報の集計に失敗しました。\r\n") + message, MB_ICONWARNING);
    return true;
}

void TfrmAnalyze::btnCancelClick()
{
    if (!m_running) {
        close();
        return;
    }
    // Set before the cancel is sent, so that the error it causes already finds the flag. The
    // dialog is not closed here; the pending callback still has to arrive.
    m_stop = true;
    ConnectionWindow()->Session().Connection()->Cancel(this);
}

// Escape acts as the cancel button, stopping a run or closing an idle dialog, and is not passed on
// to the base class.
void TfrmAnalyze::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        btnCancelClick();
        return;
    }
    TkxForm::keyPressEvent(event);
}

void TfrmAnalyze::closeEvent(QCloseEvent *event)
{
    // A running ANALYZE is stopped first; the dialog stays until it has ended.
    if (m_running) {
        // In single-table mode the user has to close again once the run has ended; a cancelled
        // list run closes the dialog itself through endListRun.
        event->ignore();
        btnCancelClick();
        return;
    }
    TkxForm::closeEvent(event);
}
