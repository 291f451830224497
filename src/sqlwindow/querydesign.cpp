#include "sqlwindow/querydesign.h"

#include "core/filehelpers.h"
#include "core/quoting.h"
#include "core/sqlformatter.h"
#include "platform/sql/kxsqllexer.h"
#include "sqlwindow/queryshape.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace qdesign {

namespace {

const QString kGroupBy = QStringLiteral("GROUP BY");
const QString kHaving = QStringLiteral("HAVING");

bool isGroupOrHaving(const QString &text)
{
    return text == kGroupBy || text == kHaving;
}

QString trimmed(const QString &text)
{
    return TrimBlanks(text);
}

// Line breaks made blanks, trimmed.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return trimmed(text);
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The tokens of a text without blanks and comments.
QList<TkxSQLToken> solidTokens(QStringView text)
{
    QList<TkxSQLToken> tokens;
    TkxSQLLexer lexer(text);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (t.kind != TkxSQLTokenKind::Blank && !t.isComment())
            tokens.append(t);
    }
    return tokens;
}

bool isDot(QStringView text, const TkxSQLToken &t)
{
    return t.kind == TkxSQLTokenKind::Symbol && text.mid(t.start, t.length) == u".";
}

// The text holds OR outside parentheses, literals and quoted names: joined
// to other conditions by AND it needs parentheses to keep its meaning.
bool hasTopLevelOr(const QString &text)
{
    int depth = 0;
    for (const TkxSQLToken &t : solidTokens(text)) {
        if (t.kind == TkxSQLTokenKind::Symbol) {
            const QChar c = text.at(t.start);
            depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
        } else if (t.kind == TkxSQLTokenKind::Word && depth == 0 && sameText(text.mid(t.start, t.length), QStringLiteral("OR"))) {
            return true;
        }
    }
    return false;
}

// A qualified name cut at its first dot outside double quotes: the part
// before (empty without a dot) and the rest, each trimmed.
std::pair<QString, QString> splitFirstDot(const QString &text)
{
    for (const TkxSQLToken &t : KxSQLTokens(text))
        if (isDot(text, t))
            return {trimmed(text.left(t.start)), trimmed(text.mid(t.end()))};
    return {QString(), trimmed(text)};
}

// Parenthesised text whose first "(" closes at its last character.
bool enclosedInParentheses(const QString &text)
{
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        return false;
    int depth = 0;
    for (const TkxSQLToken &t : KxSQLTokens(text)) {
        if (t.kind != TkxSQLTokenKind::Symbol)
            continue;
        const QChar c = text[t.start];
        if (c == u'(')
            ++depth;
        else if (c == u')' && --depth == 0)
            return t.end() == text.size();
    }
    return false;
}

// Text in parentheses that stays the same item without them: one
// expression (not a sub-query, a row value or text with a clause word) and
// not a whole-row reference ("(t.*)" is one column, "t.*" all of them).
bool standsWithoutParentheses(const QString &inner)
{
    const QList<TkxSQLToken> tokens = solidTokens(inner);
    return !tokens.isEmpty() && inner.mid(tokens.last().start, tokens.last().length) != u"*"
           && IsOneExpression(inner);
}

// An alias that is one: the parser takes an item's last word for its alias,
// and in "a = -b" that is "-b", the end of the expression.
bool noneOrName(const QString &alias)
{
    const QList<TkxSQLToken> tokens = solidTokens(alias);
    return tokens.isEmpty()
           || (tokens.size() == 1
               && (tokens[0].kind == TkxSQLTokenKind::Word || tokens[0].kind == TkxSQLTokenKind::QuotedName));
}

// Blanks outside literals and quoted names as the formatter leaves them
// alone: a line break made one blank, none after "(" or before ")" and ",",
// where the formatter puts its own. An item laid out over lines is held on
// one, and the text written is laid out the same when it is read again.
QString onOneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const TkxSQLToken &t : KxSQLTokens(text)) {
        const QStringView part = QStringView(text).mid(t.start, t.length);
        if (t.kind != TkxSQLTokenKind::Blank) {
            out += part;
            continue;
        }
        const QChar before = t.start > 0 ? text[t.start - 1] : QChar();
        const QChar after = t.end() < text.size() ? text[t.end()] : QChar();
        if (before == u'(' || after == u')' || after == u',')
            continue;
        out += part.contains(u'\n') || part.contains(u'\r') ? QStringView(u" ") : part;
    }
    return out;
}

const QStringList &comparisonOperators()
{
    static const QStringList list{QStringLiteral("="), QStringLiteral(">"), QStringLiteral(">="),
                                  QStringLiteral("<"), QStringLiteral("<="), QStringLiteral("!="),
                                  QStringLiteral("<>")};
    return list;
}

const QStringList &conditionOperators()
{
    static const QStringList list = comparisonOperators()
                                    + QStringList{QStringLiteral("IS"), QStringLiteral("IN"), QStringLiteral("LIKE"),
                                                  QStringLiteral("BETWEEN")};
    return list;
}

const char *const kOperatorTexts[] = {" = ", " > ", " >= ", " < ", " <= ", " != "};

} // namespace

