// The connection window's object-list commands: opening, new objects, drop,
// rename, index rebuild, copy and paste, script output, workspace and the
// full-text search, with their menus, keys and enabled states. The statements
// and rules are in objectlistcommands.h; this file runs them on the window.
#include "browser/frmobject.h"
#include "ui_frmobject.h"

#include "browser/frmgrep.h"
#include "browser/frmscriptoption.h"
#include "browser/grepsources.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectlistcommands.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "browser/toolwindowopener.h"
#include "controls/exectransaction.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/frmprint.h"
#include "controls/kximagelist.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/recparam.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "core/workspace.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/sql/semicolonlines.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/stringlist.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSet>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <algorithm>

// Turns the selected rows of the object list into statements or catalog reads and brings the
// outcome back to the list. Drop, rename and index rebuild build blocks, show them in the preview
// and run them through runInTransaction, whose callback updates the rows after the execution
// dialog has closed. Paste, script output, search and print are chains of callbacks around a
// shared run object, bracketed by Loads().BeginPart and EndPart and ended by Escape. m_walking
// marks a walk or read over the list and m_commandRun a running transaction. CopyObjectList lies
// outside the class, so one window can paste what another copied.
QList<TCopyObjectList> CopyObjectList;

namespace frmobjectcommands {

// Shows the SQL-wait cursor for as long as it lives.
struct BusyCursor
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; tying the pair
    // to a scope keeps the stack balanced when a walk is left by an exception.
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away an override set by someone else.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Reads a row into an object description. FromListItem sees only the list item, not the column
// titles, so the arguments as displayed are looked up here by title; a layout without that column
// leaves ShownArguments as FromListItem set it.
TObjectItem itemAt(const TObjectListView *list, int row)
{
    const TkxListItem &listItem = list->Item(row);
    TObjectItem item = TObjectItem::FromListItem(listItem);
    // Column i shows sub-item i - 1; which column that is depends on the layout.
    for (int c = 1; c < list->ColumnCount(); ++c)
        if (list->ColumnCaption(c) == QStringLiteral("引数")) {
            // With the arguments shown in column 3, for example, the text comes from SubItems[2],
            // because column 0 is the caption. value() returns an empty default instead of failing
            // when the row has fewer sub-items.
            item.ShownArguments = listItem.SubItems.value(c - 1);
            break;
        }
    return item;
}

// The row that still shows the item (rows move when the list changes).
int findRow(const TObjectListView *list, const TkxListItem &item, int hint)
{
    // The whole row has to match, so a row whose size or comment was refreshed counts as a
    // different one here. findObjectRow is the looser test for a list that has been read again.
    auto same = [&](int row) {
        const TkxListItem &other = list->Item(row);
        return other.Caption == item.Caption && other.ImageIndex == item.ImageIndex && other.SubItems == item.SubItems;
    };
    // The old position is tried first: it saves the scan when nothing moved, and it picks the
    // right one of two rows that look the same. A hint of -1 goes straight to the scan.
    if (hint >= 0 && hint < list->ItemCount() && same(hint))
        return hint;
    for (int row = 0; row < list->ItemCount(); ++row)
        if (same(row))
            return row;
    return -1;
}

// The row of the same object in a list read again, whose other cells (a
// size, a comment) may have changed meanwhile; -1 when it is gone.
int findObjectRow(const TObjectListView *list, const TkxListItem &item)
{
    const TObjectItem wanted = TObjectItem::FromListItem(item);
    for (int row = 0; row < list->ItemCount(); ++row) {
        const TObjectItem other = itemAt(list, row);
        // Identity is kind, name, schema and owning table. The arguments are compared just for
        // kinds marked ByOid, since overloaded routines agree in everything else.
        if (other.Code == wanted.Code && other.Name == wanted.Name && other.Schema == wanted.Schema
            && other.OwningTable() == wanted.OwningTable()
            && (!ObjectKindSql(wanted.Code).ByOid || other.Arguments == wanted.Arguments))
            return row;
    }
    return -1;
}

// Blocks handed to the execution dialog: each statement followed by ";".
QStringList asBlocks(const QStringList &statements)
{
    // Two statements A and B become the four lines A, ";", B, ";", which KxSplitAtSemicolonLines
    // takes apart again into two blocks. The separator stands on a line of its own, so semicolons
    // inside a statement's text do not need to be parsed.
    QStringList lines;
    for (const QString &statement : statements)
        lines << statement << QStringLiteral(";");
    return lines;
}

// Counts the statements between the semicolon lines and leaves blank ones out, so an empty stretch
// left behind by editing in the preview does not raise the number. actDeleteExecute compares the
// result with its number of objects.
int blockCount(const QStringList &lines)
{
    const QList<TkxLineStatement> statements = KxSplitAtSemicolonLines(lines);
    return int(std::count_if(statements.cbegin(), statements.cend(),
                             [](const TkxLineStatement &statement) { return !statement.blank(); }));
}

const QString DeletedText = QStringLiteral("オブジェクトが削除されました。");
const QString NotDeletedText = QStringLiteral("次のオブジェクトは削除されませんでした。");
// Stands in place of an error text for an object whose block has no result at all, because the run
// stopped before reaching it.
const QString NotRunText = QStringLiteral("中断されたため実行されていません。");

// The closing message of a drop: the objects still there, each with why.
void reportDropped(const QStringList &notDropped)
{
    // An empty list means complete success, so callers must pass a line for each object that is
    // still there, even when they have no error text for it.
    if (notDropped.isEmpty())
        AppMessageBox(DeletedText, MB_OK | MB_ICONINFORMATION);
    else
        AppMessageBox(NotDeletedText + QStringLiteral("\r\n\r\n") + notDropped.join(QStringLiteral("\r\n")),
                      MB_OK | MB_ICONWARNING);
}

} // namespace frmobjectcommands

using namespace frmobjectcommands;

// ---- Actions, menus and keys ---------------------------------------------------

