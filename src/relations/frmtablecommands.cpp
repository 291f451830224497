// The table window's pages, lists and commands apart from Compile: the
// page-change question, change marking, the column grid's editing rules, the
// constraint tree's pop-up, the policy page, dropping the table, print and
// save, and the stored height of the constraint panel.
#include "relations/frmtable.h"
#include "ui_frmtable.h"

#include "browser/kxforms.h"
#include "browser/toolwindowopener.h"
#include "controls/frmmemo.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxinplaceeditor.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kindstatements.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/sessionqueries.h"
#include "core/settingskeys.h"
#include "core/uihelpers.h"
#include "frames/typepicklist.h"
#include "frames/fracross.h"
#include "frames/framemo.h"
#include "frames/frastorage.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/constraintstatements.h"
#include "relations/definitionreport.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>

namespace frmtablecommands_cpp {

// The kinds of the constraint tree's items and what its commands do with
// them: a constraint lives in the table's schema and opens on its definition
// page; an index or trigger in its own schema, opening on the chosen page.
// The tree is rebuilt when an index or constraint window it opened compiles.
struct TTreeKind
{
    // The code is compared with a tree node's ImageIndex, so one number both picks the node's icon
    // and says what the node is. It also goes to OpenObject and KindDropStatement as the object
    // type.
    int Code;
    const char *Question;
    const char *Done;
    // Set for kinds that can sit in a schema other than the table's. The open command also reads
    // it to pick the mode: the user's AppOption.OpenMode when set, the definition page when not.
    bool OwnSchema;
    // Set where the object's own window has to refresh this tree after a compile. Triggers leave
    // it off, so a trigger window opened from here does not rebuild the tree.
    bool Followed;
};
const TTreeKind treeKinds[] = {
    {otIndex, "インデックスを削除しますか？", "インデックスが削除されました。", true, true},
    {otTrigger, "トリガーを削除しますか？", "トリガーが削除されました。", true, false},
    {otConstraint, "制約を削除しますか？", "制約が削除されました。", false, true},
};

// Looks a kind up by a node's image index. An index outside the table gives nullptr, and the open,
// delete and new commands then return without doing anything.
const TTreeKind *treeKind(int code)
{
    for (const TTreeKind &kind : treeKinds)
        if (kind.Code == code)
            return &kind;
    return nullptr;
}

// The entries are matched whole and in lower case, which is why the array forms stand beside the
// plain ones. A type that should accept a length has to be listed in each spelling the type cell
// can hold.
const QStringList lengthTypes = {
    QStringLiteral("character"),
    QStringLiteral("char"),
    QStringLiteral("character varying"),
    QStringLiteral("varchar"),
    QStringLiteral("bit"),
    QStringLiteral("bit varying"),
    QStringLiteral("numeric"),
    QStringLiteral("character[]"),
    QStringLiteral("char[]"),
    QStringLiteral("character varying[]"),
    QStringLiteral("varchar[]"),
    QStringLiteral("bit[]"),
    QStringLiteral("bit varying[]"),
    QStringLiteral("numeric[]"),
    QStringLiteral("interval"),
    QStringLiteral("interval[]"),
};

// The rows the grid keeps for columns: 1 .. RowCount-2; the last row is the
// blank row for a new column.
int lastRow(const TkxStringGrid *grid)
{
    // The index of the blank row, not of the last column. With RowCount 5, row 0 is the heading,
    // rows 1 to 3 hold columns and 4 is returned. The insert, delete and move rules rely on that
    // blank row being there.
    return grid->RowCount() - 1;
}

} // namespace frmtablecommands_cpp

using namespace frmtablecommands_cpp;

bool TfrmTable::IsLengthType(const QString &type)
{
    // The comparison is exact apart from case: "VARCHAR" gives true, while "varchar(20)" gives
    // false because the length belongs in its own cell.
    return lengthTypes.contains(type.toLower());
}

