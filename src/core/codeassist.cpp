/*
 * Builds the catalog queries behind code completion, reads the name under the caret and turns it
 * into a list of suggestions. ReadCodeAssistWord splits the text before the caret into name parts,
 * ResolveNameParts asks the server what each part is, and CollectCodeAssist picks an object list
 * or a column list from the kinds found. Statement texts come from BuildCodeAssistQuery, which
 * joins fixed pieces with the FROM and WHERE of BuildObjectListQuery; names reach the server as
 * bound values. The reads go through CatalogRead, so the collecting calls work inside a catalog
 * load as well as with a local wait. The one state kept between calls is constant tables.
 */
#include "codeassist.h"

#include "core/catalogquery.h"
#include "core/catalogread.h"
#include "core/datatypes.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/db/kxquery.h"
#include "platform/sql/kxsqllexer.h"

#include <algorithm>
#include <memory>

namespace codeassist_detail {

// One probe: its select piece, the object-type code whose FROM and WHERE it
// uses, the owner filter (in its AND form) and the name filter.
struct TProbe
{
    // The pieces are joined with single spaces, so a select list of one name may be split after
    // SELECT DISTINCT.
    QStringList select;
    // The ot code handed to BuildObjectListQuery, which is a different numbering from the probe
    // kind.
    int code;
    // The first piece must begin with AND and four spaces, seven characters in all, because
    // ownerFilter cuts exactly that many to make the WHERE form.
    QStringList owner;
    // Must end with the parameter marker: nameParam takes what follows the last colon as the name
    // to bind.
    QString name;
};

// Finds the row of a probe kind, or null for the schema probe and for kinds that have no row. The
// row is static, so the pointer stays good after the call.
const TProbe *probeOf(int kind)
{
    static const QString distinct = QStringLiteral("SELECT DISTINCT");
    // The kind itself is the index, so the rows must stay in the order of the caq constants. That
    // is why the schema probe keeps an empty row: without it the rows after it would each answer
    // for the wrong kind.
    static const QList<TProbe> probes{
        {{QStringLiteral("SELECT TblInf.relname")}, otTable,
         {QStringLiteral("AND    TblNsp.nspname    =   :OWNER")}, QStringLiteral("AND    TblInf.relname    =   :TBLNM")},
        {{QStringLiteral("SELECT TblInf.relname")}, otView,
         {QStringLiteral("AND    TblNsp.nspname    =   :OWNER")}, QStringLiteral("AND    TblInf.relname    =   :VIWNM")},
        {{}, 0, {}, {}}, // the schema probe has its own text
        {{QStringLiteral("SELECT C.relname")}, otIndex, {QStringLiteral("AND    N.nspname   =   :OWNER")},
         QStringLiteral("AND    C.relname   =   :IDXNM")},
        {{distinct, QStringLiteral("       Prc.proname")}, otFunction,
         {QStringLiteral("AND    Nms.nspname   =   :OWNER")}, QStringLiteral("AND    Prc.proname   =   :FNCNM")},
        {{QStringLiteral("SELECT T.typname")}, otType, {QStringLiteral("AND    N.nspname   =   :OWNER")},
         QStringLiteral("AND    T.typname   =   :TYPNM")},
        {{distinct, QStringLiteral("       TrgInf.tgname")}, otTrigger,
         {QStringLiteral("AND    ("), QStringLiteral("             TblShe.schemaname   =   :OWNER"),
          QStringLiteral("         OR  VieShe.schemaname   =   :OWNER"), QStringLiteral("       )")},
         QStringLiteral("AND    TrgInf.tgname   =   :TRGNM")},
        {{QStringLiteral("SELECT C.relname")}, otSequence, {QStringLiteral("AND    N.nspname   =   :OWNER")},
         QStringLiteral("AND    C.relname   =   :SEQNM")},
        {{QStringLiteral("SELECT ConInf.conname")}, otConstraint,
         {QStringLiteral("AND    ConNsp.nspname    =   :OWNER")}, QStringLiteral("AND    ConInf.conname    =   :CONNM")},
        {{distinct, QStringLiteral("       r.rulename")}, otRule, {QStringLiteral("AND    ns.nspname    =   :OWNER")},
         QStringLiteral("AND    r.rulename    =   :RULENM")},
        {{QStringLiteral("SELECT TblInf.relname")}, otMaterializedView,
         {QStringLiteral("AND    TblNsp.nspname    =   :OWNER")}, QStringLiteral("AND    TblInf.relname    =   :MVIWNM")},
        {{distinct, QStringLiteral("       Prc.proname")}, otAggregate,
         {QStringLiteral("AND    Nms.nspname   =   :OWNER")}, QStringLiteral("AND    Prc.proname   =   :AGRGNM")},
        {{distinct, QStringLiteral("       Prc.proname")}, otProcedure,
         {QStringLiteral("AND    Nms.nspname   =   :OWNER")}, QStringLiteral("AND    Prc.proname   =   :FNCNM")},
        {{distinct, QStringLiteral("       pac.pkgname")}, otPackage,
         {QStringLiteral("AND    Nms.nspname   =   :OWNER")}, QStringLiteral("AND    pac.pkgname   =   :FNCNM")},
        {{distinct, QStringLiteral("       Syn.synname")}, otSynonym,
         {QStringLiteral("AND    Nms.nspname   =   :OWNER")}, QStringLiteral("AND    Syn.synname   =   :SYNNM")},
        {{distinct, QStringLiteral("       Lnk.lnkname")}, otDatabaseLink,
         {QStringLiteral("AND    Nsp.nspname   =   :OWNER")}, QStringLiteral("AND    Lnk.lnkname   =   :SYNNM")},
    };
    // A negative kind or one past the last row would be out of range for at(); the schema row is
    // in range but holds no usable pieces.
    if (kind < 0 || kind >= probes.size() || kind == caq::Schema)
        return nullptr;
    return &probes.at(kind);
}

// The name parameter of a probe kind.
QString nameParam(int kind)
{
    // Schema has no row to take the marker from, so its name is given here and must match the
    // marker in BuildCodeAssistQuery.
    const TProbe *p = probeOf(kind);
    if (!p)
        return kind == caq::Schema ? QStringLiteral("SCHNM") : QString();
    // For "AND    C.relname   =   :IDXNM" this leaves "IDXNM". Taking the name from the filter
    // keeps the bound name and the marker the same.
    const qsizetype colon = p->name.lastIndexOf(QLatin1Char(':'));
    return p->name.mid(colon + 1);
}

// Tells whether the server knows a kind of object. Versions are in the server's number form, so
// 90300 is 9.3 and 110000 is 11. Kinds without a case of their own count as present on any server.
bool serverHas(int kind, int serverVersion, bool isEDB)
{
    // Procedures come from either condition: an EDB server has them at any version, others from 11
    // on. Packages, synonyms and database links depend on EDB alone.
    switch (kind) {
    case caq::Procedure:
        return isEDB || serverVersion >= 110000;
    case caq::Package:
    case caq::Synonym:
    case caq::DatabaseLink:
        return isEDB;
    case caq::MaterializedView:
        return serverVersion >= 90300;
    case caq::Aggregate:
        return serverVersion >= 90400;
    default:
        return true;
    }
}

// The owner filter in its WHERE form when the kind's base WHERE part is empty.
QStringList ownerFilter(const QStringList &andForm, bool whereEmpty)
{
    // Works on a copy, as the caller's list belongs to the static probe table. For the trigger
    // filter only the opening piece "AND    (" changes, to "WHERE  ("; the OR lines inside the
    // brackets stay as they are.
    QStringList out = andForm;
    if (whereEmpty && !out.isEmpty())
        out[0] = QStringLiteral("WHERE  ") + out[0].mid(7);
    return out;
}

// Puts the space before the piece, so pieces cannot run together and a finished statement starts
// with a space. Commas are added to the text directly instead, to stand right behind the piece
// before them.
void append(QString &text, const QString &piece)
{
    text += QLatin1Char(' ');
    text += piece;
}

// Keeps the order of the pieces, which is the order of the clauses in the statement.
void appendAll(QString &text, const QStringList &pieces)
{
    for (const QString &p : pieces)
        append(text, p);
}

// The items of a select list, separated by commas.
void appendSelectList(QString &text, const QStringList &items)
{
    // The first item carries the SELECT word itself; "SELECT a" and "       b" become " SELECT a,
    // b".
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(",");
        append(text, items.at(i));
    }
}

