// The table window's statements and Compile: the builders' view of the
// window's controls, the source page's text, the script of a hidden instance,
// and Compile with the re-creation of a table (backup copy, drop, create,
// data copy back, dependents, privileges and owner) in one transaction.
#include "relations/frmtable.h"
#include "ui_frmtable.h"

#include "browser/kxforms.h"
#include "browser/kxmessages.h"
#include "browser/objectscript.h"
#include "controls/exectransaction.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/messagethenclose.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "frames/frastorage.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationdatapage.h"
#include "relations/tablerebuild.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QTabWidget>

std::function<QDateTime()> TfrmTable::Clock = [] { return QDateTime::currentDateTime(); };

namespace frmtablecompile_cpp {

const QLatin1String endStatement(";");

// The lines a script builder writes for one object. When the script cannot
// be made (the builder fails, or writes nothing), `failed` gets why: the
// object would be dropped with the table and not made again.
QStringList objectScript(IKxConnectionWindow &conn, int type, const QString &schema, const QString &name,
                         const QString &table, QStringList &failed)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        OutputScript(conn, type, schema, name, buffer, QString(), QString(), -1, table);
    } catch (const EAbort &) {
        // the builder's quiet end: nothing written, told below
    } catch (const std::exception &e) {
        // A read's failure (the session lost, Escape) ends the whole load
        // past this catch; what is caught here is the builder's own refusal.
        failed << CleanMessageText(QString::fromUtf8(e.what()));
        return {};
    }
    const QByteArray bytes = buffer.data();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        failed << ScriptNotReadMessage(type, name);
    return lines;
}

// Indexes and triggers of a partition that its parent's own ones made; the
// ATTACH of the re-created partition makes them again.
QList<quint32> inheritedObjects(TkxConnection *connection, int serverVersion, quint32 tableOid)
{
    const QString triggers = serverVersion >= 130000
                                 ? QStringLiteral(" UNION ALL SELECT T.oid FROM pg_trigger T "
                                                  "WHERE T.tgrelid = CAST(:TBLOID AS oid) AND T.tgparentid <> 0")
                                 : QString();
    CatalogRead read(connection,
                     QStringLiteral("SELECT I.indexrelid FROM pg_index I JOIN pg_inherits H ON H.inhrelid = I.indexrelid "
                                    "WHERE I.indrelid = CAST(:TBLOID AS oid)")
                         + triggers,
                     {QStringLiteral("TBLOID")}, {QString::number(tableOid)});
    QList<quint32> oids;
    for (; !read.Eof(); read.Next())
        oids.append(read.Oid(0));
    return oids;
}

// What a re-creation reads of the table as the catalog has it now: its
// dependents (with their scripts), what would stop the drop, and what must
// come back. A loader reading through CatalogRead only (the dependents'
// script builders too, as far as they do), so the shown window runs it
// without a local wait.
struct TRebuildRead
{
    TConstraintTree Tree;
    bool HasPolicies = false;
    TPolicyList Policies;
    QStringList DependentScripts; // the indexes and triggers not inherited
    QStringList PolicyScripts;
    QStringList Unscripted; // why a dependent's script could not be made, one line each
    bool ForceRowSecurity = false;
    QList<tablerebuild::TReferencingKey> Keys;
    QList<tablerebuild::TSerialSequence> Sequences;
    QList<tablerebuild::TCopyColumn> Columns;
    tablerebuild::TCarryOver Carried;
    tablerebuild::TTableAcl Acl;
};

struct TRebuildSource
{
    IKxConnectionWindow *Window = nullptr;
    TkxConnection *Connection = nullptr;
    int Version = 0;
    quint32 Oid = 0;
    bool IsPartition = false;
    QString Schema;
    QString Name;
    QString Target;
    QList<tablerebuild::TNewColumn> NewColumns;
    QStringList LoadedColumns; // the columns' names as the window read them
    bool Lower = false;
};