QString AscendingText()
{
    return QStringLiteral("昇順");
}

QString DescendingText()
{
    return QStringLiteral("降順");
}

const QStringList &SortTypes()
{
    static const QStringList list{QString(), AscendingText(), DescendingText()};
    return list;
}

const QStringList &GroupTypes()
{
    static const QStringList list{QString(),
                                  kGroupBy,
                                  kHaving,
                                  QStringLiteral("AVG"),
                                  QStringLiteral("COUNT"),
                                  QStringLiteral("MAX"),
                                  QStringLiteral("MIN"),
                                  QStringLiteral("STDDEV"),
                                  QStringLiteral("STDDEV_POP"),
                                  QStringLiteral("STDDEV_SAMP"),
                                  QStringLiteral("SUM"),
                                  QStringLiteral("VAR_POP"),
                                  QStringLiteral("VAR_SAMP"),
                                  QStringLiteral("VARIANCE")};
    return list;
}

QString RefusalText()
{
    return QStringLiteral("この SQL は、SQLビルダ上に表示する事は出来ません。");
}

// ---------------------------------------------------------------- helpers

QString UnquoteName(const QString &s)
{
    if (!s.startsWith(QLatin1Char('"')))
        return s;
    QString name;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s[i] == u'"') {
            if (i + 1 < s.size() && s[i + 1] == u'"') {
                name += u'"';
                ++i;
                continue;
            }
            break;
        }
        name += s[i];
    }
    return name;
}

int ApproxLength(int a, int b)
{
    a = std::abs(a);
    b = std::abs(b);
    return std::max(a, b) + std::min(a, b) / 2;
}

QStringList SplitTypedName(const QString &text)
{
    QStringList parts;
    qsizetype from = 0;
    const auto take = [&](qsizetype end) {
        const QString part = trimmed(text.mid(from, end - from));
        parts.append(part.startsWith(QLatin1Char('"')) ? UnquoteName(part) : part.toLower());
    };
    for (const TkxSQLToken &t : KxSQLTokens(text)) {
        if (isDot(text, t)) {
            take(t.start);
            from = t.end();
        }
    }
    take(text.size());
    return parts;
}

QRect PlaceBox(QRect bounds, const QList<QRect> &others, int width)
{
    for (;;) {
        const auto hit = std::find_if(others.begin(), others.end(), [&](const QRect &r) { return r.intersects(bounds); });
        if (hit == others.end())
            return bounds;
        bounds.translate(150, 0);
        if (bounds.left() > width)
            bounds.moveTo(16, bounds.top() + 176);
    }
}

int RowLineY(int offset, const QRect &row, int listHeight)
{
    // Rows scrolled out of the list end the line at its edge.
    const int top = std::clamp(row.top(), 0, listHeight);
    const int bottom = std::clamp(row.top() + row.height(), 0, listHeight);
    return offset + top + (bottom - top) / 2 + 4;
}

TJoinLines CalcLines(const QRect &fromBox, const QRect &toBox, std::optional<int> fromY, std::optional<int> toY,
                     const TJoinLines &previous)
{
    TJoinLines p = previous;
    if (fromY)
        p[0].setY(*fromY), p[1].setY(*fromY);
    if (toY)
        p[2].setY(*toY), p[3].setY(*toY);
    if (toBox.left() < fromBox.left()) {
        p[0].setX(fromBox.left());
        p[3].setX(toBox.left() + toBox.width());
        p[1].setX(p[0].x() - 16);
        p[2].setX(p[3].x() + 16);
    } else {
        p[0].setX(fromBox.left() + fromBox.width());
        p[3].setX(toBox.left());
        p[1].setX(p[0].x() + 16);
        p[2].setX(p[3].x() - 16);
    }
    return p;
}

bool HitTest(const TJoinLines &lines, QPoint point)
{
    for (int i = 0; i < 3; ++i) {
        const int dx = lines[i + 1].x() - lines[i].x();
        const int dy = lines[i + 1].y() - lines[i].y();
        const qint64 c = qint64(lines[i].x() - point.x()) * dy - qint64(lines[i].y() - point.y()) * dx;
        if (std::abs(c) < ApproxLength(dx, dy))
            return true;
    }
    return false;
}

QString JoinLabel(TConnectType connectType, TJoinType joinType, bool toLeftOfFrom)
{
    static const char *const right[] = {"=", ">", ">=", "<", "<=", "!="};
    static const char *const left[] = {"=", "<", "<=", ">", ">=", "!="};
    const QString op = QString::fromLatin1(toLeftOfFrom ? left[connectType] : right[connectType]);
    const QString blank = QStringLiteral(" ");
    const QString outer = QStringLiteral("(+)");
    switch (joinType) {
    case jtLeftOuter:
        return toLeftOfFrom ? outer + op + blank : blank + op + outer;
    case jtRightOuter:
        return toLeftOfFrom ? blank + op + outer : outer + op + blank;
    case jtInner:
        break;
    }
    return blank + op + blank;
}

// ---------------------------------------------------------------- boxes and rows

bool TBox::IsSubQuery() const
{
    return Schema.isEmpty() && Name.startsWith(QLatin1Char('(')) && Name.endsWith(QLatin1Char(')'));
}

