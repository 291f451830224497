/*
 * Reads users, group roles and schemas from the catalogs and writes the SQL that creates, changes
 * or drops them. The readers fill a definition and mark its check lists from memberships and ACLs;
 * the alter builders compare a loaded definition with an edited one and write the differences.
 * Schema and grantee lists hold pairs, CREATE at even and USAGE at odd positions, and readers and
 * builders both rely on that order. In statement lists a ';' element closes each statement. A
 * separate part finds PASSWORD clauses in SQL text, decodes their literals and replaces clear text
 * by what a given function returns.
 */
#include "objects/rolestatements.h"

#include "core/catalogquery.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "objects/sessionread.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/sql/kxsqllexer.h"

#include <QHash>
#include <QRegularExpression>
#include <functional>
#include <QSet>

#include <algorithm>
#include <optional>

namespace rolestatements {

// A statement may span several list elements, so this element, and not the number of elements,
// tells where a statement ends.
const QString End = QStringLiteral(";");
// Must equal the E'\r\n' separator that the queries hand to array_to_string, as lines() splits
// their results by it.
const QString LineBreak = QStringLiteral("\r\n");

QString q(const QString &name)
{
    return QuoteRawName(name);
}

// An empty text gives an empty list. split() would return one empty item, and the ACL loops would
// then try to parse it.
QStringList lines(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(LineBreak);
}

// Schemas the lists show: not pg_*, except pg_catalog; on EDB no package
// namespaces.
// On EDB, " AND " the condition that leaves package namespaces out.
QString packageFilter(const TkxRoleServer &server, const QString &alias)
{
    // Plain PostgreSQL has no nspparent column, so the condition must be absent there and not
    // merely true.
    if (!server.Edb)
        return {};
    return server.Version < 90200 ? QStringLiteral(" AND %1.nspparent = 0").arg(alias)
                                  : QStringLiteral(" AND NOT (%1.nspparent <> 0 AND %1.nspobjecttype = 0)").arg(alias);
}

// Keeps public, information_schema and pg_catalog, and leaves out schemas such as pg_toast.
QString schemaFilter(const TkxRoleServer &server, const QString &alias)
{
    return QStringLiteral("(left(%1.nspname, 3) <> 'pg_' OR %1.nspname = 'pg_catalog')").arg(alias)
           + packageFilter(server, alias);
}

// For CREATEDB this gives CREATEDB when on and NOCREATEDB when off.
QString keyword(bool on, const char *word)
{
    return on ? QString::fromLatin1(word) : QStringLiteral("NO") + QString::fromLatin1(word);
}

// CREATE USER implies LOGIN and CREATE ROLE implies NOLOGIN, so the word carries the login flag
// and no clause is written for it. The trailing blank separates it from the name.
QString createKind(const TkxRoleDefinition &def)
{
    return def.Login ? QStringLiteral("USER ") : QStringLiteral("ROLE ");
}

// No option of CREATE ROLE or ALTER ROLE sets rolcatupdate, so the catalog row is updated
// directly. The name is compared with a column here and is therefore a literal, not a quoted
// identifier.
QString catupdate(const QString &name, bool on)
{
    return QStringLiteral("UPDATE pg_authid SET rolcatupdate = %1 WHERE rolname = %2")
        .arg(on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), QuoteLiteral(name));
}

QString linkStatement(bool on, const char *what, const QString &n)
{
    return on ? QStringLiteral("GRANT %1 TO %2").arg(QString::fromLatin1(what), n)
              : QStringLiteral("REVOKE %1 FROM %2").arg(QString::fromLatin1(what), n);
}

// Same order as the flags in links(). The two are read with one index, so a change of order in one
// alone would grant the wrong privilege.
const char *const LinkPrivileges[] = {"CREATE DATABASE LINK", "CREATE PUBLIC DATABASE LINK",
                                      "DROP PUBLIC DATABASE LINK"};

QList<bool> links(const TkxRoleAttributes &a)
{
    return {a.CreateDbLink, a.CreatePublicDbLink, a.DropPublicDbLink};
}

// The position alone tells the privilege: 0 and 2 are CREATE, 1 and 3 are USAGE. A list shifted by
// one item would swap the two.
QString schemaPrivilege(int index)
{
    return index % 2 == 0 ? QStringLiteral("CREATE") : QStringLiteral("USAGE");
}

// The group in the mark is a raw name and is quoted here, while n arrives quoted. Both go into one
// arg() call, which fills the places in a single pass, so a name that contains %2 is not filled
// again.
QString membershipGrant(const TkxRoleMark &m, const QString &n)
{
    return QStringLiteral("GRANT %1 TO %2").arg(q(m.Text), n)
           + (m.Option ? QStringLiteral(" WITH ADMIN OPTION") : QString());
}

// The item names the schema and n the role. In granteeGrant it is the other way round.
QString schemaGrant(const TkxRoleMark &m, int index, const QString &n)
{
    return QStringLiteral("GRANT %1 ON SCHEMA %2 TO %3").arg(schemaPrivilege(index), q(SchemaOfItem(m.Text)), n)
           + (m.Option ? QStringLiteral(" WITH GRANT OPTION") : QString());
}

// Without GRANT OPTION FOR, the REVOKE takes the privilege and its grant option together, which
// alterMarks relies on.
QString schemaRevoke(const TkxRoleMark &m, int index, const QString &n)
{
    return QStringLiteral("REVOKE %1 ON SCHEMA %2 FROM %3").arg(schemaPrivilege(index), q(SchemaOfItem(m.Text)), n);
}

// A grantee item of the schema window: the privilege on schema n.
QString granteeGrant(const QString &n, const TkxRoleMark &m, int index)
{
    // n is the schema name, already quoted, and the item holds the raw role name with its suffix.
    return QStringLiteral("GRANT %1 ON SCHEMA %2 TO %3").arg(schemaPrivilege(index), n, q(SchemaOfItem(m.Text)))
           + (m.Option ? QStringLiteral(" WITH GRANT OPTION") : QString());
}

// Changed items of a check list: an option taken away is a REVOKE of the
// whole privilege and a GRANT without it.
void alterMarks(const QList<TkxRoleMark> &loaded, const QList<TkxRoleMark> &edited, QStringList &s,
                const std::function<QString(const TkxRoleMark &, int)> &grant,
                const std::function<QString(const TkxRoleMark &, int)> &revoke)
{
    // Items are matched by position, so both lists must hold the same items in the same order. An
    // edited item beyond the end of loaded is compared with a mark that has just its text.
    for (int i = 0; i < edited.size(); ++i) {
        const TkxRoleMark &now = edited.at(i);
        const TkxRoleMark was = i < loaded.size() ? loaded.at(i) : TkxRoleMark{now.Text};
        if (now.Granted == was.Granted && now.Option == was.Option)
            continue;
        if (now.Granted) {
            // A plain GRANT would leave an existing option in place. An item granted with option
            // before and without it now gives REVOKE, ';', GRANT, ';'.
            if (!now.Option && was.Option)
                s << revoke(now, i) << End;
            s << grant(now, i);
        } else {
            s << revoke(now, i);
        }
        s << End;
    }
}