void TfrmObject::buildActions()
{
    // Creates an action whose trigger calls a member function without arguments. The call goes
    // through ShowingErrors because an exception must not travel out of a Qt slot into the event
    // loop. The object name lets the action be found again with findChild.
    auto make = [this](const char *name, const QString &caption, auto handler) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, ShowingErrors([this, handler](bool) { (this->*handler)(); }));
        return action;
    };
    actOpen = make("actOpen", QStringLiteral("開く(&O)"), &TfrmObject::actOpenExecute);
    // Built by hand rather than with make, because the handler needs an open mode and make can
    // only pass on member functions that take no argument. The source and data actions below are
    // the same case.
    actOpenDefine = new QAction(QStringLiteral("定義情報を開く"), this);
    actOpenDefine->setObjectName(QStringLiteral("actOpenDefine"));
    connect(actOpenDefine, &QAction::triggered, this, ShowingErrors([this](bool) { OpenSelected(omDefine); }));
    actOpenSource = new QAction(QStringLiteral("ソースを開く"), this);
    actOpenSource->setObjectName(QStringLiteral("actOpenSource"));
    connect(actOpenSource, &QAction::triggered, this, ShowingErrors([this](bool) { OpenSelected(omSource); }));
    actOpenData = new QAction(QStringLiteral("データを開く"), this);
    actOpenData->setObjectName(QStringLiteral("actOpenData"));
    connect(actOpenData, &QAction::triggered, this, ShowingErrors([this](bool) { OpenSelected(omData); }));
    actOpenDataTop = make("actOpenDataTop", QStringLiteral("データを開く(件数指定)"), &TfrmObject::actOpenDataTopExecute);

    struct NewKind
    {
        const char *name;
        const char *caption;
        int code;
    };
    // The order here is the order in the submenu, as NewActions is added to mnuNew1 unchanged. The
    // code serves twice: as the index of the icon and as the action's data, which reaches
    // actNewExecute.
    static const NewKind kinds[] = {
        {"actNewTable", "テーブル(&T)", otTable},
        {"actNewIndex", "インデックス(&I)", otIndex},
        {"actNewView", "ビュー(&V)", otView},
        {"actNewProc", "プロシージャ(&P)", otProcedure},
        {"actNewFunc", "ファンクション(&F)", otFunction},
        {"actNewPack", "パッケージ(&K)", otPackage},
        {"actNewType", "タイプ(&O)", otType},
        {"actNewTrigger", "トリガー(&G)", otTrigger},
        {"actNewSeq", "シーケンス(&Q)", otSequence},
        {"actNewSynonym", "シノニム(&S)", otSynonym},
        {"actNewMView", "マテリアライズドビュー(&M)", otMaterializedView},
        {"actNewConst", "制約(&N)", otConstraint},
        {"actNewRule", "ルール(&R)", otRule},
        {"actNewAgrg", "集約関数(&H)", otAggregate},
    };
    auto newAction = [this](const QString &name, const QString &caption, int code) {
        auto *action = new QAction(caption, this);
        action->setObjectName(name);
        action->setData(code);
        // A negative code means that no kind is known yet. The action then starts without an icon
        // and gets its data and icon later, from mnuObjectClick or popTreePopup.
        if (code >= 0)
            action->setIcon(KxImage(code));
        // The image index (the data) is the kind of the new object.
        connect(action, &QAction::triggered, this,
                ShowingErrors([this, action](bool) { actNewExecute(action->data().toInt()); }));
        // The handler reads data() at the moment of the click instead of capturing the code, which
        // is what lets actNew change its kind each time a menu is prepared.
        return action;
    };
    for (const NewKind &kind : kinds)
        NewActions << newAction(QString::fromLatin1(kind.name), QString::fromUtf8(kind.caption), kind.code);
    // The one action whose kind follows the tree: -1 is replaced by the image index worked out for
    // the selected node before a menu shows it.
    actNew = newAction(QStringLiteral("actNew"), QStringLiteral("新規作成(&N)"), -1);

    actDelete = make("actDelete", QStringLiteral("削除(&D)"), &TfrmObject::actDeleteExecute);
    actDelete->setShortcut(QKeySequence::Delete);
    actRename = make("actRename", QStringLiteral("名前の変更(&H)"), &TfrmObject::actRenameExecute);
    actRename->setShortcut(Qt::Key_F2);
    actIndexFragment = make("actIndexFragment", QStringLiteral("インデックスの再構築"),
                            &TfrmObject::actIndexFragmentExecute);
    actCopy = make("actCopy", QStringLiteral("コピー(&C)"), &TfrmObject::actCopyExecute);
    actCopy->setShortcut(QKeySequence::Copy);
    actPaste = make("actPaste", QStringLiteral("貼り付け(&V)"), &TfrmObject::actPasteExecute);
    actPaste->setShortcut(QKeySequence::Paste);
    actScript = make("actScript", QStringLiteral("スクリプト出力(&S)"), &TfrmObject::actScriptExecute);
    actAddWorkSpace = new QAction(QStringLiteral("ワークスペースに追加(&W)"), this);
    actAddWorkSpace->setObjectName(QStringLiteral("actAddWorkSpace"));
    connect(actAddWorkSpace, &QAction::triggered, this, ShowingErrors([this](bool) { actAddWorkSpaceExecute(); }));
    actGrep = make("actGrep", QStringLiteral("全文検索"), &TfrmObject::actGrepExecute);
    // The keys are the list's (see eventFilter): shown in the menu, and
    // never taken from the find box or the main window's edit commands.
    for (QAction *action : {actDelete, actRename, actCopy, actPaste})
        action->setShortcutContext(Qt::WidgetShortcut);

    actExec = make("actExec", QStringLiteral("実行(&E)"), &TfrmObject::actExecExecute);
    actExec->setIcon(KxImage(kximg::Execute));
    actCross = make("actCross", QStringLiteral("相関 - クロスリファレンス(&F)"), &TfrmObject::actCrossExecute);
    actCross->setIcon(KxImage(kximg::CrossReference));
    actSynonym = make("actSynonym", QStringLiteral("シノニム作成(&Y)"), &TfrmObject::actSynonymExecute);
    actSynonym->setIcon(KxImage(kximg::Synonym));
    actPrint = make("actPrint", QStringLiteral("印刷(&P)"), &TfrmObject::actPrintExecute);
    actPrint->setIcon(KxImage(kximg::Print));
    actMatrix = make("actMatrix", QStringLiteral("マトリックス表(&M)"), &TfrmObject::actMatrixExecute);
    actGrant = make("actGrant", QStringLiteral("権限(&G)"), &TfrmObject::actGrantExecute);
    actGrant->setIcon(KxImage(kximg::Grant));
    actComment = make("actComment", QStringLiteral("コメントチェック(&O)"), &TfrmObject::actCommentExecute);
    actAnalyze = make("actAnalyze", QStringLiteral("統計情報(&A)"), &TfrmObject::actAnalyzeExecute);
    actExport = make("actExport", QStringLiteral("バックアップ(&R)"), &TfrmObject::actExportExecute);
    actExport->setIcon(KxImage(kximg::Export));
    actLoad = make("actLoad", QStringLiteral("ロード(&L)"), &TfrmObject::actLoadExecute);
    actLoad->setIcon(KxImage(kximg::Load));

    actLogon = make("actLogon", QStringLiteral("接続(&C)"), &TfrmObject::actLogonExecute);
    actLogon->setIcon(KxImage(kximg::Logon));
    // The administration windows of the registered tool-window rows.
    for (const TToolWindowRow &row : ToolWindows()) {
        // A row without a command name gets no action in this window, and adminAction below
        // returns null for it.
        if (row.ConnectionCommand.isEmpty())
            continue;
        auto *action = new QAction(row.Caption, this);
        // The command doubles as the object name; adminAction finds the action by it, so changing
        // one without the other would lose actDBLink and actEventList.
        action->setObjectName(row.ConnectionCommand);
        action->setIcon(KxImage(row.Image));
        // The command text is captured by value and the row is looked up again at the click, so
        // the handler does not hold on to the loop's row.
        connect(action, &QAction::triggered, this, ShowingErrors([this, command = row.ConnectionCommand](bool) {
                    OpenToolWindow(this, ToolWindowRowOfCommand(command), {});
                }));
        AdminActions << action;
    }
    // Null when the administration library is not in the program.
    const auto adminAction = [this](TToolWindow window) -> QAction * {
        // Has to run after the loop above, which creates the actions and names them. Looking at
        // direct children only keeps an object of the same name deeper in the window from being
        // picked.
        const QString command = ToolWindowRow(window).ConnectionCommand;
        return command.isEmpty() ? nullptr : findChild<QAction *>(command, Qt::FindDirectChildrenOnly);
    };
    actDBLink = adminAction(TToolWindow::DBLink);
    actEventList = adminAction(TToolWindow::EventList);
    actDBExport = make("actDBExport", QStringLiteral("バックアップ(&P)"), &TfrmObject::actDBExportExecute);
    actDBExport->setIcon(KxImage(kximg::Export));

    mnuObject = new QMenu(QStringLiteral("オブジェクトリスト(&O)"), this);
    mnuObject->setObjectName(QStringLiteral("mnuObject"));
    mnuObject->addActions({actOpen, actOpenDefine, actOpenSource, actOpenData, actOpenDataTop});
    mnuObject->addSeparator();
    mnuNew1 = mnuObject->addMenu(QStringLiteral("新規作成(&N)"));
    mnuNew1->setObjectName(QStringLiteral("mnuNew1"));
    mnuNew1->addActions(NewActions);
    // The submenu and this single entry are two forms of the same command; mnuObjectClick sets the
    // visibility of each from NewMenuVisible and NewVisible.
    mnuObject->addAction(actNew);
    mnuObject->addSeparator();
    mnuObject->addActions({actExec, actCross, actSynonym});
    mnuObject->addSeparator();
    mnuObject->addActions({actDelete, actRename, actIndexFragment});
    mnuObject->addSeparator();
    mnuObject->addActions({actCopy, actPaste});
    mnuObject->addSeparator();
    mnuObject->addActions({actScript, actPrint, actAddWorkSpace, actGrep});
    mnuObject->addSeparator();
    mnuObject->addActions({actMatrix, actGrant, actComment, actAnalyze});
    mnuObject->addSeparator();
    mnuObject->addActions({actExport, actLoad});
    mnuObject->addSeparator();
    mnuReport = mnuObject->addMenu(QStringLiteral("レポート出力(&X)"));
    mnuReport->setObjectName(QStringLiteral("mnuReport"));
    mnuCommand = mnuObject->addMenu(QStringLiteral("ユーザー定義コマンド(&U)"));
    mnuCommand->setObjectName(QStringLiteral("mnuCommand"));

    // The states are worked out when the menu is about to open rather than kept up to date, since
    // they depend on the copy list, which another window may have changed meanwhile.
    connect(mnuObject, &QMenu::aboutToShow, this, &TfrmObject::mnuObjectClick);

    popTree = new QMenu(this);
    popTree->setObjectName(QStringLiteral("popTree"));
    // actNew sits in both this pop-up and the object menu. Each menu therefore sets its
    // visibility, data and icon anew before it opens, or it would show what the other one left.
    popTree->addActions({actLogon, actNew});
    mnuTB1 = popTree->addSeparator();
    // The separator is itself an action and is hidden together with actLogon, so the pop-up does
    // not keep a dividing line for a group that is not shown.
    mnuTB1->setObjectName(QStringLiteral("mnuTB1"));
    popTree->addActions(AdminActions);
    popTree->addAction(actDBExport);

    m_ui->btnGrep->setToolTip(actGrep->text());
    // The button goes through the action, so it does nothing while the action is disabled:
    // QAction::trigger ignores a disabled action.
    connect(m_ui->btnGrep, &QToolButton::clicked, actGrep, &QAction::trigger);

    m_ui->lstObject->installEventFilter(this);
    // The text is handed on by reference, which lets lstObjectEdited put the old caption back
    // before the list takes the edited one.
    m_ui->lstObject->OnEdited = [this](TkxListView *, int row, QString &text) { lstObjectEdited(row, text); };
    connect(m_ui->lstObject, &QAbstractItemView::doubleClicked, this, ShowingErrors([this](const QModelIndex &) {
                mnuObjectClick();
                actOpenExecute();
            }));
    // A walk deselects rows as it goes, and each change arrives here. Without the m_walking test
    // the default message would overwrite the running count on the status line.
    connect(m_ui->lstObject, &TObjectListView::OnChange, this, [this] {
        if (!m_walking && MainWindow())
            MainWindow()->SetDefMessage();
    });
    m_ui->lstObject->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->lstObject, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        mnuObjectClick();
        mnuObject->popup(m_ui->lstObject->viewport()->mapToGlobal(pos));
    });
    m_ui->lstTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->lstTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The clicked node becomes current first because popTreePopup reads the tree's selection.
        // A click on empty space keeps the node that was current.
        if (QTreeWidgetItem *node = m_ui->lstTree->itemAt(pos))
            m_ui->lstTree->setCurrentItem(node);
        popTreePopup();
        // The pop-up opens as soon as one real entry is visible and not at all otherwise, so a
        // node without commands does not bring up an empty menu or a lone separator.
        for (QAction *action : popTree->actions())
            if (!action->isSeparator() && action->isVisible()) {
                popTree->popup(m_ui->lstTree->viewport()->mapToGlobal(pos));
                break;
            }
    });
    // The node decides the kind offered by actNew and takes part in the other states, so the
    // actions are worked out again when the tree changes.
    connect(m_ui->lstTree, &TObjectTreeView::OnChange, this, [this] { mnuObjectClick(); });
    // Gives the actions their first states before any signal has arrived. It has to come last,
    // since it touches the menus and actions created above.
    mnuObjectClick();
}

// Handles the list's keys in two passes: first the key is claimed from the shortcut system, then
// the matching action is triggered on the key press that follows. Events of other objects and of
// other types go to the base class.
bool TfrmObject::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_ui->lstObject || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // While a caption is being edited the keys are left alone, so Delete or Enter in the editor
    // cannot drop or open the object underneath.
    if (m_ui->lstObject->IsEditingCaption())
        return false;
    QAction *action = nullptr;
    // Copy and paste are matched as standard keys and so follow the platform's bindings. The other
    // keys demand that no modifier is held: Shift+Delete, for example, does not start a drop.
    if (key->matches(QKeySequence::Copy))
        action = actCopy;
    else if (key->matches(QKeySequence::Paste))
        action = actPaste;
    else if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier)
        action = actDelete;
    else if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier)
        action = actRename;
    else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier)
        action = actOpen;
    if (!action)
        return false;
    // Qt sends ShortcutOverride before it looks for a shortcut; accepting it makes the same key
    // come back as an ordinary KeyPress. Returning here keeps the command from running twice for
    // one key.
    if (event->type() == QEvent::ShortcutOverride) {
        // The list takes these keys itself, before the main window's
        // commands of the same keys.
        event->accept();
        return true;
    }
    // The states may date from an earlier selection, so they are worked out again before isEnabled
    // is asked.
    mnuObjectClick();
    if (action->isEnabled())
        action->trigger();
    // The key counts as used even when its action is disabled; otherwise the list would go on to
    // handle it in its own way.
    return true;
}

// Gathers what the rules need from the list, the tree, the session and the copy list, lets
// ObjectActionStates decide, and spreads the result over the actions. It changes nothing but
// actions, so it can be called at any moment; menu, keys and double click call it right before
// they act.
void TfrmObject::mnuObjectClick()
{
    TObjectActionInput in;
    const int row = m_ui->lstObject->Selected();
    in.HasSelection = row >= 0;
    // Selected() is negative without a selection, and -1 is then passed as the kind. With several
    // rows selected, the kind of this one row decides for all of them.
    in.ItemCode = row >= 0 ? m_ui->lstObject->ImageIndex(row) : -1;
    in.AdvancedServer = m_session->IsAdvancedServer();
    in.CopyListEmpty = CopyObjectList.isEmpty();
    in.ReportHasEntries = !mnuReport->actions().isEmpty();
    in.CommandHasEntries = !mnuCommand->actions().isEmpty();
    in.TreeSort = m_ui->btnTree2->isChecked() ? 1 : 0;
    // Without a selected node the three node fields keep the defaults of TObjectActionInput. A top
    // node has no parent, which is passed as -1.
    if (TkxTreeNode *node = m_ui->lstTree->Selected()) {
        in.NodeLevel = node->Level();
        in.NodeImage = node->ImageIndex();
        in.ParentImage = node->Parent() ? node->Parent()->ImageIndex() : -1;
    }
    const TObjectActionStates s = ObjectActionStates(in);
    for (QAction *action : {actOpen, actOpenDefine, actOpenSource, actOpenData, actOpenDataTop, actScript, actCopy,
                            actDelete, actAddWorkSpace})
        action->setEnabled(s.Open);
    // Rename needs two agreements: the rule for the selection and CanRenameObject, which also
    // depends on the server version.
    actRename->setEnabled(s.Rename && CanRenameObject(in.ItemCode, m_session->DBVer()));
    actIndexFragment->setEnabled(s.IndexFragment);
    actPaste->setEnabled(s.Paste);
    for (QAction *action : {actPrint, actMatrix, actGrant, actAnalyze, actExport, actLoad})
        action->setEnabled(s.Open);
    actExec->setEnabled(s.Exec);
    actCross->setEnabled(s.Cross);
    actSynonym->setEnabled(s.Synonym);
    actSynonym->setVisible(s.SynonymVisible);
    actComment->setEnabled(s.Comment);
    mnuReport->menuAction()->setEnabled(s.Report);
    mnuCommand->menuAction()->setEnabled(s.Command);
    mnuNew1->menuAction()->setVisible(s.NewMenuVisible);
    actNew->setVisible(s.NewVisible);
    // The image index is stored even when it is -1. The icon is replaced only for a real index, so
    // otherwise the previous icon stays on the action.
    actNew->setData(s.NewImage);
    if (s.NewImage >= 0)
        actNew->setIcon(KxImage(s.NewImage));
}

// Prepares the tree's pop-up: remembers the node it is opened for and shows just the entries that
// fit it. The logon and backup commands work on that remembered node, not on whatever is selected
// when they run.
void TfrmObject::popTreePopup()
{
    FRSelected = m_ui->lstTree->Selected();
    const TTreePopupStates s = TreePopupStates(FRSelected ? FRSelected->Level() : -1,
                                               FRSelected ? FRSelected->ImageIndex() : -1, m_session->IsAdvancedServer());
    actNew->setVisible(s.NewVisible);
    actNew->setData(s.NewImage);
    if (s.NewImage >= 0)
        actNew->setIcon(KxImage(s.NewImage));
    actLogon->setVisible(s.Logon);
    mnuTB1->setVisible(s.Logon);
    for (QAction *action : std::as_const(AdminActions))
        action->setVisible(s.Admin);
    // Both pointers may be null, as adminAction returns null when there is no such command, so
    // each one is tested. This loop has to follow the one above, which sets the same actions by
    // the general rule.
    for (QAction *advanced : {actDBLink, actEventList})
        if (advanced)
            advanced->setVisible(s.AdvancedAdmin);
    actDBExport->setVisible(s.DBExport);
}

