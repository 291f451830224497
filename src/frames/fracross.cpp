#include "frames/fracross.h"
#include "ui_fracross.h"

#include "browser/kxforms.h"
#include "controls/kximagelist.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/uihelpers.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QResizeEvent>
#include <QScopeGuard>

#include <exception>

std::function<void(const QString &, const QStringList &, const QStringList &)> TfraCross::OnStatement;

namespace {

// The type categories that are not listed as types of their own.
const char *const crossTypeFilter = "(c.relkind = 'c' OR x.typtype IN ('e','r','p') OR (x.typtype = 'b' AND "
                                    "x.typcategory NOT IN ('A','B','C','D','E','G','I','N','P','R','S','T','V','X')))";

// The argument type names of pg_proc row x, in order (OUT arguments too when
// the routine declares them), as a JSON array.
const char *const crossArgNames =
    "(SELECT array_to_json(array_agg(t.typname ORDER BY a.i)) FROM ("
    "SELECT s.i, (coalesce(x.proallargtypes, x.proargtypes::oid[]))[s.i] AS typ "
    "FROM generate_subscripts(coalesce(x.proallargtypes, x.proargtypes::oid[]), 1) s(i)) a "
    "JOIN pg_type t ON t.oid = a.typ)::text";

bool crossIsRoutineKind(int kind)
{
    return ObjectKindSql(kind).ByOid;
}

// Runs one catalog statement on a query of its own with named, bound values.
class CrossStatement
{
public:
    CrossStatement(TkxConnection *connection, const QString &sql, const QStringList &names, const QStringList &values)
    {
        m_query.setConnection(connection);
        m_query.ResourceOptions().ParamCreate = true;
        m_query.ResourceOptions().EscapeExpand = false;
        m_query.ResourceOptions().MacroCreate = false;
        m_query.ResourceOptions().MacroExpand = false;
        m_query.setSQL(sql);
        for (int i = 0; i < names.size(); ++i)
            m_query.ParamByName(names.at(i)).setAsWideString(values.value(i));
        m_query.Open();
    }
    ~CrossStatement() { m_query.Close(); }
    TkxQuery &query() { return m_query; }

private:
    TkxQuery m_query;
};

// Runs one catalog statement with a local wait and returns its rows.
QList<QVariantList> crossRows(TkxConnection *connection, const QString &sql, const QStringList &names,
                              const QStringList &values)
{
    if (TfraCross::OnStatement)
        TfraCross::OnStatement(sql, names, values);
    CrossStatement statement(connection, sql, names, values);
    QList<QVariantList> rows;
    for (TkxQuery &q = statement.query(); !q.Eof(); q.Next()) {
        QVariantList row;
        for (int f = 0; f < q.FieldCount(); ++f)
            row << q.Fields(f).Value();
        rows << row;
    }
    return rows;
}

// The OID of the routine of an argument list among the rows of FunctionOidSQL
// (the only one when there is one); 0 when none.
qint64 pickFunctionOid(const QList<QVariantList> &rows, const QString &args)
{
    if (rows.size() == 1)
        return rows.first().value(0).toLongLong();
    for (const QVariantList &row : rows)
        if (CrossArgumentList(kxframes::JsonTextArray(row.value(1).toString())) == args)
            return row.value(0).toLongLong();
    return 0;
}

QString crossOidArray(const QList<qint64> &oids)
{
    QStringList parts;
    for (qint64 oid : oids)
        parts.append(QString::number(oid));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The sub-query of one catalog over the bound OID array :<param>; every
// branch returns catalog, oid, nspname, objname, objtype, objsubtype,
// add_info, add_oid, args.
QString crossResolveBranch(const QString &catalog, const QString &param, int version, bool edb)
{
    const QString oids = QStringLiteral("x.oid = ANY(CAST(:%1 AS oid[]))").arg(param);
    const QString head = QStringLiteral("SELECT '%1'::text AS catalog, x.oid::int8 AS oid, ").arg(catalog);
    if (catalog == QLatin1String("pg_class"))
        return head
               + QStringLiteral("n.nspname::text, x.relname::text AS objname, 'CLASS'::text AS objtype, "
                                "x.relkind::text AS objsubtype, ''::text AS add_info, 0::int8 AS add_oid, "
                                "NULL::text AS args FROM pg_class x LEFT JOIN pg_namespace n ON n.oid = x.relnamespace "
                                "WHERE ")
               + oids + QStringLiteral(" AND x.relkind <> 't'");
    if (catalog == QLatin1String("pg_attrdef"))
        return head
               + QStringLiteral("n.nspname::text, c.relname::text, 'CLASS'::text, c.relkind::text, ''::text, "
                                "c.oid::int8, NULL::text FROM pg_attrdef x JOIN pg_class c ON c.oid = x.adrelid "
                                "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace WHERE ")
               + oids + QStringLiteral(" AND c.relkind <> 't'");
    if (catalog == QLatin1String("pg_trigger"))
        return head
               + QStringLiteral("n.nspname::text, x.tgname::text, 'TRIGGER'::text, ''::text, c.relname::text, "
                                "0::int8, NULL::text FROM pg_trigger x JOIN pg_class c ON c.oid = x.tgrelid "
                                "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace WHERE ")
               + oids;
    if (catalog == QLatin1String("pg_type"))
        return head
               + QStringLiteral("n.nspname::text, x.typname::text, 'TYPE'::text, ''::text, ''::text, 0::int8, "
                                "NULL::text FROM pg_type x LEFT JOIN pg_namespace n ON n.oid = x.typnamespace "
                                "LEFT JOIN pg_class c ON c.oid = x.typrelid WHERE ")
               + QLatin1String(crossTypeFilter) + QStringLiteral(" AND ") + oids;
    if (catalog == QLatin1String("pg_namespace") && edb)
        return head
               + QStringLiteral("nsp.nspname::text, x.nspname::text, 'PACKAGE'::text, ''::text, ''::text, 0::int8, "
                                "NULL::text FROM pg_namespace x JOIN pg_namespace nsp ON nsp.oid = x.nspparent "
                                "WHERE x.nspparent <> 0")
               + (version >= 90200 ? QStringLiteral(" AND x.nspobjecttype = 0") : QString()) + QStringLiteral(" AND ")
               + oids;
    if (catalog == QLatin1String("pg_rewrite"))
        // A view's _RETURN rule stands for the view: its OID is the rule's,
        // add_oid the view's own.
        return head
               + QStringLiteral("n.nspname::text, CASE WHEN x.rulename = '_RETURN' THEN c.relname ELSE x.rulename END::text, "
                                "CASE WHEN x.rulename = '_RETURN' THEN CASE c.relkind WHEN 'v' THEN 'VIEW' "
                                "WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'RULE' END ELSE 'RULE' END::text, ''::text, "
                                "c.relname::text, CASE WHEN x.rulename = '_RETURN' AND c.relkind IN ('v','m') "
                                "THEN c.oid::int8 ELSE 0::int8 END, NULL::text "
                                "FROM pg_rewrite x JOIN pg_class c ON c.oid = x.ev_class "
                                "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace WHERE ")
               + oids;
    if (catalog == QLatin1String("pg_proc")) {
        const QString args = QLatin1String(crossArgNames);
        if (edb) {
            const QString member = version >= 90200 ? QStringLiteral("(nsp.nspparent <> 0 AND nsp.nspobjecttype = 0)")
                                                    : QStringLiteral("(nsp.nspparent <> 0)");
            const bool aggregates = version >= 90400;
            const QString kind =
                version >= 90400
                    ? QStringLiteral("CASE WHEN %1 THEN 'PACKAGE BODY' WHEN agg.aggfnoid IS NOT NULL THEN 'AGGREGATE' "
                                     "WHEN x.protype = '1' THEN 'PROCEDURE' ELSE 'FUNCTION' END")
                          .arg(member)
                    : QStringLiteral("CASE WHEN x.protype = '1' THEN 'PROCEDURE' ELSE 'FUNCTION' END");
            const QString addInfo = version >= 90400 ? QStringLiteral("CASE WHEN %1 THEN nsp.nspname ELSE '' END").arg(member)
                                                     : QStringLiteral("''");
            return head
                   + QStringLiteral("CASE WHEN %1 THEN psp.nspname ELSE nsp.nspname END::text, x.proname::text, "
                                    "(%2)::text, ''::text, (%3)::text, 0::int8, %4 "
                                    "FROM pg_proc x LEFT JOIN pg_namespace nsp ON nsp.oid = x.pronamespace "
                                    "LEFT JOIN pg_namespace psp ON psp.oid = nsp.nspparent ")
                         .arg(member, kind, addInfo, args)
                   + (aggregates ? QStringLiteral("LEFT JOIN pg_aggregate agg ON agg.aggfnoid = x.oid ") : QString())
                   + QStringLiteral("WHERE ") + oids;
        }
        if (version < 90400)
            return head
                   + QStringLiteral("nsp.nspname::text, x.proname::text, 'FUNCTION'::text, ''::text, ''::text, "
                                    "0::int8, %1 FROM pg_proc x LEFT JOIN pg_namespace nsp ON nsp.oid = x.pronamespace "
                                    "WHERE ")
                         .arg(args)
                   + oids;
        return head
               + QStringLiteral("nsp.nspname::text, x.proname::text, CASE WHEN agg.aggfnoid IS NOT NULL THEN "
                                "'AGGREGATE' ELSE 'FUNCTION' END::text, ''::text, ''::text, 0::int8, %1 "
                                "FROM pg_proc x LEFT JOIN pg_namespace nsp ON nsp.oid = x.pronamespace "
                                "LEFT JOIN pg_aggregate agg ON agg.aggfnoid = x.oid WHERE ")
                     .arg(args)
               + oids;
    }
    return QString();
}

int crossButtonKind(const QString &type)
{
    return type.isEmpty() ? -1 : GetObjectTypeCode(type);
}

} // namespace

QString CrossArgumentList(const QStringList &typeNames)
{
    QStringList quoted;
    for (const QString &name : typeNames)
        quoted.append(QuoteIdentifier(name));
    return quoted.join(QLatin1Char(','));
}

QString CrossNodeText(int kind, const QString &schema, const QString &name, const QString &parent,
                      const QString &arguments)
{
    const TObjectKindSql &sql = ObjectKindSql(kind);
    QString text = schema + QLatin1Char('.');
    if (sql.Address == TKindAddress::OnTable || sql.Address == TKindAddress::InPackage)
        text += parent + QLatin1Char('.');
    text += name;
    if (sql.Arguments != TKindArguments::None)
        text += QLatin1Char('(') + arguments + QLatin1Char(')');
    return text;
}

TfraCross::TfraCross(TkxForm *owner, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TfraCross>()), FOwner(owner),
      m_load(new TkxLoadState(this))
{
    ui->setupUi(this);
    connect(m_load, &TkxLoadState::Finished, this, &TfraCross::Loaded);
    btnTree1Table = ui->btnTree1Table;
    btnTree1Index = ui->btnTree1Index;
    btnTree1View = ui->btnTree1View;
    btnTree1Func = ui->btnTree1Func;
    btnTree1Type = ui->btnTree1Type;
    btnTree1Trigger = ui->btnTree1Trigger;
    btnTree1Seq = ui->btnTree1Seq;
    btnTree1MView = ui->btnTree1MView;
    btnTree1Rule = ui->btnTree1Rule;
    btnTree1Agrg = ui->btnTree1Agrg;
    btnTree1Proc = ui->btnTree1Proc;
    btnTree1Pack = ui->btnTree1Pack;
    btnTree1PackB = ui->btnTree1PackB;
    btnReload = ui->btnReload;
    pnlTree1Top = ui->pnlTree1Top;
    pnlTree2Top = ui->pnlTree2Top;
    lstTree1 = ui->lstTree1;
    lstTree2 = ui->lstTree2;
    splTree = ui->splTree;

    const std::pair<QToolButton *, int> buttons[] = {
        {btnTree1Table, otTable},   {btnTree1Index, otIndex},   {btnTree1View, otView},
        {btnTree1Func, otFunction}, {btnTree1Type, otType},     {btnTree1Trigger, otTrigger},
        {btnTree1Seq, otSequence},  {btnTree1MView, otMaterializedView}, {btnTree1Rule, otRule},
        {btnTree1Agrg, otAggregate}, {btnTree1Proc, otProcedure}, {btnTree1Pack, otPackage},
        {btnTree1PackB, otPackageBody}};
    for (const auto &[button, kind] : buttons) {
        button->setIcon(TkxImageList::Main()->Icon(kind));
        button->setProperty("kxKind", kind);
    }
    for (TkxTreeView *tree : {lstTree1, lstTree2}) {
        tree->setImages(TkxImageList::Main());
        tree->setHeaderHidden(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, tree] { RunShowingErrors([&] { OpenNode(tree); }); });
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint &pos) {
            if (QTreeWidgetItem *item = tree->itemAt(pos))
                tree->setCurrentItem(item); // a right click selects
            tree->setFocus();
            popTree->popup(tree->viewport()->mapToGlobal(pos));
        });
    }
    popTree = new QMenu(this);
    QAction *popOpen = popTree->addAction(TkxImageList::Main()->Icon(kximg::Open), QStringLiteral("オブジェクト情報を表示"));
    popTree->addSeparator();
    QAction *popExpand = popTree->addAction(QStringLiteral("開く"));
    QAction *popCollapse = popTree->addAction(QStringLiteral("閉じる"));
    QAction *popExpandAll = popTree->addAction(QStringLiteral("全て開く"));
    QAction *popCollapseAll = popTree->addAction(QStringLiteral("全て閉じる"));
    connect(popOpen, &QAction::triggered, this, [this] { RunShowingErrors([this] { popOpenClick(); }); });
    connect(popExpand, &QAction::triggered, this, [this] { popExpandClick(); });
    connect(popCollapse, &QAction::triggered, this, [this] { popCollapseClick(); });
    connect(popExpandAll, &QAction::triggered, this, [this] { popExpandAllClick(); });
    connect(popCollapseAll, &QAction::triggered, this, [this] { popCollapseAllClick(); });
    connect(btnReload, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { btnReloadClick(); }); });
    FrameResize();
}