// The FROM and WHERE parts of a kind, each as one piece.
void appendParts(QString &text, const QString &from, const QString &where)
{
    // A WHERE part of blanks only adds nothing. Callers make the same trimmed test to decide
    // whether the next filter must start with WHERE or AND.
    append(text, from.trimmed());
    if (!where.trimmed().isEmpty())
        append(text, where.trimmed());
}

// Object-list branches: group number, kind text, the name selected, the
// probe whose FROM, WHERE and owner filter the branch shares.
struct TBranch
{
    // Sorts the finished list. Functions, procedures and packages share 4, so their names are
    // sorted together.
    int group;
    // Comes back as the ObjTyp column and is looked up in CodeAssistObjectImage, so a new text
    // needs an entry there too or it gets no image.
    const char *kindText;
    // Set where the joined catalogs can give one name several times, such as overloaded functions,
    // which share a proname.
    bool distinct;
    const char *name;
    // A caq kind that has a row in probeOf; the schema kind would give a null probe in
    // objectListQuery.
    int probe;
};

// Builds one statement that lists the objects of a schema, with one SELECT per kind the server
// has, joined by UNION ALL. Each branch gives ObjNm, ObjTyp and ObjNo in that order, and all
// filter on the same :OWNER marker, so a single value is bound.
QString objectListQuery(int serverVersion, bool isEDB)
{
    static const TBranch branches[] = {
        {1, "TABLE", false, "TblInf.relname", caq::Table},
        {2, "VIEW", false, "TblInf.relname", caq::View},
        {3, "INDEX", false, "C.relname", caq::Index},
        {4, "FUNCTION", true, "Prc.proname", caq::Function},
        {4, "PROCEDURE", true, "Prc.proname", caq::Procedure},
        {4, "PACKAGE", true, "pac.pkgname", caq::Package},
        {5, "TYPE", false, "T.typname", caq::Type},
        {6, "TRIGGER", true, "TrgInf.tgname", caq::Trigger},
        {7, "SEQUENCE", false, "C.relname", caq::Sequence},
        {8, "CONSTRAINT", false, "ConInf.conname", caq::Constraint},
        {9, "RULE", true, "r.rulename", caq::Rule},
        {10, "MATERIALIZED VIEW", false, "TblInf.relname", caq::MaterializedView},
        {11, "AGGREGATE", true, "Prc.proname", caq::Aggregate},
        {14, "SYNONYM", true, "Syn.synname", caq::Synonym},
        {15, "DBLINK", true, "Lnk.lnkname", caq::DatabaseLink},
    };
    QString text;
    bool first = true;
    for (const TBranch &b : branches) {
        // One branch that named a catalog the server lacks would make the whole statement fail, so
        // such kinds are left out before any text is added for them.
        if (!serverHas(b.probe, serverVersion, isEDB))
            continue;
        const TProbe *p = probeOf(b.probe);
        QString from, where;
        BuildObjectListQuery(p->code, from, where, serverVersion, isEDB);
        // The flag is cleared only once a branch is written, so UNION ALL stands between two
        // branches even when kinds are skipped.
        if (!first)
            append(text, QStringLiteral("UNION ALL"));
        first = false;
        const QString name = QString::fromLatin1(b.name) + QStringLiteral(" AS ObjNm");
        // DISTINCT applies to name, kind text and group together. Within one branch the last two
        // are constant, so it removes repeated names only; the same name in two branches stays
        // twice.
        if (b.distinct) {
            append(text, QStringLiteral("SELECT DISTINCT"));
            append(text, QStringLiteral("       ") + name);
        } else {
            append(text, QStringLiteral("SELECT ") + name);
        }
        text += QStringLiteral(",");
        append(text, QStringLiteral("       '%1' AS ObjTyp").arg(QString::fromLatin1(b.kindText)));
        text += QStringLiteral(",");
        append(text, QStringLiteral("       %1 AS ObjNo").arg(b.group));
        appendParts(text, from, where);
        // The condition matches the owner filter of the trigger probe, written as one piece. The
        // brackets are needed: without them the OR would reach past the AND and let in rows that
        // fail the conditions before it.
        if (b.probe == caq::Trigger) {
            append(text, QStringLiteral("%1 (TblShe.schemaname = :OWNER OR VieShe.schemaname = :OWNER)")
                             .arg(where.trimmed().isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral("AND   ")));
        } else {
            appendAll(text, ownerFilter(p->owner, where.trimmed().isEmpty()));
        }
    }
    // Closes the whole union, so it can sort only by output names; these are the aliases each
    // branch gives. The result runs by group and then by name.
    append(text, QStringLiteral("ORDER"));
    append(text, QStringLiteral("BY     ObjNo"));
    text += QStringLiteral(",");
    append(text, QStringLiteral("       ObjNm"));
    return text;
}