// Returns the node the pop-up was opened for if the tree still holds it, otherwise null.
// FRSelected may point to a node that has been deleted, so its address is compared with the live
// nodes and it is not dereferenced before a match.
TkxTreeNode *TfrmObject::RememberedNode() const
{
    if (!FRSelected)
        return nullptr;
    // The tree may have been rebuilt since the pop-up remembered the node.
    for (QTreeWidgetItemIterator it(m_ui->lstTree); *it; ++it)
        if (*it == FRSelected)
            return FRSelected;
    return nullptr;
}

// ---- Selection walk and opening ---------------------------------------------------

void TfrmObject::WalkSelection(bool scrollIntoView, const std::function<void(int row)> &process)
{
    // Each processed row counts as done and is deselected. A callback has no return value to end
    // the walk early with; it has to throw, and the clean-up in WalkSelectionSteps covers that way
    // out.
    WalkSelectionSteps(scrollIntoView, [&process](int row) {
        process(row);
        return TWalkStep::Done;
    });
}

namespace {
// One value for all windows, used by both the blocking and the asynchronous walk.
int walkPollMs = 50;
} // namespace

void TfrmObject::setWalkPollInterval(int ms)
{
    // Negative values become 0. With 0 the elapsed time always reaches the limit, so the count is
    // shown and Escape is checked at each item.
    walkPollMs = std::max(0, ms);
}

// Runs process on the selected rows from top to bottom and waits for each one. Done deselects the
// row, Keep leaves it selected, and Stop ends the walk with the current row still selected. The
// list may change during a step, as the row is found again by its contents.
void TfrmObject::WalkSelectionSteps(bool scrollIntoView, const std::function<TWalkStep(int row)> &process)
{
    if (m_ui->lstObject->SelCount() == 0)
        return;
    BusyCursor busy;
    const int total = m_ui->lstObject->SelCount();
    m_walking = true;
    // The clean-up sits in a destructor so that it also runs when process throws, for instance the
    // silent abort of a window that is already open. Without it m_walking would stay set, and the
    // commands that test it would refuse to start.
    const struct WalkEnd {
        TfrmObject *self;
        // Taken when walkEnd is created. If the number is still the same at the end, no one has
        // put a text on the status line meanwhile and the default message may return; otherwise
        // that text is left standing.
        quint64 texts = StatusTextCount();
        ~WalkEnd()
        {
            self->m_ui->lstObject->DeselectNoted();
            self->m_walking = false;
            if (MainWindow() && StatusTextCount() == texts)
                MainWindow()->SetDefMessage();
        }
    } walkEnd{this};
    int count = 0;
    int row = m_ui->lstObject->Selected();
    // The count, the scrolled list and the Escape poll are shown and run about
    // every 50 ms, not at each item: painting the list at each of a thousand
    // quick statements took many times longer than the statements themselves.
    // The items done meanwhile are deselected together just before.
    QElapsedTimer sinceEvents;
    const TkxEscapeWatch escape(this);
    while (row >= 0) {
        ++count;
        // The timer is invalid at the first item, so that one is always shown. With the 50 ms
        // limit and items of 10 ms each, the next update comes about five items later.
        if (!sinceEvents.isValid() || sinceEvents.elapsed() >= walkPollMs) {
            // The rows noted by DeselectLater are deselected before the Escape test, so after a
            // break the list shows what has really been done.
            m_ui->lstObject->DeselectNoted();
            if (IsEscKeyDown())
                break;
            SetLoopMessage(count, total);
            if (scrollIntoView)
                m_ui->lstObject->MakeVisible(row);
            sinceEvents.start();
        }
        // A copy of the row's contents, taken before the step: process may insert, remove or
        // reorder rows, and findRow can then only recognise the item by what it looked like.
        const TkxListItem item = m_ui->lstObject->Item(row);
        const TWalkStep step = process(row);
        if (step == TWalkStep::Stop)
            break;
        // The item may have moved while it was processed.
        row = findRow(m_ui->lstObject, item, row);
        // When the item itself has left the list there is no position to go on from, and the walk
        // ends with the remaining rows still selected.
        if (row < 0)
            break;
        if (step == TWalkStep::Done)
            m_ui->lstObject->DeselectLater(row);
        // The row was only noted and may still be selected, so the walk continues from its
        // position. Starting again from Selected() could return the same row.
        row = m_ui->lstObject->NextSelected(row);
    }
}

struct TfrmObject::TAsyncWalk
{
    // The state of one asynchronous walk. The callbacks share it, and it lives as long as one of
    // them still holds it, which is after WalkSelectionAsync has returned.
    bool scrollIntoView;
    std::function<void(int row, TWalkNext next)> process;
    std::function<void()> ended;
    int total = 0;
    int count = 0;
    quint64 texts = StatusTextCount();
    QElapsedTimer sinceShown; // the count and the scrolled list are shown about every 50 ms, as above
};

void TfrmObject::WalkSelectionAsync(bool scrollIntoView, std::function<void(int row, TWalkNext next)> process,
                                    std::function<void()> ended)
{
    // Starts the walk and may return before it has finished. process must call next once for each
    // row: until it does, the walk stands still, m_walking stays set and the load part remains
    // open. With nothing selected, the first row is negative and ended is called right away.
    auto walk = std::make_shared<TAsyncWalk>();
    walk->scrollIntoView = scrollIntoView;
    walk->process = std::move(process);
    walk->ended = std::move(ended);
    walk->total = m_ui->lstObject->SelCount();
    m_walking = true;
    Loads().BeginPart(m_session->Connection());
    walkAsyncFrom(walk, m_ui->lstObject->Selected());
}

void TfrmObject::walkAsyncFrom(const std::shared_ptr<TAsyncWalk> &walk, int row)
{
    // Escape is noticed between two items here; an item that reads for a long time has to ask
    // Loads().Cancelled() in its own callbacks.
    if (row < 0 || Loads().Cancelled()) {
        endAsyncWalk(walk);
        return;
    }
    ++walk->count;
    if (!walk->sinceShown.isValid() || walk->sinceShown.elapsed() >= walkPollMs) {
        m_ui->lstObject->DeselectNoted();
        SetLoopMessage(walk->count, walk->total);
        if (walk->scrollIntoView)
            m_ui->lstObject->MakeVisible(row);
        walk->sinceShown.start();
    }
    // Captured by value along with the row, since the answer may come much later, when the list
    // has changed.
    const TkxListItem item = m_ui->lstObject->Item(row);
    walk->process(row, [this, walk, item, row](TWalkStep step) {
        // The next item starts from the event loop, so a long walk of quick
        // items neither nests nor keeps Escape and painting out.
        QTimer::singleShot(0, this, [this, walk, item, row, step] {
            // The item may have moved while it was processed.
            const int at = step == TWalkStep::Stop ? -1 : findRow(m_ui->lstObject, item, row);
            // A Stop is turned into -1 above and so takes the same way out as an item that is no
            // longer in the list. In both cases the row is not deselected.
            if (at < 0) {
                endAsyncWalk(walk);
                return;
            }
            if (step == TWalkStep::Done)
                m_ui->lstObject->DeselectLater(at);
            walkAsyncFrom(walk, m_ui->lstObject->NextSelected(at));
        });
    });
}

// The single end of an asynchronous walk, whether finished, stopped or cancelled. The flag is
// cleared and the load part closed before ended runs, because ended may show a message box or
// start the next command.
void TfrmObject::endAsyncWalk(const std::shared_ptr<TAsyncWalk> &walk)
{
    m_ui->lstObject->DeselectNoted();
    m_walking = false;
    Loads().EndPart();
    if (MainWindow() && StatusTextCount() == walk->texts)
        MainWindow()->SetDefMessage();
    if (walk->ended)
        walk->ended();
}

// Takes one object out of the selection and tells whether it was there. Arguments are not
// compared, so of several selected overloads the first one in the list is deselected and the rest
// stay.
bool TfrmObject::DeselectObject(int objectType, const QString &schema, const QString &objectName)
{
    for (int row : m_ui->lstObject->SelectedRows()) {
        const TObjectItem item = itemAt(m_ui->lstObject, row);
        if (item.Code == objectType && item.Schema == schema && item.Name == objectName) {
            // Setting m_walking keeps the selection change from resetting the status line. The
            // rollback restores the previous value, so the call also works in the middle of a
            // walk.
            const QScopedValueRollback quiet(m_walking, true);
            m_ui->lstObject->MakeVisible(row);
            m_ui->lstObject->setItemSelected(row, false);
            return true;
        }
    }
    return false;
}

// Opens each selected object in the given mode. The routine's OID and the owning table go along
// because kind, schema and name alone do not tell overloads, or parts of the same name on
// different tables, apart.
void TfrmObject::OpenSelected(TOpenMode mode, int defTopRecord)
{
    WalkSelection(false, [&](int row) {
        const TObjectItem item = itemAt(m_ui->lstObject, row);
        OpenObject(item.Code, item.Schema, item.Name, mode, false, defTopRecord, item.RoutineOid(),
                   item.OwningTable());
    });
}

void TfrmObject::actOpenExecute()
{
    OpenSelected(AppOption.OpenMode);
}

void TfrmObject::actOpenDataTopExecute()
{
    if (m_ui->lstObject->SelCount() == 0)
        return;
    // A negative count stands for an abandoned prompt and opens nothing; zero is passed on like
    // any other number.
    const int top = AskTopRecordCount(actOpenDataTop->text());
    if (top < 0)
        return;
    OpenSelected(omData, top);
}

// ---- Drop ---------------------------------------------------------------------------

void TfrmObject::actDeleteExecute()
{
    const QList<int> rows = m_ui->lstObject->SelectedRows();
    // A second drop, rename or rebuild is refused while one is still running, including the time
    // its execution dialog stays open.
    if (rows.isEmpty() || m_commandRun)
        return;
    // The check box appears as soon as one of the selected kinds knows CASCADE. The answer is then
    // passed to DropObjectStatement for each object, which decides what to do with it for its
    // kind.
    bool cascadeOffered = false;
    for (int row : rows)
        cascadeOffered = cascadeOffered || OffersCascade(m_ui->lstObject->ImageIndex(row));
    bool cascade = false;
    TkxCheckList checks;
    // The box writes straight into AppOption.DelErr, so the choice is kept for the next drop. The
    // CASCADE box works on a local variable and starts unticked each time.
    if (rows.size() > 1)
        checks.append({QStringLiteral("削除時のエラーを無視する"), &AppOption.DelErr});
    if (cascadeOffered)
        checks.append({QStringLiteral("CASCADE オプション"), &cascade});
    // The second button, No, is the default, so Enter pressed by habit does not drop anything.
    if (AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                           checks)
        != IDYES)
        return;
    // The number of rows is tested again because DelErr may still be true from an earlier drop.
    // For a single object the box was not offered, and its error has to be reported.
    const bool ignoreErrors = rows.size() > 1 && AppOption.DelErr;

    // One block per object, in list order.
    QList<TkxListItem> items;
    QStringList statements;
    for (int row : rows) {
        const TObjectItem item = itemAt(m_ui->lstObject, row);
        const QString statement = DropObjectStatement(item, cascade, m_session->DBVer());
        // A kind without a drop statement is passed over. items and statements grow together, so
        // block i always belongs to items[i]; deleted relies on that.
        if (statement.isEmpty())
            continue;
        items << m_ui->lstObject->Item(row);
        statements << statement;
    }
    if (items.isEmpty())
        return;
    QStringList sql = asBlocks(statements);
    // The preview receives the lines by reference and may hand back edited ones; a false result
    // gives up the command before anything has run.
    if (!TfrmDDLPreview::ShowWindow(sql, QString(), QStringLiteral("オブジェクトの削除")))
        return;
    // Blocks changed in the preview no longer stand for one item each: the
    // list is then read again instead.
    const bool mapped = blockCount(sql) == items.size();

    // With errors ignored the run goes on past a failed block. Failed blocks are tried again only
    // when the blocks still stand for one object each: an object refused because of another may go
    // once that one is gone.
    TfrmDDLExec::TRunMode mode;
    mode.StopOnError = !ignoreErrors;
    mode.RetryFailed = ignoreErrors && mapped;
    mode.RollsBackOnStop = false;
    // The drops run in one transaction (a savepoint inside the user's),
    // each under its own savepoint; what was dropped before a stop stays.
    runInTransaction(sql, mode, [](bool) { return true; },
                     [this, items, mapped, cascade](const TkxExecTransactionEnd &) {
                         deleted(items, mapped, cascade);
                     });
}

