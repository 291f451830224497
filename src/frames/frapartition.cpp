/*
 * Shows the inheritance family of a table as a tree and, below it, the constraints, indexes and
 * triggers of the table selected there, with commands to open, create and drop them. prcShowData
 * runs a chain of asynchronous statements: the table's OID, the family's edges, the details of its
 * tables, then the objects for the lower tree. Both trees and the commands share one TkxLoadState;
 * the number from Begin travels through the callbacks, and an answer whose number is no longer
 * current is dropped. Each node carries a TkxPartitionNode, from which the commands take their
 * target. A successful create or drop reloads everything from the remembered schema and table.
 */
#include "frames/frapartition.h"
#include "ui_frapartition.h"

#include "browser/kxforms.h"
#include "controls/kximagelist.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/framesupport.h"
#include "frames/frminherittable.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QPalette>
#include <QResizeEvent>
#include <QSplitter>

// One hook for all frames of this class. It gets the text of a catalog read just before sending,
// with the markers still unfilled; the commands that runCommand executes do not pass through it.
std::function<void(const QString &)> TfraPartition::OnStatement;

namespace {

// The rows of one answer, read by field name.
class PartitionRows
{
public:
    // Keeps a reference only, so the reader must not outlive the result it was made from.
    explicit PartitionRows(const TkxAsyncResult &result) : m_result(result) {}
    qsizetype size() const { return m_result.rows.size(); }
    QString text(qsizetype row, const char *field) const { return value(row, field).toString(); }
    qint64 number(qsizetype row, const char *field) const { return value(row, field).toLongLong(); }
    bool flag(qsizetype row, const char *field) const { return value(row, field).toBool(); }

private:
    // A column missing from the answer gives index -1 and so an empty value, which reads as empty
    // text, 0 or false. The row is not forgiving: it must be below size().
    QVariant value(qsizetype row, const char *field) const
    {
        const qsizetype at = m_result.columns.indexOf(QString::fromLatin1(field));
        return m_result.rows.at(row).value(at);
    }
    const TkxAsyncResult &m_result;
};

// Suspends a tree's drawing for as long as it lives.
class TreeUpdateScope
{
public:
    explicit TreeUpdateScope(TkxTreeView *tree) : m_tree(tree) { m_tree->BeginUpdate(); }
    // Runs on early returns and exceptions too, so drawing cannot stay suspended.
    ~TreeUpdateScope() { m_tree->EndUpdate(); }
    TreeUpdateScope(const TreeUpdateScope &) = delete;
    TreeUpdateScope &operator=(const TreeUpdateScope &) = delete;

private:
    TkxTreeView *m_tree;
};

// The same image serves both states, so the icon does not change on selection. `subItems` fills
// the columns after the first, in the order of the tree's sections.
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
    // The load state and the query are children of the frame and are deleted with it.
    m_load = new TkxLoadState(this);
    m_command = new TkxQuery(this);
    // Commands arrive as finished SQL with the names already written in, so the query is told to
    // create no parameters and expand no escapes from that text.
    m_command->ResourceOptions().ParamCreate = false;
    m_command->ResourceOptions().EscapeExpand = false;
    // The lower tree starts at 200 pixels, and the stretch factor gives extra height to the upper
    // one.
    ui->splTables->setSizes({height() - 200, 200});
    ui->splTables->setStretchFactor(0, 1);

    ui->lstTables->setSections({{QStringLiteral("パーティションテーブル"), 340},
                            {QStringLiteral("OID"), 60},
                            {QStringLiteral("主キー"), 68},
                            {QStringLiteral("制約"), 80},
                            {QStringLiteral("インデックス"), 120},
                            {QStringLiteral("トリガー"), 80},
                            {QStringLiteral("テーブルスペース"), 140}});
    // The order after the name must match the sub-items that fillConst supplies. The last width is
    // only a start: FrameResize fits that column to the view.
    ui->lstConst->setSections({{QStringLiteral("名前"), 260},
                           {QStringLiteral("OID"), 60},
                           {QStringLiteral("種別"), 90},
                           {QStringLiteral("パラメータ"), 448}});