TfraCross::~TfraCross() = default;

TkxCrossNode TfraCross::NodeData(const TkxTreeNode *node)
{
    return node ? node->Data().value<TkxCrossNode>() : TkxCrossNode();
}

void TfraCross::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

void TfraCross::FrameResize()
{
    const int room = splTree->width() - splTree->handleWidth();
    if (room <= 0)
        return;
    const int half = room / 2;
    splTree->setSizes({half, room - half});
}

bool TfraCross::kindShown(const QString &type) const
{
    const int kind = crossButtonKind(type);
    for (QToolButton *button : {btnTree1Table, btnTree1Index, btnTree1View, btnTree1Func, btnTree1Type,
                                btnTree1Trigger, btnTree1Seq, btnTree1MView, btnTree1Rule, btnTree1Agrg,
                                btnTree1Proc, btnTree1Pack, btnTree1PackB})
        if (button->property("kxKind").toInt() == kind)
            return button->isChecked();
    return false;
}

TkxTreeNode *TfraCross::addNode(TkxTreeNode *parent, const TkxCrossNode &data)
{
    auto *node = new TkxTreeNode(CrossNodeText(data.Kind, data.Schema, data.Name, data.Parent, data.Arguments));
    if (parent)
        parent->addChild(node);
    node->setImageIndex(data.Kind);
    node->setSelectedIndex(data.Kind);
    node->setData(QVariant::fromValue(data));
    return node;
}

