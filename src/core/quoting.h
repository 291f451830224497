// Names and literals in generated SQL. Every statement the program builds
// passes object names and text values through these routines. Names read from
// the catalogs can be chosen by any database user, so a name stays bare only
// when it cannot change the statement it is written into.
#pragma once

#include <QString>

// The private-use character that stands for a blank while a list of names is
// split into its parts.
inline constexpr char16_t BlankMarker = u'\uF8F3';

// The name for generated SQL: quoted (inner quotes doubled) unless it is a
// plain lower-case identifier that is no keyword and the option to keep
// upper-case names (AppOption.UseLowerName) is off. A well-formed quoted
// identifier, or a dotted chain of plain names and quoted identifiers with at
// least one quoted part, is returned unchanged.
QString QuoteIdentifier(const QString &name);
QString QuoteIdentifier(const QString &name, bool useLowerName);

// Every part of a comma-separated list (CommaMode) or of a delimited name
// passed through QuoteIdentifier; a text without the delimiter comes back
// unchanged.
QString QuoteIdentifierList(const QString &list, bool commaMode, const QString &delimiter);
QString QuoteIdentifierList(const QString &list, bool commaMode, const QString &delimiter, bool useLowerName);

// A quoted name read back to the plain name (‹"a""b"› gives ‹a"b›); other
// text unchanged.
QString DequoteName(const QString &name);
// An SQL string literal: single quotes, inner single quotes doubled; a text
// with a backslash becomes an escape string (E'...', backslashes doubled), so
// that it means the same whatever standard_conforming_strings says.
QString QuoteLiteral(const QString &text);
// The text without one pair of enclosing double quotes (doubled quotes
// inside stay doubled).
QString StripDoubleQuotes(const QString &text);
// The name lower-cased unless useLowerName (the option UseLowerName) is on.
QString ApplyNameCase(const QString &name, bool useLowerName);

// Splits one aclitem entry ‹grantee=privileges/grantor› whose grantor the
// caller knows; an empty grantee gives "public".
void ParseAclItem(const QString &aclItem, const QString &grantor, QString &grantee, QString &privileges);

// True for a plain lower-case identifier: letters without upper case, digits,
// "_" and "$", not beginning with a digit or "$".
bool IsPlainIdentifier(const QString &name);
// True for the keywords that cannot stand bare as a name everywhere.
bool IsSqlKeyword(const QString &name);
// True for ‹"..."› with every inner quote doubled and nothing after the
// closing quote.
bool IsQuotedIdentifier(const QString &name);
// Quotes a name unconditionally.
QString QuoteName(const QString &name);
// A name read from the catalogs: data, never taken as already quoted. Bare
// only when plain, no keyword and AppOption.UseLowerName is off; otherwise
// wrapped in double quotes with inner quotes doubled (a table named ‹"x"›
// gives ‹"""x"""›, never the table x).
QString QuoteRawName(const QString &name);
QString QuoteRawName(const QString &name, bool useLowerName);
// Whether `text` names `name` (read from the catalogs) anywhere: in double
// quotes as QuoteName writes it, or, for a plain name, bare in any case as a
// word of its own.
bool TextNamesIdentifier(const QString &text, const QString &name);
// A name the user typed, possibly qualified (‹schema.table›): split at the dots
// outside double quotes; a well-formed quoted part stays, every other part is
// quoted as data (QuoteRawName), so no text can reach past the name. Empty
// when the text is empty or has an empty part.
QString QuoteTypedName(const QString &text);