    popTables = new QMenu(this);
    popTables->addActions({ui->actOpenTable, ui->actNewTable, ui->actDeleteTable});
    popConst = new QMenu(this);
    popConst->addActions({ui->actOpenConst, ui->actNewConst, ui->actDeleteConst});
    // Object type constants serve as image indexes here and in setNode, so the two sets of numbers
    // have to stay aligned.
    const std::pair<QAction *, int> images[] = {{ui->actOpenTable, kximg::Open},  {ui->actNewTable, otTable},
                                                {ui->actDeleteTable, kximg::Delete}, {ui->actOpenConst, kximg::Open},
                                                {ui->actNewConst, otTrigger},     {ui->actDeleteConst, kximg::Delete}};
    for (const auto &[action, image] : images)
        action->setIcon(TkxImageList::Main()->Icon(image));

    for (TkxTreeView *tree : {ui->lstTables, ui->lstConst}) {
        tree->setImages(TkxImageList::Main());
        tree->OnAdvancedCustomDrawItem = [this](TkxTreeView *, TkxTreeNode *node, QStyle::State state, QFont &,
                                                QColor &fontColor, QColor &brushColor) {
            // Selection is handled first and returns, so the window's own table is white on the
            // highlight while selected and blue otherwise.
            if (state & QStyle::State_Selected) {
                fontColor = Qt::white;
                brushColor = palette().color(QPalette::Highlight);
                return;
            }
            const TkxPartitionNode data = NodeData(node);
            // The lower tree uses this handler too; its nodes are never of kind otTable, so they
            // come out black.
            fontColor = data.Kind == otTable && isOwnTable(data) ? QColor(Qt::blue) : QColor(Qt::black);
        };
        QMenu *menu = tree == ui->lstTables ? popTables : popConst;
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree, menu](const QPoint &pos) {
            if (QTreeWidgetItem *item = tree->itemAt(pos))
                tree->setCurrentItem(item); // a right click selects
            // Needed even without a selection change, as after a click on empty space, so the menu
            // opens with the right entries enabled.
            UpdateActions();
            menu->popup(tree->viewport()->mapToGlobal(pos));
        });
    }
    // Changing the table starts a read and can raise when the owner has no connection, hence the
    // error wrapper; the lower tree's handler below only touches widgets.
    connect(ui->lstTables, &QTreeWidget::itemSelectionChanged, this, [this] { RunShowingErrors([this] { lstTablesChange(); }); });
    connect(ui->lstConst, &QTreeWidget::itemSelectionChanged, this, [this] { lstConstChange(); });
    connect(ui->lstTables, &QTreeWidget::itemDoubleClicked, this, [this] { RunShowingErrors([this] { actOpenTableExecute(); }); });
    connect(ui->lstConst, &QTreeWidget::itemDoubleClicked, this, [this] { RunShowingErrors([this] { actOpenConstExecute(); }); });
    connect(ui->actOpenTable, &QAction::triggered, this, [this] { RunShowingErrors([this] { actOpenTableExecute(); }); });
    connect(ui->actNewTable, &QAction::triggered, this, [this] { RunShowingErrors([this] { actNewTableExecute(); }); });
    connect(ui->actDeleteTable, &QAction::triggered, this, [this] { RunShowingErrors([this] { actDeleteTableExecute(); }); });
    connect(ui->actOpenConst, &QAction::triggered, this, [this] { RunShowingErrors([this] { actOpenConstExecute(); }); });
    connect(ui->actNewConst, &QAction::triggered, this, [this] { RunShowingErrors([this] { actNewConstExecute(); }); });
    connect(ui->actDeleteConst, &QAction::triggered, this, [this] { RunShowingErrors([this] { actDeleteConstExecute(); }); });
    UpdateActions();
}

// Defined here because deleting through unique_ptr needs the complete Ui::TfraPartition, which
// ui_frapartition.h supplies.
TfraPartition::~TfraPartition() = default;

