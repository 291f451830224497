/*
 * Rebuilds the CREATE text of routines, packages and types from the catalog, and works on such
 * text line by line. ReadSourceWindow calls ReadSourceText, which branches on the object type:
 * routines and packages arrive as text and at most have their header rewritten, while a type is
 * put together by the composite, enum, range or base helper. Text is held as a list of lines, with
 * ";" on a line of its own. The other functions need no read: they find a signature, build a DROP
 * statement or template, and keep the header in step with edited names.
 */
#include "objects/sourcetext.h"

#include "core/catalogquery.h"
#include "core/filehelpers.h"
#include "core/kindstatements.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/routinearguments.h"
#include "objects/sessionread.h"
#include "objects/supportname.h"

#include <QRegularExpression>

namespace sourcetext {

const QString End = QStringLiteral(";");

// A support name, none for an empty name or "-".
QString supportName(const QString &text)
{
    // Without a tab indexOf gives -1, so mid starts at 0 and the whole text is tested; with a tab
    // only the part behind it counts. A schema, a tab and "-" is thus no name, and callers leave
    // the clause out.
    const QString name = text.mid(text.indexOf(QLatin1Char('\t')) + 1);
    if (name.isEmpty() || name == QLatin1String("-"))
        return QString();
    return SupportName(text);
}

// Shared tail of a type query: the select list in front must use the alias T, and the values are
// bound as schema, then name.
const QString TypeFilter = QStringLiteral(
    "FROM   pg_type T JOIN pg_namespace N ON N.oid = T.typnamespace\n"
    "WHERE  N.nspname = :SCHEMA AND T.typname = :NAME\n");

// Lists a composite type's attributes in column order, without dropped ones. Like the enum, range
// and base helpers it opens the parenthesis and leaves closing it to ReadSourceText.
void compositeLines(TkxSession &session, const QString &schema, const QString &name, QStringList &lines)
{
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT A.attname, format_type(A.atttypid, A.atttypmod),\n"
                       "       CASE WHEN A.attcollation <> T2.typcollation THEN %1 END\n"
                       "FROM   pg_type T JOIN pg_namespace N ON N.oid = T.typnamespace\n"
                       "JOIN   pg_attribute A ON A.attrelid = T.typrelid AND A.attnum > 0 AND NOT A.attisdropped\n"
                       "JOIN   pg_type T2 ON T2.oid = A.atttypid\n"
                       "WHERE  N.nspname = :SCHEMA AND T.typname = :NAME\n"
                       "ORDER  BY A.attnum")
            .arg(SupportNameSQL(QStringLiteral("pg_collation"), QStringLiteral("collname"),
                                QStringLiteral("collnamespace"), QStringLiteral("A.attcollation"))),
        {schema, name});
    QStringList attributes;
    for (; !query->Eof(); query->Next()) {
        // Names are padded to 29 characters so that the types line up; a longer name is not cut
        // and only pushes its type to the right.
        QString line = QStringLiteral("    ") + QuoteRawName(query->Text(0)).leftJustified(29) + QLatin1Char(' ')
                       + query->Text(1);
        // The query gives NULL here when the attribute has its type's own collation, so COLLATE
        // appears only where it differs.
        if (!query->IsNull(2))
            line += QStringLiteral(" COLLATE ") + supportName(query->Text(2));
        attributes << line;
    }
    // The commas come after the loop because the last attribute must have none. Writing the bound
    // as i + 1 also keeps an empty list out of the loop.
    for (int i = 0; i + 1 < attributes.size(); ++i)
        attributes[i] += QLatin1Char(',');
    lines << QStringLiteral("AS (") << attributes;
}