QString TBox::Title() const
{
    return Schema.isEmpty() ? Name : Schema + QLatin1Char('.') + Name;
}

int TBox::IndexOfItem(const QString &column) const
{
    for (int i = 0; i < Items.size(); ++i)
        if (sameText(Items[i].Name, column))
            return i;
    return -1;
}

bool TDesignRow::IsNull(int column) const
{
    return trimmed(Cells[size_t(column)]).isEmpty();
}

bool TDesignRow::IsBlank() const
{
    return !Shown && std::all_of(Cells.begin(), Cells.end(), [](const QString &c) { return c.isEmpty(); });
}

// ---------------------------------------------------------------- the design

TQueryDesign::TQueryDesign()
{
    Clear();
}

void TQueryDesign::Clear()
{
    Boxes.clear();
    Joins.clear();
    Rows = {TDesignRow()};
}

void TQueryDesign::SetKind(TkxSQLType kind, bool keepDesign)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    if (!keepDesign)
        Clear();
}

QString TQueryDesign::Alias(int box) const
{
    const TBox &b = Boxes[size_t(box)];
    if (!b.AliasText.isEmpty())
        return b.AliasText;
    return b.IsSubQuery() ? b.Name : QuoteRawName(b.Name);
}

QString TQueryDesign::RefName(int box) const
{
    if (!IsSelectKind() && Boxes[size_t(box)].AliasText.isEmpty())
        return QString();
    return Alias(box) + QLatin1Char('.');
}

QString TQueryDesign::SchemaPrefix(int box) const
{
    const TBox &b = Boxes[size_t(box)];
    // Only the default schema itself may go without prefix: compared without
    // case, "HR" would read as the table of "hr".
    if (b.IsSubQuery() || trimmed(b.Schema).isEmpty() || b.Schema == DefaultSchema)
        return QString();
    return QuoteRawName(b.Schema) + QLatin1Char('.');
}

QString TQueryDesign::TableEntry(int box) const
{
    const TBox &b = Boxes[size_t(box)];
    QString entry = b.IsSubQuery() ? b.Name : SchemaPrefix(box) + QuoteRawName(b.Name);
    const QString alias = Alias(box);
    if (!alias.isEmpty() && alias != b.Name && UnquoteName(alias) != b.Name)
        entry += QLatin1Char(' ') + alias;
    return entry;
}

QString TQueryDesign::ColumnRef(int box, const QString &column) const
{
    return RefName(box) + (column == QLatin1String("*") ? column : QuoteRawName(column));
}

QStringList TQueryDesign::ColumnRefs() const
{
    QStringList refs;
    for (int b = 0; b < int(Boxes.size()); ++b)
        for (const TRelationColumn &c : Boxes[size_t(b)].Items)
            refs.append(ColumnRef(b, c.Name));
    return refs;
}

QString TQueryDesign::NewAlias() const
{
    QString candidate = QStringLiteral("a");
    for (;;) {
        bool used = false;
        for (int b = 0; b < int(Boxes.size()) && !used; ++b)
            used = Alias(b) == candidate;
        if (!used)
            return candidate;
        if (candidate.endsWith(QLatin1Char('z'))) {
            candidate.back() = QLatin1Char('a');
            candidate += QLatin1Char('a');
        } else {
            candidate.back() = QChar(candidate.back().unicode() + 1);
        }
    }
}

int TQueryDesign::FindTable(const QString &alias, const QString &column) const
{
    for (int b = int(Boxes.size()) - 1; b >= 0; --b) {
        if (Boxes[size_t(b)].IndexOfItem(column) < 0)
            continue;
        if (alias.isEmpty() || sameText(UnquoteName(Alias(b)), alias))
            return b;
    }
    return -1;
}

int TQueryDesign::AddTable(const QString &schema, const QString &name, IQueryCatalog *catalog)
{
    return AddTable(schema, name, IsSelectKind() ? NewAlias() : QString(), catalog);
}

int TQueryDesign::AddTable(const QString &schema, const QString &name, const QString &alias, IQueryCatalog *catalog)
{
    TBox box;
    box.AliasText = alias;
    QList<QRect> others;
    for (const TBox &b : Boxes)
        others.append(b.Bounds);
    box.Bounds = PlaceBox(QRect(16, 16, 120, NewBoxHeight), others, CanvasWidth);
    const QString n = trimmed(name);
    const bool subQuery = n.startsWith(QLatin1Char('(')) && n.endsWith(QLatin1Char(')'));
    box.Name = subQuery ? n : name;
    box.Schema = subQuery ? QString() : schema.isEmpty() ? DefaultSchema : schema;
    if (IsSelectKind())
        box.Items.append({QStringLiteral("*"), false});
    Boxes.push_back(box);
    const int index = int(Boxes.size()) - 1;
    if (!catalog)
        return index;
    if (subQuery) {
        // A text that cannot be described lists "*" alone. Only errors are
        // caught: a catalog read without a local wait passes through.
        try {
            for (const QString &c : catalog->ResultColumns(n.mid(1, n.size() - 2)))
                Boxes[size_t(index)].Items.append({c, false});
        } catch (const std::exception &) {
        }
        return index;
    }
    const QList<TRelationColumn> columns = catalog->RelationColumns(Boxes[size_t(index)].Schema, name);
    Boxes[size_t(index)].Items.append(columns);
    return index;
}