// A stored setting as SET writes it. The server keeps a list setting such as
// search_path as its elements, double-quoted where needed: each element
// becomes a literal of its own, or the list would read as one name.
QString settingValue(const QString &name, const QString &value)
{
    static const QStringList listSettings{QStringLiteral("search_path"), QStringLiteral("temp_tablespaces"),
                                          QStringLiteral("session_preload_libraries"),
                                          QStringLiteral("shared_preload_libraries"),
                                          QStringLiteral("local_preload_libraries"),
                                          QStringLiteral("unix_socket_directories")};
    // Other settings are one value, so a comma in them stays inside a single literal.
    if (!listSettings.contains(name.toLower()))
        return QuoteLiteral(value);
    QStringList elements;
    qsizetype i = 0;
    // Each round takes one element and ends on its comma or at the end of the text. The value
    // "$user", public gives '$user' in the first round and 'public' in the second, joined as
    // '$user', 'public'.
    while (i < value.size()) {
        while (i < value.size() && value.at(i).isSpace())
            ++i;
        QString element;
        if (i < value.size() && value.at(i) == QLatin1Char('"')) {
            for (++i; i < value.size(); ++i) {
                if (value.at(i) == QLatin1Char('"')) {
                    // Two quotes in a row inside a quoted element stand for one: "a""b" gives a"b.
                    // A single quote ends the element.
                    if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('"')) {
                        element += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                element += value.at(i);
            }
            // Whatever stands between the closing quote and the comma is passed over, so that the
            // step at the end of the round finds i on the comma, as in the other branch.
            while (i < value.size() && value.at(i) != QLatin1Char(','))
                ++i;
        } else {
            const qsizetype comma = value.indexOf(QLatin1Char(','), i);
            const qsizetype stop = comma < 0 ? value.size() : comma;
            element = value.mid(i, stop - i).trimmed();
            i = stop;
        }
        elements << QuoteLiteral(element);
        ++i; // the comma
    }
    // SET needs a value after TO, so an empty list is written as an empty literal.
    return elements.isEmpty() ? QStringLiteral("''") : elements.join(QStringLiteral(", "));
}

// The kind is tested as well as the text, so the same letters inside a string or a comment do not
// count. Case does not matter, as for SQL keywords.
bool isWord(const QString &text, const TkxSQLToken &t, QLatin1String w)
{
    return t.kind == TkxSQLTokenKind::Word && QStringView(text).mid(t.start, t.length).compare(w, Qt::CaseInsensitive) == 0;
}

// The first token from j on that is neither a blank nor a comment.
qsizetype skipBlanks(const QList<TkxSQLToken> &tokens, qsizetype j)
{
    while (j < tokens.size() && (tokens.at(j).kind == TkxSQLTokenKind::Blank || tokens.at(j).isComment()))
        ++j;
    return j;
}

// Failure is -1, since 0 is the value of a valid digit.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of `digits` hex digits at text[i], or -1.
qint64 hexAt(QStringView text, qsizetype i, int digits)
{
    // Too few characters left is a failure like a wrong digit, and the loop below can then index
    // without a test.
    if (i + digits > text.size())
        return -1;
    // Eight digits can reach FFFFFFFF, which does not fit in an int. The digits 0041 give 4 * 16 +
    // 1 = 65.
    qint64 v = 0;
    for (int k = 0; k < digits; ++k) {
        const int h = hexValue(text[i + k]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    return v;
}

// Collects the characters of a literal with the server's rules for code
// points given by escapes: a surrogate pair makes one character, a lone
// surrogate, zero or a value beyond Unicode is refused.
class TLiteralText
{
public:
    // A plain character after a high surrogate leaves that half without its partner, so the text
    // is refused. m_ok goes from true to false and not back, so later characters cannot undo a
    // failure.
    void put(QChar c)
    {
        m_ok = m_ok && !m_high;
        m_text += c;
    }
    void putCodePoint(qint64 cp)
    {
        // A high surrogate adds nothing yet. It waits in m_high for the next code point, and a
        // second high one in a row is an error.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            m_ok = m_ok && !m_high;
            m_high = char32_t(cp);
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            m_ok = m_ok && m_high;
            // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. With no high half
            // waiting, m_high is 0 and the sum is negative, which the range test below turns away.
            cp = 0x10000 + ((qint64(m_high) - 0xD800) << 10) + (cp - 0xDC00);
            m_high = 0;
        } else {
            m_ok = m_ok && !m_high;
        }
        if (cp <= 0 || cp > 0x10FFFF) {
            m_ok = false;
            return;
        }
        const char32_t c = char32_t(cp);
        m_text += QString::fromUcs4(&c, 1);
    }
    void fail() { m_ok = false; }
    std::optional<QString> value() const
    {
        // A high surrogate still waiting at the end has no partner, so it counts as a failure too.
        return m_ok && !m_high ? std::optional<QString>(m_text) : std::nullopt;
    }

private:
    QString m_text;
    char32_t m_high = 0;
    bool m_ok = true;
};

// One part of an escape string (E'...'). A byte escape is taken only for an
// ASCII character: other bytes depend on the server's encoding.
void putEscaped(QStringView body, TLiteralText &out)
{
    // When a round ends, i stands on the last character it used, and the loop then steps to the
    // next. Each branch that reads ahead must keep to this.
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == u'\'') { // doubled
            out.put(c);
            ++i;
            continue;
        }
        // A backslash at the very end has nothing to escape and is kept as a character.
        if (c != u'\\' || i + 1 >= body.size()) {
            out.put(c);
            continue;
        }
        const QChar e = body[++i];
        switch (e.unicode()) {
        case u'b': out.put(QChar(u'\b')); break;
        case u'f': out.put(QChar(u'\f')); break;
        case u'n': out.put(QChar(u'\n')); break;
        case u'r': out.put(QChar(u'\r')); break;
        case u't': out.put(QChar(u'\t')); break;
        case u'u':
        case u'U': {
            const int digits = e == u'u' ? 4 : 8;
            const qint64 cp = hexAt(body, i + 1, digits);
            if (cp < 0)
                out.fail();
            else
                out.putCodePoint(cp);
            i += digits;
            break;
        }
        default: {
            // Stays -1 when no byte escape follows. The character after the backslash then stands
            // for itself, as in \' or \\.
            int byte = -1;
            if (e >= u'0' && e <= u'7') {
                byte = e.unicode() - u'0';
                // At most three octal digits with the first one: \101 gives (1 * 8 + 0) * 8 + 1 =
                // 65, the letter A.
                for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= u'0' && body[i + 1] <= u'7'; ++k)
                    byte = byte * 8 + (body[++i].unicode() - u'0');
            } else if (e == u'x' && i + 1 < body.size() && hexValue(body[i + 1]) >= 0) {
                // One or two hex digits: \x41 gives 4 * 16 + 1 = 65. An \x without a digit does
                // not come here and leaves a plain x.
                byte = hexValue(body[++i]);
                if (i + 1 < body.size() && hexValue(body[i + 1]) >= 0)
                    byte = byte * 16 + hexValue(body[++i]);
            }
            // Byte 0 is refused as well, because a text value on the server cannot contain it.
            if (byte < 0)
                out.put(e);
            else if (byte == 0 || byte >= 0x80)
                out.fail();
            else
                out.put(QChar(byte));
        }
        }
    }
}

// The Unicode escapes of a U&'...' literal: the escape character doubled,
// followed by four hex digits, or by "+" and six.
std::optional<QString> unicodeValue(QStringView raw, QChar escape)
{
    TLiteralText out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != escape) {
            out.put(raw[i]);
        } else if (i + 1 < raw.size() && raw[i + 1] == escape) {
            // The doubled escape character gives one, and the extra step keeps the second from
            // starting an escape of its own.
            out.put(escape);
            ++i;
        } else if (const qint64 cp = hexAt(raw, i + 1, 4); cp >= 0) {
            // With the default escape, \0041 adds the letter A. The step of 4 below ends on the
            // last digit, and the loop moves on from there.
            out.putCodePoint(cp);
            i += 4;
        } else if (i + 1 < raw.size() && raw[i + 1] == u'+' && hexAt(raw, i + 2, 6) >= 0) {
            out.putCodePoint(hexAt(raw, i + 2, 6));
            // The plus sign and six digits are seven characters: \+01F600 adds the code point
            // 1F600.
            i += 7;
        } else {
            // An escape character followed by none of the three forms makes the whole literal
            // unreadable, not just this character.
            return std::nullopt;
        }
    }
    // May still be nullopt, for a lone surrogate or a code point out of range.
    return out.value();
}

// A PASSWORD clause: where its value lies -- NULL, or the whole literal with
// the parts that continue it and a UESCAPE clause -- and the clear text; no
// text when the literal is of a kind the server takes for no password (a
// bit string, N'') or cannot be read.
struct TPasswordClause
{
    // start and end are offsets into the SQL text, with end just past the value, so end - start is
    // the length to replace.
    qsizetype start = 0;
    qsizetype end = 0;
    bool null = false;
    // Empty for NULL as well as for an unreadable literal; the null flag tells the two apart.
    std::optional<QString> value;
};

