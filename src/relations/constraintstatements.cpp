/*
 * Writes the statements that add and drop table constraints, and reads stored constraints from the
 * catalogs to write them again. ConstraintScripts takes the whole path: ReadStoredConstraints runs
 * the query of StoredConstraintSQL and decodes its rows, StoredConstraintStatement turns each
 * result into a TkxConstraintStatement, and ConstraintAddStatement makes the lines. That last step
 * uses nothing but the struct, so a statement filled from elsewhere is written by the same rules.
 * The queries in constraintsql stand alone, and some change with the server's version number, in
 * which 110000 means version 11.
 */
#include "relations/constraintstatements.h"

#include "core/catalogread.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "platform/sql/kxsqllexer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

QString joinedNames(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QuoteRawName(name);
    return quoted.join(QStringLiteral(", "));
}

bool isBlankOrControl(QChar ch)
{
    // The control category adds characters that isSpace() leaves out, such as U+0000 and U+001B.
    return ch.isSpace() || ch.category() == QChar::Other_Control;
}

QString trimmedCheckText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The method as written after USING: an upper-case plain name folds to the
// method's name by itself; anything else is quoted as a name.
QString methodText(const QString &method)
{
    static const QRegularExpression plainUpper(QStringLiteral("^[A-Z_][A-Z0-9_]*$"));
    if (plainUpper.match(method).hasMatch())
        return method;
    return QuoteRawName(method);
}

// The order is that of the letters in ReferentialActionIndex, whose result indexes both tables.
// Each entry begins with a blank because it is appended to a line already begun.
const char *const updateActions[] = {" ON UPDATE NO ACTION", " ON UPDATE RESTRICT", " ON UPDATE CASCADE",
                                     " ON UPDATE SET NULL", " ON UPDATE SET DEFAULT"};
const char *const deleteActions[] = {" ON DELETE NO ACTION", " ON DELETE RESTRICT", " ON DELETE CASCADE",
                                     " ON DELETE SET NULL", " ON DELETE SET DEFAULT"};

// Writes only the clauses the server takes for the type: a check constraint cannot be deferred,
// only check and foreign key constraints can be NOT VALID, and NO INHERIT belongs to checks. The
// flags may therefore be set for any type. Each clause starts with a blank, which
// ConstraintAddStatement counts on.
QString attributes(const TkxConstraintKept &kept, int type)
{
    QString text;
    if (kept.Deferrable && type != ctCheck)
        text += QStringLiteral(" DEFERRABLE");
    if (kept.InitiallyDeferred && type != ctCheck)
        text += QStringLiteral(" INITIALLY DEFERRED");
    if (kept.NotValid && (type == ctCheck || type == ctForeign))
        text += QStringLiteral(" NOT VALID");
    if (kept.NoInherit && type == ctCheck)
        text += QStringLiteral(" NO INHERIT");
    return text;
}

// INCLUDE has to come before WITH in the server's grammar. IndexParameters goes in as it stands,
// so its names and values must be quoted already, as ReadStoredConstraints does.
QString indexParameters(const TkxConstraintKept &kept)
{
    QString text;
    if (!kept.Include.isEmpty())
        text += QStringLiteral(" INCLUDE (") + joinedNames(kept.Include) + QLatin1Char(')');
    if (!kept.IndexParameters.isEmpty())
        text += QStringLiteral(" WITH (") + kept.IndexParameters + QLatin1Char(')');
    return text;
}

} // namespace

int ReferentialActionIndex(const QString &letter)
{
    // The position in this text is the action's number: "c" gives 2, which is CASCADE in both
    // action tables. An unknown letter, or the blank the catalog holds for other constraint types,
    // gives -1, so callers raise the result to raNoAction.
    static const QString letters = QStringLiteral("arcnd");
    if (letter.size() != 1)
        return -1;
    return int(letters.indexOf(letter.at(0)));
}