// Labels are ordered by enumsortorder, the order in which the type compares them. OID order could
// differ, as a label can be added later in front of existing ones.
void enumLines(TkxSession &session, const QString &schema, const QString &name, QStringList &lines)
{
    auto query = OpenSessionRead(session, QStringLiteral("SELECT E.enumlabel\n"
                                                     "FROM   pg_type T JOIN pg_namespace N ON N.oid = T.typnamespace\n"
                                                     "JOIN   pg_enum E ON E.enumtypid = T.oid\n"
                                                     "WHERE  N.nspname = :SCHEMA AND T.typname = :NAME\n"
                                                     "ORDER  BY E.enumsortorder"),
                                      {schema, name});
    QStringList labels;
    for (; !query->Eof(); query->Next())
        labels << QStringLiteral("    ") + QuoteLiteral(query->Text(0));
    for (int i = 0; i + 1 < labels.size(); ++i)
        labels[i] += QLatin1Char(',');
    lines << QStringLiteral("AS ENUM (") << labels;
}

// Writes SUBTYPE, then only the options that deviate: the operator class when it is not the
// default one, the collation when it differs from the subtype's, and the two functions when they
// are set.
void rangeLines(TkxSession &session, const QString &schema, const QString &name, QStringList &lines)
{
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT %1, CASE WHEN NOT OC.opcdefault THEN %2 END,\n"
                       "       CASE WHEN R.rngcollation <> 0 AND R.rngcollation <> ST.typcollation THEN %3 END,\n"
                       "       %4, %5\n"
                       "FROM   pg_type T JOIN pg_namespace N ON N.oid = T.typnamespace\n"
                       "JOIN   pg_range R ON R.rngtypid = T.oid\n"
                       "JOIN   pg_type ST ON ST.oid = R.rngsubtype\n"
                       "LEFT JOIN pg_opclass OC ON OC.oid = R.rngsubopc\n"
                       "WHERE  N.nspname = :SCHEMA AND T.typname = :NAME")
            .arg(SupportNameSQL(QStringLiteral("pg_type"), QStringLiteral("typname"), QStringLiteral("typnamespace"),
                                QStringLiteral("R.rngsubtype")),
                 SupportNameSQL(QStringLiteral("pg_opclass"), QStringLiteral("opcname"), QStringLiteral("opcnamespace"),
                                QStringLiteral("R.rngsubopc")),
                 SupportNameSQL(QStringLiteral("pg_collation"), QStringLiteral("collname"),
                                QStringLiteral("collnamespace"), QStringLiteral("R.rngcollation")),
                 SupportFunctionSQL(QStringLiteral("R.rngcanonical")),
                 SupportFunctionSQL(QStringLiteral("R.rngsubdiff"))),
        {schema, name});
    lines << QStringLiteral("AS RANGE (");
    if (!query->Eof()) {
        lines << QStringLiteral("    SUBTYPE = ") + supportName(query->Text(0));
        // The empty first entry stands for the subtype column, so that keys.at(i) and column i of
        // the query belong together.
        const QStringList keys{QString(), QStringLiteral("SUBTYPE_OPCLASS"), QStringLiteral("COLLATION"),
                               QStringLiteral("CANONICAL"), QStringLiteral("SUBTYPE_DIFF")};
        for (int i = 1; i < keys.size(); ++i) {
            const QString value = supportName(query->Text(i));
            if (!value.isEmpty())
                lines << QStringLiteral("  , ") + keys.at(i) + QStringLiteral(" = ") + value;
        }
    }
}