void TfraCross::ShowData(const QString &schema, const QString &objName, const QString &objTable,
                         const QString &objParams)
{
    startLoad(schema, objName, objTable, objParams, true);
}

void TfraCross::Load(const QString &schema, const QString &objName, const QString &objTable,
                     const QString &objParams)
{
    startLoad(schema, objName, objTable, objParams, false);
}

void TfraCross::btnReloadClick()
{
    // The way the last load went: a report's waits, a window's does not.
    startLoad(FSchema, FObjName, FObjTable, FObjParams, m_wait);
}

bool TfraCross::Loading() const
{
    return m_load->Running();
}

bool TfraCross::CancelLoad()
{
    if (!m_load->Running())
        return false;
    m_load->Cancel();
    return true;
}

void TfraCross::startLoad(const QString &schema, const QString &objName, const QString &objTable,
                          const QString &objParams, bool wait)
{
    if (!FOwner)
        return;
    const int version = session().ServerVersion();
    FObjType = FOwner->ObjType();
    FSchema = schema;
    FObjName = objName;
    FObjTable = objTable;
    FObjParams = objParams;

    btnTree1MView->setVisible(version >= 90300);
    btnTree1Agrg->setVisible(version >= 90400);

    // The trees shown stay until the new ones are read whole.
    m_refRoot.reset();
    m_depRoot.reset();
    FObjType = ShownKind(FObjType); // a package body is shown as its package

    TkxCrossNode root;
    root.Kind = FObjType;
    root.Schema = schema;
    root.Name = objName;
    root.Parent = objTable;
    root.Arguments = objParams;

    m_wait = wait;
    m_pending = 0;
    m_loadId = m_load->Begin(kxframes::OwnerConnection(FOwner));
    const quint64 load = m_loadId;
    // A waited load ends here, also when a statement fails (the error goes
    // to the caller); so does one that failed before sending anything.
    const auto end = qScopeGuard([this, load, wait] {
        if (wait || std::uncaught_exceptions() > 0)
            m_load->End(load);
    });
    step([this, root]() mutable {
        findObjectOid(root, [this, root](qint64 oid) mutable {
            root.Oid = oid;
            m_refRoot.reset(addNode(nullptr, root));
            ShowRefTree(m_refRoot.get(), root);
            m_depRoot.reset(addNode(nullptr, root));
            ShowDepTree(m_depRoot.get(), root);
        });
    });
}

