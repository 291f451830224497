/*
 * Shows the stored entries whose connection window is open and turns menu, key, mouse and drop
 * events into changes to WorkSpaceList or into openings on those windows. A row carries its
 * entry's kind as image index and the rest as sub-items, so edits and deletions find the stored
 * entry by comparing values, not by row number. Changes are saved before the rows are rebuilt,
 * because the rebuild loads the stored list again. Opening works on a copy of the selected rows
 * and goes through them in order, pausing at each routine until the database has answered which
 * OIDs exist.
 */
#include "browser/workspaceview.h"

#include "browser/frmobject.h"
#include "browser/kxopenwindows.h"
#include "core/catalogquery.h"
#include "core/exceptiondisplay.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/uihelpers.h"
#include "core/workspace.h"
#include "controls/kximagelist.h"
#include "platform/db/kxconnection.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSet>

namespace workspaceview {

// The static is built on the first call and returned by reference, so SetExecProcOpener can assign
// through it. It stays empty until then, and openEntries tests it before calling.
TExecProcOpener &execProcOpener()
{
    static TExecProcOpener opener;
    return opener;
}

// Kinds for which a schema and name are not enough, since overloads share them. openEntries looks
// up the OIDs of these before opening anything.
bool isRoutine(int kind)
{
    return ObjectKindSql(kind).ByOid;
}

// What the execution window runs, a package body as its package.
bool runsAsShown(int kind)
{
    return ObjectKindSql(ShownKind(kind)).Runs;
}

// The run command hands routines to the execution window too.
bool isRunnable(int kind)
{
    return runsAsShown(kind) || isRoutine(kind);
}

// popWorkSpacePopup passes -1 when no row is selected, so the lookup must accept a kind that does
// not exist.
bool hasData(int kind)
{
    return ObjectKindSql(kind).Columns;
}

// Sub-items of a shown entry.
enum { subObjectName, subSchema, subConnect, subOid, subTableName };

// The statement that reads the OIDs of the routines of a kind, schema and
// name; with oid >= 0 only that one.
TkxLoadStatement routineOids(TfrmObject &form, int kind, const QString &schema, const QString &name, qint64 oid)
{
    // The list query supplies the FROM part, which must define the aliases Prc and Nms used below.
    // Its condition may be blank: then the name test starts with WHERE, otherwise it is joined to
    // the condition with AND.
    QString from, where;
    BuildObjectListQuery(kind, from, where, form.Session().DBVer(), form.Session().IsAdvancedServer());
    QString sql = QStringLiteral(" SELECT Prc.OID,       Nms.nspname,       Prc.proname ") + from + QLatin1Char(' ')
                  + where + (where.trimmed().isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND"))
                  + QStringLiteral(" Nms.nspname   =   :OWNER AND    Prc.proname   =   :FNCNM");
    if (oid >= 0)
        sql += QStringLiteral(" AND    Prc.OID       =   :OID");
    // OID is in the list of names even when oid is -1 and the statement has no :OID, so the values
    // must be matched to the placeholders by name, not by position.
    const QVariantList values = KxValuesByName(sql, {QStringLiteral("OWNER"), QStringLiteral("FNCNM"), QStringLiteral("OID")},
                                               {schema, name, QString::number(oid)});
    return {sql, values};
}

// Rethrows a failed read first. Otherwise an error would look like an empty answer, and
// openEntries would take the routine as missing and fall back to its name.
QList<qint64> oidsOf(const TkxAsyncResult &result)
{
    result.rethrow();
    QList<qint64> oids;
    for (const QVariantList &row : result.rows)
        oids.append(row.value(0).toLongLong());
    return oids;
}

} // namespace workspaceview

// Replaces the previous opener. An empty function turns running off again, because openEntries
// then skips the call.
void SetExecProcOpener(TExecProcOpener opener)
{
    workspaceview::execProcOpener() = std::move(opener);
}

TkxWorkSpaceView::TkxWorkSpaceView(QWidget *parent) : TkxListView(parent)
{
    setObjectName(QStringLiteral("lstWorkSpace"));
    m_load = new TkxLoadState(this);
    setMultiSelect(true);
    setSmallImages(TkxImageList::Main());
    setAcceptDrops(true);
    // Rows can be dropped here, but no drag starts from this list.
    setDragDropMode(QAbstractItemView::DropOnly);
    setViewStyle(vsSmallIcon);
    setEditTriggers(QAbstractItemView::EditKeyPressed); // a double-click opens
    SetViewColumns();
    OnEdited = [this](TkxListView *, int row, QString &text) { lstWorkSpaceEdited(row, text); };

    popWorkSpace = new QMenu(this);
    popWorkSpace->setObjectName(QStringLiteral("popWorkSpace"));
    // Takes the member pointer by reference, so one call both creates the action and fills the
    // field. The handlers can throw, from a save for instance, hence the ShowingErrors wrapper
    // around each.
    const auto item = [this](QAction *&action, const char *name, const QString &caption, auto handler) {
        action = popWorkSpace->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, ShowingErrors([handler](bool) { handler(); }));
    };
    item(mnuWorkSpaceOpenDefine, "mnuWorkSpaceOpenDefine", QStringLiteral("定義情報を開く(&O)"),
         [this] { OpenWorkSpaceObject(false, false, omDefine); });
    item(mnuWorkSpaceOpenSource, "mnuWorkSpaceOpenSource", QStringLiteral("ソースを開く(&S)"),
         [this] { OpenWorkSpaceObject(false, false, omSource); });
    item(mnuWorkSpaceOpenData, "mnuWorkSpaceOpenData", QStringLiteral("データを開く(&T)"),
         [this] { OpenWorkSpaceObject(false, false, omData); });
    item(mnuWorkSpaceOpenDataTop, "mnuWorkSpaceOpenDataTop", QStringLiteral("データを開く(件数指定)(&M)"),
         [this] { OpenWorkSpaceObject(false, true, omData); });
    // The open mode given here has no effect: with run set, openOne returns before it reads the
    // mode.
    item(mnuWorkSpaceExec, "mnuWorkSpaceExec", QStringLiteral("実行(&E)"),
         [this] { OpenWorkSpaceObject(true, false, omDefine); });
    item(mnuWorkSpaceRename, "mnuWorkSpaceRename", QStringLiteral("名前の変更(&R)"), [this] {
        if (Selected() >= 0)
            EditCaption(Selected());
    });
    popWorkSpace->addSeparator();
    item(mnuWorkSpaceDelete, "mnuWorkSpaceDelete", QStringLiteral("ワークスペースからオブジェクトを削除する(&D)"),
         [this] { DeleteSelected(); });
    popWorkSpace->addSeparator();
    mnuWorkSpaceAlign = popWorkSpace->addMenu(QStringLiteral("表示位置(&A)"));
    mnuWorkSpaceAlign->setObjectName(QStringLiteral("mnuWorkSpaceAlign"));
    // An action group is exclusive by default, so checking one side clears the other three.
    auto *alignGroup = new QActionGroup(this);
    // The helper may capture by reference because it is used only inside the constructor. The
    // connected lambda outlives it and therefore copies this and edge.
    const auto align = [&](QAction *&action, const char *name, const QString &caption, Qt::Edge edge) {
        action = mnuWorkSpaceAlign->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        alignGroup->addAction(action);
        // triggered comes from the user's choice and not from setChecked, so popWorkSpacePopup can
        // refresh the check marks without raising AlignRequested.
        connect(action, &QAction::triggered, this, [this, edge] {
            if (!isVisible())
                return;
            // Stored before the signal, so that a slot reading Alignment() gets the new side.
            FAlignment = edge;
            emit AlignRequested(edge);
        });
    };
    align(mnuWorkSpaceTop, "mnuWorkSpaceTop", QStringLiteral("上(&T)"), Qt::TopEdge);
    align(mnuWorkSpaceBottom, "mnuWorkSpaceBottom", QStringLiteral("下(&B)"), Qt::BottomEdge);
    align(mnuWorkSpaceLeft, "mnuWorkSpaceLeft", QStringLiteral("左(&L)"), Qt::LeftEdge);
    align(mnuWorkSpaceRight, "mnuWorkSpaceRight", QStringLiteral("右(&R)"), Qt::RightEdge);
    item(mnuWorkSpaceIcon, "mnuWorkSpaceIcon", QStringLiteral("アイコン表示(&V)"), [this] { setViewStyle(vsIcon); });
    item(mnuWorkSpaceList, "mnuWorkSpaceList", QStringLiteral("リスト表示(&L)"), [this] {
        setViewStyle(vsReport);
        SetViewColumns();
    });
    // These two are in no action group. Their marks are set from ViewStyle() each time the menu
    // opens.
    mnuWorkSpaceIcon->setCheckable(true);
    mnuWorkSpaceList->setCheckable(true);
}

