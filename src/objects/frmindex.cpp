/*
 * Shows, creates and changes one index in a definition window. A read delivers a widget-free
 * TIndexRead, showDefinition fills the controls from it and saveBaselines records them.
 * IsCreateMode later compares controls and baselines to choose between ALTER INDEX and DROP plus
 * CREATE. Parts of a stored index that have no control stay in members from the load, and
 * GetSourceCreate puts them back while table and method still match. Compiling waits for a
 * finished read, which UpdateActions watches. The registration at the end also offers scripts
 * built from names alone.
 */
#include "objects/frmindex.h"
#include "ui_frmindex.h"

#include "browser/codeassistrequest.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxlistbox.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "frames/frastorage.h"
#include "frames/definitionrun.h"
#include "objects/indexstatements.h"
#include "objects/sessionread.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

namespace frmindex_cpp {

// The two captions of the kind box; showDefinition pairs them with the item data 0 and 1 that
// GetIndexKind returns.
const QString KindTable = QStringLiteral("テーブル索引");
const QString KindFunction = QStringLiteral("ファンクション索引");

} // namespace frmindex_cpp

using namespace frmindex_cpp;

// ---- catalog statements ------------------------------------------------------

// ---- construction ------------------------------------------------------------

TfrmIndex::TfrmIndex(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode,
                     const QString &TableName)
    : TkxDefinitionForm(AOwner, QStringLiteral("INDEX"))
{
    // Runs before controls are built, so a second window for the same index ends here without
    // having started a read.
    AbortIfOpen<TfrmIndex>(ObjectName,
                           QStringLiteral("INDEX - ") + ObjectIdentityText(session(), 4, Schema, ObjectName));
    setupForm();
    setObject(otIndex, Schema, ObjectName);
    // BRIN exists from PostgreSQL 9.5 on, which the version number writes as 90500. On an older
    // server, such as 90400, the button stays hidden.
    ui->rdoBrin->setVisible(session().DBVer() >= 90500);
    if (OpenMode == omDefine || OpenMode == omData)
        pagObject->setCurrentWidget(tabDefine);
    else if (OpenMode == omSource)
        pagObject->setCurrentWidget(tabSource);
    m_page = pagObject->currentIndex();
    FTableName = TableName;
    // An empty name means a new index. This has to be settled before pagObjectChange below,
    // because ShowDefine decides from IsNew whether there is a stored index to read.
    SetIsNew(ObjectName.isEmpty());
    CreateTaskButton();
    ShowWindow();
    // Called by hand for the first load: from here on the same path serves opening the window and
    // switching its pages.
    pagObjectChange();
}

TfrmIndex::~TfrmIndex() = default;

