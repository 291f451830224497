/*
 * Builds the object list's columns from fixed tables of captions and default widths, then reads
 * and stores the widths the user has set. ObjectListLayout picks between two schemes: a detail
 * layout whose width keys follow the column position, and a short one whose keys are fixed per
 * column under SOURCE. Its result goes to ReadObjectListWidths, which looks each width up by the
 * column's key. WriteObjectListWidths instead stores by the layout's ViewType and the position, so
 * a caller must pass the widths in column order.
 */
#include "objectlistlayout.h"

#include "core/objecttypes.h"
#include "objectlistquery.h"

#include "core/settingskeys.h"

namespace objectlistlayout {

struct Col
{
    const char *caption;
    int width;
    Qt::Alignment align = Qt::AlignLeft;
};

constexpr Qt::Alignment R = Qt::AlignRight;
constexpr Qt::Alignment M = Qt::AlignHCenter;

// Detail columns after the common first four (name, schema, kind, OID).
QList<Col> detailTail(const QString &kind)
{
    // Order matters here: the position of an entry, plus the four common columns, becomes the
    // number in its width key. For a table the tablespace is column 4 and the size column 5, so an
    // entry put between them would shift the stored widths of all that follow.
    if (IsObjectKind(kind, otTable))
        return {{"テーブルスペース", 140}, {"サイズ(KB)", 140, R}, {"インデックス", 100, M},
                {"トリガー", 80, M},        {"ルール", 80, M},      {"継承", 80, M},
                {"作成者", 100},            {"コメント", 200}};
    if (IsObjectKind(kind, otIndex))
        return {{"テーブルスペース", 140}, {"サイズ(KB)", 120, R}, {"テーブル名", 140},
                {"テーブルスキーマ", 140}, {"作成者", 100},        {"コメント", 200}};
    if (IsObjectKind(kind, otView) || IsObjectKind(kind, otMaterializedView)
        || IsObjectKind(kind, otPackage))
        return {{"作成者", 100}, {"コメント", 200}};
    if (IsObjectKind(kind, otSequence))
        return {{"現在値", 100, R}, {"最小値", 100, R},     {"最大値", 100, R}, {"増分", 100, R},
                {"サイクル", 100, R}, {"キャッシュ", 100, R}, {"作成者", 100},    {"コメント", 200}};
    if (IsObjectKind(kind, otConstraint))
        return {{"制約種別", 100}, {"テーブル名", 140}, {"テーブルスキーマ", 140}, {"作成者", 100}, {"コメント", 200}};
    if (IsObjectKind(kind, otTrigger))
        return {{"テーブル名", 140},   {"テーブルスキーマ", 140}, {"タイミング", 100},
                {"イベント", 100},     {"ﾌｧﾝｸｼｮﾝｽｷｰﾏ", 140},     {"使用ファンクション", 140},
                {"作成者", 100},       {"コメント", 200}};
    if (IsObjectKind(kind, otRule))
        return {{"テーブル名", 140}, {"テーブルスキーマ", 140}, {"イベント", 100}, {"動作種別", 100},
                {"制御", 100},       {"作成者", 100},           {"コメント", 140}};
    if (IsObjectKind(kind, otFunction) || IsObjectKind(kind, otProcedure)
        || IsObjectKind(kind, otAggregate))
        return {{"引数", 100}, {"戻り値", 100}, {"作成者", 100}, {"コメント", 200}};
    if (IsObjectKind(kind, otType))
        return {{"タイプ種別", 100}, {"作成者", 100}, {"コメント", 200}};
    if (IsObjectKind(kind, otSynonym))
        return {{"参照名", 100}, {"参照スキーマ", 200}, {"参照DBリンク", 100}, {"作成者", 100}, {"コメント", 200}};
    // Any other kind shows just the four common columns.
    return {};
}

// The width keys a detail layout reads: a materialized-view list reads the
// view widths, an aggregate list the function widths.
QString detailReadPrefix(const QString &kind)
{
    // Borrowing works because both kinds share one branch of detailTail, so column 4 is the owner
    // in either list.
    if (IsObjectKind(kind, otMaterializedView))
        return GetObjectTypeName(otView);
    if (IsObjectKind(kind, otAggregate))
        return GetObjectTypeName(otFunction);
    return kind;
}

struct SourceCol
{
    const char *caption;
    // Set by hand and independent of the position, so two columns may read the same stored width.
    int key; // SOURCE<key>
    int width;
};

QList<SourceCol> shortTail(const QString &kind, bool treeData)
{
    const SourceCol owner{"作成者", 7, 100};
    const SourceCol comment{"コメント", 5, 200};
    if (kind == QLatin1String("%")) {
        QList<SourceCol> c;
        // The extra column moves the later ones one place right, but their keys stay: the table
        // name reads SOURCE3 with or without it.
        if (treeData)
            c << SourceCol{"OID", 6, 100};
        c << SourceCol{"テーブル名", 3, 140} << SourceCol{"引数", 3, 140} << SourceCol{"戻り値", 4, 140} << owner
          << comment;
        return c;
    }
    if (IsObjectKind(kind, otSynonym))
        return {{"参照名", 2, 140}, owner, comment};
    if (IsObjectKind(kind, otConstraint))
        return {{"タイプ", 2, 140}, {"テーブル名", 3, 200}, owner, comment};
    if (IsObjectKind(kind, otTrigger) || IsObjectKind(kind, otRule))
        return {{"テーブル名", 3, 200}, owner, comment};
    if (IsObjectKind(kind, otFunction) || IsObjectKind(kind, otProcedure)
        || IsObjectKind(kind, otAggregate))
        return {{"引数", 3, 140}, {"戻り値", 4, 140}, owner, comment};
    return {owner, comment};
}

} // namespace objectlistlayout