// The table is still the one the window read: the same OID under its name
// and the same columns in the same order. Otherwise the rows would be copied
// by stale column positions, or the dependents read from a table that is
// gone; the user reads it again first.
void requireTableAsRead(TkxConnection *connection, const QString &schema, const QString &name, quint32 oid,
                        const QStringList &loadedColumns)
{
    const CatalogRead now(connection,
                          QStringLiteral("SELECT C.oid, array_to_string(ARRAY(SELECT A.attname FROM pg_attribute A "
                                         "WHERE A.attrelid = C.oid AND A.attnum > 0 AND NOT A.attisdropped "
                                         "ORDER BY A.attnum), E'\\n') "
                                         "FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
                                         "WHERE N.nspname = :SCHEMA AND C.relname = :TBLNAME"),
                          {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")}, {schema, name});
    if (now.Eof() || now.Oid(0) != oid || now.Text(1).split(QLatin1Char('\n')) != loadedColumns)
        throw Exception(QStringLiteral("テーブルの定義が読み込んだ後に変更されています。\r\n"
                                       "読み込み直してから、もう一度実行して下さい。"));
}

TRebuildRead readRebuild(const TRebuildSource &s)
{
    TRebuildRead r;
    requireTableAsRead(s.Connection, s.Schema, s.Name, s.Oid, s.LoadedColumns);
    r.Tree = tabledef::ReadConstraintTree(s.Connection, s.Oid, s.Schema);
    r.ForceRowSecurity = tablerebuild::ReadForceRowSecurity(s.Connection, s.Version, s.Oid);
    const QList<quint32> inherited =
        s.IsPartition ? inheritedObjects(s.Connection, s.Version, s.Oid) : QList<quint32>();
    for (const QList<TConstraintItem> *items : {&r.Tree.Indexes, &r.Tree.Triggers})
        for (const TConstraintItem &item : *items)
            if (!inherited.contains(item.Oid))
                r.DependentScripts << objectScript(*s.Window, item.Kind, item.Schema, item.Name, s.Name, r.Unscripted);
    r.Keys = tablerebuild::ReadReferencingKeys(s.Connection, s.Version, s.Oid);
    if (s.Version >= 90500) {
        r.HasPolicies = true;
        r.Policies = tabledef::ReadPolicies(s.Connection, s.Oid);
        for (const TPolicyItem &policy : r.Policies.Policies)
            r.PolicyScripts << objectScript(*s.Window, otPolicy, s.Schema, policy.Name, s.Name, r.Unscripted);
    }
    r.Sequences = tablerebuild::ReadSerialSequences(s.Connection, s.Oid);
    r.Columns = tablerebuild::ReadCopyColumns(s.Connection, s.Version, s.Oid);
    r.Carried = tablerebuild::ReadCarryOver(s.Connection, s.Version, s.Oid, s.Target, r.Columns, s.NewColumns, s.Lower);
    r.Acl = tablerebuild::ReadTableAcl(s.Connection, s.Oid);
    return r;
}

} // namespace frmtablecompile_cpp

using namespace frmtablecompile_cpp;

// ---- the builders' view of the window --------------------------------------

TTableEditState TfrmTable::EditState() const
{
    TTableEditState s;
    s.Schema = Schema();
    s.Name = TableName();
    const IKxConnectionWindow *owner = ConnectionWindow();
    s.Prefix = GetSchemaPrefixEx(s.Schema, owner ? owner->DefaultSchema() : QString());
    s.IsNew = IsNew();
    s.TextMode = SourceMode == smText;
    s.SourcePage = ui->pagObject->currentWidget() == ui->tabSource;
    s.DefinePage = ui->pagObject->currentWidget() == ui->tabDefine;
    s.StorageRecreate = fraStorage->IsCreate();
    s.Temporary = fraStorage->GetStorageType() == ptTemp;
    s.Unlogged = !fraStorage->Logged();
    for (int r = 1; r < ui->grdColumn->RowCount(); ++r) {
        TTableEditRow row;
        row.Cells = ui->grdColumn->Rows(r).mid(0, 7);
        while (row.Cells.size() < 7)
            row.Cells.append(QString());
        if (r < ui->grdColumn->SaveRowCount())
            row.Saved = ui->grdColumn->SaveRows(r);
        row.Slot = ui->grdColumn->Objects(1, r).toInt();
        s.Rows.append(row);
    }
    s.SavedRowCount = ui->grdColumn->SaveRowCount();
    s.GridChanged = ui->grdColumn->IsChanged();
    if (!IsNew())
        s.Loaded = FColumns;
    s.Comment = ui->txtComment->text();
    s.CommentChanged = ui->txtComment->IsChanged();
    if (ui->lstConst->TopCount() > 0) {
        const TkxTreeNode *category = ui->lstConst->TopItem(0);
        for (int i = 0; i < category->Count(); ++i) {
            const TConstraintItem item = NodeItem(category->Item(i));
            if (item.Kind == otConstraint)
                s.Constraints.append(item);
        }
    }
    s.StorageClauses = SourceMode == smText ? ScriptOption.Storage : AppOption.ShowStorageSource;
    s.Tablespace = fraStorage->Tablespace();
    s.TablespaceVisible = fraStorage->TablespaceShown();
    if (!IsNew()) {
        s.Table = FTable;
        // What the storage frame shows it writes itself; the rest stays.
        s.KeptOptions = tablesql::KeptStorageOptions(FTable.Options);
    }
    s.UseLowerName = AppOption.UseLowerName;
    return s;
}

bool TfrmTable::IsRecreate() const
{
    return tablesql::NeedsRecreate(EditState());
}

void TfrmTable::GetCreateSQL(QStringList &sql)
{
    kxframes::TWaitCursorScope wait;
    TTableEditState s = EditState();
    fraStorage->GetSourceCreate(s.StorageCreate);
    tablesql::BuildCreate(s, sql, PKCol);
}

void TfrmTable::GetAlterSQL(QStringList &sql)
{
    kxframes::TWaitCursorScope wait;
    TTableEditState s = EditState();
    fraStorage->GetSourceAlterN(s.StorageActions);
    fraStorage->GetSourceAlterV(s.StorageStatements);
    fraStorage->GetSourceAlterP(s.StorageStatements);
    tablesql::BuildAlter(s, sql, PKCol);
}

void TfrmTable::GetDropSQL(QStringList &sql, bool cascade)
{
    PKCol.clear();
    tablesql::BuildDrop(EditState(), sql, cascade);
}

void TfrmTable::ShowSource()
{
    TkxMemo *source = fraMemo->Memo();
    source->Clear();
    QStringList lines;
    GetCreateSQL(lines);
    source->SetLines(lines);
    source->EditorUndoObj()->Clear();
    source->SetRowCol(0, 0);
}

// ---- Compile --------------------------------------------------------------------

void TfrmTable::actCompileUpdate()
{
    ui->actCompile->setEnabled((Modified() || ui->pagObject->currentWidget() == ui->tabSource) && !ToastReadOnly() && !m_defineLoad.Running()
                           && (IsNew() || m_defineRead));
}

void TfrmTable::validateForCompile()
{
    const auto refuse = [](const QString &text, QWidget *control) {
        AppMessageBox(text, MB_OK | MB_ICONWARNING);
        if (control && control->isVisible())
            control->setFocus();
        Abort();
    };
    if (TableName().trimmed().isEmpty())
        refuse(QStringLiteral("名前を入力して下さい。"), ui->txtName);
    if (Schema().trimmed().isEmpty())
        refuse(QStringLiteral("スキーマ名を入力して下さい。"), ui->cmbSchema);
    if (ui->pagObject->currentWidget() != ui->tabDefine)
        return;
    bool named = false;
    for (int r = 1; r < ui->grdColumn->RowCount(); ++r) {
        const auto empty = [&](int col) { return ui->grdColumn->Cells(col, r).trimmed().isEmpty(); };
        if (empty(tgcName)) {
            if (!empty(tgcType) || !empty(tgcLength) || !empty(tgcNotNull) || !empty(tgcDefault)) {
                ui->grdColumn->FocusCell(tgcName, r);
                refuse(QStringLiteral("列の名前を指定して下さい。"), ui->grdColumn);
            }
            continue;
        }
        if (empty(tgcType)) {
            ui->grdColumn->FocusCell(tgcType, r);
            refuse(QStringLiteral("列の型を指定して下さい。"), ui->grdColumn);
        }
        named = true;
    }
    if (!named)
        refuse(QStringLiteral("項目列を１つ以上指定して下さい。"), ui->grdColumn);
}

void TfrmTable::quoteDefaults()
{
    for (int r = 1; r < ui->grdColumn->RowCount(); ++r) {
        const QString cell = ui->grdColumn->Cells(tgcDefault, r);
        if (cell.isEmpty() || cell.startsWith(QLatin1Char('\'')) || tablesql::IsGeneratedClause(cell))
            continue;
        bool number = false;
        cell.trimmed().toDouble(&number);
        if (!number)
            ui->grdColumn->setCells(tgcDefault, r, QuoteLiteral(cell));
    }
}

QList<tablerebuild::TNewColumn> TfrmTable::newColumns() const
{
    const TTableEditState state = EditState();
    const QStringList createNames = tablesql::CreateColumnNames(state);
    QList<tablerebuild::TNewColumn> columns;
    for (int i = 0; i < state.Rows.size(); ++i) {
        const TTableEditRow &row = state.Rows.at(i);
        const bool loaded = row.Slot > 0 && row.Slot <= state.Loaded.size();
        const bool typeKept = loaded && row.Cell(tgcType) == state.Loaded.at(row.Slot - 1).TypeText
                              && row.Cell(tgcLength) == state.Loaded.at(row.Slot - 1).LengthText;
        columns.append({row.Slot, createNames.at(i), row.Cell(tgcDefault), typeKept});
    }
    return columns;
}

void TfrmTable::compileRebuild(const TRebuildRead &read, const TCompilePlan &plan, QStringList &script,
                               QStringList &after, QString &backup, QStringList &lost)
{
    const bool lower = AppOption.UseLowerName;
    const QString schema = Schema();
    const QString name = TableName();
    const QString target = QuoteRawName(schema, lower) + QLatin1Char('.') + QuoteRawName(name, lower);

    // The dependents as the catalog has them now.
    showConstraintTree(read.Tree);
    QStringList restore = read.DependentScripts;
    restore << tablerebuild::AddReferencingKeys(read.Keys, lower);
    if (read.HasPolicies) {
        showPolicyList(read.Policies);
        restore << read.PolicyScripts;
        restore << QStringLiteral("ALTER TABLE ") + target
                       + (ui->chkPolicyEnable->isChecked() ? QStringLiteral(" ENABLE") : QStringLiteral(" DISABLE"))
                       + QStringLiteral(" ROW LEVEL SECURITY")
                << endStatement;
        if (read.ForceRowSecurity)
            restore << QStringLiteral("ALTER TABLE ") + target + QStringLiteral(" FORCE ROW LEVEL SECURITY")
                    << endStatement;
    }

    // The new table has the CREATE's names until the renames at the end.
    const TTableEditState state = EditState();
    const QList<tablerebuild::TNewColumn> columns = newColumns();
    // What the pages do not show comes back after the indexes (a replica
    // identity names one) and before the owner does.
    restore << read.Carried.Statements;
    // A dependent whose script could not be made is dropped with the table
    // and not made again: the user is asked with the rest of what is lost.
    lost = read.Unscripted + read.Carried.Lost;
    restore << tablerebuild::GrantStatements(target, read.Acl, lower);
    restore << tablerebuild::ReownSequences(schema, name, read.Sequences, read.Columns, columns, lower);

    // The head: what would stop the drop, the backup, the drop.
    script << tablerebuild::DropReferencingKeys(read.Keys, lower);
    script << tablerebuild::ReleaseSequences(read.Sequences, lower);
    // Forced row security would hide the rows from the owner's backup copy
    // (a policy need not cover the owner); it comes back with the restore.
    if (read.ForceRowSecurity)
        script << QStringLiteral("ALTER TABLE ") + target + QStringLiteral(" NO FORCE ROW LEVEL SECURITY")
               << endStatement;
    if (plan.CopyData) {
        backup = tablerebuild::BackupTableName(name, Clock());
        script << QStringLiteral("CREATE TABLE ") + QuoteRawName(schema, lower) + QLatin1Char('.')
                      + QuoteRawName(backup, lower)
               << QStringLiteral("  AS SELECT * FROM ") + target << endStatement;
    }
    GetDropSQL(script, false);

    // After the new table: the rows back (definition and storage pages), then
    // the dependents.
    if (plan.CopyData && plan.Definition)
        after << tablerebuild::DataCopyStatements(schema, name, backup, read.Columns, columns, lower);
    after << restore;
    // Renamed columns take their new names last: the server carries them
    // into the constraints, indexes, triggers and policies made above.
    if (plan.Definition)
        after << tablesql::RenamesAfterCreate(state);
}

void TfrmTable::StartCompile(const TkxCompileEnd &end)
{
    // The statements would be built from a definition not (yet) read.
    if (m_defineLoad.Running() || (!IsNew() && !m_defineRead))
        return;
    // The compile builds its statements as the table window builds them
    // (storage clauses by the program option) only for the stretches it
    // builds them in: the flag is cleared as each ends, however it ends, so
    // no later script of another window follows this compile.
    AppOption.flgCallFromTbl = true;
    const auto buildingEnds = qScopeGuard([] { AppOption.flgCallFromTbl = false; });
    ExitActiveControl();
    validateForCompile();
    QWidget *page = ui->pagObject->currentWidget();
    if (page == ui->tabStorage)
        fraStorage->Check();
    if (AppOption.DefaultAutoQuote)
        quoteDefaults();

    TCompilePlan plan;
    plan.Page = page;
    plan.Definition = page == ui->tabDefine || page == ui->tabStorage;
    plan.Rebuild = !IsNew() && (plan.Definition || page == ui->tabSource) && IsRecreate();
    plan.Temporary = fraStorage->GetStorageType() == ptTemp;
    if (plan.Rebuild && FTable.RelKind == QLatin1String("p")) {
        AppMessageBox(QStringLiteral("パーティションテーブルは再作成できません。") + QStringLiteral("\r\n")
                          + QStringLiteral("パーティションが削除されるため、列の挿入・移動・削除はできません。"),
                      MB_OK | MB_ICONWARNING);
        Abort();
    }
    // A temporary table's rows are kept too: its backup, made in the
    // session's temporary schema, is a temporary table of the same session.
    plan.CopyData = AppOption.BackupData && plan.Rebuild;
    if (!plan.Rebuild) {
        compileWith(plan, nullptr, end);
        return;
    }
    // A re-creation first reads the table's dependents as the catalog has
    // them now, without a local wait; Escape in the window stops it.
    TkxSession &conn = kxframes::OwnerSession(this);
    TRebuildSource source;
    source.Window = ConnectionWindow();
    source.Connection = conn.Connection();
    source.Version = conn.DBVer();
    source.Oid = FTable.Oid;
    source.IsPartition = FTable.IsPartition;
    source.Schema = Schema();
    source.Name = TableName();
    source.Lower = AppOption.UseLowerName;
    source.Target = QuoteRawName(source.Schema, source.Lower) + QLatin1Char('.') + QuoteRawName(source.Name, source.Lower);
    source.NewColumns = newColumns();
    for (const TTableColumn &column : FColumns)
        source.LoadedColumns << column.Name;
    m_compileRun.Begin(conn.Connection());
    actCompileUpdate();
    LoadCatalogAsync<TRebuildRead>(
        conn.Connection(), this,
        [source] {
            // The dependents' scripts are written as a compile from the
            // table window writes them (storage clauses by its option):
            // held for the stretches this body runs, so that a script
            // written meanwhile by another window (which clears the flag)
            // neither changes this one's nor takes it.
            const CatalogLoadValue fromTable(AppOption.flgCallFromTbl, true);
            return readRebuild(source);
        },
        [this, plan, end](TRebuildRead &read) {
            m_compileRun.End();
            actCompileUpdate();
            end.Run([&] { compileWith(plan, &read, end); });
        },
        [this, end](std::exception_ptr error) {
            m_compileRun.StepOk(error);
            actCompileUpdate();
            end(TkxCompileResult::Failed);
        });
}

void TfrmTable::compileWith(const TCompilePlan &plan, const TRebuildRead *read, const TkxCompileEnd &end)
{
    AppOption.flgCallFromTbl = true; // as StartCompile holds it
    const auto buildingEnds = qScopeGuard([] { AppOption.flgCallFromTbl = false; });
    QWidget *page = plan.Page;
    const bool definition = plan.Definition;
    const bool rebuild = plan.Rebuild;
    const bool temporary = plan.Temporary;
    const bool copyData = plan.CopyData;
    const QString schema = Schema();
    const QString name = TableName();
    const bool lower = AppOption.UseLowerName;
    const QString target = QuoteRawName(schema, lower) + QLatin1Char('.') + QuoteRawName(name, lower);

    QStringList script;
    QStringList after;
    QString backup;
    QStringList lost;
    if (rebuild && read)
        compileRebuild(*read, plan, script, after, backup, lost);

    QStringList pageStatements;
    if (definition) {
        if (IsRecreate())
            GetCreateSQL(pageStatements);
        else
            GetAlterSQL(pageStatements);
    } else if (page == ui->tabGrant) {
        fraGrant->GetSource(pageStatements);
    } else if (page == ui->tabSource) {
        pageStatements = fraMemo->Memo()->Lines()->ToStringList();
    } else if (page == ui->tabPolicy) {
        pageStatements << QStringLiteral("ALTER TABLE ") + target
                              + (ui->chkPolicyEnable->isChecked() ? QStringLiteral(" ENABLE") : QStringLiteral(" DISABLE"))
                              + QStringLiteral(" ROW LEVEL SECURITY")
                       << endStatement;
    }

    // Built: the messages, questions and preview below leave other windows'
    // scripts alone.
    AppOption.flgCallFromTbl = false;

    if (TrimBlanks(pageStatements.join(QLatin1Char('\n'))).isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONINFORMATION);
        SetIsNew(false);
        fraDataPage->ShowFields().clear();
        pagObjectChange();
        end(TkxCompileResult::Stored);
        return;
    }
    script << pageStatements << after;

    if (!lost.isEmpty()
        && AppMessageBox(QStringLiteral("テーブルを再作成すると、次のものは引き継がれません。\r\n") + lost.join(QStringLiteral("\r\n"))
                             + QStringLiteral("\r\n処理を続行しますか？"),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
               != IDYES)
        Abort();
    if (rebuild && !copyData
        && AppMessageBox(QStringLiteral("テーブルを再作成する為、既存のデータは全て失われます。\r\n"
                                        "また、テーブルの作成に失敗しても、テーブルは削除されますのでご注意ください。\r\n"
                                        "処理を続行しますか？"),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
               != IDYES)
        Abort();
    if (copyData && page == ui->tabSource
        && AppMessageBox(QStringLiteral("ソース修正時には、既存のデータは別テーブルに退避され、再作成後のテーブルは空になります。\r\n"
                                        "処理を続行しますか？"),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
               != IDYES)
        Abort();

    if (!TfrmDDLPreview::ShowWindow(script, schema, name)) {
        end(TkxCompileResult::Refused);
        return;
    }

    TCompileRun run;
    run.Script = script;
    run.Schema = schema;
    run.Name = name;
    run.Backup = backup;
    run.Definition = definition;
    run.Temporary = temporary;
    run.WasNew = IsNew();
    run.Rebuild = rebuild;
    if (rebuild) {
        run.Oid = FTable.Oid;
        for (const TTableColumn &column : FColumns)
            run.LoadedColumns << column.Name;
    }
    if (run.WasNew) {
        runCompile(run, end);
        return;
    }
    // The "before" copy of the source history is read before anything runs;
    // Escape in the window stops the read and the compile with it.
    m_compileRun.Begin(kxframes::OwnerSession(this).Connection());
    actCompileUpdate();
    SaveBeforeSource(*ConnectionWindow(), schema, name, otTable, -1, QString(), this,
                     [this, run, end](std::exception_ptr failure) {
                         const bool ok = m_compileRun.StepOk(failure);
                         m_compileRun.End();
                         actCompileUpdate();
                         if (!ok) {
                             end(TkxCompileResult::Failed);
                             return;
                         }
                         if (!run.Rebuild) {
                             end.Run([&] { runCompile(run, end); });
                             return;
                         }
                         // The questions and the preview may have taken long:
                         // the table is checked again just before the run.
                         TkxConnection *connection = kxframes::OwnerSession(this).Connection();
                         m_compileRun.Begin(connection);
                         actCompileUpdate();
                         RunCatalogLoad(
                             connection, this,
                             [connection, run] {
                                 requireTableAsRead(connection, run.Schema, run.Name, run.Oid, run.LoadedColumns);
                             },
                             [this, run, end](std::exception_ptr changed) {
                                 const bool same = m_compileRun.StepOk(changed);
                                 m_compileRun.End();
                                 actCompileUpdate();
                                 if (same)
                                     end.Run([&] { runCompile(run, end); });
                                 else
                                     end(TkxCompileResult::Failed);
                             });
                     });
}

void TfrmTable::runCompile(const TCompileRun &run, const TkxCompileEnd &end)
{
    TkxLoadState *busy = m_compileRun.State();
    if (!busy) {
        end(TkxCompileResult::Failed);
        return;
    }
    // The transaction is begun and ended without a local wait; a run that
    // stopped at an error is rolled back, one that went on is committed. A
    // re-creation is committed only without any error: a drop whose create
    // or copy failed would leave the table gone or its rows in the backup.
    TfrmDDLExec::TRunMode mode;
    mode.RollsBackOnError = run.Rebuild;
    RunExecInTransaction(kxframes::OwnerSession(this), *busy, run.Script, mode,
                         [rebuild = run.Rebuild](bool stopped) {
                             return !stopped && (!rebuild || TfrmDDLExec::ErrorCount() == 0);
                         },
                         [this, run, end](const TkxExecTransactionEnd &ran) {
                             actCompileUpdate();
                             if (!ran.Committed) {
                                 // Nothing of the run stays, and Continue has
                                 // nothing left to run outside the transaction.
                                 ran.Statements->clear();
                                 ShowFailure(ran.Failure);
                                 end(TkxCompileResult::Failed);
                                 return;
                             }
                             auto stored = qScopeGuard([end] { end(TkxCompileResult::Stored); });
                             committed(run, ran.Errors == 0, end);
                             stored.dismiss();
                         });
    actCompileUpdate();
}

void TfrmTable::committed(const TCompileRun &run, bool clean, const TkxCompileEnd &end)
{
    // The change is committed: the window follows it whatever comes of the
    // "after" copy.
    TkxSession &conn = kxframes::OwnerSession(this);
    m_compileRun.Begin(conn.Connection());
    actCompileUpdate();
    SaveAfterSource(*ConnectionWindow(), run.Schema, run.Name, otTable, -1, QString(), this,
                    [this, run, clean, end](std::exception_ptr failure) {
                        m_compileRun.End();
                        actCompileUpdate();
                        FinishStoredCompile(failure, [&] { compiled(run, clean); }, end);
                    });
}

void TfrmTable::compiled(const TCompileRun &run, bool clean)
{
    TkxSession &conn = kxframes::OwnerSession(this);
    const bool lower = AppOption.UseLowerName;
    const QString &schema = run.Schema;
    const QString &name = run.Name;
    // The backup goes only after a run without any error; otherwise it is
    // the one copy of the rows that failed to come back. It goes without a
    // local wait, ahead of the window's reload.
    if (clean && !run.Backup.isEmpty() && run.Definition)
        conn.Connection()->sendAsync(QStringLiteral("DROP TABLE ") + QuoteRawName(schema, lower) + QLatin1Char('.')
                                         + QuoteRawName(run.Backup, lower),
                                     {}, this, [](const TkxAsyncResult &result) { ShowFailure(result.error); });
    if (run.WasNew && run.Temporary) {
        SetModified(false);
        // The message's own event loop may delete this window.
        AppMessageThenClose(FrameWidget(),
                            QStringLiteral("一時表は「pg_temp」スキーマから\r\n画面を呼び出してご確認ください。"),
                            MB_OK | MB_ICONINFORMATION);
    } else {
        SetIsNew(false);
        fraStorage->Init(schema, name);
        fraDataPage->ShowFields().clear();
        pagObjectChange();
    }
    RefreshObjectLists();
}
