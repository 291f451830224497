#include "frames/frapartition.h"
#include "ui_frapartition.h"

#include "browser/kxforms.h"
#include "controls/kximagelist.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "frames/framesupport.h"
#include "frames/frminherittable.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QPalette>
#include <QResizeEvent>
#include <QSplitter>

std::function<void(const QString &)> TfraPartition::OnStatement;

namespace {

// One catalog statement on a query of its own, values bound by name.
class PartitionStatement
{
public:
    PartitionStatement(TkxConnection *connection, const QString &sql, const QList<QPair<QString, QString>> &values)
    {
        m_query.setConnection(connection);
        m_query.ResourceOptions().ParamCreate = true;
        m_query.ResourceOptions().EscapeExpand = false;
        m_query.ResourceOptions().MacroCreate = false;
        m_query.ResourceOptions().MacroExpand = false;
        m_query.setSQL(sql);
        for (const auto &[name, value] : values)
            m_query.ParamByName(name).setAsWideString(value);
        if (TfraPartition::OnStatement)
            TfraPartition::OnStatement(sql);
        m_query.Open();
    }
    ~PartitionStatement() { m_query.Close(); }
    TkxQuery &query() { return m_query; }
    QString text(const char *field) { return m_query.FieldByName(QLatin1String(field)).AsString(); }
    qint64 number(const char *field) { return m_query.FieldByName(QLatin1String(field)).AsLargeInt(); }

private:
    TkxQuery m_query;
};

// Suspends a tree's drawing for as long as it lives.
class TreeUpdateScope
{
public:
    explicit TreeUpdateScope(TkxTreeView *tree) : m_tree(tree) { m_tree->BeginUpdate(); }
    ~TreeUpdateScope() { m_tree->EndUpdate(); }
    TreeUpdateScope(const TreeUpdateScope &) = delete;
    TreeUpdateScope &operator=(const TreeUpdateScope &) = delete;

private:
    TkxTreeView *m_tree;
};

void setNode(TkxTreeNode *node, const TkxPartitionNode &data, int image, const QStringList &subItems)
{
    node->setImageIndex(image);
    node->setSelectedIndex(image);
    node->setData(QVariant::fromValue(data));
    node->setSubItems(subItems);
}

} // namespace

TfraPartition::TfraPartition(TkxForm *owner, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TfraPartition>()), FOwner(owner)
{
    ui->setupUi(this);
    lstTables = ui->lstTables;
    lstConst = ui->lstConst;
    lblSelTable = ui->lblSelTable;
    splTables = ui->splTables;
    actOpenTable = ui->actOpenTable;
    actNewTable = ui->actNewTable;
    actDeleteTable = ui->actDeleteTable;
    actOpenConst = ui->actOpenConst;
    actNewConst = ui->actNewConst;
    actDeleteConst = ui->actDeleteConst;
    splTables->setSizes({height() - 200, 200});
    splTables->setStretchFactor(0, 1);

    lstTables->setSections({{QStringLiteral("パーティションテーブル"), 340},
                            {QStringLiteral("OID"), 60},
                            {QStringLiteral("主キー"), 68},
                            {QStringLiteral("制約"), 80},
                            {QStringLiteral("インデックス"), 120},
                            {QStringLiteral("トリガー"), 80},
                            {QStringLiteral("テーブルスペース"), 140}});
    lstConst->setSections({{QStringLiteral("名前"), 260},
                           {QStringLiteral("OID"), 60},
                           {QStringLiteral("種別"), 90},
                           {QStringLiteral("パラメータ"), 448}});

    popTables = new QMenu(this);
    popTables->addActions({actOpenTable, actNewTable, actDeleteTable});
    popConst = new QMenu(this);
    popConst->addActions({actOpenConst, actNewConst, actDeleteConst});
    const std::pair<QAction *, int> images[] = {{actOpenTable, kximg::Open},  {actNewTable, otTable},
                                                {actDeleteTable, kximg::Delete}, {actOpenConst, kximg::Open},
                                                {actNewConst, otTrigger},     {actDeleteConst, kximg::Delete}};
    for (const auto &[action, image] : images)
        action->setIcon(TkxImageList::Main()->Icon(image));

    for (TkxTreeView *tree : {lstTables, lstConst}) {
        tree->setImages(TkxImageList::Main());
        tree->OnAdvancedCustomDrawItem = [this](TkxTreeView *, TkxTreeNode *node, QStyle::State state, QFont &,
                                                QColor &fontColor, QColor &brushColor) {
            if (state & QStyle::State_Selected) {
                fontColor = Qt::white;
                brushColor = palette().color(QPalette::Highlight);
                return;
            }
            const TkxPartitionNode data = NodeData(node);
            fontColor = data.Kind == otTable && isOwnTable(data) ? QColor(Qt::blue) : QColor(Qt::black);
        };
        QMenu *menu = tree == lstTables ? popTables : popConst;
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree, menu](const QPoint &pos) {
            if (QTreeWidgetItem *item = tree->itemAt(pos))
                tree->setCurrentItem(item); // a right click selects
            UpdateActions();
            menu->popup(tree->viewport()->mapToGlobal(pos));
        });
    }
    connect(lstTables, &QTreeWidget::itemSelectionChanged, this, [this] { RunShowingErrors([this] { lstTablesChange(); }); });
    connect(lstConst, &QTreeWidget::itemSelectionChanged, this, [this] { lstConstChange(); });
    connect(lstTables, &QTreeWidget::itemDoubleClicked, this, [this] { RunShowingErrors([this] { actOpenTableExecute(); }); });
    connect(lstConst, &QTreeWidget::itemDoubleClicked, this, [this] { RunShowingErrors([this] { actOpenConstExecute(); }); });
    connect(actOpenTable, &QAction::triggered, this, [this] { RunShowingErrors([this] { actOpenTableExecute(); }); });
    connect(actNewTable, &QAction::triggered, this, [this] { RunShowingErrors([this] { actNewTableExecute(); }); });
    connect(actDeleteTable, &QAction::triggered, this, [this] { RunShowingErrors([this] { actDeleteTableExecute(); }); });
    connect(actOpenConst, &QAction::triggered, this, [this] { RunShowingErrors([this] { actOpenConstExecute(); }); });
    connect(actNewConst, &QAction::triggered, this, [this] { RunShowingErrors([this] { actNewConstExecute(); }); });
    connect(actDeleteConst, &QAction::triggered, this, [this] { RunShowingErrors([this] { actDeleteConstExecute(); }); });
    UpdateActions();
}