void TQueryDesign::RemoveBox(int box)
{
    const QString alias = Alias(box) + QLatin1Char('.');
    for (int j = int(Joins.size()) - 1; j >= 0; --j)
        if (Joins[size_t(j)].From == box || Joins[size_t(j)].To == box)
            Joins.erase(Joins.begin() + j);
    for (TJoin &j : Joins) {
        if (j.From > box)
            --j.From;
        if (j.To > box)
            --j.To;
    }
    Boxes.erase(Boxes.begin() + box);
    if (IsSelectKind()) {
        for (int r = int(Rows.size()) - 1; r >= 0; --r)
            if (trimmed(Rows[r][gcExpression]).startsWith(alias))
                Rows.removeAt(r);
    } else {
        Rows = {TDesignRow()};
    }
    if (Rows.isEmpty() || !Rows.last().IsBlank())
        Rows.append(TDesignRow());
}

void TQueryDesign::RemoveJoin(int join)
{
    Joins.erase(Joins.begin() + join);
}

int TQueryDesign::Connect(int fromBox, const QString &fromColumn, int toBox, const QString &toColumn)
{
    const QString star = QStringLiteral("*");
    if (fromBox == toBox || fromColumn.isEmpty() || toColumn.isEmpty() || fromColumn == star || toColumn == star)
        return -1;
    TJoin join;
    join.From = fromBox;
    join.To = toBox;
    join.FromColumn = fromColumn;
    join.ToColumn = toColumn;
    Joins.push_back(join);
    return int(Joins.size()) - 1;
}

int TQueryDesign::newRow()
{
    // The blank last row takes the new row; a new blank row follows it.
    Rows.append(TDesignRow());
    return int(Rows.size()) - 2;
}

void TQueryDesign::AddColumnRows(int box, const QStringList &columns)
{
    for (const QString &c : columns) {
        const int r = newRow();
        Rows[r] = TDesignRow();
        Rows[r][gcExpression] = ColumnRef(box, c);
        Rows[r].Shown = IsSelectKind();
    }
}

bool TQueryDesign::RenameAlias(int box, const QString &oldAlias)
{
    const QString alias = Alias(box);
    if (alias == oldAlias || oldAlias.isEmpty())
        return false;
    // Only a whole name standing before "." is the alias: ta.z and "a x".z
    // are other names.
    const auto rename = [&](QString &text) {
        const QList<TkxSQLToken> tokens = solidTokens(text);
        for (qsizetype i = tokens.size() - 2; i >= 0; --i) {
            const TkxSQLToken &t = tokens[i];
            if (t.kind != TkxSQLTokenKind::Word && t.kind != TkxSQLTokenKind::QuotedName)
                continue;
            if (!isDot(text, tokens[i + 1]) || tokens[i + 1].start != t.end())
                continue;
            if (i > 0 && isDot(text, tokens[i - 1]) && tokens[i - 1].end() == t.start)
                continue;
            if (sameText(text.mid(t.start, t.length), oldAlias))
                text.replace(t.start, t.length, alias);
        }
    };
    for (TDesignRow &row : Rows) {
        rename(row[gcExpression]);
        rename(row[gcCondition]);
    }
    return true;
}

bool TQueryDesign::CellInUse(int column) const
{
    switch (column) {
    case gcAlias:
        return m_kind == sqltSelect || m_kind == sqltInsert || m_kind == sqltUpdate || m_kind == sqltCreateView;
    case gcShow:
    case gcSort:
    case gcSortOrder:
    case gcGroup:
        return IsSelectKind();
    case gcCondition:
        return m_kind == sqltSelect || m_kind == sqltUpdate || m_kind == sqltDelete || m_kind == sqltCreateView;
    default:
        return true;
    }
}

void TQueryDesign::CellEdited(int column, int row)
{
    TDesignRow &r = Rows[row];
    if (column == gcSort && r.IsNull(gcSort))
        r[gcSortOrder].clear();
    if (column == gcSortOrder && r.IsNull(gcSortOrder))
        r[gcSort].clear();
    if (row == Rows.size() - 1 && (!r.IsNull(gcExpression) || !r.IsNull(gcAlias))) {
        Rows.append(TDesignRow());
        if (column != gcShow)
            Rows[row].Shown = IsSelectKind();
    }
}

// ---------------------------------------------------------------- design to SQL

namespace {

// A row's condition among `items` joined by AND: in parentheses when it
// holds OR at its top and is not alone.
QString conditionText(const TDesignRow &row, qsizetype items)
{
    const QString text = row[gcExpression] + QLatin1Char(' ') + row[gcCondition];
    return items > 1 && hasTopLevelOr(text) ? QLatin1Char('(') + trimmed(text) + QLatin1Char(')') : text;
}

} // namespace