// Turns the results of the run into the new state of the list. Dropped objects lose their rows,
// the others are named with the reason, and the list is read again when a drop may have taken
// further objects along.
void TfrmObject::deleted(const QList<TkxListItem> &items, bool mapped, bool cascade)
{
    // Results can no longer be tied to single rows, so the list is read again as a whole, and
    // success is announced only if the run counted no error.
    if (!mapped) {
        ShowObjectReported(false);
        if (TfrmDDLExec::ErrorCount() == 0)
            AppMessageBox(DeletedText, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The outcome of each object: the last result of its block.
    QList<QString> errors(items.size());
    // Needed beside errors, because a fresh QString is null and a null error means success.
    // Without this flag a block that was never reached would look like a dropped object.
    QList<bool> ran(items.size(), false);
    for (const TfrmDDLExec::TBlockResult &result : TfrmDDLExec::BlockResults()) {
        if (result.Block < 0 || result.Block >= items.size())
            continue;
        ran[result.Block] = true;
        // A block that was retried has several results, and a later one overwrites an earlier one.
        // A drop that failed first and then succeeded thus ends with a null error.
        errors[result.Block] = result.Error;
    }
    QStringList notDropped;
    QList<TkxListItem> kept;
    bool othersWentToo = false;
    // Going from the bottom up and prepending keeps kept and notDropped in list order, with the
    // same index for the same object, which the reread below depends on.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const int row = findRow(m_ui->lstObject, items.at(i), -1);
        // isNull, not isEmpty: an error whose text is empty is still a failure.
        if (ran.at(i) && errors.at(i).isNull()) {
            // A relation or type takes its indexes, constraints, triggers,
            // rules and policies with it; CASCADE takes whatever depends on it.
            othersWentToo = othersWentToo || cascade || ObjectKindSql(items.at(i).ImageIndex).DropTakesParts;
            if (row >= 0)
                m_ui->lstObject->DeleteItem(row);
            continue;
        }
        kept.prepend(items.at(i));
        const QString name = TObjectItem::FromListItem(items.at(i)).DisplayName();
        notDropped.prepend(name + QStringLiteral(" : ")
                           + (ran.at(i) ? CleanMessageText(errors.at(i)).trimmed() : NotRunText));
    }
    if (MainWindow())
        MainWindow()->SetDefMessage();
    if (othersWentToo) {
        // Their rows would stand for objects that no longer exist. An object
        // whose own drop failed because another one took it with it is gone
        // from the list read again: only those still there are named, and
        // selected again.
        ShowObjectReported(false, [this, kept, notDropped] {
            QStringList still;
            // With errors ignored, take a table and one of its indexes: if the table goes first,
            // the index's own drop fails. The new list no longer has the index, so it is left out,
            // and with nothing else left over the message reports full success.
            for (qsizetype i = 0; i < kept.size(); ++i) {
                // findObjectRow and not findRow, because the size or comment in the new list may
                // differ from the remembered row.
                const int row = findObjectRow(m_ui->lstObject, kept.at(i));
                if (row < 0)
                    continue;
                m_ui->lstObject->setItemSelected(row, true);
                still << notDropped.at(i);
            }
            reportDropped(still);
        });
        return;
    }
    reportDropped(notDropped);
}

void TfrmObject::runInTransaction(const QStringList &sql, const TfrmDDLExec::TRunMode &mode,
                                  std::function<bool(bool stopped)> commits,
                                  std::function<void(const TkxExecTransactionEnd &)> ended)
{
    // The object marks the command as running and serves as context for waiting on the dialog. As
    // a child of the window it goes away with it, and the wait then has no one left to call.
    auto *run = new QObject(this);
    run->setObjectName(QStringLiteral("kxCommandRun"));
    m_commandRun = run;
    // If starting the run throws, the marker is deleted here, as no callback will come to do it
    // and further commands would stay refused.
    auto running = qScopeGuard([run] { delete run; });
    RunExecInTransaction(*m_session, Loads(), sql, mode, std::move(commits),
                         [run, ended = std::move(ended)](const TkxExecTransactionEnd &end) {
                             // Either the transaction did not begin or the run failed as a whole.
                             // ended is not called in these cases; a failure is passed on as the
                             // original exception.
                             if (!end.Begun || end.Failure) {
                                 delete run;
                                 if (end.Failure)
                                     std::rethrow_exception(end.Failure);
                                 return; // Escape dropped the BEGIN
                             }
                             // The command goes on once the execution dialog has been closed.
                             TfrmDDLExec::WhenNoneOpen(run, [run, ended, end] {
                                 // Deleted before ended runs, so the command no longer counts as
                                 // running while its own outcome is shown and the list is read
                                 // again.
                                 delete run;
                                 ended(end);
                             });
                         });
    // From here on the callback is responsible for deleting the marker.
    running.dismiss();
}

// ---- Rename -------------------------------------------------------------------------

void TfrmObject::actRenameExecute()
{
    const int row = m_ui->lstObject->Selected();
    // The server version and kind are checked before the editor opens, so the user does not type a
    // name that RenameObject would then refuse.
    if (row < 0 || !CanRenameObject(m_ui->lstObject->ImageIndex(row), m_session->DBVer()))
        return;
    // The list takes no edit by click or key of its own; only this command
    // starts one.
    m_ui->lstObject->setReadOnly(false);
    m_ui->lstObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->lstObject->EditCaption(row);
}

// Receives the text typed into the caption editor. The old caption is put back at once and the
// rename is queued, so the list does not show a name the database does not have.
void TfrmObject::lstObjectEdited(int row, QString &text)
{
    const QString oldName = m_ui->lstObject->Caption(row);
    const QString newName = RenamedCaption(text, AppOption.UseLowerName);
    text = oldName;
    if (newName == oldName)
        return;
    // The statement runs once the editor has closed; the caption changes
    // only when it succeeded.
    const TkxListItem item = m_ui->lstObject->Item(row);
    // The row is looked up again when the timer fires, because the list may have changed by then.
    // If the object has gone, nothing is renamed.
    QTimer::singleShot(0, this, ShowingErrors([this, item, row, newName] {
                           const int now = findRow(m_ui->lstObject, item, row);
                           if (now >= 0)
                               RenameObject(now, newName);
                       }));
}

void TfrmObject::RenameObject(int row, const QString &newName)
{
    const TObjectItem item = itemAt(m_ui->lstObject, row);
    // The caption was compared before, but it need not equal the object's name, so the new name is
    // now tested against the name itself.
    if (m_commandRun || newName == item.Name || !CanRenameObject(item.Code, m_session->DBVer()))
        return;
    QStringList sql = asBlocks({RenameObjectStatement(item, newName, m_session->DBVer())});
    if (!TfrmDDLPreview::ShowWindow(sql, item.Schema, item.Name))
        return;
    // The caption changes once the rename has been committed.
    runInTransaction(sql, TfrmDDLExec::TRunMode(),
                     [](bool stopped) { return !stopped && TfrmDDLExec::ErrorCount() == 0; },
                     [this, before = m_ui->lstObject->Item(row), row, newName](const TkxExecTransactionEnd &end) {
                         // The commit rule above refuses when the run was stopped or counted an
                         // error. In that case the old caption is still right and nothing has to
                         // be undone in the list.
                         if (!end.Committed)
                             return;
                         const int now = findRow(m_ui->lstObject, before, row);
                         if (now >= 0)
                             m_ui->lstObject->setCaption(now, newName);
                     });
}

// ---- Index rebuild --------------------------------------------------------------------

void TfrmObject::actIndexFragmentExecute()
{
    if (m_ui->lstObject->SelCount() == 0 || m_commandRun)
        return;
    bool ignoreErrors = false;
    TkxCheckList checks;
    // Ignoring errors is offered only for several rows and when ShowDDL is off; otherwise
    // ignoreErrors stays false and the run stops at the first error.
    if (m_ui->lstObject->SelCount() > 1 && !AppOption.ShowDDL)
        checks.append({QStringLiteral("エラーを無視する"), &ignoreErrors});
    if (AppMessageBoxCheck(QStringLiteral("インデックス再構築を行いますか？"), MB_YESNO | MB_ICONQUESTION, checks) != IDYES)
        return;
    QStringList statements;
    WalkSelection(true, [&](int row) {
        const TObjectItem item = itemAt(m_ui->lstObject, row);
        // Other kinds in a mixed selection are walked and deselected as well, but add no
        // statement.
        if (item.Code == otIndex)
            statements << ReindexStatement(item);
    });
    // The walk has only collected statements so far. Its rows are already deselected, so giving up
    // in the preview leaves no selection behind.
    if (statements.isEmpty())
        return;
    QStringList sql = asBlocks(statements);
    if (!TfrmDDLPreview::ShowWindow(sql, QString(), TfrmDDLPreview::IndexRebuildName))
        return;
    TfrmDDLExec::TRunMode mode;
    // Together with a commit rule that always agrees, this keeps the indexes rebuilt before a stop
    // instead of rolling them back.
    mode.StopOnError = !ignoreErrors;
    mode.RollsBackOnStop = false;
    runInTransaction(sql, mode, [](bool) { return true; }, [this](const TkxExecTransactionEnd &end) {
        ShowObjectReported(false);
        // Success only when every statement ran without error.
        if (!end.Stopped && end.Statements->isEmpty() && TfrmDDLExec::ErrorCount() == 0)
            AppMessageBox(QStringLiteral("再構築が完了しました。"), MB_OK | MB_ICONINFORMATION);
        else
            AppMessageBox(QStringLiteral("再構築に失敗しました。"), MB_OK | MB_ICONWARNING);
    });
}

// ---- Copy and paste --------------------------------------------------------------------

void TfrmObject::actCopyExecute()
{
    // The previous copy is dropped even when nothing in the new selection can be copied; the list
    // is then empty and paste is disabled.
    CopyObjectList.clear();
    QStringList captions;
    bool leftOut = false;
    for (int row = 0; row < m_ui->lstObject->ItemCount(); ++row) {
        if (!m_ui->lstObject->IsSelected(row))
            continue;
        const TObjectItem item = itemAt(m_ui->lstObject, row);
        // The clipboard text gets the names of all selected objects, including those left out of
        // CopyObjectList just below, so it can hold more names than a paste would create.
        captions << item.Name;
        // The schemas are matched by prefix, which covers numbered ones too: pg_temp_3 falls under
        // pg_temp, and pg_toast_temp_3 under pg_toast.
        if (ObjectKindSql(item.Code).TablePart || item.Schema.startsWith(QLatin1String("pg_temp"))
            || item.Schema.startsWith(QLatin1String("pg_toast"))) {
            leftOut = true;
            continue;
        }
        TCopyObjectList entry;
        entry.FSchema = item.Schema;
        entry.FObjectName = item.Name;
        entry.FObjectType = item.Code;
        // The OID is kept only for kinds identified by it. The others get 0 here, and PasteObject
        // passes -1 for them.
        entry.FObjectOID = ObjectKindSql(item.Code).ByOid ? item.RoutineOid() : 0;
        entry.FObjectTable = KindOnTable(item.Code) ? item.Table : QString();
        CopyObjectList.append(entry);
    }
    if (leftOut)
        AppMessageBox(QStringLiteral("コピーできないオブジェクトが選択されていました。\r\n"
                                     "pg_temp / pg_toast / pg_toast_tempスキーマに\r\n"
                                     "属するオブジェクト、INDEX / CONSTRAINT オブジェクトは\r\n"
                                     "コピーできないため、コピー対象から除外しました。"),
                      MB_OK | MB_ICONWARNING);
    QApplication::clipboard()->setText(captions.join(QStringLiteral("\r\n")));
    // Paste depends on CopyObjectList, so the states are worked out again now. Another window
    // picks up the change when its own states are next worked out.
    mnuObjectClick();
}

// Finds the schema the tree selection stands for: a schema node gives its own text, and a node
// below one gives its parent's text when the tree is sorted with schemas on top (TreeSort 0). An
// empty result means that the selection names no schema.
QString TfrmObject::SelectedTreeSchema() const
{
    TkxTreeNode *node = m_ui->lstTree->Selected();
    if (!node)
        return QString();
    const int image = node->ImageIndex();
    if (IsSchemaKind(image))
        return node->Text();
    if (image == 1)
        return QString();
    if (AppOption.TreeSort == 0 && node->Parent())
        return node->Parent()->Text();
    return QString();
}

QString TfrmObject::PasteTargetSchema() const
{
    const QString schema = SelectedTreeSchema();
    // Without a schema in the tree, the name of the connected user is taken as the target schema.
    return schema.isEmpty() ? m_session->Connection()->Params().Values(QStringLiteral("User_Name")) : schema;
}

void TfrmObject::actPasteExecute()
{
    if (CopyObjectList.isEmpty())
        return;
    auto run = std::make_shared<TPasteRun>();
    // The run works on its own copy of the list, because the prompts and dialogs leave time for a
    // new copy command in this or another window.
    run->Entries = CopyObjectList;
    PasteFrom(run, 0);
}

// Handles one entry per call in spite of the loop: each pass returns after handing over to
// PasteObject or to the index read, and PasteObject calls back with the next index. The code after
// the loop is reached once next equals the number of entries.
void TfrmObject::PasteFrom(const std::shared_ptr<TPasteRun> &run, qsizetype next)
{
    const QString title = QApplication::applicationName();
    for (qsizetype i = next; i < run->Entries.size(); ++i) {
        const TCopyObjectList &entry = run->Entries.at(i);
        // Read anew for each entry, so selecting another schema while the paste is under way
        // applies to the objects still to come.
        const QString target = PasteTargetSchema();
        QString newName = entry.FObjectName;
        bool withIndexes = true;
        bool withRows = true;
        TkxCheckList checks;
        const bool dependents = ObjectKindSql(entry.FObjectType).IndexesAndRows;
        if (dependents)
            checks = {{QStringLiteral("インデックスも含める"), &withIndexes},
                      {QStringLiteral("テーブルデータも含める"), &withRows}};
        // Cancelling the name ends the whole paste, not just this entry. Objects pasted before
        // stay, and the closing reload and message are skipped.
        if (!AppInputQuery(title, QStringLiteral("新規オブジェクト名"), newName, checks))
            return;
        // The two flags start as true for the check boxes; kinds without indexes and rows were not
        // asked and must not carry them into the script.
        if (!dependents)
            withIndexes = withRows = false;
        if (!withIndexes) {
            PasteObject(run, i, target, newName, false, withRows, {});
            return;
        }
        // The table's indexes are read without a local wait; each gets its
        // new name once they have come, and the paste goes on from there.
        Loads().BeginPart(m_session->Connection());
        // The two values are bound in the order in which the parameters appear: schema first, then
        // table.
        m_session->Connection()->sendAsync(
            QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = :SCHEMA "
                           "AND tablename = :TABLE ORDER BY indexname"),
            {entry.FSchema, entry.FObjectName}, this,
            [this, run, i, target, newName, withRows, title](const TkxAsyncResult &result) {
                Loads().EndPart();
                // The load part is closed first, as each BeginPart needs its EndPart; an Escape
                // during the read then ends the paste without a message.
                if (Loads().Cancelled())
                    return;
                RunShowingErrors([&] {
                    result.rethrow();
                    QList<QPair<QString, QString>> indexPairs;
                    for (const QVariantList &row : result.rows) {
                        const QString oldName = row.value(0).toString();
                        QString indexName = oldName;
                        // Giving up at any one of the index names ends the paste before the
                        // table's script has been built.
                        if (!AppInputQuery(title, QStringLiteral("新規インデックス名"), indexName))
                            return;
                        indexPairs.append({oldName, indexName});
                    }
                    PasteObject(run, i, target, newName, true, withRows, indexPairs);
                });
            });
        return;
    }
    // This window reloads its list, as does the active one when that is
    // another connection window.
    SendKxMessage(this, WM_RELOADOBJECT);
    if (!run->Failed.isEmpty())
        AppMessageBox(QStringLiteral("次のオブジェクトのスクリプトは作成できませんでした。\r\n") + run->Failed.join(QStringLiteral("\r\n")),
                      MB_OK | MB_ICONWARNING);
}