QString TfrmTable::RoleKindSQL()
{
    // :ROLES is bound as one array value and cast to oid[], so a single parameter carries any
    // number of roles. The reader in lstPolicySelectItem takes the kind and the name by position,
    // so the order of the two columns must stay. An OID without a row in pg_roles simply yields
    // nothing.
    return QStringLiteral("SELECT CASE WHEN rolcanlogin THEN 'USER' ELSE 'ROLE' END AS kind, rolname\n"
                          "FROM   pg_roles\n"
                          "WHERE  oid = ANY(CAST(:ROLES AS oid[]))\n"
                          "ORDER BY rolname");
}

// ---- wiring ------------------------------------------------------------------

void TfrmTable::wireCommands()
{
    // textEdited and clicked come from the user's own input, not from setText or setChecked. The
    // schema box's editTextChanged and the memo's OnChange may also follow a fill by code, so
    // Onchange itself ignores changes made during a load.
    const auto marked = [this] { Onchange(); };
    connect(ui->txtName, &QLineEdit::textEdited, this, marked);
    connect(ui->txtComment, &QLineEdit::textEdited, this, marked);
    connect(ui->cmbSchema, &QComboBox::editTextChanged, this, marked);
    connect(ui->chkPolicyEnable, &QAbstractButton::clicked, this, marked);
    fraMemo->Memo()->OnChange = [this](TEditor *) { Onchange(); };
    ui->cmbSchema->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { cmbSchemaDropDown(); }); };

    ui->grdColumn->OnSelectCell = [this](TkxStringGrid *, int col, int row, bool &) { grdColumnSelectCell(col, row); };
    ui->grdColumn->OnSetEditText = [this](TkxStringGrid *, int col, int row, const QString &value) {
        grdColumnSetEditText(col, row, value);
    };
    ui->grdColumn->OnGetPickListitems = [this](int col, int row, QStringList &items) {
        // The list is handed back through the reference, so when the read throws, items keeps what
        // the grid passed in.
        RunShowingErrors([&] { items = grdColumnGetPickListitems(col, row); });
    };
    ui->grdColumn->OnEditButtonClick = [this](TkxStringGrid *) {
        RunShowingErrors([this] { grdColumnEditButtonClick(); });
    };
    // The moves depend on the current row, so their enabled state is worked out again at each move
    // of the cell. The connection belongs to this selection model; a grid given another model
    // would need it made again.
    connect(ui->grdColumn->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    ui->btnColInsert->setEnabled(true);
    ui->btnColDelete->setEnabled(true);
    connect(ui->btnColInsert, &QToolButton::clicked, this, [this] { btnColInsertClick(); });
    connect(ui->btnColDelete, &QToolButton::clicked, this, [this] { btnColDeleteClick(); });
    connect(ui->actColUp, &QAction::triggered, this, [this] { actColUpExecute(); });
    connect(ui->actColDown, &QAction::triggered, this, [this] { actColDownExecute(); });

    popConst = new QMenu(this);
    popConst->setObjectName(QStringLiteral("popConst"));
    mnuConstOpen = popConst->addAction(QStringLiteral("開く(&O)"));
    mnuConstOpen->setObjectName(QStringLiteral("mnuConstOpen"));
    mnuConstDelete = popConst->addAction(QStringLiteral("削除(&D)"));
    mnuConstDelete->setObjectName(QStringLiteral("mnuConstDelete"));
    mnuConstNew = popConst->addAction(QStringLiteral("新規作成(&N)"));
    mnuConstNew->setObjectName(QStringLiteral("mnuConstNew"));
    // The pop-up entries, the keys in eventFilter and the double click share these handlers. That
    // is why each handler checks the selected node itself instead of relying on the menu's enabled
    // state.
    connect(mnuConstOpen, &QAction::triggered, this, ShowingErrors([this] { mnuConstOpenClick(); }));
    connect(mnuConstDelete, &QAction::triggered, this, ShowingErrors([this] { mnuConstDeleteClick(); }));
    connect(mnuConstNew, &QAction::triggered, this, ShowingErrors([this] { mnuConstNewClick(); }));
    ui->lstConst->setContextMenuPolicy(Qt::CustomContextMenu);
    // popConstPopup has to run before the menu is shown, since it sets the entries for the node
    // selected now. Qt reports the position of a scroll area's menu request in viewport
    // coordinates, so the viewport does the mapping.
    connect(ui->lstConst, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popConstPopup();
        popConst->popup(ui->lstConst->viewport()->mapToGlobal(pos));
    });
    connect(ui->lstConst, &QTreeWidget::itemDoubleClicked, this, ShowingErrors([this] { mnuConstOpenClick(); }));
    ui->lstConst->installEventFilter(this);
    {
        // The selected node keeps its highlight while the tree has no focus.
        QPalette palette = ui->lstConst->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(Qt::white));
        ui->lstConst->setPalette(palette);
    }

    connect(ui->lstPolicy->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            ShowingErrors([this] { lstPolicySelectItem(); }));
    connect(ui->lstPolicy, &QAbstractItemView::doubleClicked, this, ShowingErrors([this] { btnPolicyOpenClick(); }));
    connect(ui->btnPolicyOpen, &QPushButton::clicked, this, ShowingErrors([this] { btnPolicyOpenClick(); }));
    ui->lstPolicy->installEventFilter(this);

    connect(ui->actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    // The menu drops down under its toolbar button. When the toolbar or the button for this action
    // cannot be found, it opens at the mouse pointer.
    connect(ui->actOutput, &QAction::triggered, this, [this] {
        auto *tolCmd = findChild<QToolBar *>(QStringLiteral("tolCmd"));
        if (QWidget *button = tolCmd ? tolCmd->widgetForAction(ui->actOutput) : nullptr)
            popOutput->popup(button->mapToGlobal(QPoint(0, button->height())));
        else
            popOutput->popup(QCursor::pos());
    });
    connect(ui->actPrint, &QAction::triggered, this, ShowingErrors([this] { actPrintExecute(); }));
    connect(ui->actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));
}