TfraPartition::~TfraPartition() = default;

TkxSession &TfraPartition::session() const
{
    return kxframes::OwnerSession(FOwner);
}

TkxPartitionNode TfraPartition::NodeData(const TkxTreeNode *node)
{
    return node ? node->Data().value<TkxPartitionNode>() : TkxPartitionNode();
}

bool TfraPartition::isOwnTable(const TkxPartitionNode &node) const
{
    return node.Schema == L_sCurrentSchema && node.Name == L_sCurrentTable;
}

void TfraPartition::prcShowData(const QString &schema, const QString &table)
{
    kxframes::TWaitCursorScope wait;
    prcInitFrom(schema, table);
    prcShowTables(schema, table);
    // The window's own table is selected first; selecting it fills the
    // lower tree.
    TkxTreeNode *own = nullptr;
    for (TkxTreeNode *node : lstTables->AllNodes())
        if (isOwnTable(NodeData(node))) {
            own = node;
            break;
        }
    if (own) {
        const QSignalBlocker blocker(lstTables);
        lstTables->setSelected(own);
    }
    TkxPartitionNode data = NodeData(own);
    if (!own) {
        // Beyond the level limit: not in the tree, its objects still listed.
        data.Kind = otTable;
        data.Schema = schema;
        data.Name = table;
        data.Oid = FOwnOid;
        data.HasOid = true;
    }
    prcShowConst(data);
    UpdateActions();
}

void TfraPartition::prcInitFrom(const QString &schema, const QString &objectName)
{
    L_sCurrentSchema = schema;
    L_sCurrentTable = objectName;
    actNewConst->setIcon(TkxImageList::Main()->Icon(otTrigger));
    FrameResize();
}

