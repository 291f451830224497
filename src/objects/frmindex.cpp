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
#include <QScopeGuard>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

namespace frmindex_cpp {

const QString KindTable = QStringLiteral("テーブル索引");
const QString KindFunction = QStringLiteral("ファンクション索引");

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace frmindex_cpp

using namespace frmindex_cpp;

// ---- catalog statements ------------------------------------------------------

QString TfrmIndex::TableColumnSQL(int serverVersion)
{
    return IndexTableColumnSQL(serverVersion);
}

// ---- construction ------------------------------------------------------------

TfrmIndex::TfrmIndex(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode,
                     const QString &TableName)
    : TkxDefinitionForm(AOwner, QStringLiteral("INDEX"))
{
    const QString title = QStringLiteral("INDEX - ") + ObjectIdentityText(session(), 4, Schema, ObjectName);
    if (!ObjectName.isEmpty() && FindWindow<TfrmIndex>(title, true))
        Abort();
    setupForm();
    SetObjType(otIndex);
    cmbSchema->setText(Schema);
    txtName->setText(ObjectName);
    rdoBrin->setVisible(session().ServerVersion() >= 90500);
    if (OpenMode == omDefine || OpenMode == omData)
        pagObject->setCurrentWidget(tabDefine);
    else if (OpenMode == omSource)
        pagObject->setCurrentWidget(tabSource);
    m_page = pagObject->currentIndex();
    FTableName = TableName;
    SetIsNew(ObjectName.isEmpty());
    CreateTaskButton();
    ShowWindow();
    pagObjectChange();
}

TfrmIndex::~TfrmIndex() = default;

void TfrmIndex::setupForm()
{
    SetWindowSizeKind(QStringLiteral("INDEX"));
    ui = std::make_unique<Ui::TfrmIndex>();
    ui->setupUi(this);
    setupStandardControls([this] { actDeleteExecute(); }, false);
    tabStorage = ui->tabStorage;
    cmbIndexType = ui->cmbIndexType;
    chkUnique = ui->chkUnique;
    rdoBtree = ui->rdoBtree;
    rdoHash = ui->rdoHash;
    rdoBrin = ui->rdoBrin;
    lblTable = ui->lblTable;
    cmbTableOwner = ui->cmbTableOwner;
    cmbTableName = ui->cmbTableName;
    pagKind = ui->pagKind;
    tabNormal = ui->tabNormal;
    tabFunc = ui->tabFunc;
    lstIdxCol = ui->lstIdxCol;
    lstTabCol = ui->lstTabCol;
    btnIns = ui->btnIns;
    btnDel = ui->btnDel;
    txtFunc = ui->txtFunc;
    actOutput = ui->actOutput;
    actPrint = ui->actPrint;
    actSave = ui->actSave;

    fraMemo = new TfraMemo(this);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    ui->laySource->addWidget(fraMemo);
    fraStorage = new TfraStorage(this, tabStorage);
    fraStorage->setObjectName(QStringLiteral("fraStorage"));
    ui->layStorage->addWidget(fraStorage);

    const TkxImageList *images = TkxImageList::Main();
    actOutput->setIcon(images->Icon(36));
    actPrint->setIcon(images->Icon(kximg::Print));
    actSave->setIcon(images->Icon(kximg::Save));
    btnIns->setIcon(images->Icon(kximg::AddOne));
    btnDel->setIcon(images->Icon(kximg::RemoveOne));
    auto *popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(actPrint);
    popOutput->addAction(actSave);
    if (auto *button = qobject_cast<QToolButton *>(tolCmd->widgetForAction(actOutput))) {
        button->setMenu(popOutput);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    txtFunc->SetWordWrap(false);
    // The expression box asks for code assist on the connection window; the
    // source page's editor is answered by its frame.
    AttachCodeAssist(txtFunc, connection(), this);
    wireControls();
}

void TfrmIndex::wireControls()
{
    connect(actOutput, &QAction::triggered, this, [this] {
        if (auto *button = qobject_cast<QToolButton *>(tolCmd->widgetForAction(actOutput)))
            button->showMenu();
    });
    connect(actPrint, &QAction::triggered, this, ShowingErrors([this] { actPrintExecute(); }));
    connect(actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));

    connect(txtName, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
    connect(cmbSchema, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    connect(cmbTableName, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    connect(cmbTableOwner, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    txtFunc->OnChange = [this](TEditor *) { setModifiedByUser(); };
    fraMemo->txtSQL->OnChange = [this](TEditor *) { setModifiedByUser(); };

    connect(cmbIndexType, &QComboBox::activated, this, [this] { cmbIndexTypeSelect(); });
    connect(chkUnique, &QAbstractButton::clicked, this, [this] { chkUniqueClick(); });
    for (TkxRadioButton *radio : {rdoBtree, rdoHash, rdoBrin})
        connect(radio, &QAbstractButton::clicked, this, [this, radio] { rdoMethodClick(radio); });

    wireSchemaPicker(cmbSchema);
    WireObjectPicker(cmbTableName, session(), [this] { return cmbTableOwner->currentText(); }, [this] {
        QStringList kinds{QStringLiteral("TABLE")};
        if (session().ServerVersion() >= 90300)
            kinds << QStringLiteral("MATERIALIZED VIEW");
        return kinds;
    });
    onBoxExit(cmbSchema, [this] { cmbSchemaExit(); });
    onBoxExit(cmbTableName, [this] { cmbTableNameExit(); });

    connect(btnIns, &QToolButton::clicked, this, [this] { btnInsClick(); });
    connect(btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    kxframes::WireColumnPicker(lstTabCol, lstIdxCol, [this] { btnInsClick(); }, [this] { btnDelClick(); });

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
    ShowNewState(pnlName, pagObject, {tabSource, tabStorage}, txtName);
}

void TfrmIndex::UpdateActions()
{
    const bool sourcePage = pagObject->currentWidget() == tabSource;
    // Nothing is built from a definition not (yet) read.
    const bool read = !m_defineLoad.Running() && (IsNew() || m_defineRead);
    actCompile->setEnabled((Modified() || sourcePage) && !IsToast() && read);
    const bool output = !Modified() && !IsNew();
    actOutput->setEnabled(output);
    actPrint->setEnabled(output);
    actSave->setEnabled(output);
    actDelete->setEnabled(!IsNew() && !IsToast());
}

int TfrmIndex::GetIndexKind() const
{
    if (cmbIndexType->currentIndex() < 0)
        return 0;
    return cmbIndexType->currentData().toInt();
}

void TfrmIndex::setMethod(const QString &method)
{
    // A method without a button leaves all three unchecked.
    for (TkxRadioButton *radio : {rdoBtree, rdoHash, rdoBrin})
        radio->setAutoExclusive(false);
    rdoBtree->setChecked(method == QLatin1String("btree"));
    rdoHash->setChecked(method == QLatin1String("hash"));
    rdoBrin->setChecked(method == QLatin1String("brin"));
    for (TkxRadioButton *radio : {rdoBtree, rdoHash, rdoBrin})
        radio->setAutoExclusive(true);
}

QString TfrmIndex::checkedMethod() const
{
    if (rdoBtree->isChecked())
        return QStringLiteral("btree");
    if (rdoHash->isChecked())
        return QStringLiteral("hash");
    if (rdoBrin->isChecked())
        return QStringLiteral("brin");
    return QString();
}

QString TfrmIndex::itemsText() const
{
    QStringList items;
    for (int i = 0; i < lstIdxCol->count(); ++i)
        items << lstIdxCol->item(i)->text();
    return items.join(QLatin1Char('\n'));
}

bool TfrmIndex::onLoadedTable() const
{
    return !IsNew() && cmbTableOwner->currentText() == FLoadedOwner && cmbTableName->currentText() == FLoadedTable;
}

void TfrmIndex::saveBaselines()
{
    cmbIndexType->Save();
    chkUnique->Save();
    rdoBtree->Save();
    rdoHash->Save();
    rdoBrin->Save();
    cmbTableOwner->Save();
    cmbTableName->Save();
    fraStorage->Save();
    FlstIdxColSave = itemsText();
    FtxtFuncSave = txtFunc->Lines()->Text();
    FMethodSave = checkedMethod();
}

// ---- loading -----------------------------------------------------------------

TfrmIndex::TIndexRead TfrmIndex::readIndex(TkxConnection *connection, int serverVersion, const TIndexAsk &ask)
{
    TIndexRead read;
    if (ask.Existing) {
        read.Index = ReadStoredIndexes(connection, serverVersion, {{ask.Schema, ask.Name}}).value(0);
        if (!read.Index)
            return read;
        read.Columns = ReadIndexTableColumns(connection, serverVersion, ask.Owner, read.Index->Table);
    } else if (ask.ColumnsFirst) {
        read.Columns = ReadIndexTableColumns(connection, serverVersion, ask.Owner, ask.Table);
    }
    return read;
}

void TfrmIndex::showTableColumns(const QStringList &columns)
{
    lstTabCol->clear();
    lstTabCol->addItems(columns);
    lstIdxCol->clear();
}

void TfrmIndex::ShowTableColumns()
{
    TkxSession &db = session();
    m_lastColumnSchema = cmbTableOwner->currentText();
    m_lastColumnTable = cmbTableName->currentText();
    TkxConnection *connection = db.Connection();
    const int version = db.ServerVersion();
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
    TIndexAsk ask;
    ask.Existing = !IsNew();
    ask.Schema = cmbSchema->currentText();
    ask.Name = txtName->text();
    ask.Owner = cmbSchema->currentText();
    ask.Table = FTableName;
    ask.ColumnsFirst = pagObject->currentWidget() == tabDefine;
    TkxConnection *connection = db.Connection();
    const int version = db.ServerVersion();
    // Read without a local wait (Escape here stops it); until the answer the
    // window shows what it had, unmodified.
    SetModified(false);
    m_loading = false;
    m_defineRead = false;
    UpdateActions();
    m_defineLoad.StartShowing<TIndexRead>(
        connection, [connection, version, ask] { return readIndex(connection, version, ask); },
        [existing = ask.Existing](const TIndexRead &read) { return !existing || read.Index.has_value(); },
        [this](TIndexRead &read) {
            m_defineRead = true;
            showDefinition(read);
            if (pagObject->currentWidget() == tabSource)
                fraMemo->ShowData();
        });
}

void TfrmIndex::showDefinition(const TIndexRead &read)
{
    kxframes::TWaitCursorScope cursor;
    m_loading = true;
    const auto done = qScopeGuard([this] {
        SetModified(false);
        m_loading = false;
        UpdateActions();
    });

    cmbIndexType->clear();
    cmbIndexType->addItem(KindTable, 0);
    cmbIndexType->addItem(KindFunction, 1);
    cmbIndexType->setCurrentIndex(0);
    chkUnique->setChecked(false);
    setMethod(QStringLiteral("btree"));
    cmbTableOwner->setText(cmbSchema->currentText());
    cmbTableName->setText(FTableName);
    lstIdxCol->clear();
    lstTabCol->clear();
    txtFunc->Clear();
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
        SetIsToast(stored->TableKind == QLatin1String("t"));
        cmbIndexType->setCurrentIndex(stored->Expressions ? 1 : 0);
        chkUnique->setChecked(stored->Unique);
        FStoredMethod = stored->Method;
        setMethod(stored->Method);
        cmbTableName->setText(stored->Table);
        FPartitioned = stored->Partitioned;
        if (!stored->Tablespace.isEmpty())
            fraStorage->SetTablespace(stored->Tablespace);
        fraStorage->Init(schema, name);
        m_lastColumnSchema = cmbTableOwner->currentText();
        m_lastColumnTable = stored->Table;

        TkxIndexDefinition parts;
        ParseIndexDefinition(stored->Definition, parts);
        FExtras = parts.Extras;
        FPredicate = parts.Predicate;
        if (!stored->Expressions) {
            for (int i = 0; i < stored->KeyColumns.size(); ++i) {
                const auto &[column, printed] = stored->KeyColumns.at(i);
                lstIdxCol->addItem(column);
                FKeyDecorations.append({column, KeyDecoration(parts.Keys.value(i), printed)});
            }
        } else {
            txtFunc->SetLines({parts.Keys.join(QStringLiteral(", "))});
        }
        FLoadedOwner = cmbTableOwner->currentText();
        FLoadedTable = stored->Table;
    }

    fraStorage->Init(cmbSchema->currentText(), txtName->text());
    pagKind->setCurrentWidget(GetIndexKind() == 1 ? tabFunc : tabNormal);
    lblTable->setText(QStringLiteral("テーブル"));
    saveBaselines();

    TkxMemo *source = fraMemo->txtSQL;
    source->Clear();
    if (pagObject->currentWidget() == tabSource || SourceMode == smText) {
        QStringList lines;
        GetSourceCreate(lines);
        source->SetLines(lines);
        source->EditorUndoObj()->Clear();
        source->SetRowCol(0, 0);
    }
}

// ---- statements --------------------------------------------------------------

bool TfrmIndex::IsCreateMode() const
{
    return IsNew() || SourceMode == smText || pagObject->currentWidget() == tabSource || cmbIndexType->IsChanged()
           || chkUnique->IsChanged() || rdoBtree->IsChanged() || rdoHash->IsChanged() || rdoBrin->IsChanged()
           || cmbTableOwner->IsChanged() || cmbTableName->IsChanged() || itemsText() != FlstIdxColSave
           || txtFunc->Lines()->Text() != FtxtFuncSave;
}

QStringList TfrmIndex::keyItems() const
{
    if (GetIndexKind() == 1)
        return {IndexExpressionList(txtFunc->Lines()->ToStringList())};
    // The stored collation, operator class and order of a key column stay
    // with it while the table and the method are the stored ones.
    const bool keep = onLoadedTable() && IndexMethod(checkedMethod(), FStoredMethod) == FStoredMethod;
    QList<QPair<QString, QString>> decorations = keep ? FKeyDecorations : QList<QPair<QString, QString>>();
    QStringList items;
    for (int i = 0; i < lstIdxCol->count(); ++i) {
        const QString column = lstIdxCol->item(i)->text();
        QString item = QuoteRawName(column);
        for (int d = 0; d < decorations.size(); ++d)
            if (decorations.at(d).first == column) {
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
    statement.Unique = chkUnique->isChecked();
    statement.Name = txtName->text();
    statement.TablePrefix = GetSchemaPrefixEx(cmbTableOwner->currentText(), connectionWindow().DefaultSchema());
    statement.Table = cmbTableName->currentText();
    statement.Method = IndexMethod(checkedMethod(), FStoredMethod);
    statement.KeyItems = keyItems();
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

void TfrmIndex::Compile()
{
    // The statements would be built from a definition not (yet) read.
    if (m_defineLoad.Running() || (!IsNew() && !m_defineRead))
        return;
    ExitActiveControl();
    if (txtName->text().isEmpty())
        refuse(QStringLiteral("名前を入力して下さい。"), txtName);
    if (cmbSchema->currentText().isEmpty())
        refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbSchema);
    if (pagObject->currentWidget() == tabDefine) {
        if (cmbTableName->currentText().isEmpty())
            refuse(lblTable->text() + QStringLiteral("名を入力して下さい。"), cmbTableName);
        if (GetIndexKind() == 0) {
            if (lstIdxCol->count() == 0)
                refuse(QStringLiteral("インデックス列を指定して下さい。"), lstIdxCol);
            if (rdoHash->isChecked() && lstIdxCol->count() > 1)
                refuse(QStringLiteral("ハッシュ使用時は1項目のみ指定して下さい。"), lstIdxCol);
        } else if (TrimBlanks(txtFunc->Lines()->Text()).isEmpty()) {
            refuse(QStringLiteral("式列を指定して下さい。"), txtFunc);
        }
    }
    if (pagObject->currentWidget() == tabStorage)
        fraStorage->Check();

    QStringList sql;
    const bool create = IsCreateMode();
    if (!IsNew() && create)
        GetSourceDrop(sql);
    if (pagObject->currentWidget() == tabSource)
        sql << fraMemo->txtSQL->Lines()->ToStringList();
    else if (create)
        GetSourceCreate(sql);
    else
        GetSourceAlter(sql);

    if (TrimBlanks(sql.join(QLatin1Char('\n'))).isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        SetIsNew(false);
        ShowDefine();
        return;
    }
    TkxCompileTarget target;
    target.Schema = cmbSchema->currentText();
    target.Name = txtName->text();
    target.ObjectType = otIndex;
    target.Existing = !IsNew();
    RunCompileStatements(*this, sql, target, [this] {
        SetIsNew(false);
        RefreshObjectLists();
        ShowDefine();
    });
}

// ---- commands ----------------------------------------------------------------

void TfrmIndex::actDeleteExecute()
{
    if (!actDelete->isEnabled())
        return;
    if (!askDelete())
        return;
    deleteObject(IndexDeleteStatement(cmbSchema->currentText(), txtName->text()), true);
}

void TfrmIndex::actPrintExecute()
{
    if (Modified() || IsNew())
        return;
    kxframes::PrintObjectScript(cmbSchema->currentText() + QLatin1Char('.') + txtName->text(), [this] {
        QStringList lines;
        GetSourceCreate(lines);
        return lines;
    });
}

void TfrmIndex::actSaveExecute()
{
    if (Modified() || IsNew())
        return;
    kxframes::SaveObjectScript(cmbSchema->currentText() + QLatin1Char('.') + txtName->text(), [this] {
        QStringList lines;
        GetSourceCreate(lines);
        return lines;
    });
}

void TfrmIndex::actRefreshExecute()
{
    Reload();
}

void TfrmIndex::Reload()
{
    if (!askReload())
        return;
    pagObjectChange();
}

bool TfrmIndex::pagObjectChanging()
{
    return AskCompileBeforePageChange(!IsToast());
}

void TfrmIndex::pagObjectChange()
{
    ShowDefine();
    if (SourceMode != smShow && pagObject->currentWidget() == tabSource)
        fraMemo->ShowData();
}

// ---- control rules -----------------------------------------------------------

void TfrmIndex::cmbIndexTypeSelect()
{
    if (GetIndexKind() == 0) {
        lblTable->setText(QStringLiteral("テーブル"));
        pagKind->setCurrentWidget(tabNormal);
    } else {
        pagKind->setCurrentWidget(tabFunc);
    }
    setModifiedByUser();
}

void TfrmIndex::chkUniqueClick()
{
    if (chkUnique->isChecked())
        rdoBtree->setChecked(true);
    setModifiedByUser();
}

void TfrmIndex::rdoMethodClick(TkxRadioButton *sender)
{
    if (sender->objectName() != QLatin1String("rdoBtree"))
        chkUnique->setChecked(false);
    setModifiedByUser();
}

void TfrmIndex::cmbSchemaExit()
{
    // A read running now fills the lists; leaving the box again reads anew.
    if (m_defineLoad.Running())
        return;
    cmbTableOwner->setText(cmbSchema->currentText());
    const QString owner = cmbTableOwner->currentText();
    if (owner != m_lastColumnSchema && !owner.isEmpty() && cmbTableName->currentText().isEmpty()) {
        ShowTableColumns();
        fraStorage->ShowLocalPartInit();
    }
}

void TfrmIndex::cmbTableNameExit()
{
    if (m_defineLoad.Running())
        return;
    const QString table = cmbTableName->currentText();
    if (table != m_lastColumnTable && !cmbTableOwner->currentText().isEmpty() && !table.isEmpty()) {
        ShowTableColumns();
        fraStorage->ShowLocalPartInit();
        setModifiedByUser();
    }
}

void TfrmIndex::btnInsClick()
{
    if (kxframes::AddColumns(lstTabCol, lstIdxCol, true))
        setModifiedByUser();
}

void TfrmIndex::btnDelClick()
{
    if (kxframes::RemoveSelectedColumns(lstIdxCol))
        setModifiedByUser();
}

// ---- registration ------------------------------------------------------------

void RegisterIndexWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Index, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmIndex(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.TableName);
    });
    RegisterBulkScriptBuilder(otIndex, [](IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests) {
        QList<QPair<QString, QString>> names;
        for (const TkxScriptRequest &request : requests)
            names.append({request.Schema, request.ObjectName});
        return IndexScripts(owner.Session(), names);
    });
}