void TfrmTable::wirePageGuard()
{
    // The current page is recorded before the guard is installed, so the first page change has a
    // page to compare with and to go back to.
    m_page = ui->pagObject->currentIndex();
    kxframes::GuardPageChanges(ui->pagObject, m_page,
                               {[this] { return pagObjectChanging(); },
                                [this] {
                                    // The reload comes first and the actions after it, because
                                    // deleting depends on the page now in front. An existing
                                    // table's definition may still be on its way when
                                    // UpdateActions runs here.
                                    pagObjectChange();
                                    UpdateActions();
                                },
                                [this] { return m_loading; }});
}

bool TfrmTable::eventFilter(QObject *watched, QEvent *event)
{
    // Return opens and Delete drops the selected tree node; Return in the policy list opens the
    // policy. Returning true ends the key there, so the tree or list does not act on it as well.
    // Other keys go on to the base class.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == ui->lstConst && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            RunShowingErrors([this] { mnuConstOpenClick(); });
            return true;
        }
        if (watched == ui->lstConst && key == Qt::Key_Delete) {
            RunShowingErrors([this] { mnuConstDeleteClick(); });
            return true;
        }
        if (watched == ui->lstPolicy && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            RunShowingErrors([this] { btnPolicyOpenClick(); });
            return true;
        }
    }
    return TkxForm::eventFilter(watched, event);
}

// ---- pages and marking -------------------------------------------------------

bool TfrmTable::pagObjectChanging()
{
    // The question routine is called for a TOAST table too, with false as its argument, and the
    // second operand then allows the change whatever it answered. For other tables its answer
    // decides.
    return AskCompileBeforePageChange(!ToastReadOnly()) || ToastReadOnly();
}

void TfrmTable::Onchange()
{
    // Filling the controls raises the same signals as typing. Without this test a load would mark
    // the window as changed, which turns off print and save and makes the next page change ask.
    if (m_loading)
        return;
    SetModified(true);
    UpdateActions();
}