void TfraCross::step(const std::function<void()> &body)
{
    ++m_pending;
    body();
    if (--m_pending == 0)
        finishLoad();
}

void TfraCross::finishLoad()
{
    for (const auto &[tree, root] : {std::pair{lstTree1, &m_refRoot}, std::pair{lstTree2, &m_depRoot}}) {
        tree->Clear();
        if (*root)
            tree->addTopLevelItem(root->release());
    }
    lstTree1->expandAll();
    lstTree2->expandAll();
    if (!m_wait)
        m_load->End(m_loadId);
}

void TfraCross::send(const QString &sql, const QStringList &names, const QStringList &values,
                     std::function<void(const QList<QVariantList> &rows)> then)
{
    TkxConnection *connection = kxframes::OwnerConnection(FOwner);
    if (m_wait) {
        const QList<QVariantList> rows = crossRows(connection, sql, names, values);
        step([&] { then(rows); });
        return;
    }
    if (OnStatement)
        OnStatement(sql, names, values);
    const quint64 load = m_loadId;
    ++m_pending;
    connection->sendAsync(sql, KxValuesByName(sql, names, values), this, [this, load, then](const TkxAsyncResult &r) {
        if (!m_load->Current(load))
            return;
        const bool cancelled = m_load->Cancelled();
        if (r.error && cancelled) {
            m_load->End(load); // stopped by the user, who knows why
            return;
        }
        if (!RunShowingErrors([&] {
                r.rethrow();
                then(r.rows);
            })) {
            m_load->End(load); // what was shown so far stays
            return;
        }
        if (--m_pending == 0)
            finishLoad();
    });
}

