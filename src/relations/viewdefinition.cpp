/*
 * Reads views, materialized views and rewrite rules from the PostgreSQL catalogs and writes the
 * SQL that creates, changes or restores them. The query functions fix a column order that the
 * reading functions depend on by position, so the two have to change together. A view goes from
 * ReadView and ReadColumns through LoadedState into a TViewScriptState, from which FullScript
 * writes the whole definition and ChangeScript the differences. A rule goes through TRuleSource in
 * the same way, its server text cut into condition and action by tokens. Scripts are lists of
 * lines in which a line holding just ";" ends a statement; nothing here runs them.
 */
#include "relations/viewdefinition.h"

#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/sql/kxsqllexer.h"
#include "core/catalogread.h"
#include "relations/tabledefinition.h"
#include "relations/tablerebuild.h"

namespace {

// Both keys are in lower case because ParseOptions compares them with lowered names. They also go
// into the ALTER VIEW statements unquoted.
const QString SecurityBarrierKey = QStringLiteral("security_barrier");
const QString CheckOptionKey = QStringLiteral("check_option");

// The statement separator of the execution dialog.
void appendStatement(QStringList &lines, const QString &statement)
{
    lines.append(statement);
    lines.append(QStringLiteral(";"));
}

// One line of the WITH list. The comma stands in front of later entries, so the caller needs no
// look-ahead to know which entry is the last.
QString optionLine(bool first, const QString &key, const QString &value)
{
    return (first ? QStringLiteral(" ") : QStringLiteral(" ,  ")) + key + QStringLiteral(" = ") + QuoteLiteral(value);
}

bool isWord(QStringView text, const TkxSQLToken &t, QLatin1StringView word)
{
    // The token kind is tested first, so the same letters inside a string or a comment do not
    // count as the keyword.
    return t.kind == TkxSQLTokenKind::Word && text.mid(t.start, t.length).compare(word, Qt::CaseInsensitive) == 0;
}

bool isSymbol(QStringView text, const TkxSQLToken &t, QChar symbol)
{
    return t.kind == TkxSQLTokenKind::Symbol && t.length == 1 && text.at(t.start) == symbol;
}

// The text without the one pair of parentheses that encloses all of it.
QString withoutEnclosingParentheses(const QString &text)
{
    // Works on tokens, so a parenthesis inside a string literal or a comment does not upset the
    // count. Blanks and comments are left out to make the first and last entries the first and
    // last real tokens.
    QList<TkxSQLToken> tokens;
    for (const TkxSQLToken &t : KxSQLTokens(text))
        if (t.kind != TkxSQLTokenKind::Blank && !t.isComment())
            tokens.append(t);
    if (tokens.size() < 2 || !isSymbol(text, tokens.first(), u'(') || !isSymbol(text, tokens.last(), u')'))
        return text;
    // Starting and ending with parentheses is not enough. In "(a) OR (b)" the depth is back at 0
    // at the third token, long before the last, and the text is returned whole. In "((a) OR (b))"
    // it reaches 0 at the last token, and "(a) OR (b)" is returned.
    int depth = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isSymbol(text, tokens.at(i), u'('))
            ++depth;
        else if (isSymbol(text, tokens.at(i), u')') && --depth == 0 && i != tokens.size() - 1)
            return text; // the first parenthesis closes before the end: "(a) OR (b)"
    }
    return text.mid(tokens.first().end(), tokens.last().start - tokens.first().end()).trimmed();
}

} // namespace