// The first column is the caption and the next three show sub-items 0 to 2, so their order must
// follow the sub-item enum. The OID and table name, sub-items 3 and 4, get no column but stay
// readable through SubItem.
void TkxWorkSpaceView::SetViewColumns()
{
    // The list view command calls this again after the constructor has; without the test it would
    // add the four columns a second time.
    if (ColumnCount() > 0)
        return;
    AddColumn(QStringLiteral("タイトル"), 200);
    AddColumn(QStringLiteral("オブジェクト名"), 160);
    AddColumn(QStringLiteral("スキーマ"), 160);
    AddColumn(QStringLiteral("データベース"), 160);
}

void TkxWorkSpaceView::ShowWorkSpace(TfrmObject *eraseForm)
{
    BeginUpdate();
    Clear();
    QSet<QString> open;
    const QList<TfrmObject *> sessions = TkxOpenWindows::Instance().Sessions();
    // eraseForm is left out as a window, not as a connection: if a second window has the same
    // IdentityText, the entries stay listed. The direction of the walk does not matter, as the
    // texts go into a set.
    for (auto it = sessions.crbegin(); it != sessions.crend(); ++it)
        if (*it && *it != eraseForm)
            open.insert((*it)->IdentityText());
    LoadWorkSpaceList();
    for (const TkxWorkSpace &entry : std::as_const(WorkSpaceList)) {
        if (!open.contains(entry.Connect))
            continue;
        // The values must stand in the order of the sub-item enum, and the kind must go in as
        // image index. Renaming, deleting and opening read them back from there.
        AddItem(entry.Title,
                {entry.ObjectName, entry.Schema, entry.Connect, QString::number(entry.oid), entry.TableName},
                entry.ObjectType);
    }
    // After sorting, and with entries of closed connections left out, a row number says nothing
    // about the position in WorkSpaceList.
    CustomSort();
    EndUpdate();
}