// Builds the script of one copied object, rewrites it for its new schema and name, shows it and
// runs it, then moves on to the next entry. A failure to build the script is noted in run->Failed
// and does not stop the rest.
void TfrmObject::PasteObject(const std::shared_ptr<TPasteRun> &run, qsizetype index, const QString &target,
                             const QString &newName, bool withIndexes, bool withRows,
                             const QList<QPair<QString, QString>> &indexPairs)
{
    const TCopyObjectList entry = run->Entries.at(index);
    // The script options of the paste's own script, set while it is built and run.
    TScriptOption options = ScriptOption;
    // The script itself is built without the rows. Whether they are wanted is passed separately to
    // RewritePastedScript as withRows, while the index choice goes into the options.
    options.Insert = false;
    options.Owner = 0;
    options.Index = withIndexes;
    // -1 stands for no OID; the entry holds 0 for such kinds, which must not be taken for a real
    // one.
    const qint64 oid = ObjectKindSql(entry.FObjectType).ByOid ? entry.FObjectOID : -1;
    const QString table = KindOnTable(entry.FObjectType) ? entry.FObjectTable : QString();
    // The script is read without a local wait; the paste goes on from its answer.
    Loads().BeginPart(m_session->Connection());
    LoadCatalogAsync<QString>(
        m_session->Connection(), this,
        [this, options, entry, target, newName, oid, table] {
            // The script builders read the global ScriptOption, so the paste's options are put in
            // its place for this load. The completion below sets them again, as it runs
            // separately.
            const CatalogLoadValue restore(ScriptOption, options);
            QBuffer stream;
            stream.open(QIODevice::ReadWrite);
            try {
                OutputScript(*this, entry.FObjectType, entry.FSchema, entry.FObjectName, stream, target, newName, oid,
                             table);
            } catch (const EAbort &) {
            }
            const QByteArray bytes = stream.data();
            // The stream holds UTF-16, two bytes to a code unit, so 200 bytes make a string of
            // length 100.
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        },
        [this, run, index, options, entry, target, newName, withRows, indexPairs](QString &text) {
            Loads().EndPart();
            if (Loads().Cancelled())
                return;
            RunShowingErrors([&] {
                const QScopedValueRollback restore(ScriptOption, options);
                QStringList lines = text.split(QStringLiteral("\r\n"));
                // A script ending in a line break splits into a last empty entry. Those are
                // removed before the rewriting works on the lines.
                while (!lines.isEmpty() && lines.last().isEmpty())
                    lines.removeLast();
                // An empty script, such as one whose building was aborted silently, has nothing to
                // show, and the paste goes straight to the next entry.
                if (!lines.join(QString()).trimmed().isEmpty()) {
                    RewritePastedScript(entry.FObjectType, lines, entry.FSchema, entry.FObjectName, target, newName,
                                        indexPairs, withRows);
                    // Turning down the preview skips this object only; the paste still goes on
                    // with the next one.
                    if (TfrmDDLPreview::ShowWindow(lines, target, newName)) {
                        try {
                            TfrmDDLExec::ShowWindow(m_session, &ExecRunList(lines));
                        } catch (const EAbort &) {
                        }
                    }
                }
                // The next object once the user has closed the execution dialog.
                TfrmDDLExec::WhenNoneOpen(this, [this, run, index] { PasteFrom(run, index + 1); });
            });
        },
        [this, run, index, entry](std::exception_ptr error) {
            Loads().EndPart();
            if (Loads().Cancelled())
                return;
            // The stored exception is thrown again just to sort it by type: a silent abort leaves
            // no trace, while other errors are logged and listed at the end.
            try {
                std::rethrow_exception(error);
            } catch (const EAbort &) {
            } catch (const std::exception &e) {
                // An object missing here, or one without a script, is skipped
                // and named at the end.
                LogIgnoredException("writing the script of a pasted object", e);
                run->Failed << entry.FSchema + u'.' + entry.FObjectName + QStringLiteral(" : ")
                                   + CleanMessageText(QString::fromUtf8(e.what()));
            }
            RunShowingErrors([&] { PasteFrom(run, index + 1); });
        });
}

// ---- Script output ----------------------------------------------------------------------

namespace {

// PostgreSQL gives the index behind a primary key or unique constraint the constraint's name and
// schema. A row returned here therefore means that the index belongs to a key and is created with
// it.
const QString KeyIndexSql = QStringLiteral("SELECT c.conname FROM pg_constraint c JOIN pg_namespace n "
                                           "ON n.oid = c.connamespace WHERE c.contype IN ('p', 'u') "
                                           "AND n.nspname = :OWNER AND c.conname = :NAME");

// A table name cannot be bound as a parameter, so it is placed in the text. Callers must pass it
// already quoted.
QString ScriptNameSql(const QString &quotedTable)
{
    return QStringLiteral("SELECT script_name FROM   ") + quotedTable
           + QStringLiteral(" WHERE  owner         = :OWNER AND    object_name   = "
                            ":OBJECT_NAME AND    object_type   = :OBJECT_TYPE");
}

// One object of the list, as the script output's reads know it.
QString ObjectKey(const TObjectItem &item)
{
    // The parts are joined with a null character, which cannot occur in a PostgreSQL identifier.
    // Two different objects, such as "a.b" with "c" and "a" with "b.c", thus cannot get the same
    // key.
    return QStringList{QString::number(item.Code), item.Schema, item.Name, item.OwningTable(),
                       QString::number(item.RoutineOid())}
        .join(QChar(0));
}

} // namespace

void TfrmObject::actScriptExecute()
{
    // A walk in progress owns the selection and the status line, so a second one is not started
    // over it.
    if (m_ui->lstObject->SelCount() == 0 || m_walking)
        return;
    QString scriptPath;
    QString nameTable;
    if (!TfrmScriptOption::ShowWindow(this, scriptPath, nameTable))
        return;
    // The single script is opened for appending at each object, so replacing an existing file
    // means removing it once before the first.
    if (ScriptOption.OneScript && ScriptOption.SameName)
        QFile::remove(scriptPath);

    // Whether a selected index backs a key and each object's file name in the
    // name table are read before the walk, without a local wait; the walk
    // then covers the objects that were selected when the command was given.
    const QString quotedTable = nameTable.isEmpty() ? QString() : QuoteTypedName(nameTable);
    auto names = std::make_shared<TScriptNames>();
    QList<TkxLoadStatement> reads;
    // Runs in step with reads: result i answers readFor[i]. An index adds two entries when a name
    // table is given, one for its key and one for its file name.
    QList<QPair<bool, QString>> readFor; // (key index read, object key)
    for (int row : m_ui->lstObject->SelectedRows()) {
        const TObjectItem item = itemAt(m_ui->lstObject, row);
        const QString key = ObjectKey(item);
        // Noted for each object, also when nothing has to be read for it, since the walk passes
        // over rows whose key is not in this set.
        names->Objects.insert(key);
        if (item.Code == otIndex) {
            reads << TkxLoadStatement{KeyIndexSql, {item.Schema, item.Name}};
            readFor << qMakePair(true, key);
        }
        if (!quotedTable.isEmpty()) {
            reads << TkxLoadStatement{ScriptNameSql(quotedTable),
                                      {item.Schema, item.Name, GetObjectTypeName(item.Code)}};
            readFor << qMakePair(false, key);
        }
    }
    // Without indexes and a name table there is nothing to wait for, and the output starts at
    // once.
    if (reads.isEmpty()) {
        WriteObjectScripts(scriptPath, nameTable, *names);
        return;
    }
    Loads().BeginPart(m_session->Connection());
    KxSendAll(*m_session->Connection(), this, reads,
              [this, scriptPath, nameTable, names, readFor](const QList<TkxAsyncResult> &results) {
                  Loads().EndPart();
                  if (Loads().Cancelled())
                      return;
                  RunShowingErrors([&] {
                      // One failed read ends the command before any script has been written.
                      KxRethrowFirst(results);
                      for (qsizetype i = 0; i < results.size(); ++i) {
                          const QList<QVariantList> &rows = results.at(i).rows;
                          if (readFor.at(i).first) {
                              if (!rows.isEmpty())
                                  names->KeyIndexes.insert(readFor.at(i).second);
                          } else if (!rows.isEmpty() && !rows.first().isEmpty()) {
                              // Only the first column of the first row counts. An object without a
                              // row, or without a column, has no entry and later falls back to its
                              // own name with .SQL.
                              names->FileNames.insert(readFor.at(i).second, rows.first().first().toString());
                          }
                      }
                      WriteObjectScripts(scriptPath, nameTable, *names);
                  });
              });
}