TkxSession &TfraPartition::session() const
{
    return kxframes::OwnerSession(FOwner);
}

// A null node, or one without data, gives a default node, so callers can pass a selection
// unchecked.
TkxPartitionNode TfraPartition::NodeData(const TkxTreeNode *node)
{
    return node ? node->Data().value<TkxPartitionNode>() : TkxPartitionNode();
}

// Both parts must match, because a relative in another schema can share the name: with a.t as the
// own table, b.t is not.
bool TfraPartition::isOwnTable(const TkxPartitionNode &node) const
{
    return node.Schema == L_sCurrentSchema && node.Name == L_sCurrentTable;
}

void TfraPartition::prcShowData(const QString &schema, const QString &table)
{
    // The names must be stored before the trees are filled, since isOwnTable compares against them
    // both for the selection and while drawing.
    prcInitFrom(schema, table);
    // One load covers both trees: showTables leaves it open for the continuation, and showConst
    // ends it.
    const quint64 load = m_load->Begin(session().Connection());
    showTables(load, schema, table, [this, load, schema, table] {
        // The window's own table is selected first; selecting it fills the
        // lower tree.
        TkxTreeNode *own = nullptr;
        for (TkxTreeNode *node : ui->lstTables->AllNodes())
            if (isOwnTable(NodeData(node))) {
                own = node;
                break;
            }
        if (own) {
            // With signals on, the selection would reach lstTablesChange, which begins a load of
            // its own and makes this one outdated. The lower tree is filled by the direct
            // showConst call below instead.
            const QSignalBlocker blocker(ui->lstTables);
            ui->lstTables->setSelected(own);
        }
        TkxPartitionNode data = NodeData(own);
        if (!own) {
            // Beyond the level limit: not in the tree, its objects still listed.
            data.Kind = otTable;
            data.Schema = schema;
            data.Name = table;
            // showTables has stored this OID just before calling the continuation, so it belongs
            // to the same table.
            data.Oid = FOwnOid;
            data.HasOid = true;
        }
        showConst(load, data);
    });
}

// Sends one catalog statement under a load that has already begun. `then` takes over the load: it
// must send the next statement with the same number or call End, or the load stays open. Failures
// are dealt with here, so `then` sees successful answers only.
void TfraPartition::send(quint64 load, const QString &sql, const QList<QPair<QString, QString>> &values,
                         std::function<void(const TkxAsyncResult &)> then)
{
    if (OnStatement)
        OnStatement(sql);
    QStringList names;
    QStringList texts;
    for (const auto &[name, value] : values) {
        names << name;
        texts << value;
    }
    session().Connection()->sendAsync(sql, KxValuesByName(sql, names, texts), this,
                                 [this, load, then](const TkxAsyncResult &result) {
                                     // A later Begin has replaced this load; its state now belongs
                                     // to the newer one, so not even End is called.
                                     if (!m_load->Current(load))
                                         return;
                                     if (result.error) {
                                         failed(load, result.error);
                                         return;
                                     }
                                     if (!RunShowingErrors([&] { then(result); }))
                                         m_load->End(load); // what was shown so far stays
                                 });
}

void TfraPartition::failed(quint64 load, std::exception_ptr error)
{
    // Read before End closes the load that the answer is about.
    const bool cancelled = m_load->Cancelled();
    m_load->End(load);
    if (!cancelled)
        ShowFailure(error); // a cancel by the user needs no message
}

// Refreshes the upper tree alone. The names from prcInitFrom are left as they are, so the blue
// marking still follows those and not the arguments.
void TfraPartition::prcShowTables(const QString &schema, const QString &table)
{
    const quint64 load = m_load->Begin(session().Connection());
    showTables(load, schema, table, [this, load] { m_load->End(load); });
}

// Sets up names, icon and column width without reading anything. The icon is reset because
// lstConstChange lets it follow the last selected object.
void TfraPartition::prcInitFrom(const QString &schema, const QString &objectName)
{
    L_sCurrentSchema = schema;
    L_sCurrentTable = objectName;
    ui->actNewConst->setIcon(TkxImageList::Main()->Icon(otTrigger));
    FrameResize();
}