// Writes a base type's options from one row. The support functions come first in the select list,
// the plain properties after them, and the code below reads both by position, so a column added or
// moved in the list must be followed there.
void baseLines(TkxSession &session, const QString &schema, const QString &name, QStringList &lines)
{
    const QStringList functions{QStringLiteral("INPUT"),     QStringLiteral("OUTPUT"),    QStringLiteral("RECEIVE"),
                                QStringLiteral("SEND"),      QStringLiteral("TYPMOD_IN"), QStringLiteral("TYPMOD_OUT"),
                                QStringLiteral("ANALYZE")};
    const QStringList columns{QStringLiteral("typinput"),  QStringLiteral("typoutput"),  QStringLiteral("typreceive"),
                              QStringLiteral("typsend"),   QStringLiteral("typmodin"),   QStringLiteral("typmodout"),
                              QStringLiteral("typanalyze")};
    QStringList select;
    // functions and columns run in parallel: entry i of one names the option whose catalog column
    // is entry i of the other.
    for (const QString &column : columns)
        select << SupportFunctionSQL(QStringLiteral("T.") + column);
    select << QStringLiteral("T.typlen") << QStringLiteral("T.typbyval") << QStringLiteral("T.typalign")
           << QStringLiteral("T.typstorage") << QStringLiteral("T.typcategory") << QStringLiteral("T.typispreferred")
           << QStringLiteral("T.typdefault")
           << SupportNameSQL(QStringLiteral("pg_type"), QStringLiteral("typname"), QStringLiteral("typnamespace"),
                             QStringLiteral("T.typelem"))
           << QStringLiteral("T.typdelim") << QStringLiteral("T.typcollation <> 0");
    auto query = OpenSessionRead(session, QStringLiteral("SELECT ") + select.join(QStringLiteral(",\n       "))
                                          + QLatin1Char('\n') + TypeFilter,
                                      {schema, name});
    lines << QStringLiteral("(");
    if (!query->Eof()) {
        QStringList items;
        for (int i = 0; i < functions.size(); ++i) {
            const QString value = supportName(query->Text(i));
            if (!value.isEmpty())
                items << functions.at(i) + QStringLiteral(" = ") + value;
        }
        // n is 7, the count of function columns, so column 7 is typlen, 8 typbyval, and so on up
        // to 16, the collation test.
        const int n = int(functions.size());
        const QString length = query->Text(n);
        // A typlen of -1 means variable length; a fixed length such as 4 is written as the number.
        items << QStringLiteral("INTERNALLENGTH = ") + (length == QLatin1String("-1") ? QStringLiteral("VARIABLE") : length);
        if (query->Bool(n + 1))
            items << QStringLiteral("PASSEDBYVALUE");
        // Catalog codes and the words CREATE TYPE takes for them. A code not in the table gives no
        // clause.
        static const QHash<QString, QString> align{{QStringLiteral("c"), QStringLiteral("char")},
                                                   {QStringLiteral("s"), QStringLiteral("int2")},
                                                   {QStringLiteral("i"), QStringLiteral("int4")},
                                                   {QStringLiteral("d"), QStringLiteral("double")}};
        static const QHash<QString, QString> storage{{QStringLiteral("p"), QStringLiteral("plain")},
                                                     {QStringLiteral("e"), QStringLiteral("external")},
                                                     {QStringLiteral("m"), QStringLiteral("main")},
                                                     {QStringLiteral("x"), QStringLiteral("extended")}};
        if (align.contains(query->Text(n + 2)))
            items << QStringLiteral("ALIGNMENT = ") + align.value(query->Text(n + 2));
        if (storage.contains(query->Text(n + 3)))
            items << QStringLiteral("STORAGE = ") + storage.value(query->Text(n + 3));
        items << QStringLiteral("CATEGORY = ") + QuoteLiteral(query->Text(n + 4));
        items << QStringLiteral("PREFERRED = ")
                     + (query->Bool(n + 5) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        // Tests for NULL and not for an empty text, since an empty string is a possible default of
        // its own.
        if (!query->IsNull(n + 6))
            items << QStringLiteral("DEFAULT = ") + QuoteLiteral(query->Text(n + 6));
        const QString element = supportName(query->Text(n + 7));
        if (!element.isEmpty())
            items << QStringLiteral("ELEMENT = ") + element;
        items << QStringLiteral("DELIMITER = ") + QuoteLiteral(query->Text(n + 8));
        items << QStringLiteral("COLLATABLE = ")
                     + (query->Bool(n + 9) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        // Each item after the first carries its comma in front, so leaving out an optional one
        // needs no repair of the line before.
        for (int i = 0; i < items.size(); ++i)
            lines << (i == 0 ? QStringLiteral("    ") : QStringLiteral("  , ")) + items.at(i);
    }
}

// The position after the qualified name's schema part ("schema".) at from,
// -1 when the name there has no schema equal to schema.
qsizetype schemaPartEnd(const QString &line, qsizetype from, const QString &schema)
{
    qsizetype i = from;
    QString read;
    // Quoted form: a doubled quote stands for one quote inside the name, so "a""b" is read as a"b,
    // and a single quote ends it. Case is kept, as the server does for quoted names.
    if (i < line.size() && line.at(i) == QLatin1Char('"')) {
        ++i;
        while (i < line.size()) {
            if (line.at(i) == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    read += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            read += line.at(i++);
        }
    } else {
        // An unquoted name ends at a dot, a parenthesis or a blank and is folded to lower case
        // like the server does, so Public. matches the schema public.
        while (i < line.size() && line.at(i) != QLatin1Char('.') && line.at(i) != QLatin1Char('(')
               && !line.at(i).isSpace())
            read += line.at(i++);
        read = read.toLower();
    }
    // Both conditions are needed: in f(a integer) the name read is f, but no dot follows, so it is
    // not a schema even if one is called f.
    if (i < line.size() && line.at(i) == QLatin1Char('.') && read == schema)
        return i + 1;
    return -1;
}

// The CREATE line of a package part: the header up to and including its IS
// or AS becomes header; the rest of the line stays.
bool replacePackageHeader(QStringList &lines, int from, const QString &name, const QString &header)
{
    static const QRegularExpression word(QStringLiteral("\\b(IS|AS)\\b"), QRegularExpression::CaseInsensitiveOption);
    for (int i = from; i < lines.size(); ++i) {
        const QString upper = lines.at(i).toUpper();
        if (!upper.contains(QLatin1String("CREATE")) || !upper.contains(QLatin1String("PACKAGE"))
            || !upper.contains(name.toUpper()))
            continue;
        // The search starts behind the word PACKAGE, which is 7 letters long. For "create package
        // p as x integer;" it finds "as", and the line becomes header followed by " x integer;".
        const QRegularExpressionMatch m = word.match(lines.at(i), upper.indexOf(QLatin1String("PACKAGE")) + 7);
        lines[i] = header + (m.hasMatch() ? lines.at(i).mid(m.capturedEnd()) : QString());
        // Stops at the first line that fits, so later lines mentioning the package stay as they
        // are.
        return true;
    }
    return false;
}

} // namespace sourcetext


// Splits a routine's definition into lines and, with rewrite set, puts prefix in place of the
// schema in its header. With schema s and an empty prefix, "CREATE OR REPLACE FUNCTION s.f(a
// integer)" becomes "CREATE OR REPLACE FUNCTION f(a integer)".
QStringList FunctionSourceLines(const QString &definition, const QString &schema, bool rewrite,
                                const QString &prefix)
{
    QString text = definition;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A final line break would otherwise leave an empty last line after the split.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!rewrite)
        return lines;
    static const QRegularExpression create(
        QStringLiteral("^\\s*CREATE\\s+OR\\s+REPLACE\\s+(FUNCTION|PROCEDURE)\\s+"), QRegularExpression::CaseInsensitiveOption);
    for (QString &line : lines) {
        const QRegularExpressionMatch m = create.match(line);
        if (!m.hasMatch())
            continue;
        const qsizetype end = sourcetext::schemaPartEnd(line, m.capturedEnd(), schema);
        // A header without this schema in front of the name is left unchanged, and no prefix is
        // added.
        if (end >= 0)
            line = line.left(m.capturedEnd()) + prefix + line.mid(end);
        // Ends at the first CREATE line even when nothing was replaced, so similar statements
        // inside the routine's body are not touched.
        break;
    }
    return lines;
}

// Joins a package's head and body into one text, with ";" and an empty line between them, and
// writes both headers anew with prefix and the quoted name. The closing ";" is left to the caller.
QStringList PackageSourceLines(const QString &head, const QString &body, const QString &name, const QString &prefix)
{
    const auto split = [](QString text) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Splitting an empty text would give one empty line; a package without a body must add
        // none.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    };
    QStringList lines = split(head);
    sourcetext::replacePackageHeader(lines, 0, name,
                         QStringLiteral("CREATE OR REPLACE PACKAGE ") + prefix + QuoteRawName(name) + QStringLiteral(" IS"));
    // The second replacement starts here, behind the head, because the head's own CREATE line also
    // fits the search and would be found first.
    const int bodyStart = int(lines.size());
    lines << sourcetext::End << QString() << split(body);
    sourcetext::replacePackageHeader(lines, bodyStart, name,
                         QStringLiteral("CREATE OR REPLACE PACKAGE BODY ") + prefix + QuoteRawName(name)
                             + QStringLiteral(" IS"));
    return lines;
}

// Returns false for an object that is not found or a type of object without source here; lines and
// info are then as reset at the top. Routines are looked up by oid alone, packages and types by
// schema and name. With script set, scriptPrefix takes the place of the quoted schema and dot.
bool ReadSourceText(TkxSession &session, int objectType, const QString &schema, const QString &name, qint64 oid,
                    bool script, const QString &scriptPrefix, QStringList &lines, TkxSourceInfo &info)
{
    lines.clear();
    info = TkxSourceInfo();
    const QString prefix = script ? scriptPrefix : QuoteRawName(schema) + QLatin1Char('.');
    if (objectType == otProcedure || objectType == otFunction) {
        auto query = OpenSessionRead(session,
            QStringLiteral("SELECT P.oid, pg_get_functiondef(P.oid), L.lanname\n"
                           "FROM   pg_proc P LEFT JOIN pg_language L ON L.oid = P.prolang\n"
                           "WHERE  P.oid = CAST(:OID AS oid)"),
            {QString::number(oid)});
        if (query->Eof())
            return false;
        info.OID = query->Text(0).toLongLong();
        const QString definition = query->Text(1);
        const QString language = query->Text(2);
        info.PlPgSql = language == QLatin1String("plpgsql") || language == QLatin1String("edbspl");
        // The server's definition already carries the schema, so it is rewritten only for a
        // script.
        lines = FunctionSourceLines(definition, schema, script, scriptPrefix);
        lines << sourcetext::End;
        return true;
    }
    if (objectType == otPackage) {
        auto query = OpenSessionRead(session, QStringLiteral("SELECT pac.pkgheadsrc, pac.pkgbodysrc, pac.oid FROM ")
                                              + GetEdbPackageSQL(session.DBVer())
                                              + QStringLiteral(" pac LEFT JOIN pg_namespace nsp ON pac.pkgnamespace = nsp.oid\n"
                                                               "WHERE nsp.nspname = :SCHEMA AND pac.pkgname = :OBJNAME"),
                                          {schema, name});
        if (query->Eof())
            return false;
        const QString head = query->Text(0);
        const QString body = query->Text(1);
        info.OID = query->Text(2).toLongLong();
        info.PlPgSql = true;
        lines = PackageSourceLines(head, body, name, prefix);
        lines << sourcetext::End;
        return true;
    }
    if (objectType != otType)
        return false;
    // Picks types that have a CREATE TYPE of their own. relkind 'c' keeps standalone composite
    // types and leaves out the row types of tables and views; the category list leaves out base
    // types such as arrays ('A'). pg_class is joined by LEFT JOIN because types other than
    // composite have no relation.
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT T.typtype, T.oid\n"
                       "FROM   pg_type T JOIN pg_namespace N ON N.oid = T.typnamespace\n"
                       "LEFT JOIN pg_class C ON C.oid = T.typrelid\n"
                       "WHERE  N.nspname = :SCHEMA AND T.typname = :OBJNAME\n"
                       "AND   (C.relkind = 'c' OR T.typtype IN ('e', 'r', 'p')\n"
                       "       OR (T.typtype = 'b' AND T.typcategory NOT IN ('A','B','C','D','E','G','I','N','P','R','S','T','V','X')))"),
        {schema, name});
    if (query->Eof())
        return false;
    info.TypeKind = query->Text(0);
    info.OID = query->Text(1).toLongLong();
    lines << QStringLiteral("CREATE TYPE ") + prefix + QuoteRawName(name);
    if (info.TypeKind == QLatin1String("c"))
        sourcetext::compositeLines(session, schema, name, lines);
    else if (info.TypeKind == QLatin1String("e"))
        sourcetext::enumLines(session, schema, name, lines);
    else if (info.TypeKind == QLatin1String("r"))
        sourcetext::rangeLines(session, schema, name, lines);
    else if (info.TypeKind == QLatin1String("b"))
        sourcetext::baseLines(session, schema, name, lines);
    // Closes the parenthesis the helper opened. Kind 'p' went through no helper, so its text is
    // just CREATE TYPE, the name and ";".
    if (info.TypeKind != QLatin1String("p"))
        lines << QStringLiteral(")");
    lines << sourcetext::End;
    return true;
}