// Finds the window a drag came from, or null when the drop must be refused. The form number alone
// does not prove the origin: another running instance could use the same number, and a drag from
// another application has no source widget here.
TfrmObject *TkxWorkSpaceView::DragSource(const QDropEvent *event) const
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(ObjectListMimeType)))
        return nullptr;
    bool ok = false;
    const qint32 formId = mime->data(QLatin1String(ObjectListMimeType)).toInt(&ok);
    if (!ok)
        return nullptr;
    // The rows are read from the source list itself, so it must be the list
    // of that open window.
    for (TfrmObject *form : TkxOpenWindows::Instance().Sessions())
        if (form && form->FormID() == formId && form->IsObjectList(event->source()))
            return form;
    return nullptr;
}

void TkxWorkSpaceView::dragEnterEvent(QDragEnterEvent *event)
{
    AnswerDrop(event, DragSource(event) != nullptr);
}

void TkxWorkSpaceView::dragMoveEvent(QDragMoveEvent *event)
{
    AnswerDrop(event, DragSource(event) != nullptr);
}

// Looks up the source again, since nothing is kept from the enter and move events.
void TkxWorkSpaceView::dropEvent(QDropEvent *event)
{
    TfrmObject *source = DragSource(event);
    if (!AnswerDrop(event, source != nullptr))
        return;
    RunShowingErrors([&] { AddObjects(*source); });
}

// With nothing added the rows are not rebuilt, so the list stays as it was.
int TkxWorkSpaceView::AddObjects(TfrmObject &source)
{
    const int added = source.AddSelectedToWorkSpace(3, false);
    if (added > 0)
        ShowWorkSpace(nullptr);
    return added;
}

// Runs while the row still has its old caption, which is how an unchanged text is recognised and
// the save avoided. The title is not part of the comparison, so entries with equal titles are not
// confused.
void TkxWorkSpaceView::lstWorkSpaceEdited(int row, QString &text)
{
    using namespace workspaceview;
    if (text == Caption(row))
        return;
    // All six stored values identify the entry: an overload must not rename
    // another's entry.
    for (TkxWorkSpace &e : WorkSpaceList) {
        if (e.ObjectType == ImageIndex(row) && e.ObjectName == SubItem(row, subObjectName)
            && e.Schema == SubItem(row, subSchema) && e.Connect == SubItem(row, subConnect)
            && QString::number(e.oid) == SubItem(row, subOid) && e.TableName == SubItem(row, subTableName)) {
            e.Title = text;
            RunShowingErrors([] { SaveWorkSpaceList(); });
            return;
        }
    }
}