// Tells whether one pair of parentheses encloses the whole text, by finding where the first one
// closes. "(a > 1)" closes at its end and gives true; "(a) > (b)" is back at depth 0 after 3 of
// its 9 characters and gives false.
bool IsEnclosedCheckText(const QString &text)
{
    const QString trimmed = trimmedCheckText(text);
    if (!trimmed.startsWith(QLatin1Char('(')))
        return false;
    int depth = 0;
    TkxSQLLexer lexer(trimmed);
    while (!lexer.atEnd()) {
        const TkxSQLToken token = lexer.next();
        // An open literal or comment runs to the end and takes any closing parenthesis with it, so
        // the text cannot count as enclosed.
        if (!token.closed())
            return false;
        // Parentheses inside literals, quoted names and comments belong to those tokens and are
        // not counted.
        if (token.kind != TkxSQLTokenKind::Symbol)
            continue;
        const QChar ch = trimmed.at(token.start);
        if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')') && --depth == 0)
            return token.end() == trimmed.size();
    }
    return false;
}

// Puts the condition on one line and adds parentheses only when it has none around the whole: "a >
// 1" and "(a > 1)" both become "CHECK (a > 1)".
QString CheckConstraintBody(const QString &text)
{
    QString flat = text;
    // The pair goes first; replaced one by one, "\r\n" would leave two blanks.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (IsEnclosedCheckText(flat))
        return QStringLiteral("CHECK ") + flat;
    return QStringLiteral("CHECK (") + flat + QLatin1Char(')');
}

QString ExcludeElementText(const TkxExcludeElement &element, const QString &accessMethod,
                           const QStringList &tableColumns)
{
    // A column is written as a name; an expression (anything that names no
    // column of the table) as it stands.
    const QString column = tableColumns.contains(element.Column) ? QuoteRawName(element.Column) : element.Column;
    // The parts stand in the order the server's grammar asks for: column, operator class,
    // direction, NULLS, operator. A BTREE element with DESC, LAST and "=" and no operator class
    // ends in "DESC NULLS LAST WITH =".
    QStringList parts = {column};
    if (accessMethod.compare(QLatin1String("BTREE"), Qt::CaseInsensitive) == 0) {
        if (!element.OpClass.trimmed().isEmpty())
            parts << QuoteRawName(element.OpClass.trimmed());
        if (!element.Order.isEmpty())
            parts << element.Order;
        if (!element.Nulls.isEmpty())
            parts << QStringLiteral("NULLS ") + element.Nulls;
    }
    if (!element.Operator.isEmpty())
        parts << QStringLiteral("WITH ") + element.Operator;
    return parts.join(QLatin1Char(' '));
}