// The three statements are nested because each needs the answer of the one before. `then` runs
// after the upper tree is filled, with the load still open.
void TfraPartition::showTables(quint64 load, const QString &schema, const QString &table, std::function<void()> then)
{
    send(load, partitionsql::TableOid(), {{QStringLiteral("nspname"), schema}, {QStringLiteral("relname"), table}},
         [this, load, then](const TkxAsyncResult &found) {
             const PartitionRows find(found);
             if (find.size() == 0) {
                 // No such table: the trees stay empty.
                 const QSignalBlocker blocker(ui->lstTables);
                 ui->lstTables->Clear();
                 // `then` is not called on this path, so the load has to be ended here.
                 m_load->End(load);
                 return;
             }
             // OIDs are unsigned 32-bit numbers. Reading through a 64-bit value keeps those above
             // 2147483647 intact, for example 3000000000.
             const quint32 own = quint32(find.number(0, "oid"));
             send(load, partitionsql::FamilyEdges(), {{QStringLiteral("MY_OID"), QString::number(own)}},
                  [this, load, own, then](const TkxAsyncResult &answer) {
                      const PartitionRows family(answer);
                      QList<TPartitionEdge> edges;
                      for (qsizetype r = 0; r < family.size(); ++r)
                          edges.append({quint32(family.number(r, "child")), quint32(family.number(r, "parent")),
                                        int(family.number(r, "seqno"))});
                      const QList<TPartitionTreeNode> shape = BuildPartitionTree(own, edges);
                      QStringList oids;
                      // A table can stand at several places in the tree, but its details are asked
                      // for once: nodes 10, 11, 12, 11 send 10, 11 and 12.
                      QSet<quint32> seen;
                      for (const TPartitionTreeNode &node : shape)
                          if (!seen.contains(node.Oid)) {
                              seen.insert(node.Oid);
                              oids.append(QString::number(node.Oid));
                          }
                      // The OIDs travel as one value in array notation, such as {10,11,12}.
                      send(load, partitionsql::TableDetails(),
                           {{QStringLiteral("OIDS"), QLatin1Char('{') + oids.join(QLatin1Char(',')) + QLatin1Char('}')}},
                           [this, own, shape, then](const TkxAsyncResult &answer) {
                               // Stored only once the details are there, so a chain that fails or
                               // is overtaken earlier leaves the OID of the tree still shown.
                               FOwnOid = own;
                               fillTables(shape, answer);
                               then();
                           });
                  });
         });
}

void TfraPartition::fillTables(const QList<TPartitionTreeNode> &shape, const TkxAsyncResult &details)
{
    const PartitionRows read(details);
    // Keyed by OID because the answer has its own order and one row per table, while `shape` can
    // name a table more than once.
    QHash<quint32, TPartitionTableInfo> infos;
    for (qsizetype r = 0; r < read.size(); ++r) {
        TPartitionTableInfo info;
        info.Oid = quint32(read.number(r, "oid"));
        info.Name = read.text(r, "relname");
        info.Schema = read.text(r, "nspname");
        // Despite their names, hasindex, hascons and hastrigger are read as counts; only haspkey
        // is a flag.
        info.IndexCount = int(read.number(r, "hasindex"));
        info.HasPrimaryKey = read.flag(r, "haspkey");
        info.ConstraintCount = int(read.number(r, "hascons"));
        info.TriggerCount = int(read.number(r, "hastrigger"));
        info.TableSpace = read.text(r, "tbs_name");
        infos.insert(info.Oid, info);
    }
    TreeUpdateScope updates(ui->lstTables);
    // Clearing a tree with a selection would otherwise signal a change and start a read for the
    // lower tree in the middle of this load.
    const QSignalBlocker blocker(ui->lstTables);
    ui->lstTables->Clear();
    QList<TkxTreeNode *> made;
    made.reserve(shape.size());
    for (const TPartitionTreeNode &node : shape) {
        TPartitionTableInfo info = infos.value(node.Oid);
        info.Oid = node.Oid; // a table dropped meanwhile keeps its OID and nothing else
        TkxPartitionNode data;
        data.Kind = otTable;
        data.Schema = info.Schema;
        data.Name = info.Name;
        data.Oid = node.Oid;
        data.HasOid = true;
        // node.Parent is an index into `shape`, and `made` grows in the same order, so a parent
        // must come before its children. With parents -1, 0, 0, 1 the first node is a root, the
        // next two hang below it and the last below the second.
        TkxTreeNode *item = ui->lstTables->AddChild(node.Parent < 0 ? nullptr : made.at(node.Parent),
                                                info.Name.isEmpty() ? QString() : PartitionTableText(info.Schema, info.Name));
        setNode(item, data, otTable, PartitionTableSubItems(info));
        made.append(item);
    }
    ui->lstTables->expandAll();
}