void TfraPartition::prcShowTables(const QString &schema, const QString &table)
{
    kxframes::TWaitCursorScope wait;
    TreeUpdateScope updates(lstTables);
    const QSignalBlocker blocker(lstTables);
    lstTables->Clear();
    TkxConnection *connection = session().dbsMain;

    quint32 own = 0;
    {
        PartitionStatement find(connection, partitionsql::TableOid(),
                                {{QStringLiteral("nspname"), schema}, {QStringLiteral("relname"), table}});
        if (find.query().Eof())
            throw EAbort(); // no such table: the trees stay empty
        own = quint32(find.number("oid"));
        FOwnOid = own;
    }

    QList<TPartitionEdge> edges;
    {
        PartitionStatement family(connection, partitionsql::FamilyEdges(),
                                  {{QStringLiteral("MY_OID"), QString::number(own)}});
        for (TkxQuery &q = family.query(); !q.Eof(); q.Next())
            edges.append({quint32(family.number("child")), quint32(family.number("parent")), int(family.number("seqno"))});
    }
    const QList<TPartitionTreeNode> shape = BuildPartitionTree(own, edges);

    QHash<quint32, TPartitionTableInfo> details;
    {
        QStringList oids;
        QSet<quint32> seen;
        for (const TPartitionTreeNode &node : shape)
            if (!seen.contains(node.Oid)) {
                seen.insert(node.Oid);
                oids.append(QString::number(node.Oid));
            }
        PartitionStatement read(connection, partitionsql::TableDetails(),
                                {{QStringLiteral("OIDS"), QLatin1Char('{') + oids.join(QLatin1Char(',')) + QLatin1Char('}')}});
        for (TkxQuery &q = read.query(); !q.Eof(); q.Next()) {
            TPartitionTableInfo info;
            info.Oid = quint32(read.number("oid"));
            info.Name = read.text("relname");
            info.Schema = read.text("nspname");
            info.IndexCount = int(read.number("hasindex"));
            info.HasPrimaryKey = q.FieldByName(QStringLiteral("haspkey")).AsBoolean();
            info.ConstraintCount = int(read.number("hascons"));
            info.TriggerCount = int(read.number("hastrigger"));
            info.TableSpace = read.text("tbs_name");
            details.insert(info.Oid, info);
        }
    }

    QList<TkxTreeNode *> made;
    made.reserve(shape.size());
    for (const TPartitionTreeNode &node : shape) {
        TPartitionTableInfo info = details.value(node.Oid);
        info.Oid = node.Oid; // a table dropped meanwhile keeps its OID and nothing else
        TkxPartitionNode data;
        data.Kind = otTable;
        data.Schema = info.Schema;
        data.Name = info.Name;
        data.Oid = node.Oid;
        data.HasOid = true;
        TkxTreeNode *item = lstTables->AddChild(node.Parent < 0 ? nullptr : made.at(node.Parent),
                                                info.Name.isEmpty() ? QString() : PartitionTableText(info.Schema, info.Name));
        setNode(item, data, otTable, PartitionTableSubItems(info));
        made.append(item);
    }
    lstTables->expandAll();
}