// Gives the statement as lines: the ALTER TABLE line, the constraint's body, the index storage if
// there is any, the trailing clauses and a ";" by itself.
QStringList ConstraintAddStatement(const TkxConstraintStatement &s)
{
    QStringList lines;
    // SchemaPrefix is put straight before the table name, so it must bring its own quotes and dot.
    lines << QStringLiteral("ALTER TABLE ") + s.SchemaPrefix + QuoteRawName(s.Table) + QStringLiteral(" ADD CONSTRAINT ")
                 + QuoteRawName(s.Name);
    bool indexBacked = false;
    // Holds the clauses that the grammar wants after USING INDEX, so they can be written once the
    // storage lines are out.
    QString trailer;
    switch (s.Type) {
    case ctCheck:
        lines << CheckConstraintBody(s.CheckText) + attributes(s.Kept, ctCheck);
        break;
    case ctUnique:
    case ctPrimary:
        // The primary key is tested first, so a NullsNotDistinct flag has no effect on it; the
        // server knows that clause for UNIQUE alone.
        lines << (s.Type == ctPrimary            ? QStringLiteral("PRIMARY KEY (")
                  : s.Kept.NullsNotDistinct ? QStringLiteral("UNIQUE NULLS NOT DISTINCT (")
                                            : QStringLiteral("UNIQUE ("))
                     + joinedNames(s.KeyColumns) + QLatin1Char(')') + indexParameters(s.Kept);
        indexBacked = true;
        trailer = attributes(s.Kept, s.Type);
        break;
    case ctForeign: {
        QStringList columns;
        QStringList referenced;
        for (const auto &[ref, column] : s.ForeignPairs) {
            // Only a pair empty on both sides is skipped. A half-filled one stays in both lists,
            // so that the columns still match by position.
            if (ref.isEmpty() && column.isEmpty())
                continue;
            referenced << ref;
            columns << column;
        }
        QString line = QStringLiteral("FOREIGN KEY (") + joinedNames(columns) + QStringLiteral(") REFERENCES ")
                       + QuoteRawName(s.RefSchema) + QLatin1Char('.') + QuoteRawName(s.RefTable) + QLatin1Char('(')
                       + joinedNames(referenced) + QLatin1Char(')');
        if (s.Kept.MatchFull)
            line += QStringLiteral(" MATCH FULL");
        // qBound keeps the index within the five entries: -1 is written as NO ACTION and 7 would
        // be written as SET DEFAULT.
        line += QLatin1String(updateActions[qBound(0, s.UpdateAction, 4)]);
        line += QLatin1String(deleteActions[qBound(0, s.DeleteAction, 4)]);
        // The column list belongs to the delete action it was read with. Once another action is
        // chosen it no longer applies, and the server accepts it only after SET NULL and SET
        // DEFAULT.
        if (!s.Kept.DeleteSetColumns.isEmpty() && s.DeleteAction == s.Kept.DeleteAction
            && (s.DeleteAction == raSetNull || s.DeleteAction == raSetDefault))
            line += QStringLiteral(" (") + joinedNames(s.Kept.DeleteSetColumns) + QLatin1Char(')');
        lines << line + attributes(s.Kept, ctForeign);
        break;
    }
    case ctExclude: {
        QStringList elements;
        for (const TkxExcludeElement &element : s.Elements)
            if (!element.Column.isEmpty())
                elements << ExcludeElementText(element, s.AccessMethod, s.TableColumns);
        lines << QStringLiteral("EXCLUDE USING ") + methodText(s.AccessMethod) + QStringLiteral(" (")
                     + elements.join(QStringLiteral(", ")) + QLatin1Char(')') + indexParameters(s.Kept);
        indexBacked = true;
        // The predicate comes before DEFERRABLE, and the server requires the parentheses around
        // it.
        if (!s.Kept.Predicate.isEmpty())
            trailer = QStringLiteral(" WHERE (") + s.Kept.Predicate + QLatin1Char(')');
        trailer += attributes(s.Kept, ctExclude);
        break;
    }
    default:
        break;
    }
    // USING INDEX is no clause without something after it, so both lines are left out when there
    // are no storage lines.
    if (indexBacked && s.StoragePart && !s.StorageLines.isEmpty()) {
        lines << QStringLiteral("USING INDEX");
        lines << s.StorageLines;
    }
    // Each trailing clause begins with a blank, which the start of a line does not need; mid(1)
    // drops the first.
    if (!trailer.isEmpty())
        lines << trailer.mid(1);
    // The ";" gets a line to itself because KxSplitAtSemicolonLines cuts scripts at such lines.
    lines << QStringLiteral(";");
    return lines;
}

QStringList ConstraintDropStatement(const QString &schema, const QString &table, const QString &name)
{
    return {ConstraintDeleteStatement(schema, table, name), QStringLiteral(";")};
}