// The lists run in parallel: an empty name marks a key that is an expression. Names "id" and ""
// with expressions "" and "lower(x)" give the quoted id, a comma and lower(x). An expression list
// that is too short gives empty keys instead of failing.
QString TfraPartition::prcGetIndexCols(const QStringList &names, const QStringList &expressions)
{
    QStringList keys;
    for (int i = 0; i < names.size(); ++i)
        keys.append(names.at(i).isEmpty() ? expressions.value(i) : QuoteRawName(names.at(i)));
    return keys.join(QLatin1Char(','));
}

// Begins a load of its own, so a read still running for either tree is overtaken.
void TfraPartition::prcShowConst(const TkxPartitionNode &table)
{
    showConst(m_load->Begin(session().Connection()), table);
}

// Works under the load it is given and ends it, on success and on failure, unless a newer load has
// taken over.
void TfraPartition::showConst(quint64 load, const TkxPartitionNode &table)
{
    // Without an OID there is nothing to ask for; the empty result list makes fillConst show the
    // three headings alone.
    if (!table.HasOid) {
        fillConst(table, {});
        m_load->End(load);
        return;
    }
    const QList<QPair<QString, QString>> tableOid{{QStringLiteral("TABLE_OID"), QString::number(table.Oid)}};
    QList<TkxLoadStatement> statements;
    // The order matters: fillConst takes result 0 as constraints, 1 as indexes and 2 as triggers.
    for (const QString &sql : {partitionsql::Constraints(), partitionsql::Indexes(), partitionsql::Triggers()}) {
        if (OnStatement)
            OnStatement(sql);
        statements.append({sql, KxValuesByName(sql, {tableOid[0].first}, {tableOid[0].second})});
    }
    // The three answers are handled together, so one error leaves the lower tree as it was instead
    // of half filled.
    KxSendAll(*session().Connection(), this, statements, [this, load, table](const QList<TkxAsyncResult> &results) {
        if (!m_load->Current(load))
            return;
        for (const TkxAsyncResult &result : results)
            if (result.error) {
                failed(load, result.error);
                return;
            }
        RunShowingErrors([&] { fillConst(table, results); });
        m_load->End(load);
    });
}