// A kind without a template function gives an empty list.
QStringList SourceTemplate(int objectType, const QString &qualifiedName, int serverVersion)
{
    const TObjectKindSql &kind = ObjectKindSql(objectType);
    return kind.Template ? kind.Template(qualifiedName, serverVersion) : QStringList();
}

// Returns the upper-case text between the CREATE words and the first marker found. "create
// function f(a int)" followed by "returns int as $$" gives "F(AINT) RETURNS INT ". kindText must
// be upper case without blanks, since it is searched in text changed that way.
QString SourceSignature(const QStringList &lines, const QString &kindText)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\x{3000}\\t]"));
    QString accumulated;
    qsizetype start = -1;
    int i = 0;
    for (; i < lines.size(); ++i) {
        // Lines are collected and not tested singly, so CREATE and the kind may stand on different
        // lines.
        accumulated += lines.at(i).toUpper();
        accumulated.remove(blanks);
        const QString orReplace = QStringLiteral("CREATEORREPLACE") + kindText;
        const QString create = QStringLiteral("CREATE") + kindText;
        qsizetype at = accumulated.indexOf(orReplace);
        if (at >= 0) {
            start = at + orReplace.size();
            break;
        }
        at = accumulated.indexOf(create);
        if (at >= 0) {
            start = at + create.size();
            break;
        }
    }
    if (start < 0)
        return QString();
    // From here on blanks are kept, because the markers are told apart from longer words by the
    // blank behind them. This one parts the header line, whose blanks were removed, from the next.
    accumulated += QLatin1Char(' ');
    static const QStringList markers{QStringLiteral("AS "),        QStringLiteral("IS "),
                                     QStringLiteral("AS\u3000"),   QStringLiteral("IS\u3000"),
                                     QStringLiteral("AS\t"),       QStringLiteral("IS\t")};
    for (int j = i + 1; j < lines.size(); ++j) {
        accumulated += lines.at(j).toUpper();
        for (const QString &marker : markers) {
            const qsizetype at = accumulated.indexOf(marker, start);
            if (at >= 0)
                return accumulated.mid(start, at - start);
        }
    }
    return QString();
}