// Builds the column query of one relation, with :OWNER and :TBLNM as its values. CollectCodeAssist
// reads name, type, length, precision and scale by position, as fields 0 to 4, so those must stay
// first and in this order. The tests on Cls and Att in the WHERE part drop rows whose left join
// found no match.
QString columnListQuery(int serverVersion)
{
    QString text;
    const QStringList select{
        QStringLiteral("SELECT Col.column_name"),       QStringLiteral("       Typ.typname"),
        QStringLiteral("       Col.character_maximum_length"), QStringLiteral("       Col.numeric_precision"),
        QStringLiteral("       Col.numeric_scale"),     QStringLiteral("       Col.column_default"),
        QStringLiteral("       Dsc.description"),       QStringLiteral("       Att.attnum    AS ORDNO"),
    };
    appendSelectList(text, select);
    // Partitioned and foreign tables resolve as tables, so their columns are
    // listed with those of plain tables and views.
    appendAll(text, {
        QStringLiteral("FROM   information_schema.columns  AS Col"),
        QStringLiteral("LEFT JOIN pg_namespace   AS Nms"), QStringLiteral(" ON  Col.table_schema    =   Nms.nspname"),
        QStringLiteral("LEFT JOIN pg_class       AS Cls"), QStringLiteral(" ON  Col.table_name      =   Cls.relname"),
        QStringLiteral(" AND Nms.oid             =   Cls.relnamespace"),
        QStringLiteral("LEFT JOIN pg_description AS Dsc"), QStringLiteral(" ON  Cls.oid             =   Dsc.objoid"),
        QStringLiteral(" AND Col.ordinal_position  =   Dsc.objsubid"),
        QStringLiteral("LEFT JOIN pg_attribute   AS Att"), QStringLiteral(" ON  Cls.oid             =   Att.attrelid"),
        QStringLiteral(" AND Col.column_name     =   Att.attname"),
        QStringLiteral("LEFT JOIN pg_type        AS Typ"), QStringLiteral(" ON  Att.atttypid        =   Typ.oid"),
        QStringLiteral("WHERE  ("),
        QStringLiteral("             Cls.relkind =   'r'"),
        QStringLiteral("         OR  Cls.relkind =   'v'"),
        QStringLiteral("         OR  Cls.relkind =   'p'"),
        QStringLiteral("         OR  Cls.relkind =   'f'"),
        QStringLiteral("       )"),
        QStringLiteral("AND    Col.table_schema  =   :OWNER"),
        QStringLiteral("AND    Col.table_name    =   :TBLNM"),
        QStringLiteral("AND    Att.attnum        >   0"),
        QStringLiteral("AND    Att.attisdropped  =   False"),
    });
    // Materialized views are not in information_schema.columns, so a second SELECT reads them from
    // pg_class and pg_attribute. Relation kind 'm' exists from 9.3 on, the same limit as in
    // serverHas.
    if (serverVersion >= 90300) {
        append(text, QStringLiteral("UNION ALL"));
        // UNION ALL needs as many columns as the first select, eight, so those without a source
        // here are filled with NULL or an empty text. The type comes from format_type, which
        // spells it out: "integer" where the first select gives "int4".
        const QStringList select2{
            QStringLiteral("SELECT Att2.attname"), QStringLiteral("       format_type(Att2.atttypid, null)"),
            QStringLiteral("       NULL"),         QStringLiteral("       NULL"),
            QStringLiteral("       NULL"),         QStringLiteral("       NULL"),
            QStringLiteral("       ''"),           QStringLiteral("       Att2.attnum       AS ORDNO"),
        };
        appendSelectList(text, select2);
        appendAll(text, {
            QStringLiteral("FROM   pg_class          AS Cls2"),
            QStringLiteral("LEFT JOIN pg_namespace   AS Nms2"), QStringLiteral(" ON  Cls2.relnamespace   =   Nms2.oid"),
            QStringLiteral("LEFT JOIN pg_attribute   AS Att2"), QStringLiteral(" ON  Cls2.oid            =   Att2.attrelid"),
            QStringLiteral("LEFT JOIN pg_description AS Dsc2"), QStringLiteral(" ON  Cls2.oid            =   Dsc2.objoid"),
            QStringLiteral(" AND Att2.attnum         =   Dsc2.objsubid"),
            QStringLiteral("WHERE  Cls2.relkind      =   'm'"),
            QStringLiteral("AND    Nms2.nspname      =   :OWNER"),
            QStringLiteral("AND    Cls2.relname      =   :TBLNM"),
            QStringLiteral("AND    Att2.attnum       >   0"),
            QStringLiteral("AND    Att2.attisdropped =   False"),
        });
    }
    // ORDNO is the attribute number in both selects, so the columns come in table order.
    append(text, QStringLiteral("ORDER"));
    append(text, QStringLiteral("BY     ORDNO"));
    return text;
}