void TfraPartition::fillConst(const TkxPartitionNode &table, const QList<TkxAsyncResult> &results)
{
    TreeUpdateScope updates(ui->lstConst);
    const QSignalBlocker blocker(ui->lstConst);
    ui->lstConst->Clear();
    // Remembered for prcSelectedObject, which takes the owning schema and table from here for the
    // objects below.
    FSelTable = table;
    ui->lblSelTable->setText(PartitionTableText(table.Schema, table.Name));

    // A heading has a kind and a table but no name or OID. That is enough for the New command,
    // which can start from a heading; opening and deleting ask for a node with a parent.
    auto category = [this, &table](const QString &text, int kind) {
        TkxPartitionNode data;
        data.Kind = kind;
        data.Schema = table.Schema;
        data.Table = table.Name;
        data.Category = true;
        TkxTreeNode *node = ui->lstConst->AddChild(nullptr, text);
        setNode(node, data, kind, {QString(), QString(), QString()});
        return node;
    };
    TkxTreeNode *constraints = category(QStringLiteral("CONSTRAINT"), otConstraint);
    TkxTreeNode *indexes = category(QStringLiteral("INDEX"), otIndex);
    TkxTreeNode *triggers = category(QStringLiteral("TRIGGER"), otTrigger);
    // This is the call without an OID. It returns before the results are indexed and still
    // refreshes the actions.
    if (results.size() < 3) {
        ui->lstConst->expandAll();
        UpdateActions();
        return;
    }
    // `Table` is the table the object belongs to and `Name` the object itself; opening or creating
    // needs both for kinds that live on a table.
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

    {
        static const QHash<QString, QString> kinds{{QStringLiteral("p"), QStringLiteral("PRIMARY KEY")},
                                                   {QStringLiteral("c"), QStringLiteral("CHECK")},
                                                   {QStringLiteral("u"), QStringLiteral("UNIQUE")},
                                                   {QStringLiteral("f"), QStringLiteral("FOREIGN KEY")},
                                                   {QStringLiteral("x"), QStringLiteral("EXCLUDE")}};
        const PartitionRows read(results[0]);
        for (qsizetype r = 0; r < read.size(); ++r) {
            const QString name = read.text(r, "conname");
            const QString type = read.text(r, "contype");
            TkxTreeNode *node = ui->lstConst->AddChild(constraints, name);
            QStringList subItems{QString::number(read.number(r, "oid"))};
            // A type code outside the map leaves the kind and parameter columns empty and shows
            // name and OID only.
            if (kinds.contains(type))
                subItems << kinds.value(type) << read.text(r, "constraintdef");
            setNode(node, object(otConstraint, name, read.number(r, "oid")), otConstraint, subItems);
        }
    }
    {
        const PartitionRows read(results[1]);
        for (qsizetype r = 0; r < read.size(); ++r) {
            const QString name = read.text(r, "relname");
            TkxTreeNode *node = ui->lstConst->AddChild(indexes, name);
            const bool unique = read.flag(r, "indisunique");
            // The key names and expressions come as two JSON arrays of equal order, which
            // prcGetIndexCols merges into one column list.
            setNode(node, object(otIndex, name, read.number(r, "indexrelid")), otIndex,
                    {QString::number(read.number(r, "indexrelid")),
                     unique ? QStringLiteral("UNIQUE INDEX") : QStringLiteral("NONUNIQUE INDEX"),
                     prcGetIndexCols(kxframes::JsonTextArray(read.text(r, "keynames")),
                                     kxframes::JsonTextArray(read.text(r, "keyexprs")))});
        }
    }
    {
        const PartitionRows read(results[2]);
        for (qsizetype r = 0; r < read.size(); ++r) {
            // Each row gives two sibling nodes, the trigger and its function. A function used by
            // two triggers is therefore listed twice.
            const QString name = read.text(r, "tgname");
            TkxTreeNode *trigger = ui->lstConst->AddChild(triggers, name);
            setNode(trigger, object(otTrigger, name, read.number(r, "oid")), otTrigger,
                    {QString::number(read.number(r, "oid")), QStringLiteral("TRIGGER"), QString()});
            const QString function = read.text(r, "proname");
            TkxPartitionNode data = object(otFunction, function, read.number(r, "procoid"));
            data.Schema = read.text(r, "pronsp"); // the function's own schema
            TkxTreeNode *node = ui->lstConst->AddChild(triggers, function);
            setNode(node, data, otFunction,
                    {QString::number(read.number(r, "procoid")), QStringLiteral("T.FUNCTION"), QString()});
        }
    }
    ui->lstConst->expandAll();
    // The handlers were blocked while the tree was cleared and filled, so the actions have to be
    // brought up to date here.
    UpdateActions();
}

void TfraPartition::lstTablesChange()
{
    TkxTreeNode *node = ui->lstTables->Selected();
    // When the selection is merely lost, the lower tree keeps the objects of the last table.
    if (node)
        prcShowConst(NodeData(node));
    UpdateActions();
}