QStringList TQueryDesign::DesignLines()
{
    QStringList lines;
    const auto dropLast = [&](int count) { lines.last().chop(count); };
    const bool hasBox = !Boxes.empty();

    if (m_kind == sqltCreateView)
        lines.append(QStringLiteral("CREATE VIEW ") + QuoteIdentifier(ViewName) + QStringLiteral(" AS "));

    if (IsSelectKind()) {
        bool select = false;
        if (hasBox) {
            lines.append(QStringLiteral("SELECT"));
            select = true;
        }
        bool items = false;
        for (const TDesignRow &row : std::as_const(Rows)) {
            if ((row.IsNull(gcExpression) && row.IsNull(gcAlias)) || !row.Shown)
                continue;
            if (!select) {
                lines.append(QStringLiteral("SELECT"));
                select = true;
            }
            const QString &group = row[gcGroup];
            QString expression = group.isEmpty() || isGroupOrHaving(group)
                                     ? row[gcExpression]
                                     : group + QLatin1Char('(') + row[gcExpression] + QLatin1Char(')');
            if (!row.IsNull(gcAlias))
                expression += QLatin1Char(' ') + row[gcAlias];
            lines.append(QStringLiteral("  ") + expression + QLatin1Char(','));
            items = true;
        }
        if (items)
            dropLast(1);
        // A view is always over a query, the text reads back as one.
        if (!select && m_kind == sqltCreateView)
            lines.append(QStringLiteral("SELECT"));
        if (hasBox) {
            lines.append(QStringLiteral("FROM"));
            for (int b = 0; b < int(Boxes.size()); ++b)
                lines.append(QStringLiteral("  ") + TableEntry(b) + QLatin1Char(','));
            dropLast(1);
        }
    }

    if (m_kind == sqltInsert && hasBox) {
        lines.append(QStringLiteral("INSERT INTO ") + TableEntry(0));
        QString columns, values;
        for (const TDesignRow &row : std::as_const(Rows)) {
            if (row.IsNull(gcAlias))
                continue;
            // Each list has its own separator: without a column list the
            // values still need theirs.
            if (!columns.isEmpty())
                columns += QStringLiteral(", ");
            if (!values.isEmpty())
                values += QStringLiteral(", ");
            columns += row[gcExpression];
            values += row[gcAlias];
        }
        if (!columns.isEmpty())
            lines.append(QStringLiteral("  (") + columns + QLatin1Char(')'));
        if (!values.isEmpty())
            lines.append(QStringLiteral("  VALUES(") + values + QLatin1Char(')'));
    }

    if (m_kind == sqltUpdate && hasBox) {
        lines.append(QStringLiteral("UPDATE ") + TableEntry(0) + QStringLiteral(" SET"));
        bool any = false;
        for (const TDesignRow &row : std::as_const(Rows)) {
            if (row.IsNull(gcExpression) || row.IsNull(gcAlias))
                continue;
            lines.append(QStringLiteral("  ") + row[gcExpression] + QStringLiteral(" = ") + row[gcAlias] + QLatin1Char(','));
            any = true;
        }
        if (any)
            dropLast(1);
    }

    if (m_kind == sqltDelete && hasBox)
        lines.append(QStringLiteral("DELETE FROM ") + TableEntry(0));

    const QString andText = QStringLiteral(" AND ");
    if (m_kind != sqltInsert) {
        bool where = false;
        for (const TJoin &j : Joins) {
            if (!where)
                lines.append(QStringLiteral("WHERE"));
            where = true;
            QString condition = RefName(j.From) + QuoteRawName(j.FromColumn);
            if (j.JoinType == jtRightOuter)
                condition += QStringLiteral("(+)");
            condition += QString::fromLatin1(kOperatorTexts[j.ConnectType]) + RefName(j.To) + QuoteRawName(j.ToColumn);
            if (j.JoinType == jtLeftOuter)
                condition += QStringLiteral("(+)");
            lines.append(QStringLiteral("  ") + condition + andText);
        }
        const qsizetype whereItems = Joins.size() + std::count_if(Rows.cbegin(), Rows.cend(), [](const TDesignRow &row) {
            return !row.IsNull(gcCondition) && !isGroupOrHaving(row[gcGroup]);
        });
        for (const TDesignRow &row : std::as_const(Rows)) {
            if (row.IsNull(gcCondition) || isGroupOrHaving(row[gcGroup]))
                continue;
            if (!where)
                lines.append(QStringLiteral("WHERE"));
            where = true;
            lines.append(QStringLiteral("  ") + conditionText(row, whereItems) + andText);
        }
        if (where)
            dropLast(andText.size());
    }

    if (IsSelectKind()) {
        QStringList groups;
        for (const TDesignRow &row : std::as_const(Rows))
            if (!row.IsNull(gcExpression) && row[gcGroup] == kGroupBy)
                groups.append(row[gcExpression]);
        if (!groups.isEmpty())
            lines.append(QStringLiteral("GROUP BY ") + groups.join(QLatin1Char(',')));
    }

    if (m_kind != sqltInsert) {
        bool having = false;
        const qsizetype havingItems = std::count_if(Rows.cbegin(), Rows.cend(), [](const TDesignRow &row) {
            return !row.IsNull(gcCondition) && isGroupOrHaving(row[gcGroup]);
        });
        for (const TDesignRow &row : std::as_const(Rows)) {
            if (row.IsNull(gcCondition) || !isGroupOrHaving(row[gcGroup]))
                continue;
            if (!having)
                lines.append(kHaving);
            having = true;
            lines.append(QStringLiteral("  ") + conditionText(row, havingItems) + andText);
        }
        if (having)
            dropLast(andText.size());
    }

    if (IsSelectKind()) {
        struct Keyed
        {
            QString key;
            int row;
        };
        std::vector<Keyed> sorted;
        for (int r = 0; r < Rows.size(); ++r) {
            TDesignRow &row = Rows[r];
            if ((row.IsNull(gcExpression) && row.IsNull(gcAlias)) || (row.IsNull(gcSortOrder) && row.IsNull(gcSort)))
                continue;
            QString digits;
            for (const QChar c : trimmed(row[gcSortOrder]))
                if (c >= u'0' && c <= u'9')
                    digits += c;
            if (!digits.isEmpty() || !row.IsNull(gcSort)) {
                bool ok = false;
                int key = digits.toInt(&ok);
                if (!ok)
                    key = 99999;
                sorted.push_back({QString::asprintf("%.5d", key), r});
            }
            row[gcSortOrder].clear();
        }
        if (!sorted.empty()) {
            std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
            QStringList items;
            for (size_t n = 0; n < sorted.size(); ++n) {
                TDesignRow &row = Rows[sorted[n].row];
                QString item = row.IsNull(gcAlias) ? row[gcExpression] : row[gcAlias];
                if (row[gcSort] == DescendingText())
                    item += QStringLiteral(" DESC");
                items.append(item);
                if (row.IsNull(gcSort))
                    row[gcSort] = AscendingText();
                row[gcSortOrder] = QString::number(n + 1);
            }
            lines.append(QStringLiteral("ORDER BY ") + items.join(QLatin1Char(',')));
        }
    }
    return lines;
}

