/*
 * Rebuilds a trigger's SQL from the server's catalog. Keys of schema, table and trigger name are
 * read in bulk into stored triggers; the WHEN condition and arguments are parsed out of the
 * server's own definition text, the remaining values come from catalog columns. These values pass
 * through the same control rules as a form's check boxes before they become a source record, which
 * is then written as CREATE lines plus an optional ALTER TABLE for the firing state. Some fields
 * of that record are written as they stand, so they must be quoted beforehand. A definition that
 * cannot be parsed throws, and the bulk scripting turns that into a failure for its own key.
 */
#include "objects/triggerdef.h"

#include "core/catalogquery.h"
#include "core/catalogread.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "platform/sql/kxsqllexer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

namespace kxtrigger {

// Joins three object-list queries with UNION ALL, each labelled with its kind and narrowed to
// :OWNER and :TBLNM. ReadRelationKind takes the kind from the second column, so the order TblNm,
// TblType must stay.
QString RelationKindSQL(int serverVersion, bool advancedServer)
{
    const auto part = [&](int code, const char *kind) {
        QString from;
        QString where;
        BuildObjectListQuery(code, from, where, serverVersion, advancedServer);
        // The filter depends on BuildObjectListQuery naming its schema and relation aliases TblNsp
        // and TblInf. An empty where needs its own WHERE keyword; otherwise the filter is added
        // with AND.
        const QString filter = QStringLiteral("TblNsp.nspname = :OWNER AND TblInf.relname = :TBLNM");
        where = where.trimmed().isEmpty() ? QStringLiteral("WHERE ") + filter
                                          : where + QStringLiteral(" AND ") + filter;
        // One arg() call with three values substitutes them in a single pass, so a percent sign
        // and digit inside from or where is not taken for another placeholder.
        return QStringLiteral("SELECT TblInf.relname AS TblNm, '%1' AS TblType %2 %3").arg(QLatin1String(kind), from, where);
    };
    return QStringLiteral("SELECT TblNm, TblType FROM (%1) AS Tbl UNION ALL %2 UNION ALL %3")
        .arg(part(otTable, "TABLE"), part(otView, "VIEW"), part(otMaterializedView, "MATERIALIZED VIEW"));
}

// The text holds :FNCNM only when byName is true, so the caller must bind that name in this case
// alone; :SCHEMA and :TYPENM are needed in both.
QString TriggerFunctionSQL(bool byName)
{
    return QStringLiteral("SELECT Prc.proname FROM pg_proc AS Prc\n"
                          "LEFT JOIN pg_namespace AS Nms ON Prc.pronamespace = Nms.oid\n"
                          "LEFT JOIN pg_type AS Typ ON Prc.prorettype = Typ.oid\n"
                          "WHERE Nms.nspname = :SCHEMA AND Typ.typname = :TYPENM%1\n"
                          "ORDER BY Prc.proname")
        .arg(byName ? QStringLiteral(" AND Prc.proname = :FNCNM") : QString());
}

// Splits pg_trigger.tgtype into its flags. For example 7 is 1 + 2 + 4, a BEFORE INSERT trigger for
// each row, and 29 is 1 + 4 + 8 + 16, an AFTER trigger for each row on INSERT, DELETE and UPDATE.
TTriggerType DecodeTriggerType(int tgtype)
{
    // The bits of the server's trigger.h.
    constexpr int row = 1 << 0, before = 1 << 1, insert = 1 << 2, del = 1 << 3, update = 1 << 4,
                  truncate = 1 << 5, instead = 1 << 6;
    TTriggerType type;
    // AFTER has no bit of its own: it is what remains when neither the INSTEAD OF nor the BEFORE
    // bit is set.
    type.Timing = (tgtype & instead) ? TTiming::InsteadOf : (tgtype & before) ? TTiming::Before : TTiming::After;
    type.Row = tgtype & row;
    type.Insert = tgtype & insert;
    type.Delete = tgtype & del;
    type.Update = tgtype & update;
    type.Truncate = tgtype & truncate;
    return type;
}

namespace {

// The tokens of a text without blanks; comments are kept so that callers can
// refuse them.
QList<TkxSQLToken> significantTokens(const QString &text)
{
    QList<TkxSQLToken> tokens;
    TkxSQLLexer lexer(text);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        // A token without length would not move the scan forward, so it ends the loop instead of
        // risking an endless one.
        if (t.length <= 0)
            break;
        if (t.kind != TkxSQLTokenKind::Blank)
            tokens.append(t);
    }
    return tokens;
}

bool isWord(const QString &text, const TkxSQLToken &t, const char *word)
{
    return t.kind == TkxSQLTokenKind::Word
        && QStringView(text).mid(t.start, t.length).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isSymbol(const QString &text, const TkxSQLToken &t, QChar symbol)
{
    return t.kind == TkxSQLTokenKind::Symbol && t.length == 1 && text.at(t.start) == symbol;
}

// A string literal the server takes as it reads: '...' or E'...', closed.
bool isPlainLiteral(const TkxSQLToken &t)
{
    // An opening of one character is a bare quote; one of two characters counts only when the
    // literal takes escapes, as E'...' does. Dollar quoting and other openings are refused.
    return t.kind == TkxSQLTokenKind::String && t.closed() && (t.openLength == 1 || (t.escapes && t.openLength == 2));
}

[[noreturn]] void unexpectedDefinition()
{
    throw Exception(QStringLiteral("トリガーの定義を読み取れませんでした。"));
}

} // namespace

// Walks the tokens of a pg_get_triggerdef text in clause order: FOR EACH, an optional WHEN, then
// EXECUTE with its argument list. Working on tokens keeps parentheses and commas inside string
// literals from being counted. Anything out of place throws rather than returning half a result.
TDefinitionParts ParseTriggerDefinition(const QString &definition)
{
    const QList<TkxSQLToken> tokens = significantTokens(definition);
    // Both helpers answer false past the last token, so the look-ahead at i + 1 and i + 2 needs no
    // bounds checks of its own.
    const auto word = [&](int i, const char *w) { return i < tokens.size() && isWord(definition, tokens[i], w); };
    const auto symbol = [&](int i, QChar c) { return i < tokens.size() && isSymbol(definition, tokens[i], c); };

    // FOR is a reserved word: the server quotes every name that reads so, so
    // the first bare FOR starts the FOR EACH clause.
    int i = 0;
    while (i < tokens.size() && !word(i, "FOR"))
        ++i;
    if (!word(i + 1, "EACH") || !(word(i + 2, "ROW") || word(i + 2, "STATEMENT")))
        unexpectedDefinition();
    i += 3;

    TDefinitionParts parts;
    if (word(i, "WHEN")) {
        ++i;
        if (!symbol(i, QLatin1Char('(')))
            unexpectedDefinition();
        // The depth count finds the parenthesis that closes the condition. For WHEN ((new.a > 0))
        // it runs 1, 2, 1, 0 and stops at the outer one; running out of tokens first means the
        // text is cut off, and throws.
        const int open = i;
        int depth = 0;
        for (; i < tokens.size(); ++i) {
            if (symbol(i, QLatin1Char('(')))
                ++depth;
            else if (symbol(i, QLatin1Char(')')) && --depth == 0)
                break;
        }
        if (i >= tokens.size())
            unexpectedDefinition();
        // Copies the source text rather than joining tokens, so blanks and literals stay exact.
        // The outer parentheses are included because TriggerCreateLines adds none after WHEN.
        parts.When = definition.mid(tokens[open].start, tokens[i].end() - tokens[open].start);
        ++i;
    }
    if (!word(i, "EXECUTE") || !(word(i + 1, "FUNCTION") || word(i + 1, "PROCEDURE")))
        unexpectedDefinition();
    i += 2;
    // The function's name: names and dots up to the argument list.
    while (i < tokens.size() && !symbol(i, QLatin1Char('(')))
        ++i;
    // Steps over the opening parenthesis. If none was found, i is now past the end, the argument
    // loop does not run and the final position check throws.
    ++i;
    bool expectLiteral = true;
    for (; i < tokens.size(); ++i) {
        const TkxSQLToken &t = tokens[i];
        // A closing parenthesis is accepted for an empty list or straight after a literal. So f()
        // and f('a') pass, while f('a',) falls through to the exception.
        if (symbol(i, QLatin1Char(')')) && (parts.Arguments.isEmpty() || !expectLiteral))
            break;
        // Only '...' literals are taken here. The pieces are later put back between plain quotes,
        // where the escapes of an E'...' literal would read differently, so such an argument
        // throws.
        if (expectLiteral && isPlainLiteral(t) && t.openLength == 1) {
            // The text between the quotes stays in its quoted form: 'it''s' is kept as it''s,
            // ready to be put between quotes again without further escaping.
            parts.Arguments.append(definition.mid(t.start + t.openLength, t.length - t.openLength - t.closeLength));
            expectLiteral = false;
        } else if (!expectLiteral && symbol(i, QLatin1Char(','))) {
            expectLiteral = true;
        } else {
            unexpectedDefinition();
        }
    }
    // The closing parenthesis must be the very last token; a missing one or trailing text both
    // fail this test.
    if (i != tokens.size() - 1)
        unexpectedDefinition();
    return parts;
}

// Joins the arguments without the outermost quotes, which TriggerCreateLines adds: a and b become
// a', 'b here and ('a', 'b') in the statement. The arguments must already have their inner quotes
// doubled.
QString ArgumentBoxText(const QStringList &arguments)
{
    return arguments.join(QStringLiteral("', '"));
}

// Puts the text between the same parentheses and quotes as TriggerCreateLines does and checks that
// only a list of literals results. Typed quotes that would close the list early, or a comment,
// break the token pattern and are refused. Empty text is valid and stands for no arguments.
bool IsArgumentBoxValid(const QString &text, bool standardConformingStrings)
{
    if (text.isEmpty())
        return true;
    const QString call = QStringLiteral("('") + text + QStringLiteral("')");
    const QList<TkxSQLToken> tokens = significantTokens(call);
    if (tokens.size() < 3 || !isSymbol(call, tokens.first(), QLatin1Char('('))
        || !isSymbol(call, tokens.last(), QLatin1Char(')')))
        return false;
    // With the parenthesis at index 0, literals must fall on odd positions and commas on even
    // ones: a', 'b gives five tokens, with literals at 1 and 3 and the comma at 2.
    for (int i = 1; i < tokens.size() - 1; ++i) {
        const TkxSQLToken &t = tokens[i];
        if (i % 2 == 1) {
            if (!isPlainLiteral(t))
                return false;
            // With standard_conforming_strings off the server reads a backslash in a plain '...'
            // literal as an escape, so the text would change its meaning; an E'...' literal may
            // hold one under either setting.
            if (!standardConformingStrings && !t.escapes
                && QStringView(call).mid(t.start, t.length).contains(QLatin1Char('\\')))
                return false;
        } else if (!isSymbol(call, t, QLatin1Char(','))) {
            return false;
        }
    }
    // A list ends with a literal, not a comma.
    return tokens.size() % 2 == 1;
}

// Splits at commas outside double quotes and leaves the quotes in the pieces: a, "b,c",, d gives
// a, "b,c" and d.
QStringList SplitColumnList(const QString &text)
{
    QStringList pieces;
    QString piece;
    bool quoted = false;
    for (const QChar ch : text) {
        // A doubled quote inside a quoted name flips the state twice and so leaves it as it was.
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        if (ch == QLatin1Char(',') && !quoted) {
            pieces.append(piece.trimmed());
            piece.clear();
        } else {
            piece.append(ch);
        }
    }
    pieces.append(piece.trimmed());
    // QString() compares equal to every empty string, so this drops the blanks left by doubled or
    // trailing commas; an empty text gives an empty list.
    pieces.removeAll(QString());
    return pieces;
}

// Maps pg_trigger.tgenabled to its ALTER TABLE text. Any other letter, such as O for the state a
// new trigger starts in, gives an empty string, which callers must take as nothing to run.
// schemaPrefix is written as it stands, so it has to arrive quoted and with its dot, or empty.
QString TriggerEnableStatement(QChar enabled, const QString &name, const QString &schemaPrefix,
                               const QString &table)
{
    QString action;
    switch (enabled.unicode()) {
    case 'D': action = QStringLiteral("DISABLE TRIGGER "); break;
    case 'R': action = QStringLiteral("ENABLE REPLICA TRIGGER "); break;
    case 'A': action = QStringLiteral("ENABLE ALWAYS TRIGGER "); break;
    default: return QString();
    }
    return QStringLiteral("ALTER TABLE ") + schemaPrefix + QuoteRawName(table) + QLatin1Char(' ') + action
         + QuoteRawName(name);
}

// Writes the clauses in the order the server's grammar demands. Names are quoted here, but
// SchemaPrefix, UpdateColumns, When and Arguments go in unchanged, so the caller must supply them
// as valid SQL.
QStringList TriggerCreateLines(const TTriggerSource &s)
{
    QStringList lines;
    // The constraint form is tested before OrReplace because the server does not support OR
    // REPLACE for constraint triggers.
    lines << (s.Constraint && s.InsteadShown ? QStringLiteral("CREATE CONSTRAINT TRIGGER ")
                                             : s.OrReplace ? QStringLiteral("CREATE OR REPLACE TRIGGER ")
                                                           : QStringLiteral("CREATE TRIGGER "))
                 + QuoteRawName(s.Name);

    QString firing;
    switch (s.Timing) {
    case TTiming::Before: firing = QStringLiteral("BEFORE "); break;
    case TTiming::After: firing = QStringLiteral("AFTER "); break;
    case TTiming::InsteadOf:
        if (s.InsteadShown)
            firing = QStringLiteral("INSTEAD OF ");
        break;
    }
    QStringList events;
    if (s.Insert)
        events << QStringLiteral("INSERT ");
    if (s.Delete)
        events << QStringLiteral("DELETE ");
    if (s.Update) {
        const QString columns = s.UpdateColumns.trimmed();
        events << (columns.isEmpty() ? QStringLiteral("UPDATE ") : QStringLiteral("UPDATE OF ") + columns);
    }
    if (s.Truncate)
        events << QStringLiteral("TRUNCATE ");
    // Joins the events with OR behind the timing: AFTER with INSERT, UPDATE of column a and
    // TRUNCATE becomes AFTER INSERT OR UPDATE OF a OR TRUNCATE.
    for (int i = 0; i < events.size(); ++i) {
        if (i > 0) {
            // Only an UPDATE OF piece lacks a trailing blank, as it ends with the column list;
            // without this check the last column would run into OR.
            if (!firing.endsWith(QLatin1Char(' ')))
                firing += QLatin1Char(' ');
            firing += QStringLiteral("OR ");
        }
        firing += events[i];
    }
    lines << firing;
    lines << QStringLiteral("ON ") + s.SchemaPrefix + QuoteRawName(s.Table);
    if (s.InsteadShown && s.Constraint && !s.RefTable.trimmed().isEmpty())
        lines << QStringLiteral("FROM ") + QuoteRawName(s.RefSchema) + QLatin1Char('.') + QuoteRawName(s.RefTable);
    if (s.InsteadShown && s.Deferrable) {
        lines << QStringLiteral("DEFERRABLE ");
        if (s.InitiallyDeferred)
            lines << QStringLiteral("INITIALLY DEFERRED");
    }
    // Either transition table may be named alone, so REFERENCING appears as soon as one name is
    // given and lists just those present.
    if (!s.OldTable.isEmpty() || !s.NewTable.isEmpty()) {
        QString referencing = QStringLiteral("REFERENCING");
        if (!s.OldTable.isEmpty())
            referencing += QStringLiteral(" OLD TABLE AS ") + QuoteRawName(s.OldTable);
        if (!s.NewTable.isEmpty())
            referencing += QStringLiteral(" NEW TABLE AS ") + QuoteRawName(s.NewTable);
        lines << referencing;
    }
    // Statement level needs no clause, since it is the server's default.
    if (s.Row)
        lines << QStringLiteral("FOR EACH ROW");
    if (!s.When.trimmed().isEmpty())
        lines << QStringLiteral("WHEN ") + s.When;
    // The PROCEDURE spelling is accepted by old and new servers alike, while EXECUTE FUNCTION is
    // known only from version 11 on. The quotes added here are the outer pair that ArgumentBoxText
    // leaves off.
    lines << QStringLiteral("EXECUTE PROCEDURE ") + QuoteRawName(s.FunctionSchema) + QLatin1Char('.')
                 + QuoteRawName(s.FunctionName)
                 + (s.Arguments.isEmpty() ? QStringLiteral("()") : QStringLiteral("('") + s.Arguments + QStringLiteral("')"));
    lines << QStringLiteral(";");
    // CREATE TRIGGER cannot set the firing state, so a disabled, replica or always trigger needs a
    // second statement after the first one is closed.
    const QString enable = TriggerEnableStatement(s.Enabled, s.Name, s.SchemaPrefix, s.Table);
    if (!enable.isEmpty())
        lines << enable << QStringLiteral(";");
    return lines;
}

// Takes the bare schema name and quotes it here, unlike TriggerEnableStatement, which expects a
// finished prefix.
QString TriggerDropStatement(const QString &name, const QString &schema, const QString &table)
{
    return QStringLiteral("DROP TRIGGER ") + QuoteRawName(name) + QStringLiteral(" ON ") + QuoteRawName(schema)
         + QLatin1Char('.') + QuoteRawName(table);
}

QString TriggerCommentStatement(const QString &name, const QString &schema, const QString &table,
                                const QString &comment)
{
    return QStringLiteral("COMMENT ON TRIGGER ") + QuoteRawName(name) + QStringLiteral(" ON ") + QuoteRawName(schema)
         + QLatin1Char('.') + QuoteRawName(table) + QStringLiteral(" IS ") + QuoteLiteral(comment);
}

namespace {

// Makes one pass over the control states, each step relying on those before it: timing, TRUNCATE,
// row level, then the table fit. Returns true when a table name was present and had to be cleared
// because its kind does not suit the trigger; the caller then has to run the rules again without a
// kind.
bool applyOnce(TTriggerControls &c, const QString &kind, bool existing)
{
    // Timing.
    if (c.Constraint) {
        // The server allows constraint triggers only as AFTER ... FOR EACH ROW, so the timing is
        // forced and the other two choices are locked.
        c.After = true;
        c.Before = c.Instead = false;
        c.BeforeEnabled = c.InsteadEnabled = false;
        c.AfterEnabled = true;
    } else {
        c.BeforeEnabled = c.AfterEnabled = c.InsteadEnabled = true;
        // An existing trigger may change between BEFORE and AFTER, but not between those and
        // INSTEAD OF; a new one is free to choose.
        if (existing) {
            if (c.Before || c.After)
                c.InsteadEnabled = false;
            if (c.Instead)
                c.BeforeEnabled = c.AfterEnabled = false;
        }
    }
    // Must be taken after the constraint step, which may just have set After.
    const bool timedNow = c.Before || c.After; // BEFORE or AFTER, not INSTEAD OF

    // TRUNCATE.
    if (c.Constraint || (timedNow && c.Row) || c.Instead) {
        c.TruncateEnabled = false;
        c.Truncate = false;
    } else if (timedNow) {
        if (!kind.isEmpty() && kind != QLatin1String("TABLE")) {
            c.TruncateEnabled = false;
            c.Truncate = false;
        } else {
            c.TruncateEnabled = true;
        }
    }

    // Referenced table.
    c.RefEnabled = c.Constraint;
    if (!c.Constraint) {
        c.RefSchema.clear();
        c.RefTable.clear();
    }

    // Row level.
    if (c.Constraint) {
        c.RowEnabled = false;
        c.Row = true;
    } else if (timedNow) {
        // Truncate can still be set here only if Row was off, so locking Row now keeps the two
        // from being ticked together.
        if (c.Truncate) {
            c.RowEnabled = false;
            c.Row = false;
        } else {
            c.RowEnabled = true;
        }
    } else {
        // INSTEAD OF triggers are row level only. A state with no timing ticked ends up here as
        // well.
        c.RowEnabled = false;
        c.Row = true;
    }
    // Locks the box without touching its value, and comes last so that it overrides the choices
    // made above.
    if (existing && kind == QLatin1String("VIEW"))
        c.RowEnabled = false;

    // Deferral.
    if (c.Constraint) {
        c.DeferrableEnabled = true;
        c.CheckTimeEnabled = c.Deferrable;
    } else {
        c.DeferrableEnabled = false;
        c.Deferrable = false;
        c.CheckTimeEnabled = false;
    }

    // Column list and condition (their texts stay when disabled).
    c.UpdColEnabled = c.Update && !c.Instead;
    c.WhenEnabled = !(c.Instead && !c.Constraint);
    c.ConstraintEnabled = c.Constraint || !(existing && kind == QLatin1String("VIEW"));

    // Table fit.
    bool fits;
    // A constraint needs a table, INSTEAD OF a view, and TRUNCATE as the sole event a table. With
    // another event, or none ticked, row level needs a table while statement level takes any known
    // kind. An empty kind fits no case.
    if (c.Constraint)
        fits = kind == QLatin1String("TABLE");
    else if (c.Instead)
        fits = kind == QLatin1String("VIEW");
    else if (c.Insert || c.Update || c.Delete || !c.Truncate)
        fits = c.Row ? kind == QLatin1String("TABLE") : !kind.isEmpty();
    else
        fits = kind == QLatin1String("TABLE");
    // Has to be worked out before the name is cleared below, or it would always be false.
    const bool cleared = !fits && !c.Table.isEmpty();
    if (!fits)
        c.Table.clear();

    // Arguments.
    c.ParamEnabled = !c.Function.trimmed().isEmpty();
    if (!c.ParamEnabled)
        c.Param.clear();
    return cleared;
}

} // namespace

// Once the first pass clears the table, the kind no longer applies, so the second pass settles the
// boxes for no table; for instance, the locks an existing view puts on Row and Constraint are
// lifted. The second result can be ignored, as the table name is already empty.
void ApplyControlRules(TTriggerControls &controls, const QString &kind, bool existing)
{
    if (applyOnce(controls, kind, existing))
        applyOnce(controls, QString(), existing);
}

// ---- Stored triggers ---------------------------------------------------------

QString StoredTriggerSQL(int serverVersion)
{
    // Transition tables exist from version 10 on.
    const QString transition = serverVersion >= 100000
                                   ? QStringLiteral("TrgInf.tgoldtable, TrgInf.tgnewtable")
                                   : QStringLiteral("CAST(NULL AS name) AS tgoldtable, CAST(NULL AS name) AS tgnewtable");
    // K.x holds a key as a JSON array of schema, table and trigger name, and K.n its number. Inner
    // joins drop keys that match nothing, while left joins keep triggers without a referenced
    // table. WITH ORDINALITY preserves the order of the UPDATE OF columns, and JSON keeps names
    // containing commas intact. The placeholder %1 adds two columns, which the enum in
    // ReadStoredTriggers counts on.
    return QStringLiteral(
               "SELECT K.n, TblInf.relname, TblInf.relkind, TrgInf.tgconstraint, TrgInf.tgtype, TrgInf.tgenabled,\n"
               "       RefTblInf.relname AS reftblnm, TrgInf.tgdeferrable, TrgInf.tginitdeferred,\n"
               "       pg_get_triggerdef(TrgInf.oid, false) AS strcre, FncInf.proname,\n"
               "       TblNms.nspname AS tblnsp, RefTblNms.nspname AS refnsp, FncNms.nspname AS fncnsp, %1,\n"
               "       (SELECT json_agg(Att.attname ORDER BY Col.ord)\n"
               "        FROM unnest(CAST(TrgInf.tgattr AS int2[])) WITH ORDINALITY AS Col(attnum, ord)\n"
               "        JOIN pg_attribute AS Att ON Att.attrelid = TrgInf.tgrelid AND Att.attnum = Col.attnum)\n"
               "       AS update_columns, obj_description(TrgInf.oid, 'pg_trigger') AS trgcomment\n"
               "FROM %2\n"
               "JOIN pg_namespace AS TblNms ON TblNms.nspname = K.x->>0\n"
               "JOIN pg_class AS TblInf ON TblInf.relnamespace = TblNms.oid AND TblInf.relname = K.x->>1\n"
               "     AND TblInf.relkind IN ('r', 'p', 'v')\n"
               "JOIN pg_trigger AS TrgInf ON TrgInf.tgrelid = TblInf.oid AND TrgInf.tgname = K.x->>2\n"
               "LEFT JOIN pg_class AS RefTblInf ON TrgInf.tgconstrrelid = RefTblInf.oid\n"
               "LEFT JOIN pg_namespace AS RefTblNms ON RefTblInf.relnamespace = RefTblNms.oid\n"
               "LEFT JOIN pg_proc AS FncInf ON TrgInf.tgfoid = FncInf.oid\n"
               "LEFT JOIN pg_namespace AS FncNms ON FncInf.pronamespace = FncNms.oid")
        .arg(transition, BulkKeyRows());
}

QList<std::optional<TStoredTrigger>> ReadStoredTriggers(TkxSession &session, const QList<QStringList> &keys)
{
    return ReadStoredTriggers(session.Connection(), session.DBVer(), keys);
}

// Gives one entry per key in the order of the keys, which TriggerScripts relies on when it indexes
// the result; a key without a trigger has no value. The enum is positional, so a column added to
// the query must be added here in the same place.
QList<std::optional<TStoredTrigger>> ReadStoredTriggers(TkxConnection *connection, int serverVersion,
                                                        const QList<QStringList> &keys)
{
    // The columns in the order StoredTriggerSQL selects them.
    enum { N, RelName, RelKind, TgConstraint, TgType, TgEnabled, RefTblNm, TgDeferrable, TgInitDeferred, StrCre,
           ProName, TblNsp, RefNsp, FncNsp, TgOldTable, TgNewTable, UpdateColumns, TrgComment };
    return ReadByKeys<TStoredTrigger>(connection, StoredTriggerSQL(serverVersion), keys, [](const CatalogRead &query) {
        TStoredTrigger t;
        t.Definition = query.Text(StrCre);
        t.TableSchema = query.Text(TblNsp);
        t.Table = query.Text(RelName);
        // The kinds the object list gives: a view, else a table.
        t.TableKind = query.Text(RelKind) == QLatin1String("v") ? QStringLiteral("VIEW") : QStringLiteral("TABLE");
        // tgconstraint is the OID of the constraint that owns the trigger, and zero for an
        // ordinary one.
        t.Constraint = query.Oid(TgConstraint) != 0;
        t.Type = query.Int(TgType);
        t.RefSchema = query.Text(RefNsp);
        t.RefTable = query.Text(RefTblNm);
        t.FunctionSchema = query.Text(FncNsp);
        t.Function = query.Text(ProName);
        t.Deferrable = query.Bool(TgDeferrable);
        t.InitiallyDeferred = query.Bool(TgInitDeferred);
        const QString enabled = query.Text(TgEnabled);
        // Falls back to O, for which TriggerEnableStatement writes nothing.
        t.Enabled = enabled.isEmpty() ? QLatin1Char('O') : enabled.at(0);
        t.OldTable = query.Text(TgOldTable);
        t.NewTable = query.Text(TgNewTable);
        // A trigger without a column list has a NULL aggregate; text that is no JSON array parses
        // to an empty array, so the list simply stays empty.
        for (const QJsonValue &column : QJsonDocument::fromJson(query.Text(UpdateColumns).toUtf8()).array())
            t.UpdateColumns << column.toString();
        t.Comment = query.Text(TrgComment);
        return t;
    });
}

QStringList ReadTriggerFunctions(TkxConnection *connection, const QString &schema)
{
    QStringList names;
    CatalogRead query(connection, TriggerFunctionSQL(false), {QStringLiteral("SCHEMA"), QStringLiteral("TYPENM")},
                      {schema, QStringLiteral("trigger")});
    for (; !query.Eof(); query.Next())
        names << query.Text(0);
    return names;
}

// Gives TABLE, VIEW or MATERIALIZED VIEW, or an empty string when no such relation is found. A
// blank table name returns empty without asking the server.
QString ReadRelationKind(TkxConnection *connection, int serverVersion, bool advancedServer, const QString &schema,
                         const QString &table)
{
    if (table.trimmed().isEmpty())
        return QString();
    CatalogRead query(connection, RelationKindSQL(serverVersion, advancedServer),
                      {QStringLiteral("OWNER"), QStringLiteral("TBLNM")}, {schema, table});
    return query.Eof() ? QString() : query.Text(1);
}

// Builds the record for TriggerCreateLines. The definition text supplies only the condition and
// the arguments, and an unreadable one throws out of this function. The other values come from the
// catalog columns.
TTriggerSource StoredTriggerSource(const QString &name, const TStoredTrigger &trigger, const QString &schemaPrefix,
                                   bool insteadShown, bool orReplace)
{
    const TDefinitionParts parts = ParseTriggerDefinition(trigger.Definition);
    const TTriggerType type = DecodeTriggerType(trigger.Type);

    // The firing controls as loaded, then their rules for the table's kind.
    TTriggerControls c;
    c.Before = type.Timing == TTiming::Before;
    c.After = type.Timing == TTiming::After;
    c.Instead = type.Timing == TTiming::InsteadOf;
    c.Insert = type.Insert;
    c.Update = type.Update;
    c.Delete = type.Delete;
    c.Truncate = type.Truncate;
    c.Row = type.Row;
    c.Constraint = trigger.Constraint;
    c.Deferrable = trigger.Deferrable;
    c.Sentence = !trigger.InitiallyDeferred;
    c.Tran = trigger.InitiallyDeferred;
    c.Table = trigger.Table;
    c.RefSchema = trigger.RefSchema;
    c.RefTable = trigger.RefTable;
    c.Function = trigger.Function;
    c.Param = ArgumentBoxText(parts.Arguments);
    // From here on the firing values, the table and the arguments are read back from c rather than
    // from the trigger, so whatever the rules cleared or forced shows up in the script.
    ApplyControlRules(c, trigger.Table.trimmed().isEmpty() ? QString() : trigger.TableKind, true);

    // TriggerCreateLines writes the column list unchanged, so each name is quoted here.
    QStringList columns;
    for (const QString &column : trigger.UpdateColumns)
        columns << QuoteRawName(column);

    TTriggerSource s;
    s.Name = name;
    s.Table = c.Table;
    s.SchemaPrefix = schemaPrefix;
    s.InsteadShown = insteadShown;
    s.Constraint = c.Constraint;
    s.Timing = c.Before ? TTiming::Before : c.After ? TTiming::After : TTiming::InsteadOf;
    s.Insert = c.Insert;
    s.Delete = c.Delete;
    s.Update = c.Update;
    s.Truncate = c.Truncate;
    s.UpdateColumns = columns.join(QStringLiteral(", "));
    s.RefSchema = c.RefSchema;
    s.RefTable = c.RefTable;
    s.Deferrable = c.Deferrable;
    s.InitiallyDeferred = c.Tran;
    s.OldTable = trigger.OldTable;
    s.NewTable = trigger.NewTable;
    s.Row = c.Row;
    s.When = parts.When.trimmed();
    s.FunctionSchema = trigger.FunctionSchema;
    s.FunctionName = trigger.Function;
    s.Arguments = c.Param;
    s.Enabled = trigger.Enabled;
    s.OrReplace = orReplace;
    return s;
}

// Returns one outcome per key, in the order of the keys, each key being schema, table and trigger
// name. All triggers are read in one call, then each script is built on its own.
QList<TkxScriptOutcome> TriggerScripts(TkxSession &session, const QList<QStringList> &keys, bool orReplace)
{
    // With upper-case names off, the window's name boxes hold every name
    // lower-cased: it looks the trigger up so and writes the names so.
    const bool lower = !AppOption.UseLowerName;
    QList<QStringList> lookups = keys;
    if (lower)
        for (QStringList &key : lookups)
            for (QString &part : key)
                part = part.toLower();
    const QList<std::optional<TStoredTrigger>> triggers = ReadStoredTriggers(session, lookups);
    QList<TkxScriptOutcome> scripts(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        std::optional<TStoredTrigger> trigger = triggers.at(i);
        // A trigger that was not found leaves its outcome as constructed, with neither lines nor a
        // failure set.
        if (!trigger)
            continue;
        // Table and TableSchema need no lowering: they matched the lower-cased key exactly in the
        // query. The referenced table and the function come from joins and may still hold
        // capitals.
        if (lower)
            for (QString *name : {&trigger->RefSchema, &trigger->RefTable, &trigger->FunctionSchema, &trigger->Function})
                *name = name->toLower();
        // Caught inside the loop, so one unreadable definition fails its own entry and the
        // remaining scripts are still produced.
        try {
            // The trigger's name comes from the lookup key, lower-cased when that applies. A
            // version above 90099 means 9.1 or later, the first release with INSTEAD OF triggers.
            scripts[i].Lines = TriggerCreateLines(StoredTriggerSource(
                lookups.at(i).value(2), *trigger, ScriptSchemaPrefix(trigger->TableSchema, session.DefaultSchema()),
                session.DBVer() > 90099, orReplace));
        } catch (const Exception &e) {
            scripts[i].Failure = e.message();
        }
    }
    return scripts;
}

} // namespace kxtrigger
