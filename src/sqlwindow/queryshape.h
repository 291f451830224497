// The shapes of statement the query builder can take apart and write back:
// SELECT (also under CREATE VIEW name AS), INSERT, UPDATE and DELETE with
// plain table lists and the builder's own clauses. The statement parser is a
// lenient scanner that reads anything into its lists; this check is what
// keeps a malformed or foreign text out of a design.
#pragma once

#include <QString>

namespace qdesign {

// True when `statement` (comments stripped, cut at its first ";") is one of
// the builder's shapes with every clause, list item and condition complete.
bool BuilderCanRead(const QString &statement);
// True when `text` is one expression as the builder reads one: no clause
// word, list or alias at its top.
bool IsOneExpression(const QString &text);

} // namespace qdesign