void TkxWorkSpaceView::DeleteSelected()
{
    using namespace workspaceview;
    // Only WorkSpaceList shrinks in this loop. The rows stay in place until ShowWorkSpace, so the
    // selected row numbers remain valid throughout.
    for (int row : SelectedRows()) {
        for (qsizetype i = 0; i < WorkSpaceList.size(); ++i) {
            const TkxWorkSpace &e = WorkSpaceList.at(i);
            if (e.ObjectType == ImageIndex(row) && e.ObjectName == SubItem(row, subObjectName)
                && e.Schema == SubItem(row, subSchema) && e.Connect == SubItem(row, subConnect)
                && e.oid == SubItem(row, subOid).toInt() && e.TableName == SubItem(row, subTableName)) {
                // Leaving the loop here is required, as e refers to the removed element. It also
                // limits each row to one entry: of two identical entries, one selected row removes
                // one.
                WorkSpaceList.removeAt(i);
                break;
            }
        }
    }
    // Must come before ShowWorkSpace, which loads the list again and would bring the removed
    // entries back.
    SaveWorkSpaceList();
    ShowWorkSpace(nullptr);
}

void TkxWorkSpaceView::OpenWorkSpaceObject(bool run, bool askCount, TOpenMode openMode)
{
    // Shared, because the callbacks of openEntries use it after this method has returned.
    auto opening = std::make_shared<TOpenRun>();
    opening->Run = run;
    opening->AskCount = askCount;
    opening->OpenMode = openMode;
    // Copies the rows, since the list may be rebuilt while an answer is awaited. The OID
    // 3000000000 is stored as -1294967296; the cast through quint32 restores 3000000000, and
    // qint64 keeps it positive, as the oid >= 0 test in routineOids needs.
    for (int row : SelectedRows())
        // Stored as a signed 32-bit number: OIDs above 2^31 come back negative.
        opening->Entries.append({ImageIndex(row), SubItem(row, workspaceview::subSchema),
                                 SubItem(row, workspaceview::subObjectName), SubItem(row, workspaceview::subTableName),
                                 SubItem(row, workspaceview::subConnect),
                                 qint64(quint32(SubItem(row, workspaceview::subOid).toInt()))});
    openEntries(opening, 0);
}

// A loop that can pause. Take a table, a function and a view: entry 0 opens at once, entry 1 sends
// its query and returns, and the callback opens the function and calls this again with next = 2,
// which opens the view and reaches the end.
void TkxWorkSpaceView::openEntries(std::shared_ptr<TOpenRun> opening, qsizetype next)
{
    using namespace workspaceview;
    for (; next < opening->Entries.size(); ++next) {
        const TOpenEntry entry = opening->Entries.at(next);
        // Guarded, because the window can close while a query runs; openOne tests it again. An
        // entry whose window is already gone is skipped.
        QPointer<TfrmObject> form = GetDBForm(entry.Connect);
        if (!form)
            continue;
        int count = 0;
        if (opening->AskCount && opening->OpenMode == omData) {
            // Asked anew for each entry. A negative answer ends the whole run, not just this
            // entry.
            count = AskTopRecordCount();
            if (count < 0)
                return;
        }
        // Captures by value, as the callbacks call it after this pass has ended. The kind is
        // checked again when running, because a multiple selection may hold entries that cannot
        // run.
        const auto openOne = [opening, form, entry, count](qint64 routineOid, const QString &tableName) {
            if (!form)
                return;
            if (opening->Run) {
                if (isRunnable(entry.Kind) && execProcOpener())
                    execProcOpener()(*form, entry.Schema, entry.Name, entry.Kind, routineOid);
                return;
            }
            form->OpenObject(entry.Kind, entry.Schema, entry.Name, opening->OpenMode, true, count, routineOid,
                             tableName);
        };
        if (!workspaceview::isRoutine(entry.Kind)) {
            openOne(entry.Oid, entry.Table);
            continue;
        }
        // The routine by its OID, else every routine of its name; the
        // entries after it follow the answer.
        TkxConnection *connection = form->Session().Connection();
        // The number marks this reading. A callback whose number is no longer current drops its
        // answer and does not go on to the remaining entries.
        const quint64 load = m_load->Begin(connection);
        // Reads Cancelled() before End closes the reading. A cancelled reading ends without a
        // message, and after any failure the remaining entries are not opened.
        const auto failed = [this, load](std::exception_ptr error) {
            const bool cancelled = m_load->Cancelled();
            m_load->End(load);
            if (!cancelled)
                RunShowingErrors([&error] { std::rethrow_exception(error); });
        };
        // Both statements are built now, while the form is known to exist; the callbacks need only
        // their text and values.
        const TkxLoadStatement byOid = routineOids(*form, entry.Kind, entry.Schema, entry.Name, entry.Oid);
        const TkxLoadStatement byName = routineOids(*form, entry.Kind, entry.Schema, entry.Name, -1);
        connection->sendAsync(byOid.Sql, byOid.Values, this, [=, this](const TkxAsyncResult &found) {
            if (!m_load->Current(load))
                return;
            try {
                if (!oidsOf(found).isEmpty()) {
                    // Ended before going on, because openEntries may begin a new reading for the
                    // next routine.
                    m_load->End(load);
                    openOne(entry.Oid, entry.Table);
                    openEntries(opening, next + 1);
                    return;
                }
            } catch (...) {
                failed(std::current_exception());
                return;
            }
            connection->sendAsync(byName.Sql, byName.Values, this, [=, this](const TkxAsyncResult &named) {
                if (!m_load->Current(load))
                    return;
                try {
                    const QList<qint64> others = oidsOf(named);
                    m_load->End(load);
                    // Overloads found by name are opened with their own OIDs and without the
                    // stored table name.
                    for (qint64 other : others)
                        openOne(other, QString());
                } catch (...) {
                    failed(std::current_exception());
                    return;
                }
                // Kept in the shared run, so several routines that fell back lead to one message,
                // shown after the last entry.
                opening->FellBack = true;
                openEntries(opening, next + 1);
            });
        });
        // Continuing the loop would open later entries ahead of this routine.
        return;
    }
    if (opening->FellBack)
        AppMessageBox(QStringLiteral("OID番号が一致するオブジェクトが見つからなかった為、"
                                     "同じ名前のオブジェクトを全て開きました。\r\n"
                                     "オブジェクトのOID番号が変わっている可能性がある為、"
                                     "ワークスペースを登録し直して下さい。"),
                      MB_OK | MB_ICONWARNING);
}