void TfraCross::ShowRefTree(TkxTreeNode *node, const TkxCrossNode &data)
{
    if (ObjectKindSql(data.Kind).ReturnRule && data.RuleOid <= 0 && data.Oid > 0) {
        // A view's references hang on its _RETURN rule.
        send(QStringLiteral("SELECT r.oid::int8 FROM pg_rewrite r LEFT JOIN pg_class c ON c.oid = "
                            "r.ev_class WHERE r.rulename = '_RETURN' AND r.ev_class = "
                            "CAST(:view_oid AS oid)"),
             {QStringLiteral("view_oid")}, {QString::number(data.Oid)},
             [this, node, data](const QList<QVariantList> &rows) {
                 TkxCrossNode withRule = data;
                 withRule.RuleOid = rows.isEmpty() ? data.Oid : rows.first().value(0).toLongLong();
                 ShowRefTree(node, withRule);
             });
        return;
    }
    const qint64 oid = ObjectKindSql(data.Kind).ReturnRule && data.RuleOid > 0 ? data.RuleOid : data.Oid;
    if (oid <= 0)
        return;
    send(RefQuerySQL(), {QStringLiteral("objid")}, {QString::number(oid)},
         [this, node, data](const QList<QVariantList> &rows) { addChildren(node, data, dependencyRows(rows), true); });
}