// Lists the primary key columns of a table. The names are read from the attributes of the index
// behind the constraint, not of the table, so attnum is the place within the key: a key on (b, a)
// gives b and then a.
QString primaryKeyQuery()
{
    QString text;
    appendAll(text, {
        QStringLiteral("SELECT Att.attname"),
        QStringLiteral("FROM   pg_constraint     AS Con"),
        QStringLiteral("LEFT JOIN pg_namespace   AS Nms"), QStringLiteral(" ON  Con.connamespace    =   Nms.oid"),
        QStringLiteral("LEFT JOIN pg_class       AS Cls"), QStringLiteral(" ON  Con.conindid        =   Cls.oid"),
        QStringLiteral("LEFT JOIN pg_attribute   AS Att"), QStringLiteral(" ON  Cls.oid             =   Att.attrelid"),
        QStringLiteral("LEFT JOIN pg_class       AS Cls2"), QStringLiteral(" ON  Con.conrelid        =   Cls2.oid"),
        QStringLiteral("WHERE\tCon.contype\t=\t'p'"),
        QStringLiteral("AND    Att.attnum        > 0"),
        QStringLiteral("AND    Nms.nspname       =   :OWNER"),
        QStringLiteral("AND    Cls2.relname      =   :TBLNM"),
        QStringLiteral("ORDER"),
        QStringLiteral("BY     Cls2.relname"),
    });
    // The sort list goes on after "BY     Cls2.relname"; the comma is added directly so that it
    // follows that piece without a space.
    text += QStringLiteral(",");
    append(text, QStringLiteral("       Att.attnum"));
    return text;
}

// Compares without regard to case for A to Z only; other letters must be the same character, so
// "Ä" and "ä" differ. The length test first also keeps the index within both texts.
bool asciiEqualsNoCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        ushort x = a[i].unicode(), y = b[i].unicode();
        // In ASCII a small letter lies 32 above its capital, so 'A' (65) becomes 'a' (97).
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

// A quoted name still open runs on to the end of the text and cannot serve as a name, so it must
// be closed.
bool isNameToken(const TkxSQLToken &t)
{
    return t.kind == TkxSQLTokenKind::Word || (t.kind == TkxSQLTokenKind::QuotedName && t.closed());
}

// Words that end a table reference rather than name its alias.
bool isClauseWord(const QString &w)
{
    // An empty text is not in the list. findAlias relies on this: its word() gives an empty text
    // for a quoted name, so a table called "order" in quotes is still taken as a name.
    static const QStringList words{
        QStringLiteral("WHERE"),  QStringLiteral("JOIN"),    QStringLiteral("INNER"),  QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"),  QStringLiteral("FULL"),    QStringLiteral("CROSS"),  QStringLiteral("NATURAL"),
        QStringLiteral("ON"),     QStringLiteral("USING"),   QStringLiteral("GROUP"),  QStringLiteral("ORDER"),
        QStringLiteral("HAVING"), QStringLiteral("LIMIT"),   QStringLiteral("OFFSET"), QStringLiteral("UNION"),
        QStringLiteral("EXCEPT"), QStringLiteral("INTERSECT"), QStringLiteral("SET"),  QStringLiteral("VALUES"),
        QStringLiteral("WINDOW"), QStringLiteral("FOR"),     QStringLiteral("RETURNING"), QStringLiteral("FETCH"),
        QStringLiteral("SELECT"), QStringLiteral("DEFAULT"), QStringLiteral("TABLESAMPLE"),
    };
    return words.contains(w, Qt::CaseInsensitive);
}