// Gives an empty text for an object type whose window is not the source window. arguments goes in
// as it is, so it must already be a valid type list, and no ";" is added.
QString SourceDropStatement(int objectType, const QString &schema, const QString &name, const QString &arguments,
                            bool cascade, int serverVersion)
{
    const QString target = QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
    TObjectWindowKind window;
    if (!ObjectWindowKindOf(objectType, window) || window != TObjectWindowKind::Source)
        return QString();
    const TObjectKindSql &kind = ObjectKindSql(objectType);
    QString sql = QStringLiteral("DROP ") + QLatin1String(kind.DropWord) + QLatin1Char(' ') + target;
    // The parentheses are written even when arguments is empty, giving f() for a routine without
    // any.
    if (KindTakesArguments(objectType, serverVersion))
        sql += QLatin1Char('(') + arguments + QStringLiteral(") ");
    if (cascade && kind.SourceCascade)
        sql += QStringLiteral(" CASCADE");
    return sql;
}

// Replaces one occurrence of oldText, or for a package up to two on different lines, so that head
// and body headers can both follow.
void RenameSourceHeader(QStringList &lines, const QString &oldText, const QString &newText, bool package)
{
    int from = 0;
    for (int pass = 0; pass < (package ? 2 : 1); ++pass) {
        int i = from;
        for (; i < lines.size(); ++i)
            if (lines.at(i).contains(oldText)) {
                const qsizetype at = lines.at(i).indexOf(oldText, 0, Qt::CaseInsensitive);
                lines[i].replace(at, oldText.size(), newText);
                break;
            }
        if (i >= lines.size())
            return;
        // The second pass starts below the changed line; otherwise it could find the new text
        // again whenever that contains the old.
        from = i + 1;
    }
}