void TfrmTable::cmbSchemaDropDown()
{
    // The load state is made at the first drop-down and then reused. It is a child of the box and
    // is destroyed with it, so nothing here deletes it.
    if (!m_schemaLoad)
        m_schemaLoad = new TkxLoadState(ui->cmbSchema);
    const TkxSession &db = kxframes::OwnerSession(this);
    kxframes::RefillPickList(m_schemaLoad, ui->cmbSchema, db.Connection(), KxSchemaListSQL(db.DBVer(), db.IsAdvancedServer(), false));
}

void TfrmTable::UpdateActions()
{
    actCompileUpdate();
    // Print and save write a script built from the window's state, so they are offered only while
    // that state is the stored one: no pending change and not a new table.
    const bool output = !Modified() && !IsNew();
    ui->actDelete->setEnabled(!IsNew() && ui->pagObject->currentWidget() != ui->tabData && !ToastReadOnly());
    ui->actOutput->setEnabled(output);
    ui->actPrint->setEnabled(output);
    ui->actSave->setEnabled(output);
    ui->actDataGenerate->setEnabled(!IsNew() && !ToastReadOnly() && HasToolWindow(TToolWindow::DataGenerate));
    const int row = ui->grdColumn->Row();
    // The heading and the blank row never take part in a move. With RowCount 5 the columns are
    // rows 1 to 3: up is enabled on rows 2 and 3, down on rows 1 and 2.
    ui->actColUp->setEnabled(row > 1 && row < ui->grdColumn->RowCount() - 1);
    ui->actColDown->setEnabled(row >= 1 && row < ui->grdColumn->RowCount() - 2);
}

// ---- column grid -------------------------------------------------------------

void TfrmTable::grdColumnSelectCell(int col, int row)
{
    // Columns 0 and 4 are check boxes and take no text. The type in column 2 waits for a text in
    // column 1, and the length in column 3 waits for a type that takes one: "numeric" opens it,
    // "integer" does not.
    bool editable = true;
    if (col == 0 || col == 4)
        editable = false;
    else if (col == 2 && ui->grdColumn->Cells(1, row).isEmpty())
        editable = false;
    else if (col == 3 && !IsLengthType(ui->grdColumn->Cells(2, row)))
        editable = false;
    TGridOptions options = ui->grdColumn->Options();
    // goEditing holds for the whole grid, not for one cell, so it is set again at each selection.
    // An open editor is closed before the option is taken away, or it would stay over a cell that
    // must not be edited.
    if (!editable && ui->grdColumn->EditorMode())
        ui->grdColumn->HideEditor();
    options.setFlag(goEditing, editable);
    ui->grdColumn->setOptions(options);
}

void TfrmTable::grdColumnSetEditText(int col, int row, const QString &value)
{
    if (m_loading)
        return;
    // Columns 0 and 4 are tied together: checking 0 also checks 4, and clearing 4 while 0 is
    // checked sets it back. A row can therefore have 4 without 0, but not 0 without 4.
    if (col == 0 && value == QLatin1String("1") && !ui->grdColumn->Checked(4, row))
        ui->grdColumn->SetChecked(4, row, true);
    // A length left from the earlier type is removed when the new type takes none. Going from
    // "numeric" with 10 to "integer" empties the length cell; going to "varchar" keeps the 10.
    if (col == 2 && !IsLengthType(value) && !ui->grdColumn->Cells(3, row).isEmpty())
        ui->grdColumn->setCells(3, row, QString());
    if (col == 4 && value.isEmpty() && ui->grdColumn->Checked(0, row))
        ui->grdColumn->SetChecked(4, row, true);
    // Typing into the blank row turns it into a column row and appends a new blank one. With
    // RowCount 5, input in row 4 adds row 5, and lastRow then gives 5. Both rows get object 0 in
    // column 1, as a row from the insert button does.
    if (!value.isEmpty() && row == lastRow(ui->grdColumn)) {
        ui->grdColumn->InsertRow(ui->grdColumn->RowCount());
        ui->grdColumn->setObjects(1, lastRow(ui->grdColumn), 0);
        ui->grdColumn->setObjects(1, row, 0);
        if (TkxInplaceEditor *editor = ui->grdColumn->InplaceEditor())
            editor->end(false);
    }
    // In an unchanged window the mark is set only when the grid reports this cell as changed. Once
    // the window is marked, putting the old text back does not remove the mark.
    if (Modified() || ui->grdColumn->IsChangedCell(col, row))
        SetModified(true);
    UpdateActions();
}