// The table an alias of the statement stands for, as the statement writes it
// (a qualified name with its schema). Table references are the names after
// FROM, JOIN, UPDATE, INTO and USING, and after the commas of a FROM list,
// each with an optional AS and its alias; the first match in text order wins.
bool findAlias(const QStringList &statementLines, const QString &alias, QString &objectName)
{
    // The line breaks put back here keep words of two lines apart and end a "--" comment where its
    // line ends.
    const QString text = statementLines.join(QStringLiteral("\r\n"));
    // With blanks and comments left out, the next token is the next meaningful one, and the steps
    // below can go by index alone. Positions still refer to the full text.
    QList<TkxSQLToken> tokens;
    for (const TkxSQLToken &t : KxSQLTokens(text))
        if (t.kind != TkxSQLTokenKind::Blank && !t.isComment())
            tokens << t;
    // Gives an empty text past the end and for anything that is not a plain word, so the tests
    // below need no range check of their own and a quoted "from" does not count as a keyword.
    auto word = [&](qsizetype i) {
        return i < tokens.size() && tokens.at(i).kind == TkxSQLTokenKind::Word
            ? text.mid(tokens.at(i).start, tokens.at(i).length).toUpper()
            : QString();
    };
    auto symbol = [&](qsizetype i, QChar c) {
        return i < tokens.size() && tokens.at(i).kind == TkxSQLTokenKind::Symbol && tokens.at(i).length == 1
            && text[tokens.at(i).start] == c;
    };
    // Tells whether a comma separates tables. In "SELECT a, b FROM t x, u y" the first comma is
    // passed over and the second starts a new reference.
    bool inFromList = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString w = word(i);
        bool starts = false;
        if (w == QLatin1String("FROM") || w == QLatin1String("JOIN") || w == QLatin1String("UPDATE")
            || w == QLatin1String("INTO") || w == QLatin1String("USING")) {
            // Only FROM opens a comma list; the other four words start a single reference and
            // close a list that was open.
            inFromList = w == QLatin1String("FROM");
            starts = true;
        } else if (symbol(i, QLatin1Char(','))) {
            starts = inFromList;
        } else if (!w.isEmpty() && isClauseWord(w)) {
            // Words such as WHERE or ORDER end the list, so commas in the clauses after them start
            // nothing.
            inFromList = false;
        } else if (symbol(i, QLatin1Char(';'))) {
            inFromList = false;
        }
        if (!starts)
            continue;
        // Looks ahead with an index of its own; the outer loop still visits each token, so a FROM
        // inside a bracketed subquery is found later even when the reference before it is given
        // up.
        qsizetype j = i + 1;
        if (word(j) == QLatin1String("ONLY") || word(j) == QLatin1String("LATERAL"))
            ++j;
        // Gives up on a bracket, on the end of the text and on a clause word where a table name
        // should stand.
        if (j >= tokens.size() || !isNameToken(tokens.at(j)) || isClauseWord(word(j)))
            continue;
        const qsizetype nameStart = tokens.at(j).start;
        qsizetype nameEnd = tokens.at(j).end();
        ++j;
        // Takes in further parts while a dot is followed by a name, so the name spans the text
        // from its first part to its last.
        while (symbol(j, QLatin1Char('.')) && j + 1 < tokens.size() && isNameToken(tokens.at(j + 1))) {
            nameEnd = tokens.at(j + 1).end();
            j += 2;
        }
        if (word(j) == QLatin1String("AS"))
            ++j;
        // A reference without an alias ends here: in "FROM orders WHERE" the next word is a clause
        // word and not a name.
        if (j >= tokens.size() || !isNameToken(tokens.at(j)) || isClauseWord(word(j)))
            continue;
        const TkxSQLToken &a = tokens.at(j);
        const QString aliasText = a.kind == TkxSQLTokenKind::QuotedName ? DequoteName(text.mid(a.start, a.length))
                                                                        : text.mid(a.start, a.length);
        // Compares the alias without its quotes. The object name is given just as written, quotes
        // included: for alias o, FROM sales."Order" AS o gives sales."Order", which
        // CollectCodeAssist later splits and normalizes. When nothing matches, objectName is left
        // as it was.
        if (asciiEqualsNoCase(aliasText, alias)) {
            objectName = text.mid(nameStart, nameEnd - nameStart);
            return true;
        }
    }
    return false;
}

// Asks the server whether an object of that kind and exact name exists; one row is enough. The
// caller has to check serverHas first, since a kind the server lacks may have no usable statement.
bool probe(TkxConnection *connection, int kind, const QString &owner, const QString &name, int serverVersion,
           bool isEDB)
{
    // Names and values are matched by position, so both lists get the owner in front. The schema
    // statement has no :OWNER marker and is given the name alone.
    QStringList names{nameParam(kind)}, values{name};
    if (kind != caq::Schema) {
        names.prepend(QStringLiteral("OWNER"));
        values.prepend(owner);
    }
    CatalogRead read(connection, BuildCodeAssistQuery(kind, serverVersion, isEDB), names, values);
    return !read.Eof();
}

// The first "." outside double quotes, -1 when none.
qsizetype qualifierDot(const QString &name)
{
    // A doubled quote inside a name flips the flag twice and so changes nothing. In "a.b".c with
    // its quotes the dot found is at 5, not the one at 2.
    bool quoted = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (name[i] == QLatin1Char('.') && !quoted)
            return i;
    }
    return -1;
}

// Where the SQL that position `end` stands in begins: inside a routine body
// (a dollar quote after AS or DO) left open at `end`, just after its opening
// tag; else `from`.
qsizetype codeStart(const QString &text, qsizetype from, qsizetype end)
{
    // Lexing stops at `end`, so a dollar string that closes after the caret counts as open here.
    TkxSQLLexer lexer(text, from, end);
    // Blanks and comments leave the word standing while any other token clears it, so only a
    // dollar quote directly after AS or DO counts as code. In "SELECT $$abc" the text stays a
    // string.
    QString lastWord;
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        // Starts again inside the body, so a body nested in another is entered too. For "DO $$
        // BEGIN" the tag starts at 3 and is 2 long, so the code begins at 5. Each round starts
        // further on, which ends the recursion.
        if (t.kind == TkxSQLTokenKind::DollarString && t.closeLength == 0 && t.end() >= end
            && (lastWord == QLatin1String("AS") || lastWord == QLatin1String("DO")))
            return codeStart(text, t.start + t.openLength, end);
        if (t.kind == TkxSQLTokenKind::Word)
            lastWord = text.mid(t.start, t.length).toUpper();
        else if (t.kind != TkxSQLTokenKind::Blank && !t.isComment())
            lastWord.clear();
    }
    return from;
}

} // namespace codeassist_detail

using namespace codeassist_detail;