namespace {

// One script output: its options as the user set them, set again while each
// object is built and written, so that what another window changes meanwhile
// does not reach it.
struct TScriptOutputRun
{
    TScriptOption Options;
    // A file when one script is written, otherwise the folder that receives the separate files.
    QString ScriptPath;
    TScriptPathOptions Paths;
    QStringList Failed;
    // True until the first object has been finished. It decides whether the combined privileges
    // file is begun anew or added to.
    bool First = true;
    bool Ended = false; // an error ended the output and was shown
    // The files this run has written: a later object of the same file name
    // (an overload, a name shared across tables) adds to what is there
    // instead of replacing it.
    QSet<QString> Started;
    // The object's script file while its privileges are read; closed before
    // the next object opens it again.
    std::shared_ptr<TkxScriptFile> File;
};

} // namespace

// Writes the scripts of the selected objects one after another. For each row the chain is: build
// the script, open the file and write it, read the privileges, write them, then call next. Each
// link runs in its own callback and shares the run object, and each way out of an object has to
// call next.
void TfrmObject::WriteObjectScripts(const QString &scriptPath, const QString &nameTable, const TScriptNames &names)
{
    auto run = std::make_shared<TScriptOutputRun>();
    run->Options = ScriptOption;
    run->ScriptPath = scriptPath;
    // For one script at /out/all.sql the folder is /out, which is where separate privilege files
    // would go.
    run->Paths.Folder = ScriptOption.OneScript ? QFileInfo(scriptPath).absolutePath() : scriptPath;
    run->Paths.Dir = ScriptOption.Dir;
    run->Paths.SchemaFirst = m_ui->btnTree1->isChecked();
    // Copied because the callbacks go on after this method has returned, when the caller's object
    // may be gone.
    const auto objects = std::make_shared<const TScriptNames>(names);

    const auto openFile = [run](const QString &path, bool append) {
        // The one script the user named may lie anywhere.
        const bool chosen = ScriptOption.OneScript && path == run->ScriptPath;
        // The absolute path serves as the key, so one file reached through two spellings of a
        // relative path is counted once.
        const QString key = QFileInfo(path).absoluteFilePath();
        // Two overloads of f both lead to f.SQL: the first creates the file, and the second finds
        // it in Started and appends even when existing files are to be replaced.
        auto file = std::make_shared<TkxScriptFile>(
            OpenScriptFile(path, chosen ? QString() : run->Paths.Folder, append || run->Started.contains(key)));
        run->Started.insert(key);
        return file;
    };
    // An error outside one object's script ends the output; it is shown, the
    // final message is not.
    const auto endWith = [run](const std::exception &e, const TWalkNext &next) {
        // The file is closed before the error is shown, so it is not held open while the message
        // waits for an answer.
        run->File.reset();
        run->Ended = true;
        // A silent abort ends the output without any message, neither an error nor the closing
        // one, because Ended is set either way.
        if (!dynamic_cast<const EAbort *>(&e))
            ShowApplicationException(e);
        next(TWalkStep::Stop);
    };

    // Each object's script and privileges are read without a local wait and
    // written once they have come; Escape in the window cancels the read and
    // ends the output.
    WalkSelectionAsync(
        true,
        [this, run, objects, nameTable, openFile, endWith](int row, const TWalkNext &next) {
            // The rollback lasts only until this callback returns. The later callbacks run from
            // the event loop and therefore set the options again themselves.
            const QScopedValueRollback options(ScriptOption, run->Options);
            const TObjectItem item = itemAt(m_ui->lstObject, row);
            const QString key = ObjectKey(item);
            // An object selected while the names were read is not part of this run.
            if (!objects->Objects.contains(key))
                return next(TWalkStep::Keep);
            // An index behind a key gets no script of its own; it is marked as done so that its
            // row is deselected like the others.
            if (item.Code == otIndex && objects->KeyIndexes.contains(key))
                return next(TWalkStep::Done);
            QString fileName = item.Name + QStringLiteral(".SQL");
            if (!nameTable.isEmpty()) {
                // A name was entered but cannot be quoted as a table name. That concerns the whole
                // output and not one object, so the run is ended.
                if (QuoteTypedName(nameTable).isEmpty())
                    return endWith(Exception(QStringLiteral("スクリプト名テーブル %1 の名前が正しくありません。").arg(nameTable)),
                                   next);
                fileName = objects->FileNames.value(key, fileName);
            }
            const QString path = ScriptOption.OneScript ? run->ScriptPath
                                                        : ScriptFilePath(run->Paths, item.Schema, item.KindName, fileName);
            // The kind is taken from the displayed kind name where that is known, and from the
            // row's code otherwise.
            const int code = GetObjectTypeCode(item.KindName);
            const int kind = code >= 0 ? code : item.Code;
            const qint64 oid = item.RoutineOid();

            // The object's privileges, into its script or a file of their own.
            const auto writeGrants = [this, run, item, oid, fileName, openFile, endWith, next] {
                if (Loads().Cancelled()) {
                    run->File.reset();
                    return next(TWalkStep::Stop);
                }
                // Without privileges the object is finished here. Closing the file and clearing
                // First have to happen on this path as well as after the privileges are written.
                if (!ScriptOption.Grant) {
                    run->File.reset();
                    run->First = false;
                    return next(TWalkStep::Done);
                }
                // A negative OID means that the object is not identified by one and is passed as
                // an empty text.
                const QString oidText = oid >= 0 ? QString::number(oid) : QString();
                LoadCatalogAsync<QStringList>(
                    m_session->Connection(), this,
                    [this, run, item, oidText] {
                        const CatalogLoadValue options(ScriptOption, run->Options);
                        return OutputGrant(*this, item.Schema, item.Name, 1, item.KindName, oidText);
                    },
                    [run, item, fileName, openFile, endWith, next](QStringList &lines) {
                        const QScopedValueRollback options(ScriptOption, run->Options);
                        try {
                            // Here the privileges go into the object's own script, which is why
                            // run->File has been kept open until now.
                            if (ScriptOption.GrantMode == 0 || ScriptOption.OneScript) {
                                WriteScriptLines(*run->File->File, lines, GetOptionEncoding());
                            } else {
                                // Mode 1 gives each object a privileges file of its own; the
                                // remaining mode collects them in one file per kind.
                                const QString grantPath = ScriptOption.GrantMode == 1
                                                              ? GrantFilePath(run->Paths, item.Schema, fileName)
                                                              : CombinedGrantFilePath(run->Paths, item.Schema, item.KindName);
                                const bool appendExisting = !ScriptOption.SameName;
                                // In mode 2 with SameName set, the first object starts the file
                                // afresh and the following ones append. Without SameName an
                                // existing file is always added to.
                                const bool append = ScriptOption.GrantMode == 2 ? (!run->First || appendExisting) : appendExisting;
                                WriteScriptLines(*openFile(grantPath, append)->File, lines, GetOptionEncoding());
                            }
                        } catch (const std::exception &e) {
                            return endWith(e, next);
                        }
                        run->File.reset();
                        run->First = false;
                        next(TWalkStep::Done);
                    },
                    [this, run, endWith, next](std::exception_ptr error) {
                        // Cancelling also arrives here as an error, so it is told apart first and
                        // ends the walk without a message.
                        if (Loads().Cancelled()) {
                            run->File.reset();
                            return next(TWalkStep::Stop);
                        }
                        try {
                            std::rethrow_exception(error);
                        } catch (const std::exception &e) {
                            endWith(e, next);
                        }
                    });
            };
            // How the object's script ended: stopped, failed or written.
            const auto written = [run, item, endWith, writeGrants, next](std::exception_ptr error) {
                const QScopedValueRollback options(ScriptOption, run->Options);
                try {
                    // A null error means that the script was written. Throwing the stored error
                    // sorts the cases by type: a stop ends the walk, a silent abort counts as
                    // finished, and the rest is a failure.
                    if (error)
                        std::rethrow_exception(error);
                } catch (const EScriptStopped &) {
                    run->File.reset();
                    return next(TWalkStep::Stop);
                } catch (const EAbort &) {
                } catch (const std::exception &e) {
                    // Without an open file it was the opening that failed, which ends the output.
                    // With an open file the fault lies in this object's script; it is noted, and
                    // the privileges are still written.
                    if (!run->File)
                        return endWith(e, next);
                    run->Failed << item.DisplayName() + QStringLiteral(" : ") + CleanMessageText(QString::fromUtf8(e.what()));
                }
                writeGrants();
            };
            // The script as built, or why it could not be; its file is
            // opened (made anew or appended to) either way. A table's rows
            // are read without a local wait, Escape in the window stopping them.
            const auto write = [this, run, path, openFile, written](const TkxObjectScriptOutput *script,
                                                                    std::exception_ptr error) {
                const QScopedValueRollback options(ScriptOption, run->Options);
                try {
                    // Opened before the error is looked at, so the file exists even for an object
                    // whose script could not be built, and its privileges have somewhere to go.
                    run->File = openFile(path, ScriptOption.OneScript || !ScriptOption.SameName);
                    if (error)
                        std::rethrow_exception(error);
                } catch (...) {
                    // Whatever was thrown, from the opening or from the building, is passed to
                    // written, which alone decides how the object ends.
                    return written(std::current_exception());
                }
                WriteObjectScriptOutputAsync(*script, *run->File->File, run->Paths, this,
                                             [this] { return Loads().Cancelled(); }, written);
            };
            LoadCatalogAsync<TkxObjectScriptOutput>(
                m_session->Connection(), this,
                [this, run, kind, item, oid] {
                    // Sets the run's options for the building of the script, which takes place
                    // inside the load and not within the rollback of the walk's callback.
                    const CatalogLoadValue options(ScriptOption, run->Options);
                    return BuildObjectScriptOutput(*this, kind, item.Schema, item.Name, oid, item.OwningTable());
                },
                [this, write, next](TkxObjectScriptOutput &script) {
                    if (Loads().Cancelled())
                        return next(TWalkStep::Stop);
                    write(&script, nullptr);
                },
                [this, write, next](std::exception_ptr error) {
                    if (Loads().Cancelled())
                        return next(TWalkStep::Stop);
                    write(nullptr, error);
                });
        },
        [run] {
            // endWith has already shown the error, or kept quiet about a silent abort.
            if (run->Ended)
                return;
            if (run->Failed.isEmpty())
                AppMessageBox(QStringLiteral("スクリプトが出力されました。"), MB_OK | MB_ICONINFORMATION);
            else
                AppMessageBox(QStringLiteral("スクリプトが出力されました。\r\n次のオブジェクトのスクリプトは作成できませんでした。\r\n")
                                  + run->Failed.join(QStringLiteral("\r\n")),
                              MB_OK | MB_ICONWARNING);
        });
}

// ---- Workspace and search -------------------------------------------------------------------

int TfrmObject::actAddWorkSpaceExecute()
{
    const int added = AddSelectedToWorkSpace(2, true);
    // The workspace is brought up only when something new was added; objects that were there
    // already leave the view as it is.
    if (added > 0 && MainWindow())
        MainWindow()->ShowWorkSpace(nullptr);
    return added;
}