void TfraPartition::prcShowConst(const TkxPartitionNode &table)
{
    kxframes::TWaitCursorScope wait;
    TreeUpdateScope updates(lstConst);
    const QSignalBlocker blocker(lstConst);
    lstConst->Clear();
    FSelTable = table;
    lblSelTable->setText(PartitionTableText(table.Schema, table.Name));

    auto category = [this, &table](const QString &text, int kind) {
        TkxPartitionNode data;
        data.Kind = kind;
        data.Schema = table.Schema;
        data.Table = table.Name;
        data.Category = true;
        TkxTreeNode *node = lstConst->AddChild(nullptr, text);
        setNode(node, data, kind, {QString(), QString(), QString()});
        return node;
    };
    TkxTreeNode *constraints = category(QStringLiteral("CONSTRAINT"), otConstraint);
    TkxTreeNode *indexes = category(QStringLiteral("INDEX"), otIndex);
    TkxTreeNode *triggers = category(QStringLiteral("TRIGGER"), otTrigger);
    if (!table.HasOid) {
        lstConst->expandAll();
        UpdateActions();
        return;
    }
    auto object = [&table](int kind, const QString &name, qint64 oid) {
        TkxPartitionNode data;
        data.Kind = kind;
        data.Schema = table.Schema;
        data.Name = name;
        data.Table = table.Name;
        data.Oid = quint32(oid);
        data.HasOid = true;
        return data;
    };
    TkxConnection *connection = session().dbsMain;
    const QList<QPair<QString, QString>> tableOid{{QStringLiteral("TABLE_OID"), QString::number(table.Oid)}};

    {
        static const QHash<QString, QString> kinds{{QStringLiteral("p"), QStringLiteral("PRIMARY KEY")},
                                                   {QStringLiteral("c"), QStringLiteral("CHECK")},
                                                   {QStringLiteral("u"), QStringLiteral("UNIQUE")},
                                                   {QStringLiteral("f"), QStringLiteral("FOREIGN KEY")},
                                                   {QStringLiteral("x"), QStringLiteral("EXCLUDE")}};
        PartitionStatement read(connection, partitionsql::Constraints(), tableOid);
        for (TkxQuery &q = read.query(); !q.Eof(); q.Next()) {
            const QString name = read.text("conname");
            const QString type = read.text("contype");
            TkxTreeNode *node = lstConst->AddChild(constraints, name);
            QStringList subItems{QString::number(read.number("oid"))};
            if (kinds.contains(type))
                subItems << kinds.value(type) << read.text("constraintdef");
            setNode(node, object(otConstraint, name, read.number("oid")), otConstraint, subItems);
        }
    }
    {
        PartitionStatement read(connection, partitionsql::Indexes(), tableOid);
        for (TkxQuery &q = read.query(); !q.Eof(); q.Next()) {
            const QString name = read.text("relname");
            TkxTreeNode *node = lstConst->AddChild(indexes, name);
            const bool unique = q.FieldByName(QStringLiteral("indisunique")).AsBoolean();
            setNode(node, object(otIndex, name, read.number("indexrelid")), otIndex,
                    {QString::number(read.number("indexrelid")),
                     unique ? QStringLiteral("UNIQUE INDEX") : QStringLiteral("NONUNIQUE INDEX"),
                     PartitionIndexKeys(kxframes::JsonTextArray(read.text("keynames")),
                                        kxframes::JsonTextArray(read.text("keyexprs")))});
        }
    }
    {
        PartitionStatement read(connection, partitionsql::Triggers(), tableOid);
        for (TkxQuery &q = read.query(); !q.Eof(); q.Next()) {
            const QString name = read.text("tgname");
            TkxTreeNode *trigger = lstConst->AddChild(triggers, name);
            setNode(trigger, object(otTrigger, name, read.number("oid")), otTrigger,
                    {QString::number(read.number("oid")), QStringLiteral("TRIGGER"), QString()});
            const QString function = read.text("proname");
            TkxPartitionNode data = object(otFunction, function, read.number("procoid"));
            data.Schema = read.text("pronsp"); // the function's own schema
            TkxTreeNode *node = lstConst->AddChild(triggers, function);
            setNode(node, data, otFunction,
                    {QString::number(read.number("procoid")), QStringLiteral("T.FUNCTION"), QString()});
        }
    }
    lstConst->expandAll();
    UpdateActions();
}

void TfraPartition::lstTablesChange()
{
    TkxTreeNode *node = lstTables->Selected();
    if (node)
        prcShowConst(NodeData(node));
    UpdateActions();
}

void TfraPartition::lstConstChange()
{
    if (TkxTreeNode *node = lstConst->Selected())
        actNewConst->setIcon(TkxImageList::Main()->Icon(node->ImageIndex()));
    UpdateActions();
}

TkxPartitionNode TfraPartition::prcSelectedObject(const TkxTreeNode *node) const
{
    TkxPartitionNode data = NodeData(node);
    if (!node)
        return data;
    if (data.Kind != otTable && data.Kind != otFunction) {
        // Objects belong to the table the lower tree shows.
        data.Schema = FSelTable.Schema;
        data.Table = FSelTable.Name;
    }
    return data;
}

void TfraPartition::prcOpenObject(const TkxPartitionNode &object)
{
    IKxConnectionWindow *owner = FOwner ? FOwner->ConnectionWindow() : nullptr;
    TObjectWindowKind window;
    if (!owner || !ObjectWindowKindOf(object.Kind, window))
        return;
    // OpenObject ends every failure of the window itself (an open window
    // came to the front) with no window and no message.
    const TKindWindowArgs &args = ObjectKindWindowArgs(object.Kind);
    owner->OpenObject(object.Kind, object.Schema, object.Name, omDefine, true, 0,
                      ObjectKindSql(object.Kind).ByOid ? qint64(object.Oid) : -1,
                      args.OnTable ? object.Table : QString());
}

void TfraPartition::prcNewObject(const TkxPartitionNode &object)
{
    IKxConnectionWindow *owner = FOwner ? FOwner->ConnectionWindow() : nullptr;
    TObjectWindowKind window;
    if (!owner || !ObjectWindowKindOf(object.Kind, window))
        return;
    const TKindWindowArgs &args = ObjectKindWindowArgs(object.Kind);
    owner->OpenObject(object.Kind, object.Schema, QString(), omDefine, true, 0,
                      ObjectKindSql(object.Kind).ByOid ? (object.HasOid ? qint64(object.Oid) : 0) : -1,
                      args.OnTable ? object.Table : QString());
    if (args.NewCompanion != otUnknown)
        owner->OpenObject(args.NewCompanion, object.Schema, QString(), omDefine, true, 0, 0);
}