void TfrmIndex::setupForm()
{
    // Has to come first: ui and the tool bar are used by everything that follows, and nothing else
    // here creates them.
    buildStandardForm(ui, QStringLiteral("INDEX"), [this] { actDeleteExecute(); }, false);

    fraMemo = new TfraMemo(this);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    ui->laySource->addWidget(fraMemo);
    fraStorage = new TfraStorage(this, ui->tabStorage);
    fraStorage->setObjectName(QStringLiteral("fraStorage"));
    ui->layStorage->addWidget(fraStorage);

    const TkxImageList *images = TkxImageList::Main();
    ui->actOutput->setIcon(images->Icon(36));
    ui->actPrint->setIcon(images->Icon(kximg::Print));
    ui->actSave->setIcon(images->Icon(kximg::Save));
    ui->btnIns->setIcon(images->Icon(kximg::AddOne));
    ui->btnDel->setIcon(images->Icon(kximg::RemoveOne));
    auto *popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(ui->actPrint);
    popOutput->addAction(ui->actSave);
    // widgetForAction gives a plain QWidget, or null when the bar holds no widget for the action,
    // so the cast is checked. With MenuButtonPopup only the arrow opens the menu; a click on the
    // button itself triggers actOutput, which wireControls answers by opening the same menu.
    if (auto *button = qobject_cast<QToolButton *>(tolCmd->widgetForAction(ui->actOutput))) {
        button->setMenu(popOutput);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    ui->txtFunc->SetWordWrap(false);
    // The expression box asks for code assist on the connection window; the
    // source page's editor is answered by its frame.
    AttachCodeAssist(ui->txtFunc, connection(), this);
    // Comes last because it connects to the memo of fraMemo, created above.
    wireControls();
}

void TfrmIndex::wireControls()
{
    connect(ui->actOutput, &QAction::triggered, this, [this] {
        if (auto *button = qobject_cast<QToolButton *>(tolCmd->widgetForAction(ui->actOutput)))
            button->showMenu();
    });
    connect(ui->actPrint, &QAction::triggered, this, ShowingErrors([this] { actPrintExecute(); }));
    connect(ui->actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));

    // textEdited reports typing only, but editTextChanged of the combo boxes also fires when code
    // sets their text. The TLoading guard in showDefinition keeps such fills from counting as the
    // user's changes.
    connect(txtName, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
    connect(cmbSchema, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    connect(ui->cmbTableName, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    connect(ui->cmbTableOwner, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    ui->txtFunc->OnChange = [this](TEditor *) { setModifiedByUser(); };
    fraMemo->Memo()->OnChange = [this](TEditor *) { setModifiedByUser(); };

    // activated and clicked come from user actions, not from setCurrentIndex or setChecked. So
    // showDefinition can fill these controls without running the rules, and chkUniqueClick can
    // check the btree button without calling rdoMethodClick.
    connect(ui->cmbIndexType, &QComboBox::activated, this, [this] { cmbIndexTypeSelect(); });
    connect(ui->chkUnique, &QAbstractButton::clicked, this, [this] { chkUniqueClick(); });
    for (TkxRadioButton *radio : {ui->rdoBtree, ui->rdoHash, ui->rdoBrin})
        connect(radio, &QAbstractButton::clicked, this, [this, radio] { rdoMethodClick(radio); });

    wireSchemaPicker(cmbSchema);
    WireObjectPicker(ui->cmbTableName, session(), [this] { return ui->cmbTableOwner->currentText(); }, [this] {
        QStringList kinds{QStringLiteral("TABLE")};
        // Materialized views exist from PostgreSQL 9.3 on, so for an older server the picker is
        // given tables only.
        if (session().DBVer() >= 90300)
            kinds << QStringLiteral("MATERIALIZED VIEW");
        return kinds;
    });
    onBoxExit(cmbSchema, [this] { cmbSchemaExit(); });
    onBoxExit(ui->cmbTableName, [this] { cmbTableNameExit(); });

    connect(ui->btnIns, &QToolButton::clicked, this, [this] { btnInsClick(); });
    connect(ui->btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    // The lists get the same two handlers as the buttons, so columns moved either way mark the
    // window modified by the same rule.
    kxframes::WireColumnPicker(ui->lstTabCol, ui->lstIdxCol, [this] { btnInsClick(); }, [this] { btnDelClick(); });

    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return pagObjectChanging(); }, [this] { pagObjectChange(); }});
}

QString TfrmIndex::identityText() const
{
    return ObjectIdentityText(session(), 4, cmbSchema->currentText(), txtName->text());
}

// ---- state -------------------------------------------------------------------

void TfrmIndex::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    ShowNewState(pnlName, pagObject, {tabSource, ui->tabStorage}, txtName);
}

void TfrmIndex::UpdateActions()
{
    const bool sourcePage = pagObject->currentWidget() == tabSource;
    // Nothing is built from a definition not (yet) read.
    const bool read = !m_defineLoad.Running() && (IsNew() || m_defineRead);
    // The source page may be compiled without an edit, since its text is a statement in its own
    // right; the other pages need a change first. An index on a TOAST table gets neither compile
    // nor delete.
    actCompile->setEnabled((Modified() || sourcePage) && !IsToastObject() && read);
    // Print and save write a CREATE built from the controls, so they are offered only while the
    // controls still hold the stored index.
    const bool output = !Modified() && !IsNew();
    ui->actOutput->setEnabled(output);
    ui->actPrint->setEnabled(output);
    ui->actSave->setEnabled(output);
    actDelete->setEnabled(!IsNew() && !IsToastObject());
}

int TfrmIndex::GetIndexKind() const
{
    // The box is empty until the first load has filled it; the index counts as a table index until
    // then.
    if (ui->cmbIndexType->currentIndex() < 0)
        return 0;
    return ui->cmbIndexType->currentData().toInt();
}

// Auto-exclusive buttons don't let the checked one be unchecked without another taking over, so
// exclusivity is off while the three are set one by one. For "gin" no comparison matches, and the
// name survives only in FStoredMethod.
void TfrmIndex::setMethod(const QString &method)
{
    // A method without a button leaves all three unchecked.
    for (TkxRadioButton *radio : {ui->rdoBtree, ui->rdoHash, ui->rdoBrin})
        radio->setAutoExclusive(false);
    ui->rdoBtree->setChecked(method == QLatin1String("btree"));
    ui->rdoHash->setChecked(method == QLatin1String("hash"));
    ui->rdoBrin->setChecked(method == QLatin1String("brin"));
    // Back on, so that a click on one button unchecks the others again.
    for (TkxRadioButton *radio : {ui->rdoBtree, ui->rdoHash, ui->rdoBrin})
        radio->setAutoExclusive(true);
}

// Returns an empty string when no button is checked. Callers therefore pass the result through
// IndexMethod together with FStoredMethod.
QString TfrmIndex::checkedMethod() const
{
    if (ui->rdoBtree->isChecked())
        return QStringLiteral("btree");
    if (ui->rdoHash->isChecked())
        return QStringLiteral("hash");
    if (ui->rdoBrin->isChecked())
        return QStringLiteral("brin");
    return QString();
}

// Joins the key columns into one string, so that IsCreateMode can compare the whole list at once.
// Order counts: a, b and b, a give different texts, as they are different indexes.
QString TfrmIndex::itemsText() const
{
    QStringList items;
    for (int i = 0; i < ui->lstIdxCol->count(); ++i)
        items << ui->lstIdxCol->item(i)->text();
    return items.join(QLatin1Char('\n'));
}

// Both names are compared exactly, including case. The kept pieces aren't erased when the table
// changes, so returning to the loaded table makes them apply again.
bool TfrmIndex::onLoadedTable() const
{
    return !IsNew() && ui->cmbTableOwner->currentText() == FLoadedOwner && ui->cmbTableName->currentText() == FLoadedTable;
}

// Has to run after all controls hold their loaded values. A control filled later would look
// changed to IsCreateMode and turn a plain tablespace change into DROP and CREATE.
void TfrmIndex::saveBaselines()
{
    ui->cmbIndexType->Save();
    ui->chkUnique->Save();
    ui->rdoBtree->Save();
    ui->rdoHash->Save();
    ui->rdoBrin->Save();
    ui->cmbTableOwner->Save();
    ui->cmbTableName->Save();
    fraStorage->Save();
    FlstIdxColSave = itemsText();
    FtxtFuncSave = ui->txtFunc->Lines()->Text();
    FMethodSave = checkedMethod();
}

// ---- loading -----------------------------------------------------------------

TfrmIndex::TIndexRead TfrmIndex::readIndex(TkxConnection *connection, int serverVersion, const TIndexAsk &ask)
{
    // Whatever the read needs arrives in ask. If the stored index isn't found, the result goes
    // back with Index unset, which the check in ShowDefine rejects. A new index opened on a page
    // other than the definition page reads nothing.
    TIndexRead read;
    if (ask.Existing) {
        // The reader takes a list of names, so the single index is asked for as a list of one.
        read.Index = ReadStoredIndexes(connection, serverVersion, {{ask.Schema, ask.Name}}).value(0);
        if (!read.Index)
            return read;
        // The table's name is known only from the index just read, hence the second query after
        // the first.
        read.Columns = ReadIndexTableColumns(connection, serverVersion, ask.Owner, read.Index->Table);
    } else if (ask.ColumnsFirst) {
        read.Columns = ReadIndexTableColumns(connection, serverVersion, ask.Owner, ask.Table);
    }
    return read;
}

void TfrmIndex::showTableColumns(const QStringList &columns)
{
    ui->lstTabCol->clear();
    ui->lstTabCol->addItems(columns);
    // The chosen key columns belong to the table listed before. Because of this clear,
    // showDefinition must call the method before it adds the stored key columns, not after.
    ui->lstIdxCol->clear();
}

void TfrmIndex::ShowTableColumns()
{
    TkxSession &db = session();
    // Remembered before the read starts, so that leaving the boxes again with the same names
    // doesn't ask for the same columns twice.
    m_lastColumnSchema = ui->cmbTableOwner->currentText();
    m_lastColumnTable = ui->cmbTableName->currentText();
    TkxConnection *connection = db.Connection();
    const int version = db.DBVer();
    // The read works on copies, so it doesn't touch the window's members while it runs.
    const QString schema = m_lastColumnSchema;
    const QString table = m_lastColumnTable;
    // The list fills once the answer is in; Escape stops the read.
    m_defineLoad.Start<QStringList>(
        connection, [connection, version, schema, table] { return ReadIndexTableColumns(connection, version, schema, table); },
        [this](QStringList &columns) { showTableColumns(columns); });
}

void TfrmIndex::ShowDefine()
{
    TkxSession &db = session();
    // The widgets are read here, up front, because readIndex has no access to them.
    TIndexAsk ask;
    ask.Existing = !IsNew();
    ask.Schema = cmbSchema->currentText();
    ask.Name = txtName->text();
    // In PostgreSQL an index lies in the schema of its table, so the index's schema also serves to
    // look up the table.
    ask.Owner = cmbSchema->currentText();
    ask.Table = FTableName;
    // Matters for a new index only; for an existing one readIndex fetches the columns in any case.
    ask.ColumnsFirst = pagObject->currentWidget() == tabDefine;
    TkxConnection *connection = db.Connection();
    const int version = db.DBVer();
    // Takes three steps as functions: the read itself, the test whether its answer is usable, and
    // the display. For a new index the test passes without a stored index.
    readDefinition<TIndexRead>(
        connection, [connection, version, ask] { return readIndex(connection, version, ask); },
        [existing = ask.Existing](const TIndexRead &read) { return !existing || read.Index.has_value(); },
        [this](TIndexRead &read) {
            showDefinition(read);
            showSourceInFront();
        });
}

void TfrmIndex::showDefinition(const TIndexRead &read)
{
    // Lives until the method returns, so the signals fired by filling the controls don't mark the
    // window modified.
    const TLoading loading(*this);

    ui->cmbIndexType->clear();
    // The items are added in the order of their data, so position and data agree:
    // setCurrentIndex(1) below makes GetIndexKind return 1.
    ui->cmbIndexType->addItem(KindTable, 0);
    ui->cmbIndexType->addItem(KindFunction, 1);
    ui->cmbIndexType->setCurrentIndex(0);
    // These are a new index's starting values: not unique, btree, on the table the window was
    // opened for. For a stored index they wipe the previous load before the block below sets the
    // real values.
    ui->chkUnique->setChecked(false);
    setMethod(QStringLiteral("btree"));
    ui->cmbTableOwner->setText(cmbSchema->currentText());
    ui->cmbTableName->setText(FTableName);
    ui->lstIdxCol->clear();
    ui->lstTabCol->clear();
    ui->txtFunc->Clear();
    // The kept pieces are reset on each load; otherwise a predicate or extras from an earlier read
    // could end up in the next CREATE.
    FStoredMethod.clear();
    FExtras.clear();
    FPredicate.clear();
    FKeyDecorations.clear();
    FPartitioned = false;
    FLoadedOwner.clear();
    FLoadedTable.clear();
    m_lastColumnSchema.clear();
    m_lastColumnTable.clear();
    showTableColumns(read.Columns);

    if (const std::optional<TkxStoredIndex> &stored = read.Index) {
        const QString schema = cmbSchema->currentText();
        const QString name = txtName->text();
        // "t" is the catalog's relation kind for a TOAST table. The mark makes UpdateActions
        // disable compile and delete.
        SetIsToastObject(stored->TableKind == QLatin1String("t"));
        ui->cmbIndexType->setCurrentIndex(stored->Expressions ? 1 : 0);
        ui->chkUnique->setChecked(stored->Unique);
        FStoredMethod = stored->Method;
        setMethod(stored->Method);
        // Replaces FTableName, which may be empty when an existing index is opened.
        ui->cmbTableName->setText(stored->Table);
        FPartitioned = stored->Partitioned;
        if (!stored->Tablespace.isEmpty())
            fraStorage->SetTablespace(stored->Tablespace);
        fraStorage->Init(schema, name);
        // The column list now shows this table. Without the note, leaving the unchanged table box
        // would read the columns again and empty the key list.
        m_lastColumnSchema = ui->cmbTableOwner->currentText();
        m_lastColumnTable = stored->Table;

        TkxIndexDefinition parts;
        // The printed definition is taken apart into its key items, the predicate and the
        // remaining extras, which have no control of their own.
        ParseIndexDefinition(stored->Definition, parts);
        FExtras = parts.Extras;
        FPredicate = parts.Predicate;
        if (!stored->Expressions) {
            for (int i = 0; i < stored->KeyColumns.size(); ++i) {
                // Column and key item are matched by position. A key item such as code DESC, with
                // code as the printed name, leaves the DESC part as decoration. If the parser
                // found fewer keys, value(i) supplies an empty string.
                const auto &[column, printed] = stored->KeyColumns.at(i);
                ui->lstIdxCol->addItem(column);
                FKeyDecorations.append({column, KeyDecoration(parts.Keys.value(i), printed)});
            }
        } else {
            // An index with expressions is edited as one text: the keys lower(a) and b become the
            // line lower(a), b.
            ui->txtFunc->SetLines({parts.Keys.join(QStringLiteral(", "))});
        }
        // Taken from the values just shown, so onLoadedTable is true right after the load and
        // until one of the two boxes changes.
        FLoadedOwner = ui->cmbTableOwner->currentText();
        FLoadedTable = stored->Table;
    }

    fraStorage->Init(cmbSchema->currentText(), txtName->text());
    // Set by hand because setCurrentIndex doesn't emit activated, so cmbIndexTypeSelect hasn't
    // run.
    ui->pagKind->setCurrentWidget(GetIndexKind() == 1 ? ui->tabFunc : ui->tabNormal);
    ui->lblTable->setText(QStringLiteral("テーブル"));
    saveBaselines();

    TkxMemo *source = fraMemo->Memo();
    source->Clear();
    // The source text is built from the controls just filled, so this step has to stay at the end.
    if (pagObject->currentWidget() == tabSource || SourceMode == smText) {
        QStringList lines;
        GetSourceCreate(lines);
        source->SetLines(lines);
        // Keeps undo from going back to the text that was there before the load.
        source->EditorUndoObj()->Clear();
        source->SetRowCol(0, 0);
    }
}

// ---- statements --------------------------------------------------------------

bool TfrmIndex::IsCreateMode() const
{
    // Each control compared here can be changed only by rebuilding the index. The storage frame is
    // left out on purpose of that rule: a new tablespace alone keeps ALTER, while also unchecking
    // the unique box leads to DROP and CREATE.
    return TkxDefinitionForm::IsCreateMode() || ui->cmbIndexType->IsChanged() || ui->chkUnique->IsChanged()
           || ui->rdoBtree->IsChanged() || ui->rdoHash->IsChanged() || ui->rdoBrin->IsChanged()
           || ui->cmbTableOwner->IsChanged() || ui->cmbTableName->IsChanged() || itemsText() != FlstIdxColSave
           || ui->txtFunc->Lines()->Text() != FtxtFuncSave;
}

QStringList TfrmIndex::keyItems() const
{
    // The expression box counts as a single item, however many expressions its text holds.
    if (GetIndexKind() == 1)
        return {IndexExpressionList(ui->txtFunc->Lines()->ToStringList())};
    // The stored collation, operator class and order of a key column stay
    // with it while the table and the method are the stored ones.
    const bool keep = onLoadedTable() && IndexMethod(checkedMethod(), FStoredMethod) == FStoredMethod;
    // A working copy, since entries are used up below. With a DESC and b loaded and the list
    // reordered to b, a, the result is b, a DESC: a decoration follows its column, not its
    // position.
    QList<QPair<QString, QString>> decorations = keep ? FKeyDecorations : QList<QPair<QString, QString>>();
    QStringList items;
    for (int i = 0; i < ui->lstIdxCol->count(); ++i) {
        const QString column = ui->lstIdxCol->item(i)->text();
        QString item = QuoteRawName(column);
        for (int d = 0; d < decorations.size(); ++d)
            if (decorations.at(d).first == column) {
                // Taking the entry out lets a column that is listed twice receive its first
                // decoration the first time and its second one the next.
                item += decorations.takeAt(d).second;
                break;
            }
        items << item;
    }
    return items;
}

void TfrmIndex::GetSourceCreate(QStringList &S)
{
    TkxIndexStatement statement;
    statement.Unique = ui->chkUnique->isChecked();
    statement.Name = txtName->text();
    statement.TablePrefix = GetSchemaPrefixEx(ui->cmbTableOwner->currentText(), connectionWindow().DefaultSchema());
    statement.Table = ui->cmbTableName->currentText();
    statement.Method = IndexMethod(checkedMethod(), FStoredMethod);
    statement.KeyItems = keyItems();
    // The predicate depends on the table alone, so it outlives a change of method. Going from
    // btree to hash on the same table keeps the WHERE part but drops the extras.
    if (onLoadedTable()) {
        statement.Predicate = FPredicate;
        // INCLUDE and storage parameters belong to the stored method.
        if (statement.Method == FStoredMethod)
            statement.Extras = FExtras;
    }
    if (!IsNew())
        fraStorage->GetSourceCreate(statement.StorageLines);
    S << IndexCreateStatement(statement);
}

void TfrmIndex::GetSourceAlter(QStringList &S)
{
    // Adds nothing when the tablespace is unchanged, so the caller's list can stay empty.
    if (!fraStorage->TablespaceChanged())
        return;
    S << IndexAlterTablespace(GetSchemaPrefixEx(cmbSchema->currentText(), connectionWindow().DefaultSchema()),
                              txtName->text(), fraStorage->Tablespace());
}

void TfrmIndex::GetSourceDrop(QStringList &S)
{
    S << IndexDropStatement(cmbSchema->currentText(), txtName->text());
}

// ---- compile -----------------------------------------------------------------

void TfrmIndex::StartCompile(const TkxCompileEnd &end)
{
    if (!readyToCompile())
        return;
    refuseBlankIdentity(cmbSchema, txtName, false);
    // The fields are checked on their own page only: the source page sends its text as written,
    // and the storage page has its own check below.
    if (pagObject->currentWidget() == tabDefine) {
        if (ui->cmbTableName->currentText().isEmpty())
            refuse(ui->lblTable->text() + QStringLiteral("名を入力して下さい。"), ui->cmbTableName);
        if (GetIndexKind() == 0) {
            if (ui->lstIdxCol->count() == 0)
                refuse(QStringLiteral("インデックス列を指定して下さい。"), ui->lstIdxCol);
            // PostgreSQL's hash indexes take a single key column, so a second one is turned down
            // before the server sees it.
            if (ui->rdoHash->isChecked() && ui->lstIdxCol->count() > 1)
                refuse(QStringLiteral("ハッシュ使用時は1項目のみ指定して下さい。"), ui->lstIdxCol);
        } else if (TrimBlanks(ui->txtFunc->Lines()->Text()).isEmpty()) {
            refuse(QStringLiteral("式列を指定して下さい。"), ui->txtFunc);
        }
    }
    if (pagObject->currentWidget() == ui->tabStorage)
        fraStorage->Check();

    // The DROP goes first because the CREATE usually takes the same name again. On the source page
    // the memo's text stands in for the generated statement.
    QStringList sql;
    const bool create = IsCreateMode();
    if (!IsNew() && create)
        GetSourceDrop(sql);
    if (pagObject->currentWidget() == tabSource)
        sql << fraMemo->Memo()->Lines()->ToStringList();
    else if (create)
        GetSourceCreate(sql);
    else
        GetSourceAlter(sql);

    runDefinitionCompile(
        sql, standardTarget(otIndex),
        [this] {
            // Must precede ShowDefine, which would otherwise treat the index just created as new
            // and not read it back.
            SetIsNew(false);
            RefreshObjectLists();
            ShowDefine();
        },
        [this] { ShowDefine(); }, end);
}

// ---- commands ----------------------------------------------------------------

void TfrmIndex::actDeleteExecute()
{
    // The enabled state carries the rules of UpdateActions, so a call from code also stops at a
    // new index or one on a TOAST table.
    if (actDelete->isEnabled())
        deleteObject(false, [this](bool) { return IndexDeleteStatement(cmbSchema->currentText(), txtName->text()); });
}

void TfrmIndex::actPrintExecute()
{
    outputScript(&kxframes::PrintObjectScript);
}

void TfrmIndex::actSaveExecute()
{
    outputScript([this](const QString &name, std::function<QStringList()> lines) {
        kxframes::SaveObjectScript(this, name, std::move(lines));
    });
}

// Common path of print and save. The lines are handed over as a function, so the CREATE is built
// only when output asks for it, and the title is schema and name, as in public.idx_a.
void TfrmIndex::outputScript(const std::function<void(const QString &, std::function<QStringList()>)> &output)
{
    if (Modified() || IsNew())
        return;
    output(cmbSchema->currentText() + QLatin1Char('.') + txtName->text(), [this] {
        QStringList lines;
        GetSourceCreate(lines);
        return lines;
    });
}

bool TfrmIndex::pagObjectChanging()
{
    return AskCompileBeforePageChange(!IsToastObject());
}

void TfrmIndex::pagObjectChange()
{
    // Each page change loads anew and overwrites the controls, which is why pagObjectChanging
    // first asks about unsaved changes.
    ShowDefine();
    if (SourceMode != smShow && pagObject->currentWidget() == tabSource)
        fraMemo->ShowData();
}

// ---- control rules -----------------------------------------------------------

void TfrmIndex::cmbIndexTypeSelect()
{
    if (GetIndexKind() == 0) {
        ui->lblTable->setText(QStringLiteral("テーブル"));
        ui->pagKind->setCurrentWidget(ui->tabNormal);
    } else {
        ui->pagKind->setCurrentWidget(ui->tabFunc);
    }
    setModifiedByUser();
}

void TfrmIndex::chkUniqueClick()
{
    // In PostgreSQL only btree supports unique indexes, so checking the box moves the method
    // there.
    if (ui->chkUnique->isChecked())
        ui->rdoBtree->setChecked(true);
    setModifiedByUser();
}

void TfrmIndex::rdoMethodClick(TkxRadioButton *sender)
{
    // The reverse of chkUniqueClick: picking hash or BRIN gives up uniqueness, so clicks can't
    // leave both set.
    if (sender->objectName() != QLatin1String("rdoBtree"))
        ui->chkUnique->setChecked(false);
    setModifiedByUser();
}

void TfrmIndex::cmbSchemaExit()
{
    // A read running now fills the lists; leaving the box again reads anew.
    if (m_defineLoad.Running())
        return;
    ui->cmbTableOwner->setText(cmbSchema->currentText());
    const QString owner = ui->cmbTableOwner->currentText();
    if (owner != m_lastColumnSchema && !owner.isEmpty() && ui->cmbTableName->currentText().isEmpty()) {
        ShowTableColumns();
        fraStorage->ShowLocalPartInit();
    }
}

void TfrmIndex::cmbTableNameExit()
{
    if (m_defineLoad.Running())
        return;
    const QString table = ui->cmbTableName->currentText();
    // Reads only for a complete and different table. With orders listed, leaving the box on orders
    // does nothing, while items loads its columns, empties the key list and therefore counts as a
    // change.
    if (table != m_lastColumnTable && !ui->cmbTableOwner->currentText().isEmpty() && !table.isEmpty()) {
        ShowTableColumns();
        fraStorage->ShowLocalPartInit();
        setModifiedByUser();
    }
}

void TfrmIndex::btnInsClick()
{
    if (kxframes::AddColumns(ui->lstTabCol, ui->lstIdxCol, true))
        setModifiedByUser();
}

void TfrmIndex::btnDelClick()
{
    if (kxframes::RemoveSelectedColumns(ui->lstIdxCol))
        setModifiedByUser();
}

// ---- registration ------------------------------------------------------------

void RegisterIndexWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Index, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmIndex(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.TableName);
    });
    // Needs no window: the requests are reduced to schema and name, in their order, and handed to
    // IndexScripts in one call.
    RegisterBulkScriptBuilder(otIndex, [](IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests) {
        QList<QPair<QString, QString>> names;
        for (const TkxScriptRequest &request : requests)
            names.append({request.Schema, request.ObjectName});
        return IndexScripts(owner.Session(), names);
    });
}