// An empty name leaves the schema and its dot, a place where HeaderRenameTexts can later put the
// name.
QString TemplateName(const QString &schema, const QString &name)
{
    QString qualified = QuoteRawName(schema) + QLatin1Char('.');
    if (!name.isEmpty())
        qualified += QuoteRawName(name);
    return qualified;
}

// Gives the text to look for in the header and its replacement, or two empty texts when the field
// did not change. The dot is always part of the search text, so a bare word equal to the schema or
// name is not matched.
void HeaderRenameTexts(bool schemaField, const QString &oldSchema, const QString &schema, const QString &oldName,
                       const QString &name, QString &from, QString &to)
{
    from.clear();
    to.clear();
    if (schemaField ? oldSchema == schema : oldName == name)
        return;
    if (schemaField) {
        from = QuoteRawName(oldSchema) + QLatin1Char('.');
        // The first name given to a header that had none: with schema s and name f, leaving quotes
        // aside, "s." is replaced by "s.f".
        to = QuoteRawName(schema) + QLatin1Char('.');
    } else if (oldName.isEmpty()) {
        from = QuoteRawName(schema) + QLatin1Char('.');
        to = from + QuoteRawName(name);
    } else {
        // Starts with the dot and leaves the schema out, so only the name behind it changes.
        from = QLatin1Char('.') + QuoteRawName(oldName);
        to = QLatin1Char('.') + QuoteRawName(name);
    }
}