// Returns the bare statement without a ";"; ConstraintDropStatement adds that line for scripts.
// The schema is quoted here, so it is passed as a raw name and not as a prefix.
QString ConstraintDeleteStatement(const QString &schema, const QString &table, const QString &name)
{
    return QStringLiteral("ALTER TABLE ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(table)
           + QStringLiteral(" DROP CONSTRAINT ") + QuoteRawName(name);
}

// ---- Stored constraints ------------------------------------------------------

QString StoredConstraintSQL(int serverVersion)
{
    // Catalog columns that an older server lacks are replaced by a constant under the same alias,
    // so that the decoder finds the same fields at every version.
    const bool included = serverVersion >= 110000;
    const bool v15 = serverVersion >= 150000;
    // Before version 11 an index had key columns only, so indnatts is then the number of keys.
    const QString keyCount = included ? QStringLiteral("I.indnkeyatts") : QStringLiteral("I.indnatts");
    const QString tableKinds = serverVersion >= 100000 ? QStringLiteral("('r', 'p')") : QStringLiteral("('r')");
    // The columns after the keys are the included ones. With 2 keys among 3 columns the series is
    // just 3, read as indkey[2], since indkey counts from 0.
    const QString includeColumns =
        included ? QStringLiteral("(SELECT json_agg(A.attname ORDER BY G.n) FROM pg_index I\n"
                                  "        CROSS JOIN generate_series(I.indnkeyatts + 1, I.indnatts) AS G(n)\n"
                                  "        JOIN pg_attribute A ON A.attrelid = I.indrelid AND A.attnum = I.indkey[G.n - 1]\n"
                                  "        WHERE I.indexrelid = CO.conindid)")
                 : QStringLiteral("CAST(NULL AS json)");
    const QString nullsNotDistinct =
        v15 ? QStringLiteral("(SELECT I.indnullsnotdistinct FROM pg_index I WHERE I.indexrelid = CO.conindid)")
            : QStringLiteral("false");
    // The ordinality keeps the columns in their stored order. A constraint without such a list
    // gives NULL, which is decoded to an empty list.
    const QString deleteSetColumns =
        v15 ? QStringLiteral("(SELECT json_agg(A.attname ORDER BY D.n)\n"
                             "        FROM unnest(CO.confdelsetcols) WITH ORDINALITY AS D(attnum, n)\n"
                             "        JOIN pg_attribute A ON A.attrelid = CO.conrelid AND A.attnum = D.attnum)")
            : QStringLiteral("CAST(NULL AS json)");
    // Each key row K holds schema, table and constraint name as x->>0 to x->>2. The lateral join
    // picks one constraint for it: an empty table name matches every table of the schema, and the
    // first by table name wins. A key that matches nothing gives no row. Subscripts differ by
    // type: indkey, indclass and indoption are vectors counted from 0, hence E.n - 1, while
    // conexclop is an ordinary array counted from 1. One arg() call fills in all parts, so a
    // percent sign in an inserted part is not taken for a marker.
    return QStringLiteral(
               "SELECT K.n, TBCL.relname, CO.oid::text AS conoid, CO.contype,\n"
               "       pg_get_expr(CO.conbin, CO.conrelid) AS consrc, FNS.nspname AS refschema,\n"
               "       COCL.relname AS indexname, CO.confdeltype, CO.confupdtype, COTS.spcname,\n"
               "       FCL.relname AS reftable, CO.conindid::text AS indexoid, TBCL.relkind, CO.condeferrable,\n"
               "       CO.condeferred, CO.convalidated, CO.connoinherit, CO.confmatchtype,\n"
               "       (SELECT DT.spcname FROM pg_database D LEFT JOIN pg_tablespace DT ON DT.oid = D.dattablespace\n"
               "        WHERE D.datname = current_database()) AS default_space,\n"
               "       (SELECT json_agg(A.attname ORDER BY C.n) FROM unnest(CO.conkey) WITH ORDINALITY AS C(attnum, n)\n"
               "        JOIN pg_attribute A ON A.attrelid = CO.conrelid AND A.attnum = C.attnum) AS key_columns,\n"
               "       (SELECT json_agg(json_build_array(FA.attname, A.attname) ORDER BY P.n)\n"
               "        FROM unnest(CO.conkey, CO.confkey) WITH ORDINALITY AS P(attnum, fattnum, n)\n"
               "        JOIN pg_attribute A ON A.attrelid = CO.conrelid AND A.attnum = P.attnum\n"
               "        JOIN pg_attribute FA ON FA.attrelid = CO.confrelid AND FA.attnum = P.fattnum) AS foreign_pairs,\n"
               "       %1 AS delete_set_columns,\n"
               "       (SELECT AM.amname FROM pg_class IC JOIN pg_am AM ON AM.oid = IC.relam\n"
               "        WHERE IC.oid = CO.conindid AND EXISTS (SELECT FROM pg_index I WHERE I.indexrelid = IC.oid))\n"
               "       AS exclude_method,\n"
               "       (SELECT pg_get_expr(I.indpred, I.indrelid) FROM pg_index I WHERE I.indexrelid = CO.conindid)\n"
               "       AS exclude_predicate,\n"
               "       (SELECT json_agg(json_build_array(A.attname, pg_get_indexdef(I.indexrelid, E.n, false),\n"
               "                                         OPC.opcname, OP.oprname, I.indoption[E.n - 1]) ORDER BY E.n)\n"
               "        FROM pg_index I CROSS JOIN generate_series(1, %2) AS E(n)\n"
               "        LEFT JOIN pg_attribute A ON I.indkey[E.n - 1] <> 0 AND A.attrelid = I.indrelid\n"
               "             AND A.attnum = I.indkey[E.n - 1]\n"
               "        LEFT JOIN pg_opclass OPC ON OPC.oid = I.indclass[E.n - 1]\n"
               "        LEFT JOIN pg_operator OP ON OP.oid = CO.conexclop[E.n]\n"
               "        WHERE I.indexrelid = CO.conindid) AS exclude_elements,\n"
               "       %3 AS include_columns, %4 AS nulls_not_distinct,\n"
               "       (SELECT json_agg(json_build_array(O.option_name, O.option_value) ORDER BY O.n)\n"
               "        FROM pg_class C CROSS JOIN LATERAL pg_options_to_table(C.reloptions)\n"
               "             WITH ORDINALITY AS O(option_name, option_value, n)\n"
               "        WHERE C.oid = CO.conindid) AS index_options,\n"
               "       (SELECT json_agg(A.attname ORDER BY A.attnum) FROM pg_attribute A\n"
               "        WHERE A.attrelid = TBCL.oid AND A.attnum > 0 AND NOT A.attisdropped\n"
               "        AND TBCL.relkind IN %5) AS table_columns\n"
               "FROM   %6\n"
               "CROSS JOIN LATERAL (SELECT FO.oid FROM pg_constraint FO\n"
               "                    JOIN pg_class FT ON FT.oid = FO.conrelid\n"
               "                    JOIN pg_namespace FN ON FN.oid = FT.relnamespace\n"
               "                    WHERE FN.nspname = K.x->>0 AND FO.conname = K.x->>2\n"
               "                    AND (K.x->>1 = '' OR FT.relname = K.x->>1)\n"
               "                    ORDER BY FT.relname LIMIT 1) AS L\n"
               "JOIN   pg_constraint CO ON CO.oid = L.oid\n"
               "JOIN   pg_class TBCL ON TBCL.oid = CO.conrelid\n"
               "LEFT JOIN pg_class COCL ON COCL.oid = CO.conindid\n"
               "LEFT JOIN pg_tablespace COTS ON COTS.oid = COCL.reltablespace\n"
               "LEFT JOIN pg_class FCL ON FCL.oid = CO.confrelid\n"
               "LEFT JOIN pg_namespace FNS ON FNS.oid = FCL.relnamespace")
        .arg(deleteSetColumns, keyCount, includeColumns, nullsNotDistinct, tableKinds, BulkKeyRows());
}

namespace {

// Empty text, as from a NULL field, parses to no array and so gives an empty list.
QStringList jsonTexts(const QString &json)
{
    QStringList texts;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        texts << value.toString();
    return texts;
}

// An element that is no array becomes an empty row, and reading past a row's end gives an
// undefined value, whose text is empty; the decoder needs no length checks.
QList<QJsonArray> jsonRows(const QString &json)
{
    QList<QJsonArray> rows;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        rows << value.toArray();
    return rows;
}

} // namespace

namespace {

// A field of the current row by column name.
struct NamedField
{
    // Holds a reference to the reader, so it is to be used at once and not kept beyond the row's
    // decoding.
    const CatalogRead &read;
    int at;
    QString AsString() const { return read.Text(at); }
    bool AsBoolean() const { return read.Bool(at); }
    qint64 AsLargeInt() const { return read.Text(at).toLongLong(); }
};

} // namespace

QList<std::optional<TkxStoredConstraint>> ReadStoredConstraints(TkxConnection *connection, int version,
                                                                const QList<QStringList> &keys)
{
    const auto decode = [version](const CatalogRead &query) {
        // Fields are found by name, so the columns of StoredConstraintSQL may be put in another
        // order but not renamed.
        const auto field = [&query](const char *name) {
            return NamedField{query, query.Field(QLatin1String(name))};
        };
        TkxStoredConstraint c;
        c.Table = field("relname").AsString();
        c.ConstraintOid = field("conoid").AsString();
        c.Type = field("contype").AsString();
        c.CheckText = field("consrc").AsString();
        c.KeyColumns = jsonTexts(field("key_columns").AsString());
        c.RefSchema = field("refschema").AsString();
        c.RefTable = field("reftable").AsString();
        c.RefIndex = field("indexname").AsString();
        // Each pair is the referenced column first and the table's own second, the order in which
        // ConstraintAddStatement takes it apart.
        for (const QJsonArray &pair : jsonRows(field("foreign_pairs").AsString()))
            c.ForeignPairs.append({pair.at(0).toString(), pair.at(1).toString()});
        c.UpdateType = field("confupdtype").AsString();
        c.DeleteType = field("confdeltype").AsString();
        c.TableColumns = jsonTexts(field("table_columns").AsString());

        // The catalog's type letters: "u" unique, "p" primary key, "x" exclusion. A foreign key
        // names an index too, but it is the referenced table's and none of its own.
        const bool indexBacked =
            c.Type == QLatin1String("u") || c.Type == QLatin1String("p") || c.Type == QLatin1String("x");
        if (indexBacked) {
            // An index in the database's default tablespace has reltablespace 0, which joins no
            // row and leaves the name empty; the default's name is then filled in.
            c.Tablespace = field("spcname").AsString();
            // A partitioned table cannot name the default tablespace for its index.
            if (c.Tablespace.isEmpty() && field("relkind").AsString() != QLatin1String("p"))
                c.Tablespace = field("default_space").AsString();
        }
        if (c.Type == QLatin1String("x")) {
            // Upper case lets methodText write a name such as GIST without quotes, and makes the
            // comparison with "BTREE" below hold.
            c.AccessMethod = field("exclude_method").AsString().toUpper();
            c.Kept.Predicate = field("exclude_predicate").AsString();
            for (const QJsonArray &row : jsonRows(field("exclude_elements").AsString())) {
                const QString attname = row.at(0).toString();
                // An expression has 0 in indkey and so joins no attribute; its text then comes
                // from pg_get_indexdef. Order and nulls stay empty unless the method is BTREE.
                TkxExcludeElement element{attname.isEmpty() ? row.at(1).toString() : attname, QString(), QString(),
                                          row.at(2).toString(), row.at(3).toString()};
                if (c.AccessMethod == QLatin1String("BTREE")) {
                    // Bit 1 means descending and bit 2 nulls first: 0 is ASC NULLS LAST, 3 is DESC
                    // NULLS FIRST.
                    const int option = row.at(4).toInt();
                    element.Order = (option & 1) ? QStringLiteral("DESC") : QStringLiteral("ASC");
                    element.Nulls = (option & 2) ? QStringLiteral("FIRST") : QStringLiteral("LAST");
                }
                c.Elements.append(element);
            }
        }

        TkxConstraintKept &kept = c.Kept;
        kept.Deferrable = field("condeferrable").AsBoolean();
        kept.InitiallyDeferred = field("condeferred").AsBoolean();
        // The catalog stores the opposite: convalidated is false for a constraint that was added
        // NOT VALID.
        kept.NotValid = !field("convalidated").AsBoolean();
        kept.NoInherit = field("connoinherit").AsBoolean();
        // The two "f" differ in meaning: the first is the foreign key type, the second the full
        // match.
        kept.MatchFull = c.Type == QLatin1String("f") && field("confmatchtype").AsString() == QLatin1String("f");
        const QString indexOid = field("indexoid").AsString();
        // An oid of 0 is the catalog's way of saying that there is no index.
        if (indexBacked && !indexOid.isEmpty() && indexOid != QLatin1String("0")) {
            kept.Include = jsonTexts(field("include_columns").AsString());
            kept.NullsNotDistinct = c.Type == QLatin1String("u") && field("nulls_not_distinct").AsBoolean();
            QStringList options;
            // Each option becomes a quoted name, "=" and a literal, and the joined text is what
            // indexParameters puts between the parentheses of WITH.
            for (const QJsonArray &option : jsonRows(field("index_options").AsString()))
                options << QuoteRawName(option.at(0).toString()) + QLatin1Char('=')
                               + QuoteLiteral(option.at(1).toString());
            kept.IndexParameters = options.join(QStringLiteral(", "));
        }
        if (c.Type == QLatin1String("f") && version >= 150000) {
            kept.DeleteSetColumns = jsonTexts(field("delete_set_columns").AsString());
            // Kept beside the column list so that ConstraintAddStatement can see whether the
            // action is still the one this list was stored for.
            kept.DeleteAction = qMax(int(raNoAction), ReferentialActionIndex(c.DeleteType));
        }
        return c;
    };
    return ReadByKeys<TkxStoredConstraint>(connection, StoredConstraintSQL(version), keys, decode);
}

TkxConstraintStatement StoredConstraintStatement(const QString &name, const TkxStoredConstraint &c,
                                                 const QString &schemaPrefix, bool storagePart, bool storageClauses)
{
    TkxConstraintStatement s;
    // A type letter other than "c", "u", "f" and "x" is taken as a primary key, so "p" needs no
    // test of its own.
    s.Type = c.Type == QLatin1String("c")   ? ctCheck
             : c.Type == QLatin1String("u") ? ctUnique
             : c.Type == QLatin1String("f") ? ctForeign
             : c.Type == QLatin1String("x") ? ctExclude
                                            : ctPrimary;
    s.SchemaPrefix = schemaPrefix;
    s.Table = c.Table;
    s.Name = name;
    // CheckConstraintBody turns each of these line ends into one blank, so "(a > 0)" is written as
    // "CHECK (a > 0)" with a blank after it.
    if (s.Type == ctCheck) {
        // The text as the check box's lines give it back.
        for (const QString &line : c.CheckText.split(QLatin1Char('\n')))
            s.CheckText += line + QStringLiteral("\r\n");
    }
    if (s.Type == ctPrimary || s.Type == ctUnique)
        s.KeyColumns = c.KeyColumns;
    if (s.Type == ctForeign) {
        s.RefSchema = c.RefSchema;
        s.RefTable = c.RefTable;
        s.ForeignPairs = c.ForeignPairs;
    }
    // For a constraint that is no foreign key the letter is blank and its index -1, which is
    // raised to raNoAction.
    s.UpdateAction = qMax(int(raNoAction), ReferentialActionIndex(c.UpdateType));
    s.DeleteAction = qMax(int(raNoAction), ReferentialActionIndex(c.DeleteType));
    s.AccessMethod = c.AccessMethod;
    s.Elements = c.Elements;
    s.TableColumns = c.TableColumns;
    const bool indexBacked = s.Type == ctPrimary || s.Type == ctUnique || s.Type == ctExclude;
    // Both switches are needed for a clause: with storagePart but without storageClauses the lines
    // stay empty, and ConstraintAddStatement then writes no USING INDEX.
    s.StoragePart = indexBacked && storagePart;
    if (s.StoragePart && storageClauses && !c.Tablespace.isEmpty())
        s.StorageLines << QStringLiteral("TABLESPACE ") + QuoteRawName(c.Tablespace);
    // Copied whole whatever the type; attributes() and the branches of ConstraintAddStatement
    // choose what applies.
    s.Kept = c.Kept;
    return s;
}

// A key is schema, table and constraint name. The result has one entry for each key in the same
// order, and a key whose constraint was not found keeps an empty outcome at its place, so callers
// can match by index.
QList<TkxScriptOutcome> ConstraintScripts(TkxSession &session, const QList<QStringList> &keys)
{
    const QList<std::optional<TkxStoredConstraint>> constraints =
        ReadStoredConstraints(session.Connection(), session.DBVer(), keys);
    // A script writes the key's storage part by either option, its clause by the script's.
    const bool storagePart = AppOption.ShowStorageSource || ScriptOption.Storage;
    const bool storageClauses = ScriptStorageClauses();
    QList<TkxScriptOutcome> scripts(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!constraints.at(i))
            continue;
        const QString &schema = keys.at(i).value(0);
        scripts[i].Lines = ConstraintAddStatement(StoredConstraintStatement(
            keys.at(i).value(2), *constraints.at(i), ScriptSchemaPrefix(schema, session.DefaultSchema()), storagePart,
            storageClauses));
    }
    return scripts;
}