// Gives the statement text of a kind: the fixed ones first, then the probes, which are put
// together from their row and the object-list FROM and WHERE. An unknown kind gives an empty text.
QString BuildCodeAssistQuery(int Kind, int ServerVersion, bool IsEDB)
{
    switch (Kind) {
    // The "#" makes the underscore a plain character, so names beginning with "pg_" are left out
    // while one like "pgdata" passes. pg_catalog is let back in by name.
    case caq::Schema: {
        QString text;
        appendAll(text, {
            QStringLiteral("SELECT nspname"),
            QStringLiteral("FROM   pg_namespace"),
            QStringLiteral("WHERE  ("),
            QStringLiteral("             NOT(nspname LIKE 'pg#_%' escape '#')"),
            QStringLiteral("         OR  nspname = 'pg_catalog'"),
            QStringLiteral("       )"),
            QStringLiteral("AND    nspname           =   :SCHNM"),
        });
        return text;
    }
    case caq::ObjectList:
        return objectListQuery(ServerVersion, IsEDB);
    case caq::ColumnList:
        return columnListQuery(ServerVersion);
    case caq::PrimaryKey:
        return primaryKeyQuery();
    default:
        break;
    }
    const TProbe *p = probeOf(Kind);
    // The server is checked here only for kinds from Procedure on. Earlier ones, such as
    // materialized views and aggregates, get their text on any version, so ResolveNameParts makes
    // the check itself.
    if (!p || (Kind >= caq::Procedure && !serverHas(Kind, ServerVersion, IsEDB)))
        return QString();
    QString from, where;
    BuildObjectListQuery(p->code, from, where, ServerVersion, IsEDB);
    QString text;
    appendAll(text, p->select);
    appendParts(text, from, where);
    // The owner filter guarantees a WHERE, which is why the name filter after it can keep its AND
    // form in either case.
    appendAll(text, ownerFilter(p->owner, where.trimmed().isEmpty()));
    append(text, p->name);
    return text;
}

// Brings a name as written in SQL to the form the catalogs hold. The server folds unquoted names
// to lower case, so "Orders;" becomes "orders"; a quoted name goes to DequoteName and is not
// lowered.
QString NormalizeSQLName(const QString &Name)
{
    QString name = Name;
    // Must come before the quote test, so that DequoteName gets the name without the semicolon
    // behind its closing quote.
    if (name.endsWith(QLatin1Char(';')))
        name.chop(1);
    if (name.startsWith(QLatin1Char('"')))
        return DequoteName(name);
    return name.toLower();
}

// Reads the dotted name that ends at the caret by lexing up to it and walking the tokens
// backwards. "sales.ord" gives the parts sales and ord; "sales." gives sales alone with PrefixMode
// cleared. Callers must test Valid first, since an early return can leave PrefixMode already
// changed.
TCodeAssistWord ReadCodeAssistWord(const QString &RowText, int Caret)
{
    TCodeAssistWord word;
    // A caret before or past the text is moved to its nearest end. Text after the caret is not
    // read, so a word the caret stands in counts only up to there.
    const qsizetype end = std::clamp<qsizetype>(Caret, 0, RowText.size());
    QList<TkxSQLToken> tokens;
    // Starting inside an open routine body makes its contents separate tokens; from the start of
    // the text the body would be one string and give no name.
    TkxSQLLexer lexer(RowText, codeStart(RowText, 0, end), end);
    while (!lexer.atEnd())
        tokens << lexer.next();

    auto isDot = [&](const TkxSQLToken &t) {
        return t.kind == TkxSQLTokenKind::Symbol && t.length == 1 && RowText[t.start] == QLatin1Char('.');
    };
    auto isName = [](const TkxSQLToken &t) {
        return t.kind == TkxSQLTokenKind::Word || (t.kind == TkxSQLTokenKind::QuotedName && t.closed());
    };
    auto nameText = [&](const TkxSQLToken &t) {
        const QString s = RowText.mid(t.start, t.length);
        return t.kind == TkxSQLTokenKind::QuotedName ? DequoteName(s) : s;
    };

    // The last token touches the caret and decides the case; -1 means there is no text before it.
    qsizetype i = tokens.size() - 1;
    QStringList parts;
    if (i < 0 || tokens.at(i).kind == TkxSQLTokenKind::Blank
        || (tokens.at(i).kind == TkxSQLTokenKind::Symbol && !isDot(tokens.at(i)))) {
        // After a blank or a delimiter: everything of the default schema.
        word.Valid = true;
        // One empty part is an unfinished name with nothing typed yet, which CollectCodeAssist
        // answers with the default schema's objects and the keywords.
        word.Parts = QStringList{QString()};
        return word;
    }
    if (isDot(tokens.at(i))) {
        word.PrefixMode = false;
        parts.prepend(QString());
    } else if (isName(tokens.at(i))) {
        parts.prepend(nameText(tokens.at(i)));
        --i;
    } else {
        return word; // inside a literal, a comment, a number, a parameter marker
    }
    // Now tokens[i], if any, is the dot before the last part.
    while (i >= 0 && isDot(tokens.at(i))) {
        // Blanks are tokens here, so in "a .b" the dot follows a blank and the word is given up,
        // as it is after a closing bracket.
        if (i == 0 || !isName(tokens.at(i - 1)))
            return word; // a dot that follows no name
        parts.prepend(nameText(tokens.at(i - 1)));
        // Steps over the name and its dot. For a.b.c the index goes from 3 to 1 to -1, adding b
        // and then a in front of c.
        i -= 2;
    }
    if (!word.PrefixMode)
        parts.removeLast(); // the empty text after the final dot
    // CollectCodeAssist keeps to the same limit of four parts.
    if (parts.isEmpty() || parts.size() > 4)
        return word;
    word.Valid = true;
    word.Parts = parts;
    return word;
}