void TfraPartition::lstConstChange()
{
    // The New icon shows what would be created: a node's image index is its object kind, for
    // headings too.
    if (TkxTreeNode *node = ui->lstConst->Selected())
        ui->actNewConst->setIcon(TkxImageList::Main()->Icon(node->ImageIndex()));
    UpdateActions();
}

TkxPartitionNode TfraPartition::prcSelectedObject(const TkxTreeNode *node) const
{
    TkxPartitionNode data = NodeData(node);
    if (!node)
        return data;
    // Tables and functions keep their own schema; a trigger function can live in another one than
    // the table.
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
    // ObjectWindowKindOf serves as a test whether the kind has a window at all; the value it fills
    // in is not used further.
    if (!owner || !ObjectWindowKindOf(object.Kind, window))
        return;
    // OpenObject ends every failure of the window itself (an open window
    // came to the front) with no window and no message.
    const TKindWindowArgs &args = ObjectKindWindowArgs(object.Kind);
    // Kinds that are read by OID get the object's number and the others -1. The table name is
    // passed only for kinds that live on a table.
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
    // The empty name is what sets this call apart from opening. For kinds read by OID a heading,
    // which has none, passes 0.
    owner->OpenObject(object.Kind, object.Schema, QString(), omDefine, true, 0,
                      ObjectKindSql(object.Kind).ByOid ? (object.HasOid ? qint64(object.Oid) : 0) : -1,
                      args.OnTable ? object.Table : QString());
    // Some kinds come with a second object to create, whose window is opened as well, in the same
    // schema.
    if (args.NewCompanion != otUnknown)
        owner->OpenObject(args.NewCompanion, object.Schema, QString(), omDefine, true, 0, 0);
}

void TfraPartition::prcDeleteObject(const TkxPartitionNode &object)
{
    bool cascade = false;
    // The drop statement is built once as a test, so a kind that has none is not asked about. No
    // is the default button, and declining still reloads the trees.
    if (PartitionDropSQL(object, false).isEmpty()
        || AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                              {{QStringLiteral("CASCADE オプション"), &cascade}})
               != IDYES) {
        reload();
        return;
    }
    // Begun only after the answer, so no load stays open while the question waits. reload() above
    // begins its own.
    const quint64 load = m_load->Begin(session().Connection());
    // Captures by value, because for a function it runs after this method has returned. The
    // arguments stay empty for the other kinds.
    auto drop = [this, load, object, cascade](const QString &arguments) {
        runCommand(load, PartitionDropSQL(object, cascade, arguments));
    };
    if (object.Kind != otFunction) {
        drop(QString());
        return;
    }
    // A routine is dropped by its identity arguments.
    fncGetFncArgument(load, object.Oid, drop);
}

// Leaves the load open for `then`; in the drop, runCommand ends it.
void TfraPartition::fncGetFncArgument(quint64 load, quint32 oid, std::function<void(const QString &)> then)
{
    send(load, partitionsql::FunctionIdentityArguments(), {{QStringLiteral("OID"), QString::number(oid)}},
         [then](const TkxAsyncResult &answer) {
             const PartitionRows read(answer);
             then(read.size() == 0 ? QString() : read.text(0, "args"));
         });
}

// Expects a load already begun and ends it whatever the outcome. The one query object is reused,
// so it is closed before it gets the connection and the new text.
void TfraPartition::runCommand(quint64 load, const QString &sql)
{
    m_command->Close();
    m_command->setConnection(session().Connection());
    m_command->setSQL(sql);
    m_command->ExecSQLAsync([this, load](std::exception_ptr error) {
        if (!m_load->Current(load))
            return;
        if (error) {
            failed(load, error);
            return;
        }
        // Ended first, since reload() begins a load of its own for the trees.
        m_load->End(load);
        reload();
    });
}

void TfraPartition::reload()
{
    prcShowData(L_sCurrentSchema, L_sCurrentTable);
}

void TfraPartition::actOpenTableExecute()
{
    if (TkxTreeNode *node = ui->lstTables->Selected())
        prcOpenObject(prcSelectedObject(node));
}