// Adds the selected objects to the workspace list and returns how many were new. argumentColumn is
// the index of the sub-item that holds the arguments, counted without the caption;
// procedureArguments decides whether a procedure's title is built by WorkSpaceTitle.
int TfrmObject::AddSelectedToWorkSpace(int argumentColumn, bool procedureArguments)
{
    if (m_ui->lstObject->SelCount() == 0)
        return 0;
    // The connection's identity is part of the comparison, so the same object on another server or
    // database is kept as a separate entry.
    const QString connect = IdentityText();
    int added = 0;
    for (int row = 0; row < m_ui->lstObject->ItemCount(); ++row) {
        if (!m_ui->lstObject->IsSelected(row))
            continue;
        TObjectItem item = itemAt(m_ui->lstObject, row);
        item.OidColumn = m_ui->lstObject->Item(row).SubItems.value(argumentColumn);
        // The list of every kind has no column of a routine's arguments
        // there: its title names the arguments as its drop does, so that
        // overloads stay apart.
        if (ObjectKindSql(item.Code).ByOid && item.OidColumn.isEmpty())
            item.OidColumn = item.Arguments;
        bool found = false;
        // Entries added earlier in this same loop are compared too, so a duplicate row cannot get
        // in twice.
        for (const TkxWorkSpace &e : std::as_const(WorkSpaceList))
            if (WorkSpaceEntryMatches(e.ObjectType, e.Schema, e.ObjectName, e.Connect, e.oid, e.TableName, item,
                                      connect)) {
                found = true;
                break;
            }
        if (found)
            continue;
        TkxWorkSpace entry;
        entry.ObjectType = item.Code;
        // Without arguments, procedure p of schema s is titled "p (s)".
        entry.Title = item.Code == otProcedure && !procedureArguments
                          ? item.Name + QStringLiteral(" (") + item.Schema + QLatin1Char(')')
                          : WorkSpaceTitle(item);
        entry.Schema = item.Schema;
        entry.ObjectName = item.Name;
        entry.Connect = connect;
        // The entry holds the OID as a signed 32-bit number. PostgreSQL's OIDs are unsigned, so
        // one above 2147483647 is stored as negative: 3000000000 becomes -1294967296.
        entry.oid = int(qint32(ObjectKindSql(item.Code).ByOid ? item.RoutineOid() : 0));
        entry.TableName = item.OwningTable();
        WorkSpaceList.append(entry);
        ++added;
    }
    // Saved once after the loop and only if the list has changed.
    if (added > 0)
        SaveWorkSpaceList();
    return added;
}

void TfrmObject::actGrepExecute()
{
    if (m_walking)
        return; // a search or a walk over the list is running
    QString word = m_ui->cmbFind->currentText();
    // Preset by the selection: 0 searches the selected rows and 1 the whole list as shown. From 2
    // on the list is read again first, and 3 moves to the top node of the tree before that.
    int mode = m_ui->lstObject->SelCount() > 0 ? 0 : 1;
    bool charCase = false;
    if (!TfrmGrep::ShowWindow(word, mode, charCase) || word.isEmpty())
        return;

    // The top node is chosen before ShowObject runs, since the list is then read for that node.
    if (mode == 3 && m_ui->lstTree->TopCount() > 0) {
        // The database node, without the change notification that would
        // refill the list after the search.
        const QSignalBlocker block(m_ui->lstTree);
        m_ui->lstTree->setCurrentItem(m_ui->lstTree->topLevelItem(0));
    }
    // The search goes over the list once it is read.
    if (mode >= 2)
        ShowObject(true, [this, word, mode, charCase] { grepObjects(word, mode, charCase); });
    else
        grepObjects(word, mode, charCase);
}

struct TfrmObject::TGrepRun
{
    // State of one search, kept between its reads. Candidates, Targets and RequestIndex have one
    // entry per object under the same index, and Next is the position at which grepFrom resumes.
    QString Word;
    bool CharCase = false;
    TScriptOption Options;     // the script options as the search began, set while a builder runs
    QObject *Context = nullptr; // the search's reads, cancelled with it
    QList<TkxListItem> Candidates;
    QList<grepsources::TGrepTarget> Targets;
    QList<qsizetype> RequestIndex; // a target's place among its kind's requests
    // The kinds without a script of their own, and those whose scripts are
    // built many at a time, are read in bulk, one catalog statement (or a
    // few) per kind, when the search reaches the first of them.
    QHash<int, QList<grepsources::TGrepTarget>> BulkTargets;
    // One list per kind. BuildScripts answers it with a list in the same order, and RequestIndex
    // leads from an object to its place there.
    QHash<int, QList<TkxScriptRequest>> ScriptRequests;
    QHash<int, QHash<QString, QString>> BulkTexts;
    QHash<int, QList<TkxBuiltScript>> BuiltScripts;
    // Failed kinds of both bulk ways, by kind code. An entry here keeps the read from being tried
    // again for the next object of that kind.
    QHash<int, QString> BulkErrors;
    // The scripts of the other kinds, one object at a time.
    QHash<qsizetype, QString> Texts;
    QHash<qsizetype, QString> Errors;
    QStringList Skipped;
    QList<TkxListItem> Found;
    qsizetype Next = 0;
};