void TfraCross::ShowDepTree(TkxTreeNode *node, const TkxCrossNode &data)
{
    if (data.Oid <= 0)
        return;
    send(DepQuerySQL(), {QStringLiteral("refobjid")}, {QString::number(data.Oid)},
         [this, node, data](const QList<QVariantList> &rows) { addChildren(node, data, dependencyRows(rows), false); });
}

TfraCross::TAryRefObj TfraCross::dependencyRows(const QList<QVariantList> &rows)
{
    TAryRefObj out;
    for (const QVariantList &row : rows) {
        TRefObj ref;
        ref.sCatalog = row.value(1).toString();
        ref.nOid = row.value(2).toLongLong();
        out.append(ref);
    }
    return out;
}

void TfraCross::addChildren(TkxTreeNode *node, const TkxCrossNode &data, const TAryRefObj &found, bool references)
{
    if (found.isEmpty())
        return;
    resolveRefObjs(found, [this, node, data, references](TAryRefObj rows) {
        for (const TRefObj &row : rows) {
            if (row.sType.isEmpty() || row.sName.isEmpty() || row.sSchema.isEmpty())
                continue;
            if (!kindShown(row.sType) || row.sType == QLatin1String("SYNONYM"))
                continue;
            if (row.sName == data.Name && row.sSchema == data.Schema)
                continue; // never under itself
            TkxCrossNode child;
            child.Kind = GetObjectTypeCode(row.sType);
            child.Schema = row.sSchema;
            child.Name = row.sName;
            child.Parent = row.sParent;
            child.Arguments = row.sFncArg;
            child.Oid = row.nOid;
            child.RuleOid = row.nRuleOid;
            TkxTreeNode *added = addNode(node, child);
            if (added->Level() < AppOption.CrossLevel) {
                if (references)
                    ShowRefTree(added, child);
                else
                    ShowDepTree(added, child);
            }
        }
    });
}

QString TfraCross::RefQuerySQL()
{
    return QStringLiteral("SELECT DISTINCT d.refclassid::int8, c.relname::text, d.refobjid::int8 FROM pg_depend d "
                          "LEFT JOIN pg_class c ON c.oid = d.refclassid "
                          "WHERE d.objid = CAST(:objid AS oid) OR d.objid IN (SELECT ad.oid FROM pg_attrdef ad "
                          "WHERE ad.adrelid = CAST(:objid AS oid)) ORDER BY 2");
}

QString TfraCross::DepQuerySQL()
{
    return QStringLiteral("SELECT DISTINCT d.classid::int8, c.relname::text, d.objid::int8 FROM pg_depend d "
                          "LEFT JOIN pg_class c ON c.oid = d.classid "
                          "WHERE d.refobjid = CAST(:refobjid AS oid) OR d.refobjid IN (SELECT ad.oid FROM pg_attrdef ad "
                          "WHERE ad.adrelid = CAST(:refobjid AS oid)) ORDER BY 2");
}

QString TfraCross::ResolveSQL(const QStringList &catalogs, int serverVersion, bool advancedServer)
{
    QStringList branches;
    for (int i = 0; i < catalogs.size(); ++i) {
        const QString branch =
            crossResolveBranch(catalogs.at(i), QStringLiteral("OIDS%1").arg(i), serverVersion, advancedServer);
        if (!branch.isEmpty())
            branches.append(branch);
    }
    return branches.join(QStringLiteral(" UNION ALL "));
}

void TfraCross::resolveRefObjs(const TAryRefObj &found, std::function<void(TAryRefObj)> then)
{
    TAryRefObj rows = found;
    TkxSession &db = session();
    // One bound OID array per catalog, one statement for all of them.
    QStringList catalogs;
    QHash<QString, QList<qint64>> oids;
    for (const TRefObj &row : std::as_const(rows)) {
        if (crossResolveBranch(row.sCatalog, QStringLiteral("X"), db.ServerVersion(), db.IsAdvancedServer())
                .isEmpty())
            continue;
        if (!oids.contains(row.sCatalog))
            catalogs.append(row.sCatalog);
        if (!oids[row.sCatalog].contains(row.nOid))
            oids[row.sCatalog].append(row.nOid);
    }
    if (catalogs.isEmpty()) {
        then(rows);
        return;
    }
    QStringList names;
    QStringList values;
    for (int i = 0; i < catalogs.size(); ++i) {
        names.append(QStringLiteral("OIDS%1").arg(i));
        values.append(crossOidArray(oids.value(catalogs.at(i))));
    }
    send(ResolveSQL(catalogs, db.ServerVersion(), db.IsAdvancedServer()), names, values,
         [rows, then](const QList<QVariantList> &resolved) mutable {
             applyResolution(rows, resolved);
             then(rows);
         });
}