namespace viewdef {

QString ViewSQL()
{
    // reltablespace is 0 for a relation in the database's default tablespace, so the join to
    // pg_tablespace has to be a LEFT JOIN or such views would not be found. ReadViewDefinition
    // takes an empty tablespace as the sign to look up the default.
    return QStringLiteral(
        "SELECT C.oid, C.relkind, pg_get_viewdef(C.oid), obj_description(C.oid, 'pg_class'), "
        "C.relispopulated, TS.spcname, pg_get_userbyid(C.relowner), C.reltoastrelid <> 0 "
        "FROM pg_class C JOIN pg_namespace NS ON NS.oid = C.relnamespace "
        "LEFT JOIN pg_tablespace TS ON TS.oid = C.reltablespace "
        "WHERE C.relkind = :KIND AND NS.nspname = :SCHEMA AND C.relname = :NAME");
}

// WITH ORDINALITY numbers the array entries, and sorting by that number keeps the options in their
// stored order.
QString OptionSQL()
{
    // Entries one per row: a value may hold any character, so a joined text
    // could not be split back.
    return QStringLiteral("SELECT O.opt FROM pg_class C, unnest(C.reloptions) WITH ORDINALITY O(opt, n) "
                          "WHERE C.oid = CAST(:OID AS oid) ORDER BY O.n");
}

QString ColumnSQL()
{
    // The type is formatted twice: without the modifier for the bare name ("character varying")
    // and with it for the full text ("character varying(30)"), from which ReadColumns derives the
    // length. System columns have numbers below 1, and dropped columns stay in pg_attribute, so
    // both are filtered out.
    return QStringLiteral("SELECT A.attname, format_type(A.atttypid, NULL), format_type(A.atttypid, A.atttypmod), "
                          "A.atttypmod, col_description(A.attrelid, A.attnum) "
                          "FROM pg_attribute A "
                          "WHERE A.attrelid = CAST(:OID AS oid) AND A.attnum > 0 AND NOT A.attisdropped "
                          "ORDER BY A.attnum");
}

QString TriggerSQL()
{
    // The relkind test limits this to plain views; the name of a table or a materialized view
    // gives no rows. Internal triggers, which the server makes for itself, are left out.
    return QStringLiteral("SELECT TG.tgname, obj_description(TG.oid, 'pg_trigger') FROM pg_trigger TG "
                          "JOIN pg_class CL ON CL.oid = TG.tgrelid JOIN pg_namespace NS ON NS.oid = CL.relnamespace "
                          "WHERE NS.nspname = :SCHEMA AND CL.relname = :NAME AND CL.relkind = 'v' "
                          "AND NOT TG.tgisinternal ORDER BY TG.tgname");
}

std::optional<TViewRecord> ReadView(TkxConnection *connection, const QString &schema, const QString &name,
                                    const QString &relKind)
{
    // Returns none when no relation of this kind has the name, also when a relation of another
    // kind has it. The inner block ends the first reader's life before the options are read
    // through the same connection.
    TViewRecord view;
    {
        CatalogRead r(connection, ViewSQL(), {QStringLiteral("KIND"), QStringLiteral("SCHEMA"), QStringLiteral("NAME")},
                      {relKind, schema, name});
        if (r.Eof())
            return std::nullopt;
        view.Oid = r.Oid(0);
        view.RelKind = r.Text(1);
        view.Definition = r.Text(2);
        view.Comment = r.Text(3);
        view.Populated = r.Bool(4);
        view.Tablespace = r.Text(5);
        view.Owner = r.Text(6);
        view.HasToast = r.Bool(7);
    }
    // The oid is bound as text, which is why the query casts the parameter back to oid.
    CatalogRead r(connection, OptionSQL(), {QStringLiteral("OID")}, {QString::number(view.Oid)});
    for (; !r.Eof(); r.Next())
        view.Options.append(r.Text(0));
    return view;
}

QList<TViewColumn> ReadColumns(TkxConnection *connection, quint32 oid)
{
    QList<TViewColumn> columns;
    CatalogRead r(connection, ColumnSQL(), {QStringLiteral("OID")}, {QString::number(oid)});
    for (; !r.Eof(); r.Next()) {
        TViewColumn c;
        c.Name = r.Text(0);
        // The type text must be set before the length text, which is worked out from it and the
        // full type.
        c.TypeText = tabledef::ColumnTypeText(r.Text(1), r.Int(3));
        c.LengthText = tabledef::ColumnLengthText(c.TypeText, r.Text(2));
        c.Comment = r.Text(4);
        columns.append(c);
    }
    return columns;
}

TViewDefinition ReadViewDefinition(TkxConnection *connection, const QString &schema, const QString &name,
                                   const QString &relKind)
{
    // When the view does not exist, View stays empty and the other members keep their defaults, so
    // callers have to test View first.
    TViewDefinition d;
    d.View = ReadView(connection, schema, name, relKind);
    if (!d.View)
        return d;
    d.Columns = ReadColumns(connection, d.View->Oid);
    // The default tablespace is looked up just for a materialized view without one of its own; a
    // plain view stores no rows and needs none.
    if (relKind == QLatin1String("m") && d.View->Tablespace.isEmpty())
        d.DefaultTablespace = tabledef::ReadDefaultTablespace(connection);
    if (relKind == QLatin1String("m"))
        d.Storage = ReadStorageDefinition(connection, connection->ServerVersionNo(), otMaterializedView, schema, name, name);
    return d;
}

QList<TViewTrigger> ReadTriggers(TkxConnection *connection, const QString &schema, const QString &name)
{
    QList<TViewTrigger> triggers;
    CatalogRead r(connection, TriggerSQL(), {QStringLiteral("SCHEMA"), QStringLiteral("NAME")}, {schema, name});
    for (; !r.Eof(); r.Next())
        triggers.append({r.Text(0), r.Text(1)});
    return triggers;
}

QStringList TriggerStatements(int serverVersion, const QString &target, const TViewTrigger &trigger,
                              const QStringList &createLines)
{
    // The same "trigger ON view" text serves DROP TRIGGER and COMMENT ON TRIGGER, so target must
    // already be qualified and quoted.
    const QString on = QuoteRawName(trigger.Name) + QStringLiteral(" ON ") + target;
    QStringList lines;
    // CREATE OR REPLACE TRIGGER exists from PostgreSQL 14 on. Older servers need the drop first,
    // and IF EXISTS lets the script also run where the trigger is already gone.
    if (serverVersion < 140000)
        appendStatement(lines, QStringLiteral("DROP TRIGGER IF EXISTS ") + on);
    // The lines go in as they are, so createLines must bring its own closing ";" line, or the
    // COMMENT would run into the CREATE.
    lines.append(createLines);
    // Also after OR REPLACE: a source page that drops the view drops the
    // trigger's comment with it.
    if (!trigger.Comment.isEmpty())
        appendStatement(lines, QStringLiteral("COMMENT ON TRIGGER %1 IS %2").arg(on, QuoteLiteral(trigger.Comment)));
    return lines;
}

TViewScriptState LoadedState(const TViewRecord &view, const QList<TViewColumn> &columns)
{
    TViewScriptState s;
    s.Loaded = ParseOptions(view.Options);
    s.SecurityBarrier = s.Loaded.SecurityBarrier;
    s.CheckOption = s.Loaded.CheckOption;
    s.Comment = view.Comment;
    s.Columns = columns;
    // SavedComments runs parallel to Columns: ChangeScript compares the two by index, so inserting
    // or reordering columns in one list alone would pair comments with the wrong column.
    for (const TViewColumn &c : columns)
        s.SavedComments.append(c.Comment);
    s.Definition = view.Definition;
    s.Materialized = view.RelKind == QLatin1String("m");
    s.Populated = view.Populated;
    s.Tablespace = view.Tablespace;
    return s;
}

TViewOptions ParseOptions(const QStringList &options)
{
    TViewOptions parsed;
    for (const QString &entry : options) {
        // "security_barrier=true" splits at position 16 into key and value. An entry without "="
        // gives -1: left(-1) returns the whole entry as the key, while mid(0) would return it as
        // the value too, hence the separate test.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString key = entry.left(eq).trimmed().toLower();
        const QString value = eq < 0 ? QString() : entry.mid(eq + 1).trimmed().toLower();
        if (key == SecurityBarrierKey) {
            parsed.UseSecurityBarrier = true;
            parsed.SecurityBarrier = value;
        } else if (key == CheckOptionKey) {
            parsed.UseCheckOption = true;
            parsed.CheckOption = value;
        } else {
            // Unknown entries are kept untouched, neither trimmed nor lowered, because FullScript
            // writes them back and their values may depend on case.
            parsed.Others.append(entry);
        }
    }
    return parsed;
}

static QString kindWord(const TViewScriptState &state)
{
    return state.Materialized ? QStringLiteral("MATERIALIZED VIEW") : QStringLiteral("VIEW");
}

QStringList FullScript(const TViewScriptState &state)
{
    // The prefix carries its own dot or is empty. The same target is used in the CREATE and in the
    // comments, so they address the same view.
    const QString target = state.Prefix + QuoteRawName(state.Name, state.UseLowerName);
    QStringList lines;
    lines.append((state.Materialized ? QStringLiteral("CREATE MATERIALIZED VIEW ")
                                     : QStringLiteral("CREATE OR REPLACE VIEW "))
                 + target);
    if (state.ColumnList && !state.Columns.isEmpty()) {
        QString buffer = QStringLiteral("    (");
        // A name is added with its comma, and the line is broken once it is longer than 70
        // characters. The last column never breaks the line: its trailing comma has to stay at the
        // end of the buffer, where it is turned into the closing parenthesis.
        for (qsizetype i = 0; i < state.Columns.size(); ++i) {
            buffer += QuoteRawName(state.Columns.at(i).Name, state.UseLowerName) + QLatin1Char(',');
            if (buffer.size() > 70 && i != state.Columns.size() - 1) {
                lines.append(buffer);
                buffer = QStringLiteral("    ");
            }
        }
        buffer.back() = QLatin1Char(')');
        lines.append(buffer);
    }
    // CREATE OR REPLACE replaces the whole option list: options the window
    // does not show are written as stored, else the replacement drops them.
    if (state.Materialized) {
        lines.append(state.StorageClauses);
    } else if (state.OptionsEnabled) {
        // The flags in Loaded decide whether an option is written, but its value comes from the
        // state, which may have been edited since the load.
        QStringList options;
        if (state.Loaded.UseSecurityBarrier)
            options.append(optionLine(options.isEmpty(), SecurityBarrierKey, state.SecurityBarrier.trimmed()));
        if (state.Loaded.UseCheckOption)
            options.append(optionLine(options.isEmpty(), CheckOptionKey, state.CheckOption.trimmed()));
        for (const QString &entry : state.Loaded.Others) {
            // The entry is split at its first "=", so "a=b=c" keeps the value "b=c". The name is
            // quoted without lowering, to stay as it is stored.
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            options.append(optionLine(options.isEmpty(), QuoteRawName(entry.left(eq), false),
                                      eq < 0 ? QString() : entry.mid(eq + 1)));
        }
        if (!options.isEmpty()) {
            lines.append(QStringLiteral("WITH("));
            lines.append(options);
            lines.append(QStringLiteral(")"));
        }
    }
    lines.append(QStringLiteral("AS"));
    QString definition = state.Definition;
    // WITH NO DATA may have to follow the query inside the same statement, so a closing ";" must
    // go first. "SELECT 1;" with a line break after it becomes "SELECT 1"; without the trimming
    // loop the break would hide the ";" from endsWith.
    if (state.Materialized) {
        // Only the statement's own end: a ";" inside the query stays.
        while (!definition.isEmpty() && definition.back().isSpace())
            definition.chop(1);
        if (definition.endsWith(QLatin1Char(';')))
            definition.chop(1);
    }
    lines.append(definition.split(QLatin1Char('\n')));
    // A materialized view that was not populated is created empty again, which also saves running
    // its query.
    if (state.Materialized && !state.Populated)
        lines.append(QStringLiteral("WITH NO DATA"));
    lines.append(QStringLiteral(";"));
    // Blank comments are left out of the full script. ChangeScript differs: there an emptied
    // comment still yields a statement, as the stored one has to be cleared.
    if (!state.Comment.trimmed().isEmpty())
        appendStatement(lines, QStringLiteral("COMMENT ON %1 %2 IS %3")
                                   .arg(kindWord(state), target, QuoteLiteral(state.Comment)));
    for (const TViewColumn &c : state.Columns) {
        if (c.Name.trimmed().isEmpty() || c.Comment.trimmed().isEmpty())
            continue;
        appendStatement(lines, QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                                   .arg(target, QuoteRawName(c.Name, state.UseLowerName), QuoteLiteral(c.Comment)));
    }
    return lines;
}

// Writes statements for what the change flags, the saved column comments and the storage
// statements report, and returns an empty list when there is nothing to do. The name in the state
// must be the one the view has on the server when the script runs.
QStringList ChangeScript(const TViewScriptState &state)
{
    const QString target = state.Prefix + QuoteRawName(state.Name, state.UseLowerName);
    QStringList lines;
    if (state.Materialized) {
        lines.append(state.StorageStatements);
        if (state.TablespaceChanged)
            appendStatement(lines, QStringLiteral("ALTER MATERIALIZED VIEW %1 SET TABLESPACE %2")
                                       .arg(target, QuoteRawName(state.Tablespace, state.UseLowerName)));
    }
    if (state.CommentChanged)
        appendStatement(lines, QStringLiteral("COMMENT ON %1 %2 IS %3")
                                   .arg(kindWord(state), target, QuoteLiteral(state.Comment)));
    if (state.OptionsEnabled && !state.Materialized) {
        // An emptied option is reset rather than set to an empty text. Clearing the check option
        // gives "RESET ( check_option )", and "local" gives "SET ( check_option = 'local' )".
        const auto option = [&](bool changed, const QString &key, const QString &text) {
            if (!changed)
                return;
            const QString value = text.trimmed();
            appendStatement(lines, value.isEmpty()
                                       ? QStringLiteral("ALTER VIEW %1 RESET ( %2 )").arg(target, key)
                                       : QStringLiteral("ALTER VIEW %1 SET ( %2 = %3 )")
                                             .arg(target, key, QuoteLiteral(value)));
        };
        option(state.SecurityBarrierChanged, SecurityBarrierKey, state.SecurityBarrier);
        option(state.CheckOptionChanged, CheckOptionKey, state.CheckOption);
    }
    for (qsizetype i = 0; i < state.Columns.size(); ++i) {
        const TViewColumn &c = state.Columns.at(i);
        // value(i) returns an empty string past the end of the list, so a column without a saved
        // comment counts as having had none. Columns without a name cannot be addressed and are
        // skipped.
        if (c.Name.trimmed().isEmpty() || c.Comment == state.SavedComments.value(i))
            continue;
        appendStatement(lines, QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                                   .arg(target, QuoteRawName(c.Name, state.UseLowerName), QuoteLiteral(c.Comment)));
    }
    return lines;
}

QStringList StorageClauses(const QStringList &options, const QString &tablespace, bool useLowerName)
{
    QStringList lines;
    // An empty option list must write no WITH at all, as empty parentheses are a syntax error.
    // Inside the block the list has at least one line, so the last comma can be cut off without a
    // further test.
    if (!options.isEmpty()) {
        lines.append(QStringLiteral("WITH ("));
        for (const QString &entry : options) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            lines.append(QStringLiteral("    ") + QuoteRawName(entry.left(eq), false) + QStringLiteral(" = ")
                         + QuoteLiteral(eq < 0 ? QString() : entry.mid(eq + 1)) + QLatin1Char(','));
        }
        lines.last().chop(1);
        lines.append(QStringLiteral(")"));
    }
    if (!tablespace.isEmpty())
        lines.append(QStringLiteral("TABLESPACE ") + QuoteRawName(tablespace, useLowerName));
    return lines;
}