QString TQueryDesign::DesignToSQL()
{
    const QStringList lines = DesignLines();
    if (lines.isEmpty())
        return QString();
    // Without the blanks the formatter leaves at the ends of its lines: read
    // again, the lines are trimmed, and the text must come out the same.
    const QString text = FormatSQL(lines.join(QStringLiteral("\r\n")));
    QString out;
    out.reserve(text.size());
    for (const TkxSQLToken &t : KxSQLTokens(text)) {
        QStringView part = QStringView(text).mid(t.start, t.length);
        if (t.kind == TkxSQLTokenKind::Blank) {
            const qsizetype end = part.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
            if (end >= 0 || t.end() == text.size())
                part = part.mid(end >= 0 ? end : part.size());
        }
        out += part;
    }
    return out;
}

// ---------------------------------------------------------------- SQL to design

TDesignRow &TQueryDesign::rowFor(const QString &text, bool aliasFirst, int *index)
{
    static TDesignRow none;
    int found = -1;
    if (aliasFirst)
        for (int r = 0; r < Rows.size() && found < 0; ++r)
            if (sameText(Rows[r][gcAlias], text))
                found = r;
    for (int r = 0; r < Rows.size() && found < 0; ++r)
        if (sameText(Rows[r][gcExpression], text))
            found = r;
    if (index)
        *index = found;
    return found < 0 ? none : Rows[found];
}

void TQueryDesign::finishCondition(QString L, QString O, QString R, bool leftOuter, bool rightOuter, bool having)
{
    if (!having) {
        // The outer-join marks stay in the text of a condition that is no
        // join; a join has them at the end of its columns only.
        const QString outer = QStringLiteral("(+)");
        const bool marksAtEnds = (!rightOuter || L.endsWith(outer)) && (!leftOuter || R.endsWith(outer));
        const auto [la, lc] = splitFirstDot(rightOuter ? L.chopped(std::min(L.size(), outer.size())) : L);
        const auto [ra, rc] = splitFirstDot(leftOuter ? R.chopped(std::min(R.size(), outer.size())) : R);
        const int left = FindTable(UnquoteName(la), UnquoteName(lc));
        const int right = FindTable(UnquoteName(ra), UnquoteName(rc));
        const int op = int(comparisonOperators().indexOf(O));
        if (marksAtEnds && left >= 0 && right >= 0 && op >= 0) {
            TJoin join;
            join.From = left;
            join.To = right;
            join.FromColumn = Boxes[size_t(left)].Items[Boxes[size_t(left)].IndexOfItem(UnquoteName(lc))].Name;
            join.ToColumn = Boxes[size_t(right)].Items[Boxes[size_t(right)].IndexOfItem(UnquoteName(rc))].Name;
            join.ConnectType = TConnectType(std::min(op, int(ctNE)));
            join.JoinType = rightOuter ? jtRightOuter : leftOuter ? jtLeftOuter : jtInner;
            Joins.push_back(join);
            return;
        }
    }
    if (!conditionOperators().contains(O.toUpper())) {
        L = L + QLatin1Char(' ') + O + QLatin1Char(' ') + R;
        O.clear();
        R.clear();
        L = trimmed(L);
    }
    // The row of the expression: a condition is written after the row's
    // expression, and WHERE and HAVING never see the output names.
    int index = -1;
    TDesignRow &row = rowFor(L, false, &index);
    // A condition without an operator ("a", "NOT a") is no condition on
    // the row's expression: it has a row of its own.
    const bool usable = index >= 0 && !O.isEmpty() && row.IsNull(gcCondition)
                        && (!having || row[gcGroup].isEmpty() || row[gcGroup] == kGroupBy);
    if (usable) {
        if (having && row[gcGroup].isEmpty())
            row[gcGroup] = kHaving;
        row[gcCondition] = oneLine(O + QLatin1Char(' ') + R);
        return;
    }
    const int r = newRow();
    if (!L.isEmpty() && !O.isEmpty() && !R.isEmpty()) {
        Rows[r][gcExpression] = oneLine(L);
        Rows[r][gcCondition] = oneLine(O + QLatin1Char(' ') + R);
    } else {
        Rows[r][gcCondition] = oneLine(L + QLatin1Char(' ') + O + QLatin1Char(' ') + R);
    }
    if (having)
        Rows[r][gcGroup] = kHaving;
}

