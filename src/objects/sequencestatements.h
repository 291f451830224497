// Sequence statements without a widget: the stored sequence read with bound
// names (its owning column from pg_depend), the CREATE, ALTER and DROP texts
// the sequence window runs, and what a re-creation keeps besides the text
// (owner, comment, privileges from relacl, the position by setval).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TkxConnection;
class TkxSession;
struct TkxKeptObject;

// The fields of a sequence as the window shows them. Numbers are texts as
// the server writes them; an empty text writes no clause.
struct TkxSequenceDefinition
{
    QString Schema;
    QString Name;
    QString LastNo = QStringLiteral("1"); // the last value issued; empty: never used
    QString Min = QStringLiteral("1");
    bool NoMin = true;
    QString Max = QStringLiteral("9223372036854775807");
    bool NoMax = true;
    QString Inc = QStringLiteral("1");
    bool Cycle = false;
    QString Cache = QStringLiteral("1");
    bool NoOwner = true; // OWNED BY NONE
    QString Table;
    QString Column;
    // What the fields do not show: the integer type ("bigint" writes no AS)
    // and the START of an existing sequence.
    QString DataType;
    QString StartValue;
};

// The NoMin / NoMax boxes of loaded limits: the defaults of the direction the
// increment goes (an increment outside 32 bits checks neither).
bool SequenceNoMin(const QString &min, const QString &inc);
bool SequenceNoMax(const QString &max, const QString &inc);

// False when the sequence is not found. Errors pass to the caller.
bool ReadSequence(TkxSession &session, const QString &schema, const QString &name, TkxSequenceDefinition &def);
// The same through CatalogRead (a window runs it without a local wait);
// nullopt when the sequence is not found.
std::optional<TkxSequenceDefinition> ReadSequence(TkxConnection *connection, int serverVersion, const QString &schema,
                                                  const QString &name);
// The pick lists of the owning column: ordinary and partitioned tables of the
// schema, and the live columns of one (through CatalogRead).
QStringList SequenceTables(TkxConnection *connection, const QString &schema);
QStringList SequenceColumns(TkxConnection *connection, const QString &schema, const QString &table);

// "schema"."name" as statements name it.
QString SequenceQualifiedName(const QString &schema, const QString &name);

// CREATE SEQUENCE with one clause a line and ";". schemaPrefix is the quoted
// schema and "." or empty (script option). An existing sequence (existing
// true) starts where it started; a new one at its initial value.
QStringList SequenceCreateStatement(const TkxSequenceDefinition &def, const QString &schemaPrefix, bool existing);
// ALTER SEQUENCE of the fields that differ from the loaded ones; nothing when
// no clause results.
QStringList SequenceAlterStatement(const TkxSequenceDefinition &loaded, const TkxSequenceDefinition &edited);
QStringList SequenceDropStatement(const QString &schema, const QString &name);
// Owner, comment and privileges again, after the sequence was re-created.
QStringList SequenceKeepStatements(const QString &schema, const QString &name, const TkxKeptObject &keep);
// setval(last, true) for a used sequence; nothing for a never-used one or a
// text that is not an integer.
QStringList SequenceSetvalStatement(const QString &schema, const QString &name, const QString &lastNo);

// A re-creation in one run: DROP, the CREATE text (from the fields or as
// the source page holds it), what the sequence kept, and its position as loaded.
QStringList SequenceRecreateStatements(const TkxSequenceDefinition &loaded, const QStringList &createText,
                                       const TkxKeptObject &keep);

// The current value in this session and the next value, with the quoted
// name bound as :SEQ.
QString SequenceCurrvalSQL();
QString SequenceNextvalSQL();