// The value of the string tokens first .. last (one literal and the parts
// that continue it); end moves past a UESCAPE clause.
std::optional<QString> stringValue(const QString &text, const QList<TkxSQLToken> &tokens, qsizetype first,
                                   qsizetype last, qsizetype &end)
{
    const TkxSQLToken &head = tokens.at(first);
    // An opening longer than the quote begins with a prefix letter: E'...' gives E, U&'...' gives
    // U, N'...' gives N. A plain literal gives the null character. The kinds other than plain, E
    // and U are turned away below.
    const QChar prefix = head.openLength > 1 ? text.at(head.start).toUpper() : QChar();
    const bool unicode = prefix == u'U';
    if (!prefix.isNull() && prefix != u'E' && !unicode)
        return std::nullopt;
    const auto body = [&text](const TkxSQLToken &t) {
        return QStringView(text).mid(t.start + t.openLength, t.length - t.openLength - t.closeLength);
    };
    // One collector serves all parts, so a surrogate pair may have its halves in two neighbouring
    // parts.
    TLiteralText escaped;
    QString raw;
    for (qsizetype k = first; k <= last; ++k) {
        const TkxSQLToken &t = tokens.at(k);
        // The range first to last also covers the blanks and comments between the parts.
        if (t.kind != TkxSQLTokenKind::String)
            continue;
        // The end of an unclosed literal is unknown, so neither is its value.
        if (!t.closed())
            return std::nullopt;
        if (t.escapes)
            putEscaped(body(t), escaped);
        else
            raw += body(t).toString().replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    // The first part decides which of the two collected texts is the value.
    if (head.escapes)
        return escaped.value();
    if (!unicode)
        return raw;
    // A U& literal is decoded only after its parts are joined, because the escape character is
    // named after the last part. Without a UESCAPE clause it is the backslash.
    QChar escape = u'\\';
    const qsizetype word = skipBlanks(tokens, last + 1);
    if (word < tokens.size() && isWord(text, tokens.at(word), QLatin1String("UESCAPE"))) {
        const qsizetype k = skipBlanks(tokens, word + 1);
        if (k >= tokens.size())
            return std::nullopt;
        const TkxSQLToken &t = tokens.at(k);
        const QString chosen = body(t).toString();
        // UESCAPE takes a plain closed literal of one character. A hex digit or a plus sign would
        // be confused with what follows an escape, and quotes and blanks are not allowed either.
        if (t.kind != TkxSQLTokenKind::String || t.openLength != 1 || !t.closed() || chosen.size() != 1
            || hexValue(chosen.at(0)) >= 0 || QStringLiteral("+'\" \t\n\r\f").contains(chosen.at(0)))
            return std::nullopt;
        escape = chosen.at(0);
        // The clause belongs to the literal. Left behind after a replacement, it would follow a
        // literal that cannot have one.
        end = t.end();
    }
    return unicodeValue(raw, escape);
}

// Each PASSWORD keyword's value (blanks and comments may come between them).
QList<TPasswordClause> passwordClauses(const QString &text)
{
    QList<TPasswordClause> clauses;
    const QList<TkxSQLToken> tokens = KxSQLTokens(text);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!isWord(text, tokens.at(i), QLatin1String("PASSWORD")))
            continue;
        // A PASSWORD at the end of the text, with nothing but blanks or comments after it, makes
        // no clause.
        const qsizetype j = skipBlanks(tokens, i + 1);
        if (j >= tokens.size())
            continue;
        const TkxSQLToken &t = tokens.at(j);
        // Starts with the extent of a single token, which is right for NULL and dollar strings. A
        // quoted literal may extend it below.
        TPasswordClause clause{t.start, t.end(), false, std::nullopt};
        if (isWord(text, t, QLatin1String("NULL"))) {
            clause.null = true;
        } else if (t.kind == TkxSQLTokenKind::DollarString) {
            // Nothing is escaped inside a dollar string, so the text between its delimiters is the
            // value as it stands.
            if (t.closed())
                clause.value = text.mid(t.start + t.openLength, t.length - t.openLength - t.closeLength);
        } else if (t.kind == TkxSQLTokenKind::String) {
            qsizetype last = j;
            // Two literals on separate lines, 'ab' and then 'cd', are one value, so last moves to
            // the second. Blanks and line comments may lie between them; any other token ends the
            // search.
            for (qsizetype k = j + 1; k < tokens.size(); ++k) {
                const TkxSQLToken &part = tokens.at(k);
                if (part.kind == TkxSQLTokenKind::String && part.continues)
                    last = k;
                else if (part.kind != TkxSQLTokenKind::Blank && part.kind != TkxSQLTokenKind::LineComment)
                    break;
            }
            // Must be set before the call below, which moves end further only when it finds a
            // UESCAPE clause.
            clause.end = tokens.at(last).end();
            clause.value = stringValue(text, tokens, j, last, clause.end);
        } else {
            // PASSWORD is followed by something that is no value, for instance an operator, so it
            // makes no clause and the scan goes on with the next token.
            continue;
        }
        clauses << clause;
        // The scan continues behind the value that was just read.
        i = j;
    }
    return clauses;
}

} // namespace rolestatements

using namespace rolestatements;

// The cut is the length of SchemaCreateSuffix for USAGE items too, so the result depends on both
// suffixes being equally long. For the items of ReadSchemaGrantees the name returned is that of a
// role.
QString SchemaOfItem(const QString &itemText)
{
    return itemText.left(itemText.size() - SchemaCreateSuffix.size());
}

QStringList ReadGroupRoles(TkxSession &session, const QString &except)
{
    QStringList roles = SessionReadColumn(session, QStringLiteral("SELECT rolname FROM pg_roles WHERE rolcanlogin = False ORDER BY 1"), {});
    if (!except.isEmpty())
        roles.removeAll(except);
    return roles;
}

QString SchemaListSQL(const TkxRoleServer &server)
{
    return QStringLiteral("SELECT N.nspname FROM pg_namespace N WHERE %1 ORDER BY 1").arg(schemaFilter(server, QStringLiteral("N")));
}

// Each schema gives two items, CREATE and then USAGE. schemaPrivilege and ApplySchemaAcls read
// this order by position, so nothing may be sorted, removed or inserted singly afterwards.
QList<TkxRoleMark> ReadSchemaItems(TkxSession &session)
{
    QList<TkxRoleMark> items;
    const TkxRoleServer server{session.DBVer(), session.IsAdvancedServer()};
    for (const QString &schema : SessionReadColumn(session, SchemaListSQL(server), {}))
        items << TkxRoleMark{schema + SchemaCreateSuffix} << TkxRoleMark{schema + SchemaUsageSuffix};
    return items;
}

// Leaves def untouched when no role has this name with this login kind. On success it sets name,
// login, attributes, limit and expiry; Password, Roles and Schemas stay as the caller gave them.
bool ReadRoleAttributes(TkxSession &session, const QString &name, bool login, TkxRoleDefinition &def)
{
    const int v = session.DBVer();
    const bool edb = session.IsAdvancedServer();
    // Fixed positions: a column the server lacks is read as NULL.
    const QString sql =
        QStringLiteral("SELECT rolinherit, rolcreaterole, rolcreatedb, rolsuper, %1, rolconnlimit,\n"
                       "       TO_CHAR(rolvaliduntil, 'YYYY/MM/DD') AS \"rolvaliduntildate\",\n"
                       "       TO_CHAR(rolvaliduntil, 'HH24:MI:SS') AS \"rolvaliduntiltime\", %2, %3, %4\n"
                       "FROM   pg_roles WHERE rolcanlogin = %5 AND rolname = :USERNAME")
            .arg(v < 90500 ? QStringLiteral("rolcatupdate") : QStringLiteral("NULL"),
                 v >= 90100 ? QStringLiteral("rolreplication") : QStringLiteral("NULL"),
                 v >= 90500 ? QStringLiteral("rolbypassrls") : QStringLiteral("NULL"),
                 edb ? QStringLiteral("rolcreatedblink, rolcreatepublicdblink, roldroppublicdblink")
                     : QStringLiteral("NULL, NULL, NULL"),
                 login ? QStringLiteral("True") : QStringLiteral("False"));
    auto query = OpenSessionRead(session, sql, {name});
    if (query->Eof())
        return false;
    TkxRoleAttributes &a = def.Attributes;
    a.Inherit = query->Bool(0);
    a.CreateRole = query->Bool(1);
    a.CreateDB = query->Bool(2);
    a.Super = query->Bool(3);
    a.Catupdate = query->Bool(4);
    def.ConnLimit = query->Text(5);
    // An invalid date stands for no expiry, and HasExpiry is derived from it, so the two agree
    // after a read.
    def.Expiry = ExpiryFromCatalog(query->Text(6), query->Text(7));
    def.HasExpiry = def.Expiry.isValid();
    a.Replication = query->Bool(8);
    a.BypassRls = query->Bool(9);
    a.CreateDbLink = query->Bool(10);
    a.CreatePublicDbLink = query->Bool(11);
    a.DropPublicDbLink = query->Bool(12);
    query.reset();
    def.Name = name;
    def.Login = login;
    return true;
}