QString TfraPartition::fncGetFncArgument(quint32 oid)
{
    PartitionStatement read(session().dbsMain, partitionsql::FunctionIdentityArguments(),
                            {{QStringLiteral("OID"), QString::number(oid)}});
    return read.query().Eof() ? QString() : read.text("args");
}

bool TfraPartition::prcDeleteObject(const TkxPartitionNode &object)
{
    if (PartitionDropSQL(object, false).isEmpty())
        return false;
    bool cascade = false;
    const int answer = AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"),
                                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                                          {{QStringLiteral("CASCADE オプション"), &cascade}});
    if (answer != IDYES)
        return false;
    const QString arguments = object.Kind == otFunction ? fncGetFncArgument(object.Oid) : QString();
    session().ExecuteSQL(PartitionDropSQL(object, cascade, arguments));
    return true;
}

void TfraPartition::reload()
{
    prcShowData(L_sCurrentSchema, L_sCurrentTable);
}

void TfraPartition::actOpenTableExecute()
{
    if (TkxTreeNode *node = lstTables->Selected())
        prcOpenObject(prcSelectedObject(node));
}

void TfraPartition::actNewTableExecute()
{
    TkxTreeNode *node = lstTables->Selected();
    if (!node)
        return;
    const TkxPartitionNode table = prcSelectedObject(node);
    if (table.Name.isEmpty())
        return;
    QStringList schemas;
    {
        PartitionStatement read(session().dbsMain, partitionsql::SchemaList(), {});
        for (TkxQuery &q = read.query(); !q.Eof(); q.Next())
            schemas.append(read.text("nspname"));
    }
    QString schema = table.Schema;
    QString name = table.Name + QLatin1Char('_');
    if (!TfrmInheritTable::Execute(window(), schemas, schema, name))
        return;
    TkxQuery create;
    create.setConnection(session().dbsMain);
    create.ResourceOptions().ParamCreate = false;
    create.ResourceOptions().MacroCreate = false;
    create.ResourceOptions().MacroExpand = false;
    create.ResourceOptions().EscapeExpand = false;
    create.ExecSQL(PartitionInheritSQL(schema, name, table.Schema, table.Name));
    reload();
}

void TfraPartition::actDeleteTableExecute()
{
    TkxTreeNode *node = lstTables->Selected();
    if (!node)
        return;
    const TkxPartitionNode table = prcSelectedObject(node);
    if (isOwnTable(table))
        return;
    prcDeleteObject(table);
    reload();
}

void TfraPartition::actOpenConstExecute()
{
    TkxTreeNode *node = lstConst->Selected();
    if (node && node->Parent())
        prcOpenObject(prcSelectedObject(node));
}

void TfraPartition::actNewConstExecute()
{
    if (TkxTreeNode *node = lstConst->Selected())
        prcNewObject(prcSelectedObject(node));
}

void TfraPartition::actDeleteConstExecute()
{
    TkxTreeNode *node = lstConst->Selected();
    if (!node || !node->Parent())
        return;
    prcDeleteObject(prcSelectedObject(node));
    reload();
}

void TfraPartition::UpdateActions()
{
    TkxTreeNode *table = lstTables->Selected();
    actOpenTable->setEnabled(table != nullptr);
    actNewTable->setEnabled(table != nullptr);
    actDeleteTable->setEnabled(table != nullptr && !isOwnTable(NodeData(table)));
    TkxTreeNode *object = lstConst->Selected();
    actOpenConst->setEnabled(object != nullptr && object->Parent() != nullptr);
    actDeleteConst->setEnabled(object != nullptr && object->Parent() != nullptr);
    actNewConst->setEnabled(object != nullptr);
}

void TfraPartition::FrameResize()
{
    if (lstConst->SectionCount() < 4)
        return;
    int rest = lstConst->viewport()->width() - 20;
    for (int i = 0; i < 3; ++i)
        rest -= lstConst->header()->sectionSize(i);
    if (rest > 0)
        lstConst->header()->resizeSection(3, rest);
    lstConst->viewport()->update();
}

void TfraPartition::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}