namespace constraintsql {

// Lists a table's columns in their order. System columns have numbers below 1 and are left out, as
// are dropped ones; partitioned tables, kind "p", exist from version 10 on.
QString TableColumnSQL(int serverVersion)
{
    const QString kinds = serverVersion >= 100000 ? QStringLiteral("('r', 'p')") : QStringLiteral("('r')");
    return QStringLiteral("SELECT A.attname\n"
                          "FROM   pg_class C\n"
                          "JOIN   pg_namespace N ON N.oid = C.relnamespace\n"
                          "JOIN   pg_attribute A ON A.attrelid = C.oid\n"
                          "WHERE  A.attisdropped = false AND C.relkind IN %1 AND N.nspname = :SCHEMA\n"
                          "AND    C.relname = :TBLNAME AND A.attnum > 0\n"
                          "ORDER BY A.attnum")
        .arg(kinds);
}

// The ordinality keeps the order in which the constraint names its columns, which can differ from
// the table's. The oid is bound as text and cast in the query.
QString KeyColumnSQL()
{
    return QStringLiteral("SELECT A.attname\n"
                          "FROM   pg_constraint CO\n"
                          "CROSS JOIN LATERAL unnest(CO.conkey) WITH ORDINALITY AS K(attnum, n)\n"
                          "JOIN   pg_attribute A ON A.attrelid = CO.conrelid AND A.attnum = K.attnum\n"
                          "WHERE  CO.oid = CAST(:CONOID AS oid)\n"
                          "ORDER BY K.n");
}

// Only the first positions are keys, so the limit on K.n cuts off included columns. An expression
// has attribute number 0 and joins nothing: for indkey 2 0 5 with two keys only column 2 is
// listed.
QString IndexKeyColumnSQL(int serverVersion)
{
    const QString keyCount = serverVersion >= 110000 ? QStringLiteral("I.indnkeyatts") : QStringLiteral("I.indnatts");
    return QStringLiteral("SELECT A.attname\n"
                          "FROM   pg_class C\n"
                          "JOIN   pg_namespace N ON N.oid = C.relnamespace\n"
                          "JOIN   pg_index I ON I.indexrelid = C.oid\n"
                          "CROSS JOIN LATERAL unnest(I.indkey) WITH ORDINALITY AS K(attnum, n)\n"
                          "JOIN   pg_attribute A ON A.attrelid = I.indrelid AND A.attnum = K.attnum\n"
                          "WHERE  C.relkind IN ('i', 'I') AND N.nspname = :SCHEMA AND C.relname = :IDXNAME\n"
                          "AND    K.n <= %1\n"
                          "ORDER BY K.n")
        .arg(keyCount);
}

// A partial index cannot back a foreign key, hence the test that indpred is NULL.
QString ReferenceIndexSQL()
{
    return QStringLiteral("SELECT C.relname FROM pg_class C LEFT JOIN pg_namespace N ON C.relnamespace = N.oid "
                          "LEFT JOIN pg_index I ON C.oid = I.indexrelid LEFT JOIN pg_am A ON C.relam = A.oid "
                          "LEFT JOIN pg_class C2 ON C2.oid = I.indrelid WHERE C.relkind IN ('i', 'I') AND "
                          "A.amname IN ('btree', 'hash') AND I.indpred IS NULL AND N.nspname = :SCHEMANAME AND "
                          "C2.relname = :TBLNAME ORDER BY C.relname");
}

QString AccessMethodSQL(int serverVersion)
{
    // Version 9.6 moved the method's functions out of pg_am behind amhandler, so amgettuple can no
    // longer be asked for there. The newer query names BRIN and GIN instead, which lack that
    // function and so cannot serve an exclusion constraint.
    if (serverVersion >= 90600)
        return QStringLiteral("SELECT UPPER(amname) FROM pg_am WHERE amtype = 'i' AND "
                              "EXISTS (SELECT 1 FROM pg_proc WHERE oid = amhandler) AND "
                              "UPPER(amname) NOT IN ('BRIN', 'GIN') ORDER BY amname");
    return QStringLiteral("SELECT UPPER(amname) FROM pg_am WHERE EXISTS (SELECT 1 FROM pg_proc WHERE oid = amgettuple) "
                          "ORDER BY amname");
}

// The name is compared as stored, and the built-in methods are stored in lower case, so a name
// from AccessMethodSQL has to be lowered before it is bound.
QString OperatorClassSQL()
{
    return QStringLiteral("SELECT OP.opcname FROM pg_opclass OP LEFT JOIN pg_am AM ON AM.oid = OP.opcmethod "
                          "WHERE AM.amname = :AMNAME ORDER BY 1");
}

// One operator name stands for many operand types, and DISTINCT lists it once.
QString OperatorSQL()
{
    return QStringLiteral("SELECT DISTINCT oprname FROM pg_operator ORDER BY oprname");
}

} // namespace constraintsql