// Reports what the current user may do, not the role being edited.
bool ReadLogonRights(TkxSession &session, TkxLogonRights &rights)
{
    // Cleared before the read, so that a failed one leaves no rights from an earlier call.
    rights = {};
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT rolsuper, rolcreaterole, %1, current_user FROM pg_roles\n"
                       "WHERE rolcanlogin = True AND rolname = current_user")
            .arg(session.DBVer() < 90500 ? QStringLiteral("rolcatupdate") : QStringLiteral("NULL")));
    // There is no row when current_user is a role without login, for instance after SET ROLE.
    if (query->Eof())
        return false;
    rights.Super = query->Bool(0);
    rights.CreateRole = query->Bool(1);
    rights.Catupdate = query->Bool(2);
    rights.Name = query->Text(3);
    return true;
}

void ReadMemberships(TkxSession &session, const QString &name, QList<TkxRoleMark> &roles)
{
    // Roles missing from the result must end up unmarked, so marks from an earlier read are
    // cleared first.
    for (TkxRoleMark &m : roles)
        m.Granted = m.Option = false;
    // A1 is the group and A2 the member. The test on rolcanlogin belongs to the join, so a
    // membership in a login role comes with a NULL name, which the WHERE then drops.
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT A1.rolname, M.admin_option FROM pg_auth_members M\n"
                       "LEFT JOIN pg_roles A1 ON M.roleid = A1.oid AND A1.rolcanlogin = False\n"
                       "LEFT JOIN pg_roles A2 ON M.member = A2.oid\n"
                       "WHERE A2.rolname = :USERNAME AND A1.rolname IS NOT NULL ORDER BY 1"),
        {name});
    for (; !query->Eof(); query->Next()) {
        const QString role = query->Text(0);
        // Only roles already in the list are marked. A group that the caller left out of it is
        // passed over.
        for (TkxRoleMark &m : roles) {
            if (m.Text == role) {
                m.Granted = true;
                m.Option = query->Bool(1);
                break;
            }
        }
    }
    query.reset();
}

QList<TkxSchemaAcl> ReadSchemaAcls(TkxSession &session)
{
    const TkxRoleServer server{session.DBVer(), session.IsAdvancedServer()};
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT N.nspname, R.rolname, array_to_string(N.nspacl, E'\\r\\n'), array_length(N.nspacl, 1)\n"
                       "FROM pg_namespace N LEFT JOIN pg_roles R ON R.oid = N.nspowner\n"
                       "WHERE %1 ORDER BY 1")
            .arg(schemaFilter(server, QStringLiteral("N"))));
    QList<TkxSchemaAcl> acls;
    for (; !query->Eof(); query->Next())
        acls << TkxSchemaAcl{query->Text(0), query->Text(1),
                             lines(query->Text(2)), query->IsNull(3)};
    query.reset();
    return acls;
}

// Finds the pair of marks for each schema and then the ACL items whose grantee is the role itself.
// Privileges that reach the role through a group or PUBLIC are not marked.
void ApplySchemaAcls(const QList<TkxSchemaAcl> &acls, const QString &role, QList<TkxRoleMark> &schemas)
{
    for (TkxRoleMark &m : schemas)
        m.Granted = m.Option = false;
    for (const TkxSchemaAcl &acl : acls) {
        const QString createText = acl.Schema + SchemaCreateSuffix;
        int at = -1;
        // The step of two visits the CREATE items alone, and i + 1 in range means that the USAGE
        // item exists. The second schema of the list is found at 2, with its USAGE at 3.
        for (int i = 0; i + 1 < schemas.size(); i += 2) {
            if (schemas.at(i).Text == createText) {
                at = i;
                break;
            }
        }
        if (at < 0)
            continue;
        TkxRoleMark &create = schemas[at];
        TkxRoleMark &usage = schemas[at + 1];
        // Without a stored ACL the server's defaults hold, and they give the owner both privileges
        // on a schema.
        if (acl.NoAcl && acl.Owner == role)
            create.Granted = usage.Granted = true;
        for (const QString &item : acl.Items) {
            QString grantee, privileges;
            ParseAclItem(item, acl.Owner, grantee, privileges);
            if (grantee != role)
                continue;
            // A star after a letter marks its grant option: the privileges U*C give USAGE with
            // option and CREATE without.
            create.Granted = privileges.contains(QLatin1Char('C'));
            create.Option = privileges.contains(QStringLiteral("C*"));
            usage.Granted = privileges.contains(QLatin1Char('U'));
            usage.Option = privileges.contains(QStringLiteral("U*"));
        }
    }
}

// Each branch must return the same ten columns, because UNION ALL joins them and ReadObjectAcls
// reads them by index: kind, schema, name, owner, ACL text, ACL length, OID and three argument
// texts. A new column has to go into each branch.
QString ObjectPrivilegeSQL(const TkxRoleServer &server)
{
    const int v = server.Version;
    const QString acl = QStringLiteral("array_to_string(%1, E'\\r\\n'), array_length(%1, 1)");
    // The NULLs have a type, so that these columns match the text columns of the routine branches.
    const QString noArgs = QStringLiteral("NULL::text, NULL::text, NULL::text");
    // Owned by the role or granted to it: an exact match on the grantee, as a
    // text search would miss names the ACL text quotes.
    const QString wanted = QStringLiteral("(O.oid = R.oid OR EXISTS (SELECT 1 FROM aclexplode(%1) E WHERE E.grantee = R.oid))");
    // Stricter than schemaFilter: pg_catalog and information_schema are left out as well.
    const QString schemas = QStringLiteral("left(N.nspname, 3) <> 'pg_' AND N.nspname <> 'information_schema'");
    QStringList branches;
    // Views and materialized views (v and m) are listed as TABLE, the word GRANT and REVOKE use
    // for them too.
    branches << QStringLiteral("SELECT 'TABLE' AS kind, N.nspname, C.relname, O.rolname, %1, NULL::oid, %2\n"
                               "FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace\n"
                               "JOIN pg_roles O ON O.oid = C.relowner CROSS JOIN R\n"
                               "WHERE C.relkind IN ('r', 'v', 'm') AND %3 AND %4")
                    .arg(acl.arg(QStringLiteral("C.relacl")), noArgs, schemas, wanted.arg(QStringLiteral("C.relacl")));
    // In plain PostgreSQL, prokind exists from version 11 on, when procedures came in. Before that
    // each routine is a function.
    const QString procKind = (v >= 110000 || server.Edb)
                                 ? QStringLiteral("CASE WHEN P.prokind = 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END")
                                 : QStringLiteral("'FUNCTION'");
    // proallargtypes is NULL when all arguments are inputs, and proargtypes then has the full
    // list. A routine without arguments gives an empty text and not NULL, which is how
    // ReadObjectAcls tells it from a table.
    const QString args = QStringLiteral(
        "array_to_string(COALESCE(P.proallargtypes, P.proargtypes::oid[]), E'\\r\\n'),\n"
        "COALESCE(array_to_string(P.proargmodes, E'\\r\\n'), ''), COALESCE(array_to_string(P.proargnames, E'\\r\\n'), '')");
    QString edbProc;
    if (server.Edb)
        edbProc = QStringLiteral(" AND P.pronamespace NOT IN (SELECT K.oid FROM %1 K)").arg(GetEdbPackageSQL(v));
    branches << QStringLiteral("SELECT %1, N.nspname, P.proname, O.rolname, %2, P.oid, %3\n"
                               "FROM pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace\n"
                               "JOIN pg_roles O ON O.oid = P.proowner CROSS JOIN R\n"
                               "WHERE %4 AND %5%6%7")
                    .arg(procKind, acl.arg(QStringLiteral("P.proacl")), args, schemas,
                         wanted.arg(QStringLiteral("P.proacl")),
                         server.Edb ? QStringLiteral(" AND P.protype = '0'") : QString(), edbProc);
    branches << QStringLiteral("SELECT 'SEQUENCE', N.nspname, C.relname, O.rolname, %1, NULL::oid, %2\n"
                               "FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace\n"
                               "JOIN pg_roles O ON O.oid = C.relowner CROSS JOIN R\n"
                               "WHERE C.relkind = 'S' AND %3 AND %4")
                    .arg(acl.arg(QStringLiteral("C.relacl")), noArgs, schemas, wanted.arg(QStringLiteral("C.relacl")));
    // pg_type has its ACL column from version 9.2 on, so the branch would fail on an older server.
    if (v >= 90200)
        branches << QStringLiteral("SELECT 'TYPE', N.nspname, T.typname, O.rolname, %1, NULL::oid, %2\n"
                                   "FROM pg_type T JOIN pg_namespace N ON N.oid = T.typnamespace\n"
                                   "JOIN pg_roles O ON O.oid = T.typowner LEFT JOIN pg_class TC ON TC.oid = T.typrelid\n"
                                   "CROSS JOIN R\n"
                                   "WHERE (TC.relkind = 'c' OR T.typtype IN ('e', 'r') OR (T.typtype = 'b' AND T.typcategory NOT IN\n"
                                   "       ('A', 'B', 'C', 'D', 'E', 'G', 'I', 'N', 'P', 'R', 'S', 'T', 'V', 'X'))) AND %3 AND %4")
                        .arg(acl.arg(QStringLiteral("T.typacl")), noArgs, schemas, wanted.arg(QStringLiteral("T.typacl")));
    if (server.Edb) {
        // protype divides the routines on EDB: the branch above takes '0' and this one '1', so
        // none is listed twice.
        branches << QStringLiteral("SELECT 'PROCEDURE', N.nspname, P.proname, O.rolname, %1, P.oid, %2\n"
                                   "FROM pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace\n"
                                   "JOIN pg_roles O ON O.oid = P.proowner CROSS JOIN R\n"
                                   "WHERE P.protype = '1' AND %3 AND %4%5")
                        .arg(acl.arg(QStringLiteral("P.proacl")), args, schemas, wanted.arg(QStringLiteral("P.proacl")), edbProc);
        branches << QStringLiteral("SELECT 'PACKAGE', N.nspname, K.pkgname, O.rolname, %1, K.oid, %2\n"
                                   "FROM %3 K JOIN pg_namespace N ON N.oid = K.pkgnamespace\n"
                                   "JOIN pg_roles O ON O.oid = K.pkgowner CROSS JOIN R\n"
                                   "WHERE %4 AND %5")
                        .arg(acl.arg(QStringLiteral("K.pkgacl")), noArgs, GetEdbPackageSQL(v), schemas,
                             wanted.arg(QStringLiteral("K.pkgacl")));
    }
    // R holds the OID of the role, so the name is bound once and the branches reach it by CROSS
    // JOIN. An unknown role leaves R empty, and the result is empty too.
    return QStringLiteral("WITH R AS (SELECT oid FROM pg_roles WHERE rolname = :UNAME)\nSELECT * FROM (\n%1\n) X ORDER BY 2, 3")
        .arg(branches.join(QStringLiteral("\nUNION ALL\n")));
}