QStringList NewViewTemplate(const QString &schema, const QString &name, bool useLowerName, bool materialized)
{
    const QString target = QuoteRawName(schema, useLowerName) + QLatin1Char('.') + QuoteRawName(name, useLowerName);
    if (materialized)
        return {QStringLiteral("CREATE MATERIALIZED VIEW ") + target, QStringLiteral("AS SELECT")};
    return {QStringLiteral("CREATE VIEW %1 AS").arg(target), QStringLiteral("SELECT")};
}

// Carries a changed schema or name into source text the user may have edited, without rebuilding
// it. The first match in the first line that has one is replaced; with no match the lines come
// back unchanged.
QStringList PatchedName(QStringList lines, bool schemaBox, const QString &saved, const QString &now,
                        bool useLowerName)
{
    // The dot tells the two parts of a qualified name apart. For "CREATE VIEW a.v AS", changing
    // the schema from a to b looks for "a." and gives "b.v"; changing the name from v to w looks
    // for ".v" and gives "a.w".
    const auto piece = [&](const QString &name) {
        return schemaBox ? QuoteRawName(name, useLowerName) + QLatin1Char('.')
                         : QLatin1Char('.') + QuoteRawName(name, useLowerName);
    };
    const QString from = piece(saved);
    for (QString &line : lines) {
        const qsizetype at = line.indexOf(from, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            // The length replaced is that of the old piece; the new one may be shorter or longer.
            line.replace(at, from.size(), piece(now));
            break;
        }
    }
    return lines;
}

