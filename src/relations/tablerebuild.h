// What a re-creation of a table needs besides its CREATE statement: the
// backup table's name, the privileges and owner, the foreign keys of other
// tables that reference it, the sequences its serial columns own, and the
// statements that copy the rows back from the backup. The reads bind the
// table's OID; every name goes into the statements through QuoteRawName.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TkxConnection;

namespace tablerebuild {

// The backup table's name: at most 19 characters of the table name, cut
// further so that the whole name fits the server's 63 bytes, then "_" and
// the time as MMddhhmmss.
QString BackupTableName(const QString &table, const QDateTime &now);

struct TTableAcl
{
    QString Owner;
    bool HasAcl = false;   // false: the default privileges (no relacl)
    QStringList Items;     // one aclitem each
};
TTableAcl ReadTableAcl(TkxConnection *connection, quint32 tableOid);
// GRANT statements for the recorded privileges of target ("s.t"), then the
// owner back (the re-created table belongs to whoever ran the statements).
QStringList GrantStatements(const QString &target, const TTableAcl &acl, bool useLowerName);

// A foreign key of another table that references this one.
struct TReferencingKey
{
    QString Schema;
    QString Table;
    QString Name;
    QString Definition; // pg_get_constraintdef
};
QList<TReferencingKey> ReadReferencingKeys(TkxConnection *connection, int serverVersion, quint32 tableOid);
QStringList DropReferencingKeys(const QList<TReferencingKey> &keys, bool useLowerName);
QStringList AddReferencingKeys(const QList<TReferencingKey> &keys, bool useLowerName);

// A column as the copy sees it: its name, its position among the live
// columns (1-based, as the grid numbers loaded rows), generated or identity.
struct TCopyColumn
{
    QString Name;
    int Position = 0;
    bool Generated = false;
    // An identity column's sequence as it stands before the re-creation.
    bool HasSequence = false;
    QString LastValue;
    bool IsCalled = false;
    QString Increment;
};
QList<TCopyColumn> ReadCopyColumns(TkxConnection *connection, int serverVersion, quint32 tableOid);

// FORCE ROW LEVEL SECURITY is set on the table.
bool ReadForceRowSecurity(TkxConnection *connection, int serverVersion, quint32 tableOid);

// A sequence that a serial column owns (it would go with the table).
struct TSerialSequence
{
    QString Schema;
    QString Name;
    QString Column; // the owning column's name in the loaded table
};
QList<TSerialSequence> ReadSerialSequences(TkxConnection *connection, quint32 tableOid);

// A column of the new table: its load position (0: new), its name, and its
// default cell.
struct TNewColumn
{
    int Slot = 0;
    QString Name;
    QString DefaultCell;
    // The type and length as loaded: the column's storage and compression
    // settings still apply to it.
    bool TypeKept = true;
};

// INSERT INTO table SELECT ... FROM backup: each loaded column that still
// has a row goes into that row's name; generated columns are not copied;
// identity columns are copied with OVERRIDING SYSTEM VALUE and their
// sequences carry on where the old ones stood, or past the values copied
// when a row holds one beyond that; then the deferred constraint checks the
// copy queued run. Empty when nothing is copied.
QStringList DataCopyStatements(const QString &schema, const QString &table, const QString &backup,
                               const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns,
                               bool useLowerName);

// The serial sequences freed before the drop, and given to the new table's
// columns afterwards (a column the user removed leaves its sequence free).
QStringList ReleaseSequences(const QList<TSerialSequence> &sequences, bool useLowerName);
QStringList ReownSequences(const QString &schema, const QString &table, const QList<TSerialSequence> &sequences,
                           const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns,
                           bool useLowerName);

// What the table has beyond the window's pages and a re-creation carries
// over in its transaction: comments on its constraints and indexes, column
// privileges, per-column statistics targets, storage and compression, the
// replica identity, rules, extended statistics and publication membership.
// Statements name the new table's columns by their CREATE names; what uses
// a column the re-creation removes, or a publication the user may not
// change, cannot be carried over and is named in Lost.
struct TCarryOver
{
    QStringList Statements;
    QStringList Lost;
};
TCarryOver ReadCarryOver(TkxConnection *connection, int serverVersion, quint32 tableOid, const QString &target,
                         const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns, bool useLowerName);

} // namespace tablerebuild