void TQueryDesign::readConditions(QStringList tokens, bool having)
{
    // OR outside parentheses binds less than the AND that the grid's rows
    // are joined by: such a clause stays whole in one row.
    // A name goes on after a part that ends in a dot; a number such as
    // "2." ends there.
    const auto namePart = [](const QString &token) {
        return token.endsWith(QLatin1Char('.')) && !token.front().isDigit();
    };
    QString whole;
    for (qsizetype i = 0; i < tokens.size(); ++i)
        whole += (whole.isEmpty() || (i > 0 && namePart(tokens[i - 1])) || tokens[i].startsWith(QLatin1Char('.'))
                      ? QString()
                      : QStringLiteral(" "))
                 + tokens[i];
    if (hasTopLevelOr(whole)) {
        const int r = newRow();
        Rows[r][gcCondition] = oneLine(whole);
        if (having)
            Rows[r][gcGroup] = kHaving;
        return;
    }
    tokens.append(QStringLiteral("AND"));
    QString L, O, R;
    bool leftOuter = false, rightOuter = false, between = false;
    const QString outer = QStringLiteral("(+)");
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &t = tokens[i];
        const bool afterNamePart = i > 0 && namePart(tokens[i - 1]);
        // After "a." a keyword is the column's name ("a. and").
        if (sameText(t, QLatin1String("BETWEEN")) && !afterNamePart)
            between = true;
        if (sameText(t, QLatin1String("AND")) && !afterNamePart) {
            if (between) {
                between = false;
            } else {
                if (!L.isEmpty() || !O.isEmpty() || !R.isEmpty())
                    finishCondition(L, O, R, leftOuter, rightOuter, having);
                L.clear(), O.clear(), R.clear();
                leftOuter = rightOuter = between = false;
                continue;
            }
        }
        if (having) {
            if (L.isEmpty())
                L = t;
            else if (t == outer)
                // After the part it marks, whichever that is ("a= b(+)" has no
                // operator of its own).
                (!R.isEmpty() ? R : !O.isEmpty() ? O : L) += t;
            else if (O.isEmpty())
                O = t;
            else if (!R.isEmpty())
                R += QLatin1Char(' ') + t;
            else
                R = t;
            continue;
        }
        // Parts of a qualified name (quoted parts come as tokens of their
        // own) join the name they continue.
        const bool continues = t.startsWith(QLatin1Char('.'));
        if (O.isEmpty() && (L.isEmpty() || afterNamePart || continues)) {
            L += t;
        } else if (O.isEmpty()) {
            if (t == outer) {
                rightOuter = true;
                L += t;
            } else {
                O = t;
            }
        } else if (R.isEmpty()
                   && (afterNamePart
                       || ((continues || t == outer) && !conditionOperators().contains(O.toUpper())
                           && (KxIsSQLIdentifierChar(O.back()) || O.back() == u'"')))) {
            // A name where the operator would be (no operator ends in a dot
            // or in a character that continues a name as the lexer reads it:
            // a letter, a digit, "_", "$" or any character from U+0080 on)
            // keeps its parts and its outer-join mark together, as a name
            // anywhere else in the condition does.
            O += t;
        } else if (!R.isEmpty()) {
            if (t == outer)
                leftOuter = true;
            if (t == outer || afterNamePart || continues)
                R += t;
            else
                R += QLatin1Char(' ') + t;
        } else {
            R = t;
        }
    }
}