QList<TkxObjectAcl> ReadObjectAcls(TkxSession &session, const TkxRoleServer &server, const QString &role)
{
    struct Routine
    {
        // An index and not a pointer, because rows may move in memory while it grows.
        int row;
        FncArgArray arguments;
    };
    QList<TkxObjectAcl> rows;
    QList<Routine> routines;
    // A set, so that a type used by many arguments is asked for once.
    QSet<int> typeOids;
    auto query = OpenSessionRead(session, ObjectPrivilegeSQL(server), {role});
    for (; !query->Eof(); query->Next()) {
        TkxObjectAcl row{query->Text(0), query->Text(1), query->Text(2),
                         query->Text(3), lines(query->Text(4)), query->IsNull(5)};
        if (!query->IsNull(7)) {
            // Taken before the row is appended, so the size is the index the row is about to get.
            Routine r{int(rows.size()), {}};
            // GRANT and REVOKE name an aggregate by all its argument types, the
            // aggregated ones too and without ORDER BY: every argument is direct here.
            FillFuncArguments(r.arguments, query->Text(7), query->Text(8),
                              query->Text(9), -1);
            for (const TFuncArgument &a : std::as_const(r.arguments))
                typeOids.insert(a.intOid);
            routines << r;
        }
        rows << row;
    }
    query.reset();
    // Without routines there are no argument types to look up, and the second read is spared.
    if (routines.isEmpty())
        return rows;
    // One read of the argument types for every routine of the fill.
    QStringList oidTexts;
    for (int oid : std::as_const(typeOids))
        oidTexts << QString::number(oid);
    QHash<int, QPair<QString, QString>> types;
    query = OpenSessionRead(session, QStringLiteral("SELECT T.oid, N.nspname, T.typname FROM pg_type T\n"
                                           "JOIN pg_namespace N ON N.oid = T.typnamespace\n"
                                           "WHERE T.oid = ANY (CAST(string_to_array(:OIDS, ',') AS oid[]))"),
                            {oidTexts.join(QLatin1Char(','))});
    for (; !query->Eof(); query->Next())
        types.insert(query->Int(0), {query->Text(1), query->Text(2)});
    query.reset();
    const QString defaultSchema = session.DefaultSchema();
    for (Routine &r : routines) {
        for (TFuncArgument &a : r.arguments) {
            // value() gives a pair of empty texts for an OID that the read did not return.
            const auto type = types.value(a.intOid);
            a.strSchema = type.first;
            a.strTypeNaOri = type.second;
        }
        // Arguments is filled only here, after the second read. ObjectPrivileges needs it to name
        // a routine.
        rows[r.row].Arguments = GetFuncArgumentText(r.arguments, 5, defaultSchema);
    }
    return rows;
}

// Builds texts such as SELECT ON TABLE s.t, the form that RevokeObjectPrivilegeStatement sets
// between REVOKE and FROM. Each carries a flag for the grant option.
QList<TkxObjectPrivilege> ObjectPrivileges(const TkxObjectAcl &object, const QString &role)
{
    const QString qualified = q(object.Schema) + QLatin1Char('.') + q(object.Name);
    QString target;
    QStringList implicit;
    if (object.Kind == QLatin1String("FUNCTION") || object.Kind == QLatin1String("PROCEDURE")) {
        // Routines may share a name, so the argument types are part of what GRANT and REVOKE must
        // name.
        target = object.Kind + QLatin1Char(' ') + qualified + QLatin1Char('(') + object.Arguments + QLatin1Char(')');
        implicit = {QStringLiteral("EXECUTE")};
    } else if (object.Kind == QLatin1String("PACKAGE")) {
        target = QStringLiteral("PACKAGE ") + qualified;
        implicit = {QStringLiteral("EXECUTE")};
    } else if (object.Kind == QLatin1String("SEQUENCE")) {
        target = QStringLiteral("SEQUENCE ") + qualified;
        implicit = {QStringLiteral("SELECT"), QStringLiteral("UPDATE"), QStringLiteral("USAGE")};
    } else if (object.Kind == QLatin1String("TYPE")) {
        target = QStringLiteral("TYPE ") + qualified;
        implicit = {QStringLiteral("USAGE")};
    } else {
        // TABLE is the last branch and takes whatever kind the tests above did not match.
        target = QStringLiteral("TABLE ") + qualified;
        implicit = {QStringLiteral("DELETE"),  QStringLiteral("INSERT"),   QStringLiteral("REFERENCES"), QStringLiteral("SELECT"),
                    QStringLiteral("TRIGGER"), QStringLiteral("TRUNCATE"), QStringLiteral("UPDATE")};
    }
    QList<TkxObjectPrivilege> result;
    // The server stores no ACL while the defaults hold, so the owner's privileges have to be
    // listed from what the kind implies. They are shown without grant option.
    if (object.NoAcl && object.Owner == role) {
        for (const QString &p : std::as_const(implicit))
            result << TkxObjectPrivilege{p + QStringLiteral(" ON ") + target, false};
    }
    // Case matters: d is DELETE and D is TRUNCATE, x is REFERENCES and X is EXECUTE. The list is
    // sorted by keyword like the implicit ones, so both ways give the same order.
    static const QList<QPair<QChar, QString>> letters{
        {u'd', QStringLiteral("DELETE")},     {u'X', QStringLiteral("EXECUTE")}, {u'a', QStringLiteral("INSERT")},
        {u'x', QStringLiteral("REFERENCES")}, {u'r', QStringLiteral("SELECT")},  {u't', QStringLiteral("TRIGGER")},
        {u'D', QStringLiteral("TRUNCATE")},   {u'w', QStringLiteral("UPDATE")},  {u'U', QStringLiteral("USAGE")}};
    for (const QString &item : object.Items) {
        QString grantee, privileges;
        ParseAclItem(item, object.Owner, grantee, privileges);
        if (grantee != role)
            continue;
        for (const auto &[letter, word] : letters) {
            // For a table, the privileges ar* give INSERT without option and SELECT with it.
            if (privileges.contains(letter))
                result << TkxObjectPrivilege{word + QStringLiteral(" ON ") + target,
                                             privileges.contains(QString(letter) + QLatin1Char('*'))};
        }
    }
    return result;
}