QStringList TfrmTable::grdColumnGetPickListitems(int col, int)
{
    if (col != 2)
        return {};
    // Read once for the window's life; until it is in the list stays shut.
    if (FDataType.isEmpty())
        readTypeList();
    // This is still empty while the first read is under way. FDataType is filled by the callback
    // in readTypeList, and as long as it stays empty each drop-down asks for the read again.
    return FDataType;
}

void TfrmTable::readTypeList()
{
    ReadTypePickList(m_typeLoad, kxframes::OwnerSession(this).Connection(), ui->grdColumn, 2,
                     [this](const QStringList &types) { FDataType = types; });
}

void TfrmTable::grdColumnEditButtonClick()
{
    const int col = ui->grdColumn->Col();
    const int row = ui->grdColumn->Row();
    // Only columns 5 and 6 are edited in the memo window; the button does nothing in any other
    // cell.
    if (col != 5 && col != 6)
        return;
    QString text = ui->grdColumn->Cells(col, row);
    bool isNull = false;
    // The memo works on a copy, so a result other than 1, or an unchanged text, leaves both the
    // cell and the changed mark alone.
    if (TfrmMemo::ShowWindow(text, isNull, false, false) != 1 || text == ui->grdColumn->Cells(col, row))
        return;
    // The in-place editor may still hold the text from before the memo was opened, so it is closed
    // before the cell gets the new one.
    if (ui->grdColumn->EditorMode())
        ui->grdColumn->HideEditor();
    ui->grdColumn->setCells(col, row, text);
    // The edited text is a change like any typed one: without the mark the
    // window would neither compile it nor ask before dropping it.
    SetModified(true);
    UpdateActions();
}

void TfrmTable::btnColInsertClick()
{
    ui->grdColumn->setFocus();
    // The new row takes the place of the current one and pushes it down; the lower limit of 1
    // keeps it below the heading. An empty row alone does not mark the window as changed.
    const int row = qMax(1, ui->grdColumn->Row());
    ui->grdColumn->InsertRow(row);
    ui->grdColumn->setObjects(1, row, 0);
    ui->grdColumn->FocusCell(ui->grdColumn->Col(), row);
    UpdateActions();
}

void TfrmTable::btnColDeleteClick()
{
    int row = ui->grdColumn->Row();
    // The heading and the blank row are not deleted, so the grid keeps a row to type a new column
    // into. Only a real deletion marks the window as changed.
    if (row >= 1 && row != lastRow(ui->grdColumn)) {
        ui->grdColumn->DeleteRow(row);
        ui->grdColumn->viewport()->update();
        Onchange();
    }
    // The row is read again because the deletion can leave the cursor on the blank row. If it
    // stands there, now or from the start, whatever that row holds is cleared.
    row = ui->grdColumn->Row();
    if (row == lastRow(ui->grdColumn))
        ui->grdColumn->setRows(row, QStringList());
    UpdateActions();
}

void TfrmTable::actColUpExecute()
{
    const int row = ui->grdColumn->Row();
    if (row > 1 && row < lastRow(ui->grdColumn)) {
        ui->grdColumn->MoveRow(row, row - 1);
        ui->grdColumn->FocusCell(ui->grdColumn->Col(), row - 1);
        // The moved row can end up above the visible part when it was the first one shown; the
        // grid then scrolls up to it.
        if (ui->grdColumn->Row() < ui->grdColumn->TopRow())
            ui->grdColumn->setTopRow(ui->grdColumn->Row());
    }
    Onchange();
}