TObjectListLayout ObjectListLayout(const QString &Kind, bool TreeData)
{
    using namespace objectlistlayout;
    TObjectListLayout layout;
    // A kind without a code falls through to the short layout even when TreeData is set.
    if (TreeData && ObjectListKindCode(Kind) >= 0) {
        layout.ViewType = Kind;
        // ViewType keeps the kind itself, so borrowed widths are read under this prefix but saved
        // under the list's own kind.
        const QString prefix = detailReadPrefix(Kind);
        const QList<Col> head{{"オブジェクト名", 200}, {"スキーマ", 100}, {"タイプ", 140}, {"OID", 100, R}};
        const QList<Col> cols = head + detailTail(Kind);
        for (int i = 0; i < cols.size(); ++i)
            layout.Columns << TObjectListColumn{QString::fromUtf8(cols[i].caption), prefix + QString::number(i),
                                                cols[i].width, cols[i].align};
        return layout;
    }
    layout.ViewType = QStringLiteral("SOURCE");
    const QList<SourceCol> cols = QList<SourceCol>{{"オブジェクト名", 0, 200}, {"スキーマ", 1, 100}, {"タイプ", 2, 140}}
                                  + shortTail(Kind, TreeData);
    for (const SourceCol &c : cols)
        layout.Columns << TObjectListColumn{QString::fromUtf8(c.caption),
                                            QStringLiteral("SOURCE") + QString::number(c.key), c.width,
                                            Qt::AlignLeft};
    return layout;
}

QList<int> ReadObjectListWidths(const TObjectListLayout &Layout)
{
    QList<int> widths;
    // One width per column in layout order, so index i belongs to column i.
    for (const TObjectListColumn &c : Layout.Columns)
        widths << kxsettings::ObjectListWidth(c.WidthKey, c.Width).Read();
    return widths;
}

void WriteObjectListWidths(const QString &ViewType, const QList<int> &Widths)
{
    // Without a ViewType there is no key to store under.
    if (ViewType.isEmpty() || Widths.isEmpty())
        return;
    // Stays alive until the function returns, so it spans the whole loop of writes.
    const TkxSettingsWriting writing;
    // The 0 fills the default-width argument; the value stored is the one from Widths.
    for (int i = 0; i < Widths.size(); ++i)
        kxsettings::ObjectListWidth(ViewType, i, 0).Write(Widths.at(i));
}