void TQueryDesign::SQLToDesign(const QString &text, IQueryCatalog *catalog)
{
    Clear();
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    StripSQLComments(lines, true);
    if (lines.isEmpty())
        return;
    // Only a shape the design can hold is read: the parser would take
    // anything apart, and a JOIN clause (an outer one above all) would change
    // its meaning on the way back, since joins are written as conditions.
    if (!BuilderCanRead(lines.join(QStringLiteral("\r\n"))))
        throw ESQLParseError(RefusalText());
    const QString statement = onOneLine(lines.join(QStringLiteral("\r\n")));
    TkxParseList columns, tables, orders;
    QStringList conditions, groups, havings;
    QString viewName;
    const TkxSQLType kind = ParseSQLStatement(statement, columns, tables, orders, conditions,
                                              groups, havings, RefusalText(), viewName, TkxParsedText::AsTyped);
    if (kind == sqltNone)
        throw ESQLParseError(RefusalText());
    m_kind = kind;
    ViewName.clear();
    if (kind == sqltCreateView) {
        // The name as the server reads it ("Vx" is vx), written back by the
        // typed-name rule, which leaves a name that looks quoted as it is:
        // such a name keeps its quotes.
        const QString name = SplitTypedName(viewName).last();
        ViewName = QuoteIdentifier(name) == QuoteRawName(name) ? name : trimmed(viewName);
    }

    for (int i = 0; i < tables.Count(); ++i) {
        const QString name = trimmed(tables.ObjectName(i));
        if (name.startsWith(QLatin1Char('('))) {
            AddTable(QString(), name, tables.Alias(i), catalog);
            continue;
        }
        const QStringList parts = SplitTypedName(name);
        const QString schema = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
        AddTable(schema, parts.last(), tables.Alias(i), catalog);
    }

    Rows.clear();
    for (int i = 0; i < columns.Count(); ++i) {
        TDesignRow row;
        row[gcExpression] = columns.ObjectName(i);
        row[gcAlias] = columns.Alias(i);
        row.Shown = IsSelectKind();
        QString &expression = row[gcExpression];
        // Parentheses around the whole expression go, every pair of them
        // (the text written is read the same again), as long as what they
        // hold stays the same item without them and what follows is an
        // alias ("(a OR b) -c" is no expression and its alias).
        while (noneOrName(row[gcAlias]) && enclosedInParentheses(expression)
               && standsWithoutParentheses(expression.mid(1, expression.size() - 2)))
            expression = trimmed(expression.mid(1, expression.size() - 2));
        const QString upper = expression.toUpper();
        for (const QString &g : GroupTypes()) {
            if (g.isEmpty())
                continue;
            const QString open = g + QLatin1Char('(');
            if (!upper.startsWith(open) || !expression.endsWith(QLatin1Char(')')))
                continue;
            // Only a call whose parenthesis closes at the end: (a)+(b) stays;
            // and one with an argument, since a row shows its expression.
            if (!enclosedInParentheses(expression.mid(g.size()))
                || trimmed(expression.mid(open.size(), expression.size() - open.size() - 1)).isEmpty())
                continue;
            expression = trimmed(expression.mid(open.size(), expression.size() - open.size() - 1));
            row[gcGroup] = g;
            break;
        }
        Rows.append(row);
    }
    Rows.append(TDesignRow());

    for (const QString &g : std::as_const(groups)) {
        // A row of an aggregate shows the call, not its argument: grouping
        // by the argument is a row of its own.
        const auto row = std::find_if(Rows.begin(), Rows.end(), [&](const TDesignRow &r) {
            return sameText(r[gcExpression], g) && (r[gcGroup].isEmpty() || r[gcGroup] == kGroupBy);
        });
        if (row != Rows.end()) {
            (*row)[gcGroup] = kGroupBy;
            continue;
        }
        const int r = newRow();
        Rows[r][gcExpression] = g;
        Rows[r][gcGroup] = kGroupBy;
    }

    readConditions(conditions, false);
    readConditions(havings, true);

    for (int i = 0; i < orders.Count(); ++i) {
        // A row is sorted by its alias or, without one, by its expression:
        // not the row of an aggregate over the item or one whose "alias" is
        // the end of its expression, and only once (a second sort on it is a
        // row of its own).
        // The parser takes an item's last word for its direction; any other
        // last word is the end of the expression.
        const bool direction = sameText(orders.Alias(i), QLatin1String("ASC")) || sameText(orders.Alias(i), QLatin1String("DESC"));
        const QString item = direction || orders.Alias(i).isEmpty()
                                 ? orders.ObjectName(i)
                                 : trimmed(orders.ObjectName(i) + QLatin1Char(' ') + orders.Alias(i));
        int index = -1;
        for (int r = 0; r < Rows.size() - 1 && index < 0; ++r)
            if (sameText(Rows[r][gcAlias], item))
                index = r;
        for (int r = 0; r < Rows.size() - 1 && index < 0; ++r)
            if (sameText(Rows[r][gcExpression], item) && noneOrName(Rows[r][gcAlias])
                && (Rows[r][gcGroup].isEmpty() || isGroupOrHaving(Rows[r][gcGroup])))
                index = r;
        if (index >= 0 && !Rows[index].IsNull(gcSort))
            index = -1;
        if (index < 0) {
            index = newRow();
            Rows[index][gcExpression] = item;
        }
        Rows[index][gcSort] = sameText(orders.Alias(i), QLatin1String("DESC")) ? DescendingText() : AscendingText();
        Rows[index][gcSortOrder] = QString::number(i + 1);
    }
    Rows.last() = TDesignRow();
}

} // namespace qdesign