// Judges by the row Selected() returns, although the open and delete commands act on all selected
// rows. Without a row the kind is -1.
void TkxWorkSpaceView::popWorkSpacePopup()
{
    using namespace workspaceview;
    const int row = Selected();
    const bool selected = row >= 0;
    const int kind = selected ? ImageIndex(row) : -1;
    mnuWorkSpaceOpenDefine->setEnabled(selected);
    mnuWorkSpaceOpenSource->setEnabled(selected);
    mnuWorkSpaceRename->setEnabled(selected);
    mnuWorkSpaceDelete->setEnabled(selected);
    mnuWorkSpaceOpenData->setEnabled(hasData(kind));
    mnuWorkSpaceOpenDataTop->setEnabled(hasData(kind));
    mnuWorkSpaceExec->setEnabled(workspaceview::runsAsShown(kind));
    // The side commands do nothing while the list is hidden, so their menu is disabled to match.
    mnuWorkSpaceAlign->setEnabled(isVisible());
    mnuWorkSpaceTop->setChecked(FAlignment == Qt::TopEdge);
    mnuWorkSpaceBottom->setChecked(FAlignment == Qt::BottomEdge);
    mnuWorkSpaceLeft->setChecked(FAlignment == Qt::LeftEdge);
    mnuWorkSpaceRight->setChecked(FAlignment == Qt::RightEdge);
    mnuWorkSpaceIcon->setChecked(ViewStyle() == vsIcon);
    mnuWorkSpaceList->setChecked(ViewStyle() == vsReport);
}

void TkxWorkSpaceView::keyPressEvent(QKeyEvent *event)
{
    // While a caption is being edited, Enter and Delete belong to the editor and must not open or
    // remove entries.
    if (!IsEditingCaption()) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            RunShowingErrors([this] { OpenWorkSpaceObject(false, false, AppOption.OpenMode); });
            return;
        }
        if (event->key() == Qt::Key_Delete) {
            RunShowingErrors([this] { DeleteSelected(); });
            return;
        }
    }
    TkxListView::keyPressEvent(event);
}

void TkxWorkSpaceView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base class handles the click first, so Selected() is read after it.
    TkxListView::mouseDoubleClickEvent(event);
    if (Selected() >= 0)
        RunShowingErrors([this] { OpenWorkSpaceObject(false, false, AppOption.OpenMode); });
}

void TkxWorkSpaceView::contextMenuEvent(QContextMenuEvent *event)
{
    // Must precede exec, which blocks until the menu closes.
    popWorkSpacePopup();
    popWorkSpace->exec(event->globalPos());
}