// Finds the kind of each part, in order, and puts it in Kinds at the same index. It stops with
// false at the first part nothing matches, leaving Kinds shorter than Parts. One part can cost up
// to 16 reads, and the order of the probes decides which kind wins when a name fits several.
bool ResolveNameParts(QStringList &Parts, QList<int> &Kinds, bool PrefixMode, const QStringList &StatementLines,
                      TkxConnection *Connection, const QString &DefaultSchema, int ServerVersion, bool IsEDB)
{
    Kinds.clear();
    for (int i = 0; i < Parts.size(); ++i) {
        // The last part is still being typed, so it is not looked up and needs no read.
        if (PrefixMode && i == Parts.size() - 1) {
            Kinds << cak::Prefix;
            return true;
        }
        // The first part is looked up in the default schema, later ones in the schema named by the
        // first. In a.b.c both b and c are looked up under a.
        const QString owner = i == 0 ? DefaultSchema : Parts.at(0);
        const QString &part = Parts.at(i);
        // The version check comes first, so a kind the server lacks costs no read and sends no
        // statement.
        auto hit = [&](int kind) {
            return serverHas(kind, ServerVersion, IsEDB) && probe(Connection, kind, owner, part, ServerVersion, IsEDB);
        };
        int kind = -1;
        // Relations come before aliases, so a table or view of the default schema wins over an
        // alias of the same name. Aliases and schemas are tried for the first part only, as
        // neither can follow a dot.
        if (hit(caq::Table) || hit(caq::View)) {
            kind = cak::Relation;
        } else if (i == 0) {
            QString objectName;
            if (findAlias(StatementLines, part, objectName)) {
                // Puts the table's written name in place of the alias, for CollectCodeAssist to
                // split. `part` refers into Parts, so no lookup may follow this change; with the
                // kind set, none does.
                Parts[0] = objectName;
                kind = cak::Alias;
            } else if (hit(caq::Schema)) {
                kind = cak::Schema;
            }
        }
        if (kind < 0) {
            // Any other object is of the kind of the probe that finds it.
            static const QList<int> rest{caq::Index,     caq::Function,         caq::Procedure, caq::Package,
                                         caq::Type,      caq::Trigger,          caq::Sequence,  caq::Constraint,
                                         caq::Rule,      caq::MaterializedView, caq::Aggregate, caq::Synonym,
                                         caq::DatabaseLink};
            for (const int probed : rest) {
                if (hit(probed)) {
                    // A materialized view has columns to list, so it counts as a relation. Other
                    // kinds keep their caq number in Kinds next to the cak ones.
                    kind = probed == caq::MaterializedView ? cak::Relation : probed;
                    break;
                }
            }
        }
        if (kind < 0)
            return false;
        Kinds << kind;
    }
    return true;
}

// Gives the object-type code as the image index, or -1 for a text not in the table. The match is
// exact, so the texts must equal those of the branches in objectListQuery.
int CodeAssistObjectImage(const QString &KindText)
{
    static const QList<QPair<QString, int>> images{
        {QStringLiteral("TABLE"), otTable},         {QStringLiteral("VIEW"), otView},
        {QStringLiteral("INDEX"), otIndex},         {QStringLiteral("FUNCTION"), otFunction},
        {QStringLiteral("TYPE"), otType},           {QStringLiteral("TRIGGER"), otTrigger},
        {QStringLiteral("SEQUENCE"), otSequence},   {QStringLiteral("CONSTRAINT"), otConstraint},
        {QStringLiteral("RULE"), otRule},           {QStringLiteral("MATERIALIZED VIEW"), otMaterializedView},
        {QStringLiteral("AGGREGATE"), otAggregate}, {QStringLiteral("PROCEDURE"), otProcedure},
        {QStringLiteral("PACKAGE"), otPackage},     {QStringLiteral("SYNONYM"), otSynonym},
        {QStringLiteral("DBLINK"), otDatabaseLink},
    };
    for (const auto &i : images)
        if (i.first == KindText)
            return i.second;
    return -1;
}