QString IndexSQL()
{
    // The name, tablespace, comment and cluster mark come beside the definition because
    // pg_get_indexdef returns the CREATE INDEX alone.
    return QStringLiteral("SELECT pg_get_indexdef(I.indexrelid), C.relname, TS.spcname, "
                          "coalesce(obj_description(C.oid, 'pg_class'), ''), I.indisclustered FROM pg_index I "
                          "JOIN pg_class C ON C.oid = I.indexrelid "
                          "LEFT JOIN pg_tablespace TS ON TS.oid = C.reltablespace "
                          "WHERE I.indrelid = CAST(:OID AS oid) ORDER BY C.relname");
}

// Collects what is lost when a materialized view is dropped: indexes, statistics settings and
// privileges. It reads the catalogs by oid, so it must be called while the old view still exists,
// and its lines run after the new one is created.
QStringList KeptThroughRecreate(TkxConnection *connection, quint32 oid, const QString &schema,
                                const QString &target, bool useLowerName)
{
    QStringList lines;
    {
        CatalogRead r(connection, IndexSQL(), {QStringLiteral("OID")}, {QString::number(oid)});
        for (; !r.Eof(); r.Next()) {
            // The CREATE comes first because the tablespace, comment and cluster statements name
            // the index. They qualify it with the view's schema, as an index lives in the schema
            // of its relation.
            appendStatement(lines, r.Text(0));
            // The tablespace after the fact: pg_get_indexdef leaves it out,
            // and a partial index's WHERE must stay last in its CREATE.
            if (!r.Text(2).isEmpty())
                appendStatement(lines, QStringLiteral("ALTER INDEX %1.%2 SET TABLESPACE %3")
                                           .arg(QuoteRawName(schema, useLowerName), QuoteRawName(r.Text(1), useLowerName),
                                                QuoteRawName(r.Text(2), useLowerName)));
            if (!r.Text(3).isEmpty())
                appendStatement(lines, QStringLiteral("COMMENT ON INDEX %1.%2 IS %3")
                                           .arg(QuoteRawName(schema, useLowerName), QuoteRawName(r.Text(1), useLowerName),
                                                QuoteLiteral(r.Text(3))));
            if (r.Bool(4))
                appendStatement(lines, QStringLiteral("ALTER MATERIALIZED VIEW %1 CLUSTER ON %2")
                                           .arg(target, QuoteRawName(r.Text(1), useLowerName)));
        }
    }
    // Statistics targets of the columns and the extended statistics.
    {
        // Columns on the server's default target hold -1 or null, depending on the version. The
        // test for >= 0 drops both, so just targets set by hand are restored.
        CatalogRead r(connection,
                      QStringLiteral("SELECT attname, attstattarget FROM pg_attribute WHERE attrelid = CAST(:OID AS oid) "
                                     "AND attnum > 0 AND NOT attisdropped AND attstattarget >= 0 ORDER BY attnum"),
                      {QStringLiteral("OID")}, {QString::number(oid)});
        for (; !r.Eof(); r.Next())
            appendStatement(lines, QStringLiteral("ALTER MATERIALIZED VIEW %1 ALTER COLUMN %2 SET STATISTICS %3")
                                       .arg(target, QuoteRawName(r.Text(0), useLowerName), r.Text(1)));
    }
    // pg_statistic_ext came with PostgreSQL 10; the query would fail on an older server. A
    // statistics object can live in another schema than its view, so its own schema is read and
    // used in the comment.
    if (connection->ServerVersionNo() >= 100000) {
        CatalogRead r(connection,
                      QStringLiteral("SELECT N.nspname, S.stxname, pg_get_statisticsobjdef(S.oid), "
                                     "coalesce(obj_description(S.oid, 'pg_statistic_ext'), '') FROM pg_statistic_ext S "
                                     "JOIN pg_namespace N ON N.oid = S.stxnamespace "
                                     "WHERE S.stxrelid = CAST(:OID AS oid) ORDER BY 2"),
                      {QStringLiteral("OID")}, {QString::number(oid)});
        for (; !r.Eof(); r.Next()) {
            appendStatement(lines, r.Text(2));
            if (!r.Text(3).isEmpty())
                appendStatement(lines, QStringLiteral("COMMENT ON STATISTICS %1.%2 IS %3")
                                           .arg(QuoteRawName(r.Text(0), useLowerName),
                                                QuoteRawName(r.Text(1), useLowerName), QuoteLiteral(r.Text(3))));
        }
    }
    // Read before the column privileges because ParseAclItem needs the owner from it.
    const tablerebuild::TTableAcl acl = tablerebuild::ReadTableAcl(connection, oid);
    // Column privileges, given before the owner comes back as the view's are.
    {
        CatalogRead r(connection,
                      QStringLiteral("SELECT attname, array_to_string(attacl, E'\\n') FROM pg_attribute "
                                     "WHERE attrelid = CAST(:OID AS oid) AND attnum > 0 AND NOT attisdropped "
                                     "AND attacl IS NOT NULL ORDER BY attnum"),
                      {QStringLiteral("OID")}, {QString::number(oid)});
        // These are the four privileges that can be granted on a column, by their letters in an
        // ACL item. A "*" after a letter marks the grant option: "ar*" gives a GRANT INSERT and a
        // GRANT SELECT, the second WITH GRANT OPTION.
        static const std::pair<QChar, const char *> words[] = {
            {QLatin1Char('a'), "INSERT"}, {QLatin1Char('x'), "REFERENCES"}, {QLatin1Char('r'), "SELECT"},
            {QLatin1Char('w'), "UPDATE"}};
        for (; !r.Eof(); r.Next()) {
            const QString column = QuoteRawName(r.Text(0), useLowerName);
            for (const QString &item : r.Text(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                QString grantee, letters;
                ParseAclItem(item, acl.Owner, grantee, letters);
                // PUBLIC is a keyword here and must not be quoted, or the server would look for a
                // role of that name.
                const QString to =
                    grantee == QLatin1String("public") ? QStringLiteral("PUBLIC") : QuoteRawName(grantee, useLowerName);
                for (const auto &[letter, word] : words)
                    if (letters.contains(letter))
                        appendStatement(lines, QStringLiteral("GRANT %1 (%2) ON %3 TO %4%5")
                                                   .arg(QLatin1String(word), column, target, to,
                                                        letters.contains(QString(letter) + QLatin1Char('*'))
                                                            ? QStringLiteral(" WITH GRANT OPTION")
                                                            : QString()));
            }
        }
    }
    lines << tablerebuild::GrantStatements(target, acl, useLowerName);
    return lines;
}

QString RuleSQL()
{
    // For the _RETURN rule the view's query is read as well, since pg_get_ruledef wraps it in a
    // whole CREATE RULE statement. For other rules that column is null.
    return QStringLiteral(
        "SELECT re.ev_type, re.is_instead, COALESCE(pg_get_ruledef(re.oid), ''), "
        "CASE WHEN re.rulename = '_RETURN' THEN pg_get_viewdef(c.oid) END, obj_description(re.oid, 'pg_rewrite') "
        "FROM pg_rewrite re JOIN pg_class c ON c.oid = re.ev_class JOIN pg_namespace ns ON ns.oid = c.relnamespace "
        "WHERE ns.nspname = :SCHEMA AND c.relname = :TABLE AND re.rulename = :RULE");
}

std::optional<TRuleSource> ReadRule(TkxConnection *connection, const QString &schema, const QString &table,
                                    const QString &rule)
{
    CatalogRead r(connection, RuleSQL(), {QStringLiteral("SCHEMA"), QStringLiteral("TABLE"), QStringLiteral("RULE")},
                  {schema, table, rule});
    if (r.Eof())
        return std::nullopt;
    // The position in the list is the ev_type code of pg_rewrite: 1 is SELECT, 2 UPDATE, 3 INSERT,
    // 4 DELETE. The empty entry fills position 0, and a code outside the list gives an empty
    // event.
    static const QStringList events = {QString(), QStringLiteral("SELECT"), QStringLiteral("UPDATE"),
                                       QStringLiteral("INSERT"), QStringLiteral("DELETE")};
    TRuleSource source;
    source.Name = rule;
    source.Schema = schema;
    source.Table = table;
    source.Event = events.value(r.Text(0).toInt());
    source.Instead = r.Bool(1);
    const bool select = source.Event == QLatin1String("SELECT");
    // A SELECT rule takes the view's query whole as its action when there is one; other rules have
    // their definition text split.
    const TRuleParts parts = SplitRuleDefinition(select && !r.IsNull(3) ? r.Text(3) : r.Text(2), select);
    source.Condition = parts.Condition;
    source.Action = parts.Action;
    source.Comment = r.Text(4);
    return source;
}

QStringList RuleCreateLines(const TRuleSource &rule)
{
    const QString name = QuoteRawName(rule.Name, rule.UseLowerName);
    const QString table = rule.Prefix + QuoteRawName(rule.Table, rule.UseLowerName);
    QStringList lines = {QStringLiteral("CREATE OR REPLACE RULE ") + name + QStringLiteral(" AS"),
                         QStringLiteral("ON ") + rule.Event + QStringLiteral(" TO ") + table};
    if (!rule.Condition.isEmpty()) {
        lines.append(QStringLiteral("WHERE"));
        lines.append(rule.Condition.split(QLatin1Char('\n')));
    }
    lines.append(rule.Instead ? QStringLiteral("DO INSTEAD") : QStringLiteral("DO "));
    // An action may not be missing after DO, so an empty one is written as NOTHING, the keyword
    // for a rule that does nothing itself.
    lines.append(rule.Action.isEmpty() ? QStringList{QStringLiteral("NOTHING")} : rule.Action.split(QLatin1Char('\n')));
    lines.append(QStringLiteral(";"));
    if (!rule.Comment.isEmpty())
        appendStatement(lines, QStringLiteral("COMMENT ON RULE %1 ON %2 IS %3").arg(name, table, QuoteLiteral(rule.Comment)));
    return lines;
}

QStringList RuleDropLines(const TRuleSource &rule, bool cascade)
{
    QStringList lines;
    // There is no IF EXISTS, so the statement fails when the rule is gone. The table is qualified
    // with Schema here, while RuleCreateLines uses the Prefix.
    appendStatement(lines, QStringLiteral("DROP RULE %1 ON %2.%3%4")
                               .arg(QuoteRawName(rule.Name, rule.UseLowerName),
                                    QuoteRawName(rule.Schema, rule.UseLowerName),
                                    QuoteRawName(rule.Table, rule.UseLowerName),
                                    cascade ? QStringLiteral(" CASCADE") : QString()));
    return lines;
}

QStringList RuleCompileLines(const TRuleSource &rule, bool existing, const QStringList &body)
{
    // The _RETURN rule is what makes a relation a view, and the server refuses to drop it, so its
    // body runs alone. Other existing rules are dropped first, under rule.Name, which must
    // therefore be the stored name.
    if (!existing || rule.Name == QLatin1String("_RETURN"))
        return body;
    return RuleDropLines(rule, false) + body;
}

TRuleParts SplitRuleDefinition(const QString &definition, bool select)
{
    // Cuts "CREATE RULE r AS ON UPDATE TO v WHERE (old.a > 1) DO INSTEAD NOTHING" into the
    // condition "old.a > 1" and the action "NOTHING". A SELECT rule's text has no such frame and
    // is the action as a whole.
    TRuleParts parts;
    if (select) {
        parts.Action = definition;
        return parts;
    }
    const QList<TkxSQLToken> tokens = KxSQLTokens(definition);
    int depth = 0;
    qsizetype where = -1;
    qsizetype doAt = -1;
    // WHERE and DO count at depth 0 alone, so a WHERE in a subquery of the condition is passed
    // over. The search ends at the first DO, which keeps the WHERE clauses of the action's own
    // statements out of it.
    for (qsizetype i = 0; i < tokens.size() && doAt < 0; ++i) {
        const TkxSQLToken &t = tokens.at(i);
        if (isSymbol(definition, t, u'('))
            ++depth;
        else if (isSymbol(definition, t, u')'))
            --depth;
        else if (depth == 0 && where < 0 && isWord(definition, t, QLatin1StringView("WHERE")))
            where = i;
        else if (depth == 0 && isWord(definition, t, QLatin1StringView("DO")))
            doAt = i;
    }
    // Without a DO the text is no rule definition, and both parts stay empty.
    if (doAt < 0)
        return parts;
    if (where >= 0) {
        const qsizetype from = tokens.at(where).end();
        parts.Condition =
            withoutEnclosingParentheses(definition.mid(from, tokens.at(doAt).start - from).trimmed());
    }
    // INSTEAD is optional and is skipped together with the blanks around it; ReadRule takes that
    // fact from is_instead. The action is the rest of the text from the next token on, with its
    // line breaks and comments kept.
    qsizetype i = doAt + 1;
    while (i < tokens.size() && tokens.at(i).kind == TkxSQLTokenKind::Blank)
        ++i;
    if (i < tokens.size() && isWord(definition, tokens.at(i), QLatin1StringView("INSTEAD"))) {
        ++i;
        while (i < tokens.size() && tokens.at(i).kind == TkxSQLTokenKind::Blank)
            ++i;
    }
    if (i < tokens.size())
        parts.Action = definition.mid(tokens.at(i).start);
    return parts;
}

} // namespace viewdef