// privilegeText goes in as it stands, because ObjectPrivileges has already quoted the names in it.
// The role is a raw name and is quoted here.
QString RevokeObjectPrivilegeStatement(const QString &privilegeText, const QString &role, bool cascade)
{
    return QStringLiteral("REVOKE %1 FROM %2").arg(privilegeText, q(role)) + (cascade ? QStringLiteral(" CASCADE") : QString());
}

// No time zone is written, so the server takes the time in the zone of its session. TO_CHAR in
// ReadRoleAttributes uses that zone as well, and a value read and written in one zone stays the
// same.
QString ExpiryLiteral(const QDateTime &expiry)
{
    return QuoteLiteral(expiry.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// Both texts must parse. A missing one gives an invalid QDateTime, which the callers take as no
// expiry.
QDateTime ExpiryFromCatalog(const QString &dateText, const QString &timeText)
{
    const QDate date = QDate::fromString(dateText.trimmed(), QStringLiteral("yyyy/MM/dd"));
    const QTime time = QTime::fromString(timeText.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    // The last second of year 9999 stands for "never", as 'infinity' does.
    if (date == QDate(9999, 12, 31) && time == QTime(23, 59, 59))
        return {};
    return QDateTime(date, time);
}

// The first statement creates the role with its options; those after it name the role and must
// follow. Memberships and schema privileges are written for granted marks only.
QStringList RoleCreateStatements(const TkxRoleDefinition &def, const TkxRoleServer &server)
{
    const QString n = q(def.Name);
    const TkxRoleAttributes &a = def.Attributes;
    QStringList s;
    s << QStringLiteral("CREATE ") + createKind(def) + n;
    s << keyword(a.Super, "SUPERUSER") << keyword(a.CreateDB, "CREATEDB") << keyword(a.CreateRole, "CREATEROLE")
      << keyword(a.Inherit, "INHERIT");
    if (server.Version >= 90100)
        s << keyword(a.Replication, "REPLICATION");
    // A new role has NOBYPASSRLS by default, so the option is written only when it is on.
    if (a.BypassRls && server.Version >= 90500)
        s << QStringLiteral("BYPASSRLS");
    // A role without login gets neither password nor expiry nor limit, even if def holds them.
    if (def.Login) {
        if (!def.Password.isEmpty())
            s << QStringLiteral("PASSWORD ") + QuoteLiteral(def.Password);
        s << QStringLiteral("VALID UNTIL ")
                 + (def.HasExpiry && def.Expiry.isValid() ? ExpiryLiteral(def.Expiry) : QStringLiteral("'infinity'"));
        if (!def.ConnLimit.trimmed().isEmpty())
            s << QStringLiteral("CONNECTION LIMIT ") + def.ConnLimit.trimmed();
    }
    s << End;
    // Before 9.5 the server switches rolcatupdate on together with SUPERUSER, so an update is
    // needed just for a superuser that shall not have it.
    if (server.Version < 90500 && a.Super && !a.Catupdate)
        s << catupdate(def.Name, false) << End;
    if (server.Edb) {
        const QList<bool> on = links(a);
        // Here each of the three privileges gets a GRANT or a REVOKE, while RoleAlterStatements
        // writes only those that changed.
        for (int i = 0; i < 3; ++i)
            s << linkStatement(on.at(i), LinkPrivileges[i], n) << End;
    }
    for (const TkxRoleMark &m : def.Roles)
        if (m.Granted)
            s << membershipGrant(m, n) << End;
    // The index goes along because its parity picks CREATE or USAGE, so ungranted items are
    // skipped and not removed.
    for (int i = 0; i < def.Schemas.size(); ++i)
        if (def.Schemas.at(i).Granted)
            s << schemaGrant(def.Schemas.at(i), i, n) << End;
    return s;
}

// Both definitions are taken to be the same role under edited.Name. The result is empty when
// nothing differs and no new password is set. The changed options share one ALTER, and the rest
// follows as separate statements.
QStringList RoleAlterStatements(const TkxRoleDefinition &loaded, const TkxRoleDefinition &edited,
                                const TkxRoleServer &server)
{
    const QString n = q(edited.Name);
    const TkxRoleAttributes &was = loaded.Attributes;
    const TkxRoleAttributes &now = edited.Attributes;
    QStringList options;
    if (now.Super != was.Super)
        options << keyword(now.Super, "SUPERUSER");
    if (now.CreateDB != was.CreateDB)
        options << keyword(now.CreateDB, "CREATEDB");
    if (now.CreateRole != was.CreateRole)
        options << keyword(now.CreateRole, "CREATEROLE");
    if (now.Inherit != was.Inherit)
        options << keyword(now.Inherit, "INHERIT");
    if (server.Version >= 90100 && now.Replication != was.Replication)
        options << keyword(now.Replication, "REPLICATION");
    if (edited.Login) {
        // There is no loaded password to compare with, so any text in the field counts as a
        // change.
        if (!edited.Password.isEmpty())
            options << QStringLiteral("PASSWORD ") + QuoteLiteral(edited.Password);
        // Three outcomes: a newly set box or another date writes the date, a box just cleared
        // writes 'infinity', and a box that was and is clear writes nothing, whatever Expiry
        // holds.
        const bool expiryBoxChanged = edited.HasExpiry != loaded.HasExpiry;
        if (edited.HasExpiry && (expiryBoxChanged || edited.Expiry != loaded.Expiry))
            options << QStringLiteral("VALID UNTIL ") + ExpiryLiteral(edited.Expiry);
        if (expiryBoxChanged && !edited.HasExpiry)
            options << QStringLiteral("VALID UNTIL 'infinity'");
        // A cleared limit becomes -1, which means no limit on the server. Blanks around the number
        // do not count as a change.
        if (edited.ConnLimit.trimmed() != loaded.ConnLimit.trimmed())
            options << QStringLiteral("CONNECTION LIMIT ")
                           + (edited.ConnLimit.trimmed().isEmpty() ? QStringLiteral("-1") : edited.ConnLimit.trimmed());
    }
    QStringList s;
    if (!options.isEmpty())
        s << QStringLiteral("ALTER ") + createKind(edited) + n << options << End;
    if (server.Version < 90500) {
        // Before 9.5 the ALTER above sets rolcatupdate to the new SUPERUSER value. After that just
        // "superuser without it" differs and needs the update; without a change of SUPERUSER the
        // flag is compared by itself.
        if (now.Super != was.Super) {
            if (now.Super && !now.Catupdate)
                s << catupdate(edited.Name, false) << End;
        } else if (now.Catupdate != was.Catupdate) {
            s << catupdate(edited.Name, now.Catupdate) << End;
        }
    }
    if (server.Edb) {
        const QList<bool> a = links(was), b = links(now);
        for (int i = 0; i < 3; ++i)
            if (a.at(i) != b.at(i))
                s << linkStatement(b.at(i), LinkPrivileges[i], n) << End;
    }
    // Memberships have no pairs, so the index is ignored here. The schema lists below need it to
    // choose between CREATE and USAGE.
    alterMarks(
        loaded.Roles, edited.Roles, s, [&](const TkxRoleMark &m, int) { return membershipGrant(m, n); },
        [&](const TkxRoleMark &m, int) { return QStringLiteral("REVOKE %1 FROM %2").arg(q(m.Text), n); });
    alterMarks(
        loaded.Schemas, edited.Schemas, s, [&](const TkxRoleMark &m, int i) { return schemaGrant(m, i, n); },
        [&](const TkxRoleMark &m, int i) { return schemaRevoke(m, i, n); });
    return s;
}

// DROP USER and DROP ROLE do the same on the server, so login merely picks the word.
QStringList RoleDropStatement(const QString &name, bool login)
{
    return {(login ? QStringLiteral("DROP USER ") : QStringLiteral("DROP ROLE ")) + q(name), End};
}

// Writes what RoleCreateStatements does not: the members of the role, its stored settings and its
// comment. Memberships run the other way there: it grants groups to the role, while this grants
// the role to its members.
QStringList RoleKeepStatements(TkxSession &session, const QString &name)
{
    const QString n = q(name);
    QStringList s;
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT M.rolname, A.admin_option FROM pg_auth_members A\n"
                       "JOIN pg_roles R ON R.oid = A.roleid JOIN pg_roles M ON M.oid = A.member\n"
                       "WHERE R.rolname = :NAME ORDER BY 1"),
        {name});
    for (; !query->Eof(); query->Next())
        s << QStringLiteral("GRANT %1 TO %2").arg(n, q(query->Text(0)))
                 + (query->Bool(1) ? QStringLiteral(" WITH ADMIN OPTION") : QString())
          << End;
    query.reset();
    // A setting for all databases has no row in pg_database, so its NULL name sorts first. C.nr
    // keeps the stored order within each database.
    query = OpenSessionRead(session, QStringLiteral("SELECT D.datname, C.setting FROM pg_db_role_setting S\n"
                                           "JOIN pg_roles R ON R.oid = S.setrole\n"
                                           "LEFT JOIN pg_database D ON D.oid = S.setdatabase\n"
                                           "CROSS JOIN LATERAL unnest(S.setconfig) WITH ORDINALITY AS C(setting, nr)\n"
                                           "WHERE R.rolname = :NAME ORDER BY D.datname NULLS FIRST, C.nr"),
                            {name});
    for (; !query->Eof(); query->Next()) {
        const QString setting = query->Text(1);
        // Only the first '=' separates name and value, as the value may contain more:
        // application_name=a=b gives application_name and a=b.
        const qsizetype eq = setting.indexOf(QLatin1Char('='));
        const QString database = query->IsNull(0) ? QString()
                                                           : QStringLiteral(" IN DATABASE ") + q(query->Text(0));
        // All four places are filled in one arg() call, so a percent sign and digit inside a value
        // are not taken for a place.
        s << QStringLiteral("ALTER ROLE %1%2 SET %3 TO %4")
                 .arg(n, database, q(setting.left(eq)), settingValue(setting.left(eq), setting.mid(eq + 1)))
          << End;
    }
    query.reset();
    query = OpenSessionRead(session, QStringLiteral("SELECT shobj_description(oid, 'pg_authid') FROM pg_roles WHERE rolname = :NAME"),
                            {name});
    // A role without a comment gives NULL and no statement.
    if (!query->Eof() && !query->IsNull(0))
        s << QStringLiteral("COMMENT ON ROLE %1 IS %2").arg(n, QuoteLiteral(query->Text(0))) << End;
    query.reset();
    return s;
}

// The attributes come first, so a missing role returns false before def is changed. Lists the
// caller has filled are kept and only marked anew; empty ones are read first.
bool ReadRoleDefinition(TkxSession &session, const QString &name, bool login, TkxRoleDefinition &def)
{
    if (!ReadRoleAttributes(session, name, login, def))
        return false;
    if (def.Roles.isEmpty())
        for (const QString &role : ReadGroupRoles(session, QString()))
            def.Roles << TkxRoleMark{role};
    if (def.Schemas.isEmpty())
        def.Schemas = ReadSchemaItems(session);
    ReadMemberships(session, name, def.Roles);
    ApplySchemaAcls(ReadSchemaAcls(session), name, def.Schemas);
    return true;
}

TkxRoleWindowRead ReadRoleWindow(TkxSession &session, const QString &name, bool login, bool isNew, bool lists,
                                 const QString &except, const QList<TkxRoleMark> &roles,
                                 const QList<TkxRoleMark> &schemas)
{
    TkxRoleWindowRead r;
    TkxRoleDefinition &def = r.Definition;
    def.Roles = roles;
    def.Schemas = schemas;
    // With lists set, the lists are read afresh and replace those handed in. Without it the
    // caller's lists are reused, which spares two reads.
    if (lists) {
        r.GroupRoles = ReadGroupRoles(session, except);
        r.SchemaItems = ReadSchemaItems(session);
        def.Roles.clear();
        for (const QString &role : std::as_const(r.GroupRoles))
            def.Roles << TkxRoleMark{role};
        // SchemaItems keeps the unmarked items, while the copy in the definition gets its marks
        // from ReadRoleDefinition below. GroupRoles and Roles are divided in the same way.
        def.Schemas = r.SchemaItems;
    }
    if (!isNew) {
        r.Found = ReadRoleDefinition(session, name, login, def);
        // A role that is gone ends the read here, with neither its objects nor the logon rights
        // fetched.
        if (!r.Found)
            return r;
        r.Objects = ReadObjectAcls(session, {session.DBVer(), session.IsAdvancedServer()}, name);
    }
    r.RightsFound = ReadLogonRights(session, r.Rights);
    return r;
}

// 0 gives the plain mask, 1 adds a 2 and 2 adds a 3, so each step from 0 upwards changes the text.
QString PasswordMask(int n)
{
    return QStringLiteral("********") + (n > 0 ? QString::number(n + 1) : QString());
}

// Returns the message to show, or an empty text when the input passes. For an existing role with
// neither password field changed, the password tests are skipped.
QString ValidateUserInput(bool isNew, const QString &password1, bool changed1, const QString &password2,
                          bool changed2, QString &connLimit)
{
    if ((isNew || changed1) && password1.trimmed().isEmpty())
        return QStringLiteral("パスワードを入力して下さい。");
    if ((isNew || changed2) && password2.trimmed().isEmpty())
        return QStringLiteral("パスワードを入力して下さい。");
    // One changed field is enough for the comparison, so the two must match even if the other was
    // left alone.
    if ((isNew || changed1 || changed2) && password1 != password2)
        return QStringLiteral("パスワードが一致しません。");
    // connLimit is changed in place: a lone minus sign becomes -1. The caller has to go on with
    // the changed text.
    if (connLimit.trimmed() == QLatin1String("-"))
        connLimit = QStringLiteral("-1");
    if (connLimit.contains(QLatin1Char('.')))
        return QStringLiteral("接続制限数は整数を入力して下さい。");
    return {};
}

// Asks the server which algorithm it is set to, so the verifier is of the kind the server would
// make itself. The role name is needed because md5 verifiers are salted with it.
QString PasswordVerifier(TkxSession &session, const QString &password, const QString &role)
{
    const QStringList algorithm = SessionReadColumn(session, QStringLiteral("SHOW password_encryption"), {});
    return session.Connection()->EncryptPassword(password, role, algorithm.value(0));
}

// True needs at least one clause, and each one must be NULL or readable. PASSWORD 'a' alone gives
// true, while a further clause with N'b' makes the whole result false.
bool HasPasswordClause(const QString &text)
{
    const QList<TPasswordClause> clauses = passwordClauses(text);
    return !clauses.isEmpty()
        && std::all_of(clauses.cbegin(), clauses.cend(), [](const TPasswordClause &c) { return c.null || c.value; });
}

// A SCRAM verifier is known by its start alone, an md5 one by its full form: md5 and 32 lower-case
// hex digits.
bool IsPasswordVerifier(const QString &text)
{
    static const QRegularExpression md5(QStringLiteral("^md5[0-9a-f]{32}$"));
    return text.startsWith(QLatin1String("SCRAM-SHA-256$")) || md5.match(text).hasMatch();
}

// Replaces each whole literal with its prefix, quotes, further parts and UESCAPE clause, and
// leaves the rest of the text alone. For PASSWORD 'x' the keyword stays and just 'x' is exchanged.
QString EncryptPasswordClauses(const QString &text, const std::function<QString(const QString &)> &encrypt)
{
    QString result = text;
    const QList<TPasswordClause> clauses = passwordClauses(text);
    // From the end, so that earlier positions stay valid.
    for (auto it = clauses.crbegin(); it != clauses.crend(); ++it) {
        // NULL and unreadable literals have no value and stay as written. A verifier stays too,
        // since encrypting it again would make the verifier text itself the password.
        if (!it->value || IsPasswordVerifier(*it->value))
            continue;
        result.replace(it->start, it->end - it->start, QuoteLiteral(encrypt(*it->value)));
    }
    return result;
}

// Pairs as in ReadSchemaItems, but the name before the suffix is that of a role: a user when login
// is true, a group role otherwise.
QList<TkxRoleMark> ReadSchemaGrantees(TkxSession &session, bool login)
{
    QList<TkxRoleMark> items;
    for (const QString &role : SessionReadColumn(session,
                                      QStringLiteral("SELECT rolname FROM pg_roles WHERE rolcanlogin = %1 ORDER BY 1")
                                          .arg(login ? QStringLiteral("True") : QStringLiteral("False")),
                                      {}))
        items << TkxRoleMark{role + SchemaCreateSuffix} << TkxRoleMark{role + SchemaUsageSuffix};
    return items;
}

QString CurrentRoleName(TkxSession &session)
{
    return SessionReadColumn(session, QStringLiteral("SELECT current_user"), {}).value(0);
}

TkxSchemaWindowRead ReadSchemaWindow(TkxSession &session, const QString &name, bool isNew, bool lists,
                                     const QList<TkxRoleMark> &roles, const QList<TkxRoleMark> &users)
{
    TkxSchemaWindowRead r;
    TkxSchemaDefinition &def = r.Definition;
    // Without lists set, RoleItems and UserItems stay empty and the caller's own lists are used
    // for the definition.
    if (lists) {
        r.RoleItems = ReadSchemaGrantees(session, false);
        r.UserItems = ReadSchemaGrantees(session, true);
    }
    def.Name = name;
    def.Roles = lists ? r.RoleItems : roles;
    def.Users = lists ? r.UserItems : users;
    // Lists handed in may still carry the marks of another schema. For a new schema nothing is
    // read below, so they have to be cleared here.
    for (QList<TkxRoleMark> *list : {&def.Roles, &def.Users})
        for (TkxRoleMark &m : *list)
            m.Granted = m.Option = false;
    // The user the session works as: a connection without a user name too.
    def.Owner = CurrentRoleName(session);
    // A schema that is found overwrites Owner. One that is not found leaves the current user as
    // owner and the lists without marks.
    if (!isNew)
        r.Found = ReadSchemaDefinition(session, name, def);
    return r;
}

bool ReadSchemaDefinition(TkxSession &session, const QString &name, TkxSchemaDefinition &def)
{
    // The name was chosen by the caller, so schemas beginning with pg_ are not left out as in
    // SchemaListSQL; just package namespaces are.
    const QString edbFilter = packageFilter({session.DBVer(), session.IsAdvancedServer()}, QStringLiteral("N"));
    auto query = OpenSessionRead(session,
        QStringLiteral("SELECT R.rolname, array_to_string(N.nspacl, E'\\r\\n'), array_length(N.nspacl, 1)\n"
                       "FROM pg_namespace N LEFT JOIN pg_roles R ON R.oid = N.nspowner WHERE N.nspname = :SCHEMA%1")
            .arg(edbFilter),
        {name});
    // Returns before def is touched, so a missing schema leaves the caller's values in place.
    if (query->Eof())
        return false;
    def.Name = name;
    def.Owner = query->Text(0);
    const QStringList items = lines(query->Text(1));
    const bool noAcl = query->IsNull(2);
    query.reset();
    def.PublicCreate = def.PublicUsage = false;
    for (QList<TkxRoleMark> *list : {&def.Roles, &def.Users})
        for (TkxRoleMark &m : *list)
            m.Granted = m.Option = false;
    // The grantee's CREATE item, among the group roles first.
    const auto createItem = [&](const QString &role) -> TkxRoleMark * {
        // i + 1 in range means that the USAGE item follows the one returned, which is why the code
        // below may use create[1]. The pointer holds only while the lists keep their size.
        for (QList<TkxRoleMark> *list : {&def.Roles, &def.Users})
            for (qsizetype i = 0; i + 1 < list->size(); i += 2)
                if ((*list)[i].Text == role + SchemaCreateSuffix)
                    return &(*list)[i];
        // The name is in neither list, and the caller then passes over the ACL item.
        return nullptr;
    };
    if (noAcl) {
        // Without a stored ACL the owner has both privileges by default. PUBLIC has none on a new
        // schema, so its flags stay off.
        if (TkxRoleMark *create = createItem(def.Owner))
            create[0].Granted = create[1].Granted = true;
    }
    for (const QString &item : items) {
        QString grantee, privileges;
        ParseAclItem(item, def.Owner, grantee, privileges);
        // An empty grantee is PUBLIC; a role named "public" cannot exist.
        if (item.startsWith(QLatin1Char('='))) {
            // The item =U/postgres, with nothing before the equals sign, sets PublicUsage and
            // leaves PublicCreate off.
            def.PublicCreate = privileges.contains(QLatin1Char('C'));
            def.PublicUsage = privileges.contains(QLatin1Char('U'));
            continue;
        }
        if (TkxRoleMark *create = createItem(grantee)) {
            // For the privileges UC* the CREATE item is granted with option and the USAGE item
            // without.
            create[0].Granted = privileges.contains(QLatin1Char('C'));
            create[0].Option = privileges.contains(QStringLiteral("C*"));
            create[1].Granted = privileges.contains(QLatin1Char('U'));
            create[1].Option = privileges.contains(QStringLiteral("U*"));
        }
    }
    return true;
}

// AUTHORIZATION sets the owner within the CREATE itself. The grants need the schema to exist and
// follow as statements of their own, first PUBLIC, then group roles, then users.
QStringList SchemaCreateStatements(const TkxSchemaDefinition &def)
{
    const QString n = q(def.Name);
    QStringList s{QStringLiteral("CREATE SCHEMA ") + n, QStringLiteral("AUTHORIZATION ") + q(def.Owner), End};
    if (def.PublicCreate)
        s << QStringLiteral("GRANT CREATE ON SCHEMA %1 TO public").arg(n) << End;
    if (def.PublicUsage)
        s << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO public").arg(n) << End;
    // i starts at 0 for each list, as each has its own pairs and granteeGrant reads the privilege
    // from the parity.
    for (const QList<TkxRoleMark> *list : {&def.Roles, &def.Users})
        for (int i = 0; i < list->size(); ++i)
            if (list->at(i).Granted)
                s << granteeGrant(n, list->at(i), i) << End;
    return s;
}

QStringList SchemaAlterStatements(const TkxSchemaDefinition &loaded, const TkxSchemaDefinition &edited)
{
    const QString n = q(edited.Name);
    QStringList s;
    // The owner changes first, because the server then rewrites the old owner's ACL entries to the
    // new one. The privilege changes after it apply to the result.
    if (edited.Owner != loaded.Owner)
        s << QStringLiteral("ALTER SCHEMA ") + n << QStringLiteral("OWNER TO ") + q(edited.Owner) << End;
    if (edited.PublicCreate != loaded.PublicCreate)
        s << (edited.PublicCreate ? QStringLiteral("GRANT CREATE ON SCHEMA %1 TO public")
                                  : QStringLiteral("REVOKE CREATE ON SCHEMA %1 FROM public"))
                 .arg(n)
          << End;
    if (edited.PublicUsage != loaded.PublicUsage)
        s << (edited.PublicUsage ? QStringLiteral("GRANT USAGE ON SCHEMA %1 TO public")
                                 : QStringLiteral("REVOKE USAGE ON SCHEMA %1 FROM public"))
                 .arg(n)
          << End;
    const auto grant = [&](const TkxRoleMark &m, int i) { return granteeGrant(n, m, i); };
    // The schema stays the same and the item names the role, the reverse of schemaRevoke.
    const auto revoke = [&](const TkxRoleMark &m, int i) {
        return QStringLiteral("REVOKE %1 ON SCHEMA %2 FROM %3").arg(schemaPrivilege(i), n, q(SchemaOfItem(m.Text)));
    };
    alterMarks(loaded.Roles, edited.Roles, s, grant, revoke);
    alterMarks(loaded.Users, edited.Users, s, grant, revoke);
    return s;
}

// There is no CASCADE, so the server refuses to drop a schema that still holds objects.
QStringList SchemaDropStatement(const QString &name)
{
    return {QStringLiteral("DROP SCHEMA ") + q(name), End};
}