// Resolves the word, chooses what to list and fills Captions, SubItems and Images side by side,
// one entry in each per row. Whatever cannot be resolved or has nothing to list gives a list whose
// Mode was not set, so callers can go by Mode.
TCodeAssistList CollectCodeAssist(const TCodeAssistWord &Word, const QStringList &StatementLines,
                                  TkxConnection *Connection, const QString &DefaultSchema, int ServerVersion,
                                  bool IsEDB, const QStringList &Keywords)
{
    TCodeAssistList list;
    if (!Word.Valid || Word.Parts.isEmpty() || Word.Parts.size() > 4)
        return list;
    // A copy, because ResolveNameParts replaces an alias with its table name.
    QStringList parts = Word.Parts;
    QList<int> kinds;
    if (!ResolveNameParts(parts, kinds, Word.PrefixMode, StatementLines, Connection, DefaultSchema, ServerVersion,
                          IsEDB))
        return list;

    // Splits the table name an alias stands for. Sales."Order" has its dot at 5, so the schema
    // becomes sales and the quoted rest goes on as the table; without a dot the default schema is
    // used.
    auto aliasTarget = [&](QString &schema, QString &table) {
        const qsizetype dot = qualifierDot(parts.at(0));
        if (dot >= 0) {
            schema = NormalizeSQLName(parts.at(0).left(dot));
            table = NormalizeSQLName(parts.at(0).mid(dot + 1));
        } else {
            schema = DefaultSchema;
            table = NormalizeSQLName(parts.at(0));
        }
    };

    TCodeAssistList::TMode mode = TCodeAssistList::None;
    QString schema, table, prefix;
    bool keywords = false;
    // The branches below go by the number of parts and their kinds. "ord" lists objects and
    // keywords, "sales." the objects of sales, "o." the columns behind alias o, and
    // "sales.orders.cu" the columns of orders with the prefix cu.
    const int n = int(parts.size());
    if (n == 1 && kinds[0] == cak::Prefix) {
        mode = TCodeAssistList::Objects;
        schema = DefaultSchema;
        prefix = parts[0];
        // Keywords fit only where a bare word is being typed; after a dot just a name can follow.
        keywords = true;
    } else if (n == 1 && kinds[0] == cak::Schema) {
        mode = TCodeAssistList::Objects;
        schema = parts[0];
    } else if (n == 1 && kinds[0] == cak::Relation) {
        mode = TCodeAssistList::Columns;
        schema = DefaultSchema;
        table = parts[0];
    } else if (n == 1 && kinds[0] == cak::Alias) {
        mode = TCodeAssistList::Columns;
        aliasTarget(schema, table);
    } else if (n == 2 && kinds[0] == cak::Schema && kinds[1] == cak::Prefix) {
        mode = TCodeAssistList::Objects;
        schema = parts[0];
        prefix = parts[1];
    } else if (n == 2 && kinds[0] == cak::Schema && kinds[1] == cak::Relation) {
        mode = TCodeAssistList::Columns;
        schema = parts[0];
        table = parts[1];
    } else if (n == 2 && kinds[0] == cak::Relation && kinds[1] == cak::Prefix) {
        mode = TCodeAssistList::Columns;
        schema = DefaultSchema;
        table = parts[0];
        prefix = parts[1];
    } else if (n == 2 && kinds[0] == cak::Alias && kinds[1] == cak::Prefix) {
        mode = TCodeAssistList::Columns;
        aliasTarget(schema, table);
        prefix = parts[1];
    } else if (n == 3 && kinds[0] == cak::Schema && kinds[1] == cak::Relation && kinds[2] == cak::Prefix) {
        mode = TCodeAssistList::Columns;
        schema = parts[0];
        table = parts[1];
        prefix = parts[2];
    } else {
        // Other combinations, such as a function followed by a dot, have neither objects nor
        // columns to offer.
        return list;
    }
    // The prefix does not narrow the queries: the list holds all entries, and the prefix is passed
    // along in upper case.
    list.PrefixMode = Word.PrefixMode;
    list.Prefix = Word.PrefixMode ? prefix.toUpper() : QString();

    const QStringList owner{QStringLiteral("OWNER")};
    if (mode == TCodeAssistList::Objects) {
        CatalogRead objects(Connection, BuildCodeAssistQuery(caq::ObjectList, ServerVersion, IsEDB), owner, {schema});
        const int nameField = objects.Field(QStringLiteral("ObjNm"));
        const int kindField = objects.Field(QStringLiteral("ObjTyp"));
        // The three lists are filled together in each step, since an entry is found by the same
        // index in all of them.
        for (; !objects.Eof(); objects.Next()) {
            const QString kindText = objects.Text(kindField);
            list.Captions << objects.Text(nameField);
            list.SubItems << kindText;
            list.Images << CodeAssistObjectImage(kindText);
        }
        if (keywords) {
            for (const QString &w : Keywords) {
                list.Captions << w;
                list.SubItems << QStringLiteral("KEYWORD");
                list.Images << CodeAssistKeywordImage;
            }
        }
        // With neither objects nor keywords the mode stays unset, as for a word that could not be
        // resolved.
        if (!list.Captions.isEmpty())
            list.Mode = TCodeAssistList::Objects;
        return list;
    }

    const QStringList ownerAndTable{QStringLiteral("OWNER"), QStringLiteral("TBLNM")};
    CatalogRead columns(Connection, BuildCodeAssistQuery(caq::ColumnList, ServerVersion, IsEDB), ownerAndTable,
                        {schema, table});
    // Ends before the key query is sent, and before the "*" entry, which would otherwise stand
    // alone in the list.
    if (columns.Eof())
        return list;

    QStringList keyColumns;
    {
        // The key read has a query of its own, so the column read keeps its place on the first
        // row. The inner block closes it before the columns are walked.
        CatalogRead keys(Connection, BuildCodeAssistQuery(caq::PrimaryKey, ServerVersion, IsEDB), ownerAndTable,
                         {schema, table});
        for (; !keys.Eof(); keys.Next())
            keyColumns << keys.Text(0);
    }

    // Keeps a null apart from an empty text, so GetColumnLengthText can tell a missing length,
    // precision or scale from a given one. It reads the row `columns` is on at the time of the
    // call.
    auto value = [&columns](int field) { return columns.IsNull(field) ? QVariant() : QVariant(columns.Text(field)); };
    list.Mode = TCodeAssistList::Columns;
    // The entry for all columns comes first; its empty type and image of -1 keep the three lists
    // the same length.
    list.Captions << QStringLiteral("*");
    list.SubItems << QString();
    list.Images << -1;
    for (; !columns.Eof(); columns.Next()) {
        const QString name = columns.Text(0);
        QString type = columns.Text(1);
        // Fields 2, 3 and 4 are length, precision and scale. A size text of 20 turns varchar into
        // varchar(20); an empty one leaves the type without brackets.
        const QString size = GetColumnLengthText(type, value(2), value(3), value(4));
        if (!size.isEmpty())
            type += QStringLiteral("(") + size + QStringLiteral(")");
        list.Captions << name;
        list.SubItems << type;
        // Primary key columns are marked with the index image, the others get none.
        list.Images << (keyColumns.contains(name, Qt::CaseInsensitive) ? int(otIndex) : -1);
    }
    return list;
}