void TfrmTable::actColDownExecute()
{
    const int row = ui->grdColumn->Row();
    if (row >= 1 && row < ui->grdColumn->RowCount() - 2) {
        ui->grdColumn->MoveRow(row, row + 1);
        ui->grdColumn->FocusCell(ui->grdColumn->Col(), row + 1);
        const int visible = ui->grdColumn->VisibleRowCount();
        // Scrolls so that the moved row becomes the last visible one. With 5 visible rows and top
        // row 1, a move to row 6 sets the top row to 2 and shows rows 2 to 6.
        if (ui->grdColumn->Row() >= ui->grdColumn->TopRow() + visible - 1)
            ui->grdColumn->setTopRow(qMax(1, ui->grdColumn->Row() - visible + 1));
    }
    Onchange();
}

// ---- constraint tree ---------------------------------------------------------

void TfrmTable::popConstPopup()
{
    // Everything starts disabled, so a new table or an empty selection leaves no command. Open and
    // delete need an item (level 1), while new also works on a category. For a TOAST table only
    // open remains.
    mnuConstOpen->setEnabled(false);
    mnuConstDelete->setEnabled(false);
    mnuConstNew->setEnabled(false);
    mnuConstNew->setIcon(QIcon());
    const TkxTreeNode *node = ui->lstConst->Selected();
    if (IsNew() || !node)
        return;
    if (node->Level() == 1) {
        mnuConstOpen->setEnabled(true);
        mnuConstDelete->setEnabled(!ToastReadOnly());
    }
    if (ToastReadOnly())
        return;
    mnuConstNew->setEnabled(true);
    // The entry carries the selected node's icon to show which kind of object it would create.
    mnuConstNew->setIcon(TkxImageList::Main()->Icon(node->ImageIndex()));
}

void TfrmTable::mnuConstOpenClick()
{
    const TkxTreeNode *node = ui->lstConst->Selected();
    if (IsNew() || !node || node->Level() != 1)
        return;
    const frmtablecommands_cpp::TTreeKind *kind = frmtablecommands_cpp::treeKind(node->ImageIndex());
    if (!kind)
        return;
    IKxConnectionWindow &conn = kxframes::OwnerConnectionWindow(this);
    const TConstraintItem item = NodeItem(node);
    // An index or trigger uses the schema read with it. A constraint, or an item whose schema is
    // empty, uses the table's.
    const QString schema = kind->OwnSchema && !item.Schema.isEmpty() ? item.Schema : Schema();
    // An existing index names its table itself.
    QWidget *opened = conn.OpenObject(kind->Code, schema, node->Text(), kind->OwnSchema ? AppOption.OpenMode : omDefine,
                                      false, 0, -1, TableName());
    if (kind->Followed)
        followTreeWindow(opened);
}