void TfraPartition::actNewTableExecute()
{
    TkxTreeNode *node = ui->lstTables->Selected();
    if (!node)
        return;
    const TkxPartitionNode table = prcSelectedObject(node);
    // A table that vanished while the tree was being read has an OID but no name, so nothing can
    // inherit from it.
    if (table.Name.isEmpty())
        return;
    const quint64 load = m_load->Begin(session().Connection());
    send(load, partitionsql::SchemaList(), {}, [this, load, table](const TkxAsyncResult &answer) {
        const PartitionRows read(answer);
        QStringList schemas;
        for (qsizetype r = 0; r < read.size(); ++r)
            schemas.append(read.text(r, "nspname"));
        // The dialog waits for the user, not for the server.
        m_load->End(load);
        // Schema and name go into the dialog as proposals and come back as the user's choice. For
        // a table `orders` the proposal is `orders_`, which differs from the parent and waits for
        // a suffix.
        QString schema = table.Schema;
        QString name = table.Name + QLatin1Char('_');
        if (!TfrmInheritTable::Execute(window(), schemas, schema, name))
            return;
        // The first load ended before the dialog, so the command needs a new one. The parent comes
        // from the captured node, not from the selection of this moment.
        runCommand(m_load->Begin(session().Connection()), PartitionInheritSQL(schema, name, table.Schema, table.Name));
    });
}

void TfraPartition::actDeleteTableExecute()
{
    TkxTreeNode *node = ui->lstTables->Selected();
    if (!node)
        return;
    const TkxPartitionNode table = prcSelectedObject(node);
    // Repeats the rule of UpdateActions here, so the window's own table cannot be dropped from its
    // own frame whichever way the call comes.
    if (isOwnTable(table))
        return;
    prcDeleteObject(table);
}

void TfraPartition::actOpenConstExecute()
{
    TkxTreeNode *node = ui->lstConst->Selected();
    // A double-click arrives here without regard to the action's enabled state, so headings, which
    // have no parent, must be turned away again.
    if (node && node->Parent())
        prcOpenObject(prcSelectedObject(node));
}

void TfraPartition::actNewConstExecute()
{
    // Headings are accepted here: the kind of the node is all that is needed to choose the window.
    if (TkxTreeNode *node = ui->lstConst->Selected())
        prcNewObject(prcSelectedObject(node));
}

void TfraPartition::actDeleteConstExecute()
{
    TkxTreeNode *node = ui->lstConst->Selected();
    if (!node || !node->Parent())
        return;
    prcDeleteObject(prcSelectedObject(node));
}

// Depends on the current selections alone, so it can be called at any time. It must be called by
// hand after a change made with signals blocked.
void TfraPartition::UpdateActions()
{
    TkxTreeNode *table = ui->lstTables->Selected();
    ui->actOpenTable->setEnabled(table != nullptr);
    ui->actNewTable->setEnabled(table != nullptr);
    ui->actDeleteTable->setEnabled(table != nullptr && !isOwnTable(NodeData(table)));
    TkxTreeNode *object = ui->lstConst->Selected();
    ui->actOpenConst->setEnabled(object != nullptr && object->Parent() != nullptr);
    ui->actDeleteConst->setEnabled(object != nullptr && object->Parent() != nullptr);
    ui->actNewConst->setEnabled(object != nullptr);
}

void TfraPartition::FrameResize()
{
    // A resize can arrive before the constructor has set the sections, and column 3 does not exist
    // until then.
    if (ui->lstConst->SectionCount() < 4)
        return;
    // Gives the last column what the first three leave, less a margin of 20. At a view width of
    // 600 and columns of 260, 60 and 90, 580 - 410 leaves 170. When nothing is left, the column
    // keeps its width.
    int rest = ui->lstConst->viewport()->width() - 20;
    for (int i = 0; i < 3; ++i)
        rest -= ui->lstConst->header()->sectionSize(i);
    if (rest > 0)
        ui->lstConst->header()->resizeSection(3, rest);
    ui->lstConst->viewport()->update();
}

void TfraPartition::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}