// Brings the header in line after an edit of the schema or name field. Blank text is replaced by a
// fresh template; otherwise the old name in written is exchanged through the rename callback. The
// result tells that one of these was done, not that the text really differs.
bool FollowHeaderName(QStringList &lines, bool schemaField, TkxHeaderName &written, const QString &schema,
                      const QString &name, const std::function<QStringList(const QString &templateName)> &templateOf,
                      const std::function<void(QStringList &lines, const QString &from, const QString &to)> &rename)
{
    bool changed = false;
    if (TrimBlanks(lines.join(QLatin1Char('\n'))).isEmpty()) {
        lines = templateOf(TemplateName(schema, name));
        changed = true;
    } else {
        QString from, to;
        HeaderRenameTexts(schemaField, written.Schema, schema, written.Name, name, from, to);
        // Equal texts mean the field kept its value, and rename is not called.
        if (from != to) {
            rename(lines, from, to);
            changed = true;
        }
    }
    // written takes both values although only one field was compared, so each field's change needs
    // its own call, or the other one would be recorded without reaching the header.
    written = {schema, name};
    return changed;
}

// Collects what the source window shows in one result: the text with its schema and, for kinds
// identified by OID, the arguments.
TkxSourceWindowRead ReadSourceWindow(TkxSession &session, int objectType, const QString &schema, const QString &name,
                                     qint64 oid)
{
    TkxSourceWindowRead r;
    r.Found = ReadSourceText(session, objectType, schema, name, oid, false, QString(), r.Lines, r.Info);
    // HasArguments tells a routine that was read and has no arguments from an object whose
    // arguments were not read at all.
    if (r.Found && ObjectKindSql(objectType).ByOid && r.Info.OID >= 0) {
        // The server version comes before the OID here, the reverse of the function in
        // objects/routinearguments.h. Both are integers, so swapping them would still compile.
        r.Arguments = ReadRoutineArguments(session.Connection(), session.DBVer(), r.Info.OID);
        r.HasArguments = true;
    }
    return r;
}