void TfrmTable::mnuConstDeleteClick()
{
    const TkxTreeNode *node = ui->lstConst->Selected();
    if (IsNew() || !node || node->Level() != 1 || ToastReadOnly())
        return;
    const frmtablecommands_cpp::TTreeKind *kind = frmtablecommands_cpp::treeKind(node->ImageIndex());
    if (!kind)
        return;
    const TConstraintItem item = NodeItem(node);
    const QString schema = kind->OwnSchema && !item.Schema.isEmpty() ? item.Schema : Schema();
    // The statement is built from the selected node before the question is asked, so what is sent
    // is the object that was selected when the command started.
    const QString statement = KindDropStatement({kind->Code, schema, node->Text(), TableName(), QString()}, false, 0);
    if (AppMessageBox(QString::fromUtf8(kind->Question), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The text is captured by value because the drop is sent without waiting and its callback can
    // run after this handler has returned. The tree is read again from the catalogs rather than
    // having the node removed.
    const QString done = QString::fromUtf8(kind->Done);
    m_command.Send(kxframes::OwnerSession(this).Connection(), statement, [this, done] {
        AppMessageBox(done, MB_OK | MB_ICONINFORMATION);
        ShowConstraints();
    });
}

void TfrmTable::mnuConstNewClick()
{
    const TkxTreeNode *node = ui->lstConst->Selected();
    if (IsNew() || !node || ToastReadOnly())
        return;
    const frmtablecommands_cpp::TTreeKind *kind = frmtablecommands_cpp::treeKind(node->ImageIndex());
    if (!kind)
        return;
    // The empty name asks for a new object, and the table's name tells its window where it
    // belongs. The kind comes from the node's image, so a category and its items lead to the same
    // command.
    QWidget *opened =
        kxframes::OwnerConnectionWindow(this).OpenObject(kind->Code, Schema(), QString(), omDefine, false, 0, -1,
                                                         TableName());
    if (kind->Followed)
        followTreeWindow(opened);
}

void TfrmTable::followTreeWindow(QWidget *opened)
{
    // A null pointer and a window that is no TkxForm both fail the cast and are left unfollowed.
    // With this window as the connection's context, Qt drops the connection when either window is
    // destroyed, so a late compile cannot reach a closed table window.
    auto *form = qobject_cast<TkxForm *>(opened);
    if (!form)
        return;
    connect(form, &TkxForm::CompileEnded, this, [this](TkxCompileResult result) {
        if (result == TkxCompileResult::Stored)
            RunShowingErrors([this] { ShowConstraints(); });
    });
}

// ---- policy page -------------------------------------------------------------

void TfrmTable::lstPolicySelectItem()
{
    // The fields are emptied before the row is looked at, so a cleared selection does not leave
    // the last policy's texts and roles on show.
    ui->txtSecurity->clear();
    ui->txtWithCheck->clear();
    ui->lstRole->Clear();
    if (!m_roleLoad)
        m_roleLoad = new TkxLoadState(ui->lstRole);
    // This must come before the return below: with no row selected, a role answer still under way
    // would otherwise fill the list just cleared.
    m_roleLoad->Drop(); // the roles of a policy selected before stay away
    const int row = ui->lstPolicy->Selected();
    if (row < 0)
        return;
    const TPolicyItem policy = ui->lstPolicy->ItemData(row).value<TPolicyItem>();
    if (!policy.Roles.isEmpty()) {
        // The roles go back to the server as the policy's own OIDs, so a
        // name holding a blank or a comma stays one role. They are read
        // without a local wait, under the list's own load.
        TkxConnection *connection = kxframes::OwnerSession(this).Connection();
        // The login name is read now and copied into the callback, which compares it with each
        // role to choose the icon for login roles. Roles that cannot log in keep the general role
        // icon.
        const QString user = connection->Params().Values(QStringLiteral("User_Name"));
        KxSendLoad(*m_roleLoad, *connection, RoleKindSQL(), {policy.RoleOids}, ui->lstRole,
                   [this, user](const TkxAsyncResult &r) {
                       ui->lstRole->BeginUpdate();
                       for (const QVariantList &row : r.rows) {
                           const QString kind = row.value(0).toString();
                           const QString name = row.value(1).toString();
                           int image = kximg::Role;
                           if (kind == QLatin1String("USER"))
                               image = name == user ? kximg::User : kximg::CurrentUser;
                           TkxListItem item;
                           item.ImageIndex = image;
                           item.SubItems = {name};
                           ui->lstRole->AddItem(item);
                       }
                       ui->lstRole->EndUpdate();
                   });
    }
    // The two expressions came with the policy and are shown at once, without waiting for the
    // roles.
    ui->txtSecurity->setPlainText(policy.Using);
    ui->txtWithCheck->setPlainText(policy.WithCheck);
}

void TfrmTable::btnPolicyOpenClick()
{
    if (IsNew())
        return;
    const int row = ui->lstPolicy->Selected();
    // With no row selected the name is empty, which opens the window for a new policy on this
    // table.
    const QString name = row >= 0 ? ui->lstPolicy->Caption(row) : QString();
    kxframes::OwnerConnectionWindow(this).OpenObject(otPolicy, Schema(), name, omDefine, false, 0, -1, TableName());
}

// ---- commands ----------------------------------------------------------------

void TfrmTable::actDeleteExecute()
{
    if (IsNew() || ToastReadOnly())
        return;
    bool cascade = false;
    // The box writes the tick into cascade before it returns. The second button is the default, so
    // pressing Enter does not drop the table.
    if (AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                           {{QStringLiteral("CASCADE オプション"), &cascade}})
        != IDYES)
        return;
    // Schema and table are quoted separately, so a dot inside either name is not taken for the
    // separator. Without CASCADE, PostgreSQL refuses the drop while other objects depend on the
    // table.
    QString statement =
        QStringLiteral("DROP TABLE ") + QuoteRawName(Schema()) + QLatin1Char('.') + QuoteRawName(TableName());
    if (cascade)
        statement += QStringLiteral(" CASCADE");
    m_command.Send(kxframes::OwnerSession(this).Connection(), statement, [this] {
        AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
        // Pending changes have no table left to go to, so the mark is removed before the window is
        // closed.
        SetModified(false);
        FrameWidget()->close();
    });
}

void TfrmTable::PrintTable()
{
    // The script is passed as a function, so its lines are built by GetCreateSQL when the print
    // routine asks for them.
    kxframes::PrintObjectScript(Schema() + QLatin1Char('.') + TableName(), [this] { return CreateScriptLines(); });
}

void TfrmTable::actPrintExecute()
{
    if (Modified() || IsNew())
        return;
    PrintTable();
}

void TfrmTable::actSaveExecute()
{
    if (Modified() || IsNew())
        return;
    kxframes::SaveObjectScript(this, Schema() + QLatin1Char('.') + TableName(), [this] { return CreateScriptLines(); });
}

QStringList TfrmTable::CreateScriptLines()
{
    QStringList lines;
    GetCreateSQL(lines);
    return lines;
}

// ---- definition documents ------------------------------------------------------

TDefinitionDocument TfrmTable::DefinitionDocument(const TReportDefinition &def)
{
    using defdoc::Heading;
    TDefinitionDocument doc;
    doc.Header = {{Heading("SCHEMA"), Schema()},
                  {Heading("COMMENT"), ui->txtComment->text()},
                  {Heading("TABLENAME"), TableName()},
                  {Heading("STORAGETYPE"), fraStorage->StorageTypeText()},
                  {Heading("STORAGE"), fraStorage->Tablespace()}};
    defreport::AddCrossHeadings(*fraCross, def, doc);
    // The rows come from the edit state, so edits not yet compiled are included. Rows without a
    // name, such as the blank last row, are left out.
    for (const TTableEditRow &row : EditState().Rows) {
        if (!row.HasName())
            continue;
        const QString name = row.Cell(tgcName);
        // The last value is the column's place in the primary key, counted from 1. For a key of b
        // and a, column a gives 2; a column outside the key gives 0, since indexOf returns -1.
        doc.Columns.append({name, row.Cell(tgcType), row.Cell(tgcLength), row.Cell(tgcDefault), row.Cell(tgcComment),
                            row.Marked(tgcNotNull), int(FPrimary.indexOf(name)) + 1});
    }
    // Constraints, then indexes; triggers are no part of the document.
    for (int i = 0; i < ui->lstConst->TopCount(); ++i) {
        const TkxTreeNode *category = ui->lstConst->TopItem(i);
        if (category->Text() != QLatin1String("CONSTRAINT") && category->Text() != QLatin1String("INDEX"))
            continue;
        QList<TDefinitionEntry> group;
        // The second sub-item holds the entry's text. value(1) gives an empty string when a node
        // has fewer sub-items, where an index access would be out of range. A category without
        // items still adds an empty group.
        for (int k = 0; k < category->Count(); ++k)
            group.append({category->Item(k)->Text(), category->Item(k)->SubItems().value(1)});
        doc.Groups.append(group);
    }
    return doc;
}

void TfrmTable::SetReportList()
{
    defreport::SetReportList(mnuObject, popOutput, "TABLE", IsNew(),
                             [this](const QString &name) { RunShowingErrors([&] { ReportClick(name); }); });
}

void TfrmTable::ReportClick(const QString &reportName)
{
    // The document is built through a callback that receives the chosen report's definition. The
    // cross-reference read is passed along for this table, because DefinitionDocument takes those
    // headings from the cross page.
    defreport::ReportClick(
        reportName, TableName(), [this](const TReportDefinition &def) { return DefinitionDocument(def); },
        defreport::CrossPageRead(fraCross, Schema(), TableName()));
}