namespace {

// Gets a readable reason from a stored exception. Exception comes first because it carries its
// text as a QString; other standard exceptions give bytes that are read as UTF-8, and anything
// else gives an empty reason.
QString grepFailureReason(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

} // namespace

void TfrmObject::grepObjects(const QString &word, int mode, bool charCase)
{
    // An earlier search still owns the walk flag and the load part.
    if (m_grep)
        return;
    auto run = std::make_shared<TGrepRun>();
    run->Word = word;
    run->CharCase = charCase;
    run->Options = ScriptOption;
    // Table rows are left out of the scripts, so the search covers definitions and not data.
    run->Options.Insert = false;
    // Copies of the rows are taken, because the list is emptied at the end and refilled from
    // these.
    for (int row = 0; row < m_ui->lstObject->ItemCount(); ++row)
        if (mode != 0 || m_ui->lstObject->IsSelected(row))
            run->Candidates << m_ui->lstObject->Item(row);
    if (run->Candidates.isEmpty())
        return;
    for (const TkxListItem &candidate : std::as_const(run->Candidates)) {
        const TObjectItem item = TObjectItem::FromListItem(candidate);
        grepsources::TGrepTarget target{item.Code, item.Schema, item.Name, item.RoutineOid(), item.OwningTable()};
        run->RequestIndex.append(-1);
        if (grepsources::ReadsInBulk(item.Code)) {
            run->BulkTargets[item.Code].append(target);
        } else if (HasBulkScriptBuilder(item.Code)) {
            TkxScriptRequest request;
            request.ObjectType = item.Code;
            request.Schema = target.Schema;
            request.ObjectName = target.Name;
            request.OID = target.Oid;
            request.TableName = target.Table;
            // The size before appending is the index the request is about to get: the first
            // request of a kind gets 0 and the second 1. Objects read in another way keep -1.
            run->RequestIndex.last() = run->ScriptRequests[item.Code].size();
            run->ScriptRequests[item.Code].append(request);
        }
        run->Targets.append(target);
    }
    run->Context = new QObject(this);
    // Set before grepFrom runs, which treats any run other than m_grep as ended and returns.
    m_grep = run;
    m_walking = true;
    Loads().BeginPart(m_session->Connection());
    grepFrom(run);
}

// Ends the search once; a second call finds m_grep empty and does nothing. cancelReads is for the
// case where reads may still be under way, while a callback that reports a read's own end passes
// false.
void TfrmObject::endGrep(bool cancelReads)
{
    if (!m_grep)
        return;
    // m_grep is emptied before the reads are cancelled, so a callback set off by the cancelling
    // sees that the run is over and does not continue it.
    const std::shared_ptr<TGrepRun> run = std::move(m_grep);
    m_grep.reset();
    if (cancelReads)
        m_session->Connection()->Cancel(run->Context);
    // What of its reads still arrives finds the search ended; the context
    // may be the one whose answer is running now.
    run->Context->deleteLater();
    run->Context = nullptr;
    m_walking = false;
    // Closes the part opened in grepObjects.
    Loads().EndPart();
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

// Goes through the candidates until one needs a read that has not been made, starts that read and
// returns. The read's callback calls this method again, and since Next was not advanced, the same
// object is taken up once more, now with its text or its error at hand.
void TfrmObject::grepFrom(const std::shared_ptr<TGrepRun> &run)
{
    if (m_grep != run)
        return;
    if (Loads().Cancelled()) {
        // Escape: the list stays as it was.
        endGrep(true);
        return;
    }
    TkxConnection *connection = m_session->Connection();
    // A read's failure: Escape ends the search; any other is the reason its
    // objects are not searched.
    const auto failedWith = [this, run](const std::function<void(const QString &)> &note) {
        return [this, run, note](std::exception_ptr error) {
            if (m_grep != run)
                return;
            if (Loads().Cancelled()) {
                endGrep(false);
                return;
            }
            note(grepFailureReason(error));
            grepFrom(run);
        };
    };
    // A kind read in bulk is read once, when the search first reaches it,
    // into `store` (its failure into BulkErrors); false while that read runs,
    // which goes on with the search when it ends.
    const auto readKindOnce = [&]<class T>(QHash<int, T> TGrepRun::*store, int code, auto read) {
        // Either entry means that the read is over. A result without any text is inserted as well,
        // so an empty answer does not cause the read to be repeated.
        if (((*run).*store).contains(code) || run->BulkErrors.contains(code))
            return true;
        LoadCatalogAsync<T>(
            connection, run->Context, std::move(read),
            [this, run, store, code](T &texts) {
                ((*run).*store).insert(code, texts);
                grepFrom(run);
            },
            failedWith([run, code](const QString &reason) { run->BulkErrors.insert(code, reason); }));
        return false;
    };
    const auto skip = [&run](const grepsources::TGrepTarget &target, const QString &reason) {
        // The four values are passed in a single arg call, which replaces all places at once. With
        // chained calls, a "%2" inside an object's name would be replaced too.
        run->Skipped << QStringLiteral("%1 %2.%3: %4").arg(GetObjectTypeName(target.Code), target.Schema, target.Name,
                                                            reason.trimmed());
    };
    const int total = int(run->Candidates.size());
    for (; run->Next < run->Candidates.size(); ++run->Next) {
        const qsizetype i = run->Next;
        SetLoopMessage(int(i + 1), total);
        const grepsources::TGrepTarget &target = run->Targets.at(i);
        const int code = target.Code;
        QString text;
        if (grepsources::ReadsInBulk(code)) {
            if (!readKindOnce(&TGrepRun::BulkTexts, code,
                              [connection, version = m_session->DBVer(), code,
                               targets = run->BulkTargets.value(code)] {
                                  return grepsources::ReadSources(connection, version, code, targets);
                              }))
                return;
            if (run->BulkErrors.contains(code)) {
                skip(target, run->BulkErrors.value(code));
                continue;
            }
            // The bulk read brings texts by object key. An object without one is reported as not
            // found instead of being passed over silently.
            const auto found = run->BulkTexts[code].constFind(grepsources::TargetKey(target));
            if (found == run->BulkTexts[code].constEnd()) {
                skip(target, QStringLiteral("オブジェクトが見つかりません。"));
                continue;
            }
            text = found.value();
        } else if (run->RequestIndex.at(i) >= 0) {
            if (!readKindOnce(&TGrepRun::BuiltScripts, code, [this, run, code] {
                    const CatalogLoadValue options(ScriptOption, run->Options);
                    return BuildScripts(*this, code, run->ScriptRequests.value(code));
                }))
                return;
            if (run->BulkErrors.contains(code)) {
                skip(target, run->BulkErrors.value(code));
                continue;
            }
            // BuiltScripts holds results in request order, so the index noted in grepObjects
            // applies. The error is kept per script: one bad object does not take the others of
            // its kind with it.
            const TkxBuiltScript &script = run->BuiltScripts[code].at(run->RequestIndex.at(i));
            if (!script.Error.isEmpty()) {
                skip(target, script.Error);
                continue;
            }
            text = StringListText(script.Lines);
        } else if (!IsScriptKind(code)) {
            skip(target, QStringLiteral("この種類のオブジェクトは検索できません。"));
            continue;
        } else {
            // Scripts and errors of these kinds are held per object, by its index. Neither being
            // there means the read has yet to be started.
            if (!run->Texts.contains(i) && !run->Errors.contains(i)) {
                LoadCatalogAsync<QString>(
                    connection, run->Context,
                    [this, run, target] {
                        const CatalogLoadValue options(ScriptOption, run->Options);
                        QBuffer stream;
                        stream.open(QIODevice::ReadWrite);
                        try {
                            OutputScript(*this, target.Code, target.Schema, target.Name, stream, QString(), QString(),
                                         target.Oid, target.Table);
                        } catch (const EAbort &) {
                        }
                        const QByteArray bytes = stream.data();
                        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                                  bytes.size() / 2);
                    },
                    [this, run, i](QString &script) {
                        run->Texts.insert(i, script);
                        grepFrom(run);
                    },
                    failedWith([run, i](const QString &reason) { run->Errors.insert(i, reason); }));
                return;
            }
            if (run->Errors.contains(i)) {
                skip(target, run->Errors.value(i));
                continue;
            }
            // take removes the text from the run, so the memory held does not grow with each
            // script searched.
            text = run->Texts.take(i);
        }
        const bool match = run->CharCase ? text.contains(run->Word) : text.toUpper().contains(run->Word);
        if (match)
            run->Found << run->Candidates.at(i);
    }

    // The walk flag and the load part are released before the list is refilled and the message box
    // opens, since the window is usable again from then on.
    endGrep(false);
    // The list is cut down to the objects that matched; the rows come from the copies in Found and
    // do not depend on what is cleared here.
    m_ui->lstObject->Clear();
    for (const TkxListItem &item : std::as_const(run->Found))
        m_ui->lstObject->AddItem(item);
    // The status line counts what the list now shows.
    if (MainWindow())
        MainWindow()->SetDefMessage();
    QString message = QStringLiteral("検索を完了しました。");
    if (!run->Skipped.isEmpty()) {
        // The message names the first objects; the count covers them all.
        constexpr qsizetype shown = 20;
        message += QStringLiteral("\r\n読み込めなかったため検索していないオブジェクト: %1 件").arg(run->Skipped.size());
        for (const QString &line : run->Skipped.mid(0, shown))
            message += QStringLiteral("\r\n") + line;
        if (run->Skipped.size() > shown)
            message += QStringLiteral("\r\n…");
    }
    AppMessageBox(message, MB_OK | (run->Skipped.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING));
}

// ---- Run, cross-reference, synonym -------------------------------------------------------------

void TfrmObject::openToolWindowPerObject(TToolWindow kind, bool scrollIntoView,
                                         bool (*argsOf)(const TObjectItem &, TToolWindowArgs &))
{
    // Without such a window in the program the call is made once with empty arguments, not once
    // for each selected object.
    if (!HasToolWindow(kind)) {
        OpenToolWindow(this, kind, {});
        return;
    }
    WalkSelection(scrollIntoView, [&](int row) {
        TToolWindowArgs args;
        // argsOf returns false for objects the window does not suit. They are passed over but
        // deselected like the rest.
        if (argsOf(itemAt(m_ui->lstObject, row), args))
            OpenToolWindow(this, kind, args);
    });
}

void TfrmObject::actExecExecute()
{
    if (m_ui->lstObject->SelCount() == 0)
        return;
    // A run window that is open already comes to the front and ends the
    // walk (its silent abort passes through).
    openToolWindowPerObject(TToolWindow::ExecProc, true, ExecProcArgs);
}

void TfrmObject::actCrossExecute()
{
    if (m_ui->lstObject->SelCount() == 0)
        return;
    if (MainWindow())
        MainWindow()->FocusToolBarArea();
    WalkSelection(true, [&](int row) {
        const TObjectItem item = itemAt(m_ui->lstObject, row);
        // Kinds without a cross-reference are left out one by one, so a mixed selection still
        // opens windows for the others.
        if (!OpensCrossReference(item.Code))
            return;
        TObjectWindowArgs args;
        args.ObjectType = item.Code;
        args.Schema = item.Schema;
        args.ObjectName = item.Name;
        args.OpenMode = omCross;
        args.OID = item.RoutineOid();
        args.TableName = KindOnTable(item.Code) ? item.Table : QString();
        // A window open already ends the walk, as the run command does.
        CreateObjectWindow(this, args);
    });
}

void TfrmObject::actSynonymExecute()
{
    // The key test repeats the menu's rule: synonyms exist only on an advanced server, whatever
    // state the action is in.
    if (!m_session->IsAdvancedServer() || m_ui->lstObject->SelCount() == 0)
        return;
    openToolWindowPerObject(TToolWindow::Synonym, false, SynonymArgs);
}

// ---- Tool windows -------------------------------------------------------------------------------

QList<TObjectItem> TfrmObject::SelectedObjectItems() const
{
    // The selection's runs, not a test per row: a selection of many single
    // rows makes each such test walk all of them.
    QList<TObjectItem> items;
    for (int row : m_ui->lstObject->SelectedRows())
        items << itemAt(m_ui->lstObject, row);
    return items;
}

void TfrmObject::actMatrixExecute()
{
    if (m_ui->lstObject->SelCount() > 0)
        OpenToolWindow(this, TToolWindow::Matrix, {});
}

void TfrmObject::actGrantExecute()
{
    if (m_ui->lstObject->SelCount() > 0)
        OpenToolWindow(this, TToolWindow::Grant, {});
}

void TfrmObject::actCommentExecute()
{
    if (m_ui->lstObject->SelCount() > 0)
        OpenToolWindow(this, TToolWindow::Comment, {});
}

void TfrmObject::actAnalyzeExecute()
{
    // The selected objects are turned into arguments here, while the matrix, privileges and
    // comment windows are opened with empty ones.
    if (m_ui->lstObject->SelCount() > 0)
        OpenToolWindow(this, TToolWindow::Analyze, AnalyzeArgs(SelectedObjectItems()));
}

void TfrmObject::actExportExecute()
{
    TToolWindowArgs args = SelectionTexts(SelectedObjectItems());
    // An empty selection gives empty texts, so this test also covers the case that nothing is
    // selected.
    if (args.SchemaText.isEmpty())
        return;
    args.Mode = 2;
    OpenToolWindow(this, TToolWindow::Export, args);
}

void TfrmObject::actLoadExecute()
{
    const TToolWindowArgs args = SelectionTexts(SelectedObjectItems());
    if (!args.SchemaText.isEmpty())
        OpenToolWindow(this, TToolWindow::Loader, args);
}

void TfrmObject::actLogonExecute()
{
    // Uses the node the pop-up was opened for. If the tree has been rebuilt since, the node is
    // gone and the command does nothing.
    TkxTreeNode *node = RememberedNode();
    if (!node)
        return;
    TToolWindowArgs args;
    const auto &params = m_session->Connection()->Params();
    args.Server = params.Values(QStringLiteral("Server"));
    args.Port = params.Values(QStringLiteral("Port"));
    args.Database = params.Values(QStringLiteral("Database"));
    args.User = params.Values(QStringLiteral("User_Name"));
    // The clicked node's text is offered as the schema, while the remaining fields repeat this
    // window's own connection.
    args.Schema = node->Text();
    OpenToolWindow(this, TToolWindow::Logon, args);
}

void TfrmObject::actDBExportExecute()
{
    TkxTreeNode *node = RememberedNode();
    if (!node)
        return;
    // The level tells DBExportArgs what the node's text stands for.
    OpenToolWindow(this, TToolWindow::Export, DBExportArgs(node->Level(), node->Text()));
}

// ---- Print ------------------------------------------------------------------------------------

void TfrmObject::actPrintExecute()
{
    // The items are taken once, and their scripts read before the print
    // dialog opens: the dialog prints what was read for every preview and print.
    QList<TkxListItem> items;
    for (int row : m_ui->lstObject->SelectedRows())
        items << m_ui->lstObject->Item(row);
    ReadPrintSources(items, [](const QList<TPrintSource> &sources) {
        TfrmPrint::ShowWindow(QStringLiteral("選択したオブジェクト"), [sources] { PrintSelectedObjects(sources); });
    });
}

// Progress of reading the scripts to print: next is the index of the object to read, and sources
// grows only by those that gave some text.
struct TfrmObject::TPrintRead
{
    QList<TkxListItem> items;
    qsizetype next = 0;
    QList<TPrintSource> sources;
    std::function<void(const QList<TPrintSource> &)> then;
};

void TfrmObject::ReadPrintSources(const QList<TkxListItem> &items,
                                  std::function<void(const QList<TPrintSource> &)> then)
{
    auto read = std::make_shared<TPrintRead>();
    read->items = items;
    read->then = std::move(then);
    m_walking = true;
    Loads().BeginPart(m_session->Connection());
    printReadStep(read);
}

// Reads one object and queues itself for the next, until the items are used up or Escape was
// pressed. Both ends go through printReadEnd, so the walk flag and the load part are released in
// one place.
void TfrmObject::printReadStep(const std::shared_ptr<TPrintRead> &read)
{
    if (Loads().Cancelled() || read->next >= read->items.size()) {
        printReadEnd(read, nullptr);
        return;
    }
    SetLoopMessage(int(read->next + 1), int(read->items.size()));
    // The counter is advanced here, after the status line has used it: the first object shows as 1
    // and is item 0.
    const TObjectItem item = TObjectItem::FromListItem(read->items.at(read->next++));
    // Shared between the load, which fills it, and the completion, which reads it after this
    // method has returned.
    auto lines = std::make_shared<QStringList>();
    TkxConnection *connection = m_session->Connection();
    RunCatalogLoad(
        connection, this,
        [this, connection, item, lines] {
            // Emptied first, so a load that is run again starts afresh instead of adding to what
            // an earlier run left.
            lines->clear();
            // Partitions and the indexes of keys print with their tables.
            if (ObjectKindWindowArgs(item.Code).OwnerName)
                return;
            // A row found means the index belongs to a key. Returning with no lines keeps the
            // object out of the sources.
            if (item.Code == otIndex
                && !CatalogRead(connection, KeyIndexSql, {QStringLiteral("OWNER"), QStringLiteral("NAME")},
                                {item.Schema, item.Name})
                        .Eof())
                return;
            QBuffer stream;
            stream.open(QIODevice::ReadWrite);
            try {
                OutputScript(*this, item.Code, item.Schema, item.Name, stream, QString(), QString(),
                             item.RoutineOid(), item.OwningTable());
            } catch (const EAbort &) {
            }
            const QByteArray bytes = stream.data();
            *lines = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                         .split(QStringLiteral("\r\n"));
            while (!lines->isEmpty() && lines->last().isEmpty())
                lines->removeLast();
        },
        [this, read, item, lines](std::exception_ptr error) {
            // An error ends the reading altogether, unlike paste and script output, which note the
            // object and go on.
            if (error) {
                printReadEnd(read, error);
                return;
            }
            if (!lines->isEmpty())
                read->sources << TPrintSource{item.DisplayName(), *lines};
            // The next object starts from the event loop, so Escape and
            // painting get their turn between quick ones.
            QTimer::singleShot(0, this, [this, read] { printReadStep(read); });
        });
}

void TfrmObject::printReadEnd(const std::shared_ptr<TPrintRead> &read, std::exception_ptr error)
{
    m_walking = false;
    Loads().EndPart();
    if (MainWindow())
        MainWindow()->SetDefMessage();
    // Escape stops after the object in hand: the print goes on with the
    // objects read so far, when there are any.
    const bool stopped = Loads().Cancelled();
    // With three objects read, Escape still prints those three; with none read, nothing opens. An
    // error that comes with Escape is not shown, while any other error is shown and nothing is
    // printed.
    if (error && !stopped)
        ShowFailure(error);
    else if (!stopped || !read->sources.isEmpty())
        RunShowingErrors([&] { read->then(read->sources); });
}

void TfrmObject::PrintSelectedObjects(const QList<TPrintSource> &sources)
{
    // BeginPrint and EndPrint have to be paired, so EndPrint is called on the failure path too
    // before the exception goes on to the caller.
    TfrmPrint::BeginPrint();
    try {
        for (const TPrintSource &source : sources)
            TfrmPrint::PrintSource(source.Title, source.Lines, true);
    } catch (...) {
        TfrmPrint::EndPrint();
        throw;
    }
    TfrmPrint::EndPrint();
}

// ---- Report and user-command submenus ----------------------------------------------------------

void TfrmObject::FillEntryMenu(QMenu *menu, const QList<TObjectMenuEntry> &entries)
{
    // The old entries belong to the menu, so clearing it deletes them together with their
    // connections.
    menu->clear();
    for (const TObjectMenuEntry &entry : entries) {
        QAction *action = menu->addAction(entry.Caption);
        // The key is shown here and taken by the main window's item of the
        // same command: two window-wide actions on one key would take none.
        action->setShortcut(entry.Shortcut);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setData(entry.Tag);
        // Click and tag are copied out of the entry, which belongs to the caller's list and may be
        // gone when the menu is used.
        const auto click = entry.Click;
        const int tag = entry.Tag;
        connect(action, &QAction::triggered, this, ShowingErrors([click, tag](bool) {
                    if (click)
                        click(tag);
                }));
    }
    // The states depend on whether the submenu has entries, so they are worked out again: an
    // emptied submenu is disabled at once.
    mnuObjectClick();
}

void TfrmObject::SetReportList(const QList<TObjectMenuEntry> &entries)
{
    FillEntryMenu(mnuReport, entries);
}

void TfrmObject::SetCommandList(const QList<TObjectMenuEntry> &entries)
{
    FillEntryMenu(mnuCommand, entries);
}