// Fills the rows of pg_depend with what the resolution statement read of them.
void TfraCross::applyResolution(TAryRefObj &rows, const QList<QVariantList> &resolved)
{
    for (const QVariantList &q : resolved) {
        const QString catalog = q.value(0).toString();
        const qint64 oid = q.value(1).toLongLong();
        const QString nspname = q.value(2).toString();
        const QString objname = q.value(3).toString();
        const QString objtype = q.value(4).toString();
        const QString subtype = q.value(5).toString();
        const QString addInfo = q.value(6).toString();
        const qint64 addOid = q.value(7).isNull() ? 0 : q.value(7).toLongLong();
        const QString args = CrossArgumentList(kxframes::JsonTextArray(q.value(8).toString()));
        for (TRefObj &row : rows) {
            // The catalog as well as the OID: OIDs of different catalogs may be equal.
            if (row.nOid != oid || row.sCatalog != catalog)
                continue;
            if (objtype == QLatin1String("CLASS")) {
                if (addOid > 0)
                    row.nOid = addOid; // a column default stands for its table
                static const QHash<QString, QString> kinds{{"r", "TABLE"}, {"i", "INDEX"}, {"S", "SEQUENCE"},
                                                           {"v", "VIEW"},  {"c", "TYPE"},  {"t", "TABLE"},
                                                           {"f", "TABLE"}, {"m", "MATERIALIZED VIEW"}};
                row.sType = kinds.value(subtype);
            } else {
                row.sType = objtype;
            }
            row.sName = objname;
            row.sSchema = nspname;
            if (objtype == QLatin1String("TRIGGER") || objtype == QLatin1String("RULE"))
                row.sParent = addInfo;
            if (objtype == QLatin1String("FUNCTION") || objtype == QLatin1String("AGGREGATE")
                || objtype == QLatin1String("PROCEDURE"))
                row.sFncArg = args;
            if (objtype == QLatin1String("PACKAGE BODY")) {
                row.sParent = addInfo;
                row.sFncArg = args;
            }
            if ((objtype == QLatin1String("VIEW") || objtype == QLatin1String("MATERIALIZED VIEW")) && addOid > 0) {
                row.nRuleOid = oid;
                row.nOid = addOid;
            }
        }
    }
}

QString TfraCross::FunctionOidSQL()
{
    return QStringLiteral("SELECT x.oid::int8, %1 FROM pg_proc x LEFT JOIN pg_namespace n ON n.oid = x.pronamespace "
                          "WHERE n.nspname = :SCHEMA AND x.proname = :NAME ORDER BY x.oid")
        .arg(QLatin1String(crossArgNames));
}

qint64 TfraCross::FindFunctionOid(const QString &schema, const QString &name, const QString &args)
{
    return pickFunctionOid(crossRows(kxframes::OwnerConnection(FOwner), FunctionOidSQL(),
                                     {QStringLiteral("SCHEMA"), QStringLiteral("NAME")}, {schema, name}),
                           args);
}

QString TfraCross::GetFuncArgTypes(qint64 oid)
{
    const QList<QVariantList> rows = crossRows(
        kxframes::OwnerConnection(FOwner),
        QStringLiteral("SELECT %1 FROM pg_proc x WHERE x.oid = CAST(:OID AS oid)").arg(QLatin1String(crossArgNames)),
        {QStringLiteral("OID")}, {QString::number(oid)});
    return rows.isEmpty() ? QString() : CrossArgumentList(kxframes::JsonTextArray(rows.first().value(0).toString()));
}

QString TfraCross::ObjectOidSQL(int kind, int serverVersion)
{
    const TObjectKindSql &row = ObjectKindSql(kind);
    if (row.OidByName)
        return row.OidByName(serverVersion);
    return QStringLiteral("SELECT c.oid::int8 AS oid FROM pg_class c LEFT JOIN pg_namespace n ON n.oid = c.relnamespace "
                          "WHERE n.nspname = :nspname AND c.relname = :relname");
}

void TfraCross::findObjectOid(const TkxCrossNode &object, std::function<void(qint64)> then)
{
    if (crossIsRoutineKind(object.Kind)) {
        send(FunctionOidSQL(), {QStringLiteral("SCHEMA"), QStringLiteral("NAME")}, {object.Schema, object.Name},
             [then, args = object.Arguments](const QList<QVariantList> &rows) { then(pickFunctionOid(rows, args)); });
        return;
    }
    TkxSession &db = session();
    if (!KindOnServer(object.Kind, db.ServerVersion(), db.IsAdvancedServer())) {
        then(-1);
        return;
    }
    QStringList names;
    QStringList values;
    const TObjectKindSql &row = ObjectKindSql(object.Kind);
    if (row.OidByName && row.Address == TKindAddress::OnTable) {
        names = QStringList{QStringLiteral("schema"), QStringLiteral("table"), QStringLiteral("objname")};
        values = QStringList{object.Schema, object.Parent, object.Name};
    } else if (row.OidByName) {
        names = QStringList{QStringLiteral("schema"), QStringLiteral("objname")};
        values = QStringList{object.Schema, object.Name};
    } else {
        names = QStringList{QStringLiteral("nspname"), QStringLiteral("relname")};
        values = QStringList{object.Schema, object.Name};
    }
    send(ObjectOidSQL(object.Kind, db.ServerVersion()), names, values, [then](const QList<QVariantList> &rows) {
        then(rows.isEmpty() ? -1 : rows.first().value(0).toLongLong());
    });
}

TkxSession &TfraCross::session() const
{
    return kxframes::OwnerSession(FOwner);
}

TkxTreeView *TfraCross::activeTree() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == lstTree1 || (focus && lstTree1->isAncestorOf(focus)))
        return lstTree1;
    if (focus == lstTree2 || (focus && lstTree2->isAncestorOf(focus)))
        return lstTree2;
    return nullptr;
}

void TfraCross::OpenNode(TkxTreeView *tree)
{
    TkxTreeNode *node = tree ? tree->Selected() : nullptr;
    IKxConnectionWindow *window = FOwner ? FOwner->ConnectionWindow() : nullptr;
    if (!node || !node->Parent() || !window)
        return;
    const TkxCrossNode data = NodeData(node);
    const TOpenMode mode = AppOption.OpenMode;
    if (crossIsRoutineKind(data.Kind)) {
        const TkxCrossNode parent = NodeData(node->Parent());
        if (parent.Kind == otPackage) {
            window->OpenObject(otPackageBody, parent.Schema, parent.Name, mode, true, 0, -1);
            return;
        }
        // The node carries the routine's own OID: overloads need no search.
        window->OpenObject(data.Kind, data.Schema, data.Name, mode, true, 0, data.Oid);
        return;
    }
    if (KindOnTable(data.Kind)) {
        window->OpenObject(data.Kind, data.Schema, data.Name, mode, true, 0, -1, data.Parent);
        return;
    }
    window->OpenObject(data.Kind, data.Schema, data.Name, mode, true, 0, -1);
}

void TfraCross::popOpenClick()
{
    OpenNode(activeTree());
}

void TfraCross::popExpandClick()
{
    if (TkxTreeView *tree = activeTree())
        if (TkxTreeNode *node = tree->Selected())
            node->setExpanded(true);
}

void TfraCross::popCollapseClick()
{
    if (TkxTreeView *tree = activeTree())
        if (TkxTreeNode *node = tree->Selected())
            node->setExpanded(false);
}

void TfraCross::popExpandAllClick()
{
    if (TkxTreeView *tree = activeTree())
        if (TkxTreeNode *node = tree->Selected())
            tree->expandRecursively(tree->indexFromItem(node));
}

void TfraCross::popCollapseAllClick()
{
    TkxTreeView *tree = activeTree();
    TkxTreeNode *node = tree ? tree->Selected() : nullptr;
    if (!node)
        return;
    QList<QTreeWidgetItem *> stack{node};
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        item->setExpanded(false);
        for (int i = 0; i < item->childCount(); ++i)
            stack.append(item->child(i));
    }
}
