/*
 * Reads from the catalogs what a table would lose when it is created anew, and builds the SQL that
 * brings it back. The readers take the old table's OID; the builders return lists of lines in
 * which a separate ";" entry closes each statement, and nothing here runs them. Old and new
 * columns meet by position: ReadCopyColumns numbers the live columns, and the copy, sequence and
 * carry-over steps look up the new column with that slot. Reading has to come before the old table
 * is renamed to its backup name, because key and rule definitions are texts that contain the
 * table's name as it is at that moment.
 */
#include "relations/tablerebuild.h"

#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "core/catalogread.h"
#include "relations/tablestatements.h"

namespace tablerebuild {

namespace {

// Goes into the lists as an entry of its own. A statement may span several entries, as the INSERT
// of the data copy does, so the end of a statement is this entry and not the end of a line.
const QLatin1String endStatement(";");

// One catalog read bound to the table's OID.
class OidRead : public CatalogRead
{
public:
    // The OID is bound as text, which is why the statements write CAST(:TBLOID AS oid). The first
    // row is current right after construction: callers test Eof() and read before their first
    // Next().
    OidRead(TkxConnection *connection, const QString &sql, quint32 oid)
        : CatalogRead(connection, sql, {QStringLiteral("TBLOID")}, {QString::number(oid)})
    {
    }
};

// The privilege letters in the order their statements are written.
const std::pair<QChar, const char *> privilegeWords[] = {
    {QLatin1Char('d'), "DELETE"},     {QLatin1Char('a'), "INSERT"},  {QLatin1Char('x'), "REFERENCES"},
    {QLatin1Char('r'), "SELECT"},     {QLatin1Char('t'), "TRIGGER"}, {QLatin1Char('D'), "TRUNCATE"},
    {QLatin1Char('w'), "UPDATE"},
};

// Finds the new column that takes over a position of the old table. A column whose name is blank
// counts as absent, so callers treat null as "removed". The result points into the caller's list
// and is valid only while that list stays unchanged.
const TNewColumn *newColumnAt(const QList<TNewColumn> &newColumns, int slot)
{
    for (const TNewColumn &c : newColumns)
        if (c.Slot == slot && !c.Name.trimmed().isEmpty())
            return &c;
    return nullptr;
}

bool isGeneratedCell(const QString &cell)
{
    return tablesql::IsGeneratedExpression(cell);
}

bool isIdentityCell(const QString &cell)
{
    return tablesql::IsIdentityClause(cell);
}

} // namespace

// Builds the name as a prefix of the table name plus "_" and a ten-digit time stamp. PostgreSQL
// cuts identifiers at 63 bytes, and a cut would hit the stamp that tells backups apart, so the
// prefix is what gets shortened. Two backups of one table within the same second get the same
// name.
QString BackupTableName(const QString &table, const QDateTime &now)
{
    const QString suffix = QLatin1Char('_') + now.toString(QStringLiteral("MMddhhmmss"));
    // The suffix takes 11 bytes, which leaves 52 for the prefix. An ASCII name stops at the limit
    // of 19 characters; a name of three-byte characters stops after 17 (51 bytes), since the 18th
    // would make 54.
    const int budget = 63 - int(suffix.toUtf8().size());
    QString prefix;
    int characters = 0;
    for (qsizetype i = 0; i < table.size() && characters < 19;) {
        // A surrogate pair is taken as one character, so the cut never leaves half of one behind.
        const qsizetype step = table.at(i).isHighSurrogate() && i + 1 < table.size() ? 2 : 1;
        const QString next = table.mid(i, step);
        if ((prefix + next).toUtf8().size() > budget)
            break;
        prefix += next;
        i += step;
        ++characters;
    }
    return prefix + suffix;
}

// Reads the owner and the ACL, one item per line so that it can be split here. HasAcl is read
// separately because a null ACL (default privileges) and an empty one both give no items. If the
// table is not found, the owner stays empty and GrantStatements writes no OWNER TO.
TTableAcl ReadTableAcl(TkxConnection *connection, quint32 tableOid)
{
    OidRead r(connection,
              QStringLiteral("SELECT R.rolname, CL.relacl IS NOT NULL, array_to_string(CL.relacl, E'\\n') "
                             "FROM pg_class CL JOIN pg_roles R ON R.oid = CL.relowner "
                             "WHERE CL.oid = CAST(:TBLOID AS oid)"),
              tableOid);
    TTableAcl acl;
    if (r.Eof())
        return acl;
    acl.Owner = r.Text(0);
    acl.HasAcl = r.Bool(1);
    acl.Items = r.Text(2).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return acl;
}

// Turns the ACL into one GRANT per grantee and privilege, followed by the change of owner. target
// is put into the SQL as it stands, so the caller passes it already quoted and qualified.
QStringList GrantStatements(const QString &target, const TTableAcl &acl, bool useLowerName)
{
    QStringList sql;
    // Without an ACL the table has the owner's default privileges, which the
    // new table has as well once it is given back to its owner.
    if (acl.HasAcl) {
        for (const QString &item : acl.Items) {
            QString grantee, letters;
            ParseAclItem(item, acl.Owner, grantee, letters);
            // PUBLIC is a keyword in GRANT; quoted, it would name a role.
            const QString to = grantee == QLatin1String("public") ? QStringLiteral("PUBLIC")
                                                                   : QuoteRawName(grantee, useLowerName);
            for (const auto &[letter, word] : privilegeWords) {
                // The comparison is case-sensitive, and it has to be: "d" is DELETE while "D" is
                // TRUNCATE.
                if (!letters.contains(letter))
                    continue;
                // A star after a letter marks the grant option. The letters "ar*" give a plain
                // GRANT INSERT and a GRANT SELECT with WITH GRANT OPTION.
                const bool option = letters.contains(QString(letter) + QLatin1Char('*'));
                sql << QStringLiteral("GRANT ") + QLatin1String(word) + QStringLiteral(" ON ") + target
                           + QStringLiteral(" TO ") + to + (option ? QStringLiteral(" WITH GRANT OPTION") : QString())
                    << endStatement;
            }
        }
    }
    // The owner changes last: once the table belongs to another role, the session that created it
    // may no longer be allowed to grant on it.
    if (!acl.Owner.isEmpty())
        sql << QStringLiteral("ALTER TABLE ") + target + QStringLiteral(" OWNER TO ") + QuoteRawName(acl.Owner, useLowerName)
            << endStatement;
    return sql;
}

// Lists the foreign keys of other tables that point at this one; a key of the table onto itself is
// excluded by the conrelid test. The definition is kept as text, so that AddReferencingKeys can
// write the key again after DropReferencingKeys has removed it. The conparentid column exists from
// PostgreSQL 11, hence the version test.
QList<TReferencingKey> ReadReferencingKeys(TkxConnection *connection, int serverVersion, quint32 tableOid)
{
    // A key cloned onto a partition goes with its parent's key.
    const QString own = serverVersion >= 110000 ? QStringLiteral("AND C.conparentid = 0 ") : QString();
    OidRead r(connection,
              QStringLiteral("SELECT N.nspname, CL.relname, C.conname, pg_get_constraintdef(C.oid) "
                             "FROM pg_constraint C JOIN pg_class CL ON CL.oid = C.conrelid "
                             "JOIN pg_namespace N ON N.oid = CL.relnamespace "
                             "WHERE C.contype = 'f' AND C.confrelid = CAST(:TBLOID AS oid) "
                             "AND C.conrelid <> C.confrelid %1"
                             "ORDER BY N.nspname, CL.relname, C.conname")
                  .arg(own),
              tableOid);
    QList<TReferencingKey> keys;
    for (; !r.Eof(); r.Next())
        keys.append({r.Text(0), r.Text(1), r.Text(2), r.Text(3)});
    return keys;
}

// These keys hang on the old table's OID and would follow it through a rename, so they have to be
// dropped before the new table can take its place as their target.
QStringList DropReferencingKeys(const QList<TReferencingKey> &keys, bool useLowerName)
{
    QStringList sql;
    for (const TReferencingKey &k : keys)
        sql << QStringLiteral("ALTER TABLE ") + QuoteRawName(k.Schema, useLowerName) + QLatin1Char('.')
                   + QuoteRawName(k.Table, useLowerName) + QStringLiteral(" DROP CONSTRAINT ")
                   + QuoteRawName(k.Name, useLowerName)
            << endStatement;
    return sql;
}

// The stored definition refers to the table by name, so the key binds to whatever table bears that
// name when the statement runs. The new table must therefore exist with its referenced key, and
// its rows must be there, or the check of the existing references fails.
QStringList AddReferencingKeys(const QList<TReferencingKey> &keys, bool useLowerName)
{
    QStringList sql;
    for (const TReferencingKey &k : keys)
        sql << QStringLiteral("ALTER TABLE ") + QuoteRawName(k.Schema, useLowerName) + QLatin1Char('.')
                   + QuoteRawName(k.Table, useLowerName) + QStringLiteral(" ADD CONSTRAINT ")
                   + QuoteRawName(k.Name, useLowerName) + QLatin1Char(' ') + k.Definition
            << endStatement;
    return sql;
}

// Loads the live columns with their position, their generated mark and, for identity columns, the
// state of the sequence. Positions come from row_number and not from attnum, which keeps gaps
// after drops: with attnum 1, 2 and 4 left, the positions are 1, 2 and 3.
QList<TCopyColumn> ReadCopyColumns(TkxConnection *connection, int serverVersion, quint32 tableOid)
{
    // The attgenerated column exists from PostgreSQL 12; older servers have no generated columns,
    // so a constant stands in its place.
    const QString generated = serverVersion >= 120000 ? QStringLiteral("A.attgenerated <> ''") : QStringLiteral("false");
    OidRead r(connection,
              QStringLiteral("SELECT A.attname, row_number() OVER (ORDER BY A.attnum), %1 FROM pg_attribute A "
                             "WHERE A.attrelid = CAST(:TBLOID AS oid) AND A.attnum > 0 AND NOT A.attisdropped "
                             "ORDER BY A.attnum")
                  .arg(generated),
              tableOid);
    QList<TCopyColumn> columns;
    for (; !r.Eof(); r.Next())
        columns.append({r.Text(0), r.Int(1), r.Bool(2)});
    // Identity columns and pg_sequence came with PostgreSQL 10; on an older server the next
    // statement would fail.
    if (serverVersion < 100000)
        return columns;
    // Where each identity column's sequence stands (read from the sequence
    // itself: a restarted one that was not used since has no last value in
    // the catalog views).
    OidRead identities(connection,
                       QStringLiteral("SELECT A.attname, SN.nspname, S.relname, Q.seqincrement FROM pg_attribute A "
                                      "JOIN pg_depend D ON D.refobjid = A.attrelid AND D.refobjsubid = A.attnum "
                                      "AND D.classid = 'pg_class'::regclass AND D.refclassid = 'pg_class'::regclass "
                                      "AND D.deptype = 'i' "
                                      "JOIN pg_class S ON S.oid = D.objid AND S.relkind = 'S' "
                                      "JOIN pg_namespace SN ON SN.oid = S.relnamespace "
                                      "JOIN pg_sequence Q ON Q.seqrelid = S.oid "
                                      "WHERE A.attrelid = CAST(:TBLOID AS oid) AND A.attidentity <> ''"),
                       tableOid);
    for (; !identities.Eof(); identities.Next()) {
        for (TCopyColumn &column : columns) {
            if (column.Name != identities.Text(0))
                continue;
            // A relation name cannot be a bound value, so the sequence's schema and name go into
            // the statement as quoted identifiers. If the read gives no row, HasSequence is not
            // set and the copy falls back to the largest value in the column.
            const CatalogRead state(connection,
                                    QStringLiteral("SELECT last_value, is_called FROM ")
                                        + QuoteName(identities.Text(1)) + QLatin1Char('.')
                                        + QuoteName(identities.Text(2)),
                                    {}, {});
            if (!state.Eof()) {
                column.HasSequence = true;
                column.LastValue = state.Text(0);
                column.IsCalled = state.Bool(1);
                column.Increment = identities.Text(3);
            }
        }
    }
    return columns;
}

// The column relforcerowsecurity exists from PostgreSQL 9.5. An older server or a table that is
// not found gives false.
bool ReadForceRowSecurity(TkxConnection *connection, int serverVersion, quint32 tableOid)
{
    if (serverVersion < 90500)
        return false;
    OidRead r(connection, QStringLiteral("SELECT relforcerowsecurity FROM pg_class WHERE oid = CAST(:TBLOID AS oid)"),
              tableOid);
    return !r.Eof() && r.Bool(0);
}

// Finds the sequences owned by a column through an automatic dependency (deptype 'a'), as serial
// columns have them. Identity sequences depend internally ('i') and are left out: PostgreSQL does
// not let their ownership be changed, and a new identity column brings its own.
QList<TSerialSequence> ReadSerialSequences(TkxConnection *connection, quint32 tableOid)
{
    OidRead r(connection,
              QStringLiteral("SELECT SN.nspname, S.relname, A.attname FROM pg_depend D "
                             "JOIN pg_class S ON S.oid = D.objid AND S.relkind = 'S' "
                             "JOIN pg_namespace SN ON SN.oid = S.relnamespace "
                             "JOIN pg_attribute A ON A.attrelid = D.refobjid AND A.attnum = D.refobjsubid "
                             "WHERE D.classid = 'pg_class'::regclass AND D.refclassid = 'pg_class'::regclass "
                             "AND D.refobjid = CAST(:TBLOID AS oid) AND D.deptype = 'a' "
                             "ORDER BY A.attnum, S.relname"),
              tableOid);
    QList<TSerialSequence> sequences;
    for (; !r.Eof(); r.Next())
        sequences.append({r.Text(0), r.Text(1), r.Text(2)});
    return sequences;
}

// Writes the INSERT from the backup into the new table, then sets each identity sequence to match
// the copied rows. Source and target names are collected in the same order, so a renamed column
// still receives its old values. When no column can be copied the list is empty and not even the
// closing SET CONSTRAINTS is written.
QStringList DataCopyStatements(const QString &schema, const QString &table, const QString &backup,
                               const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns,
                               bool useLowerName)
{
    QStringList targets, sources;
    QList<QPair<QString, const TCopyColumn *>> identities; // target name, loaded column
    for (const TCopyColumn &column : columns) {
        // Removed columns are skipped. So are columns generated in either table, because a
        // generated column accepts no inserted value.
        const TNewColumn *target = newColumnAt(newColumns, column.Position);
        if (!target || column.Generated || isGeneratedCell(target->DefaultCell))
            continue;
        targets << QuoteRawName(target->Name, useLowerName);
        sources << QuoteRawName(column.Name, useLowerName);
        if (isIdentityCell(target->DefaultCell))
            identities.append({target->Name, &column});
    }
    QStringList sql;
    if (targets.isEmpty())
        return sql;
    const QString qualifiedTable = QuoteRawName(schema, useLowerName) + QLatin1Char('.') + QuoteRawName(table, useLowerName);
    sql << QStringLiteral("INSERT INTO ") + qualifiedTable
        << QStringLiteral("  (") + targets.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Without this clause PostgreSQL refuses explicit values for a GENERATED ALWAYS identity
    // column.
    if (!identities.isEmpty())
        sql << QStringLiteral("  OVERRIDING SYSTEM VALUE");
    sql << QStringLiteral("  SELECT ") + sources.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
               + QuoteRawName(schema, useLowerName) + QLatin1Char('.') + QuoteRawName(backup, useLowerName)
        << endStatement;
    for (const auto &[name, loaded] : identities) {
        const QString column = QuoteRawName(name, useLowerName);
        // pg_get_serial_sequence parses its first argument as an identifier, so the literal holds
        // the table name with its quoting; the column argument is taken literally and is passed
        // bare.
        const QString sequence =
            QStringLiteral("pg_get_serial_sequence(%1, %2)").arg(QuoteLiteral(qualifiedTable), QuoteLiteral(name));
        // Both texts go into the statement unquoted as numbers, so they must parse as integers
        // before they are used.
        bool numbers[2] = {false, false};
        loaded->LastValue.toLongLong(&numbers[0]);
        loaded->Increment.toLongLong(&numbers[1]);
        const bool known = loaded->HasSequence && numbers[0] && numbers[1];
        if (!known) {
            // A column that was no identity before: past the largest value.
            sql << QStringLiteral("SELECT setval(%1, M) FROM (SELECT max(%2) AS M FROM %3) X WHERE M IS NOT NULL")
                       .arg(sequence, column, qualifiedTable)
                << endStatement;
            continue;
        }
        // The old sequence's state comes back, unless a copied row holds a
        // value it would still hand out (in its direction): then it goes on
        // after that row.
        const bool descending = loaded->Increment.startsWith(QLatin1Char('-'));
        // The last number handed out. A sequence that was not called yet has still to issue
        // LastValue, so it is one step back: at 100 with increment 5 that is 95. The numeric cast
        // keeps the subtraction from overflowing bigint, and the space before %2 keeps a negative
        // increment from forming "--", which starts an SQL comment.
        const QString issued = loaded->IsCalled ? loaded->LastValue
                                                : QStringLiteral("(CAST(%1 AS numeric) - %2)")
                                                      .arg(loaded->LastValue, loaded->Increment);
        // With 100 not yet called and increment 5, a largest value of 95 or less restores 100 as
        // the next number; a largest value of 97 sets the sequence to 97 as used, so 102 comes
        // next. A descending sequence compares the smallest value the other way round. One arg()
        // call fills in all values in a single pass, so a "%1" inside a name is not replaced.
        sql << QStringLiteral("SELECT CASE WHEN M IS NULL OR M %1 %2 THEN setval(%3, %4, %5) ELSE setval(%3, M, true) "
                              "END FROM (SELECT %6(%7) AS M FROM %8) X")
                   .arg(descending ? QStringLiteral(">=") : QStringLiteral("<="), issued, sequence, loaded->LastValue,
                        loaded->IsCalled ? QStringLiteral("true") : QStringLiteral("false"),
                        descending ? QStringLiteral("min") : QStringLiteral("max"), column, qualifiedTable)
            << endStatement;
    }
    // A deferred foreign key queued its checks with the copy; the restore's
    // ALTER TABLE refuses a table with pending trigger events.
    sql << QStringLiteral("SET CONSTRAINTS ALL IMMEDIATE") << endStatement;
    return sql;
}

// An owned sequence is dropped together with its table. Releasing it lets the old table go while
// the new table's defaults keep using the sequence.
QStringList ReleaseSequences(const QList<TSerialSequence> &sequences, bool useLowerName)
{
    QStringList sql;
    for (const TSerialSequence &s : sequences)
        sql << QStringLiteral("ALTER SEQUENCE ") + QuoteRawName(s.Schema, useLowerName) + QLatin1Char('.')
                   + QuoteRawName(s.Name, useLowerName) + QStringLiteral(" OWNED BY NONE")
            << endStatement;
    return sql;
}

// Ties the released sequences to the columns that succeed their old ones. PostgreSQL requires a
// sequence and its owning table to have the same owner and schema, so these statements belong
// after the new table has been given back to its owner.
QStringList ReownSequences(const QString &schema, const QString &table, const QList<TSerialSequence> &sequences,
                           const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns,
                           bool useLowerName)
{
    QStringList sql;
    for (const TSerialSequence &s : sequences) {
        const TNewColumn *target = nullptr;
        // The sequence knows its column by the old name; the position leads from there to the new
        // column. If that column is removed, the sequence stays without an owner.
        for (const TCopyColumn &c : columns)
            if (c.Name == s.Column)
                target = newColumnAt(newColumns, c.Position);
        if (!target)
            continue;
        sql << QStringLiteral("ALTER SEQUENCE ") + QuoteRawName(s.Schema, useLowerName) + QLatin1Char('.')
                   + QuoteRawName(s.Name, useLowerName) + QStringLiteral(" OWNED BY ")
                   + QuoteRawName(schema, useLowerName) + QLatin1Char('.') + QuoteRawName(table, useLowerName)
                   + QLatin1Char('.') + QuoteRawName(target->Name, useLowerName)
            << endStatement;
    }
    return sql;
}

} // namespace tablerebuild

namespace tablerebuild {

namespace {

// The names of the table's columns an object depends on, one per line.
QString columnsUsed(const QString &catalog, const QString &object)
{
    // A subquery to be placed in a select list. object is an SQL expression of the outer
    // statement, such as "CN.oid", and :TBLOID is the same value the outer statement binds.
    // Dependencies on the table as a whole (refobjsubid 0) are left out, so an object that uses no
    // particular column gives an empty text.
    return QStringLiteral("array_to_string(ARRAY(SELECT A.attname FROM pg_depend DP JOIN pg_attribute A "
                          "ON A.attrelid = DP.refobjid AND A.attnum = DP.refobjsubid "
                          "WHERE DP.classid = '%1'::regclass AND DP.objid = %2 "
                          "AND DP.refobjid = CAST(:TBLOID AS oid) AND DP.refobjsubid > 0), E'\\n')")
        .arg(catalog, object);
}

// The four privileges that PostgreSQL can grant on single columns.
const std::pair<QChar, const char *> columnPrivilegeWords[] = {
    {QLatin1Char('a'), "INSERT"}, {QLatin1Char('x'), "REFERENCES"}, {QLatin1Char('r'), "SELECT"},
    {QLatin1Char('w'), "UPDATE"},
};

// Gives the SET STORAGE word for an attstorage letter. The empty result tells ReadCarryOver to
// write no statement, which also covers a column that keeps its type's default.
QString storageWord(const QString &letter)
{
    if (letter == QLatin1String("p"))
        return QStringLiteral("PLAIN");
    if (letter == QLatin1String("e"))
        return QStringLiteral("EXTERNAL");
    if (letter == QLatin1String("m"))
        return QStringLiteral("MAIN");
    if (letter == QLatin1String("x"))
        return QStringLiteral("EXTENDED");
    return QString();
}

// The letters are those of attcompression, where "p" means pglz and not PLAIN as in storageWord.
// An empty letter, the server's default method, gives an empty result.
QString compressionWord(const QString &letter)
{
    if (letter == QLatin1String("p"))
        return QStringLiteral("pglz");
    if (letter == QLatin1String("l"))
        return QStringLiteral("lz4");
    return QString();
}

} // namespace

// Collects, in statement order, constraint and index comments, column settings, replica identity,
// rules, extended statistics and publication membership. Statements receives what can be written
// again, Lost a Japanese line for objects that cannot come back. The statements name constraints
// and indexes of the new table, so they can run only once those exist. target must already be
// quoted.
TCarryOver ReadCarryOver(TkxConnection *connection, int serverVersion, quint32 tableOid, const QString &target,
                         const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns, bool useLowerName)
{
    TCarryOver carry;
    const auto quote = [useLowerName](const QString &name) { return QuoteRawName(name, useLowerName); };
    // A loaded column in the new table; null when it is removed.
    const auto newColumn = [&](const QString &loaded) -> const TNewColumn * {
        for (const TCopyColumn &c : columns)
            if (c.Name == loaded)
                return newColumnAt(newColumns, c.Position);
        return nullptr;
    };
    const auto newName = [&](const QString &loaded) {
        const TNewColumn *column = newColumn(loaded);
        return column ? column->Name : QString();
    };
    // Whether the object using these columns can come back; if not, it is named.
    const auto keeps = [&](const QString &what, const QString &used) {
        QStringList removed;
        for (const QString &name : used.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (newName(name).isEmpty())
                removed << name;
        if (!removed.isEmpty())
            carry.Lost << QStringLiteral("%1（削除する列 %2 を使用）").arg(what, removed.join(QStringLiteral(", ")));
        return removed.isEmpty();
    };
    const auto add = [&](const QString &statement) { carry.Statements << statement << endStatement; };

    {
        // The inner join on pg_description leaves out constraints without a comment.
        OidRead r(connection,
                  QStringLiteral("SELECT CN.conname, D.description, %1 FROM pg_constraint CN "
                                 "JOIN pg_description D ON D.objoid = CN.oid "
                                 "AND D.classoid = 'pg_constraint'::regclass AND D.objsubid = 0 "
                                 "WHERE CN.conrelid = CAST(:TBLOID AS oid) ORDER BY 1")
                      .arg(columnsUsed(QStringLiteral("pg_constraint"), QStringLiteral("CN.oid"))),
                  tableOid);
        for (; !r.Eof(); r.Next())
            if (keeps(QStringLiteral("制約 %1 のコメント").arg(r.Text(0)), r.Text(2)))
                add(QStringLiteral("COMMENT ON CONSTRAINT ") + quote(r.Text(0)) + QStringLiteral(" ON ") + target
                    + QStringLiteral(" IS ") + QuoteLiteral(r.Text(1)));
    }
    {
        // Unlike a constraint, an index is addressed by schema and name and not through its table.
        OidRead r(connection,
                  QStringLiteral("SELECT N.nspname, C.relname, D.description, %1 FROM pg_index I "
                                 "JOIN pg_class C ON C.oid = I.indexrelid JOIN pg_namespace N ON N.oid = C.relnamespace "
                                 "JOIN pg_description D ON D.objoid = C.oid AND D.classoid = 'pg_class'::regclass "
                                 "AND D.objsubid = 0 WHERE I.indrelid = CAST(:TBLOID AS oid) ORDER BY 2")
                      .arg(columnsUsed(QStringLiteral("pg_class"), QStringLiteral("C.oid"))),
                  tableOid);
        for (; !r.Eof(); r.Next())
            if (keeps(QStringLiteral("インデックス %1 のコメント").arg(r.Text(1)), r.Text(3)))
                add(QStringLiteral("COMMENT ON INDEX ") + quote(r.Text(0)) + QLatin1Char('.') + quote(r.Text(1))
                    + QStringLiteral(" IS ") + QuoteLiteral(r.Text(2)));
    }
    {
        // The attcompression column exists from PostgreSQL 14. In the statement below, the storage
        // letter is read only where it differs from the type's default, so untouched columns
        // produce no SET STORAGE.
        const QString compression =
            serverVersion >= 140000 ? QStringLiteral("A.attcompression::text") : QStringLiteral("''");
        OidRead r(connection,
                  QStringLiteral("SELECT A.attname, array_to_string(A.attacl, E'\\n'), coalesce(A.attstattarget, -1), "
                                 "CASE WHEN A.attstorage <> T.typstorage THEN A.attstorage::text ELSE '' END, %1, "
                                 "R.rolname FROM pg_attribute A JOIN pg_type T ON T.oid = A.atttypid "
                                 "JOIN pg_class C ON C.oid = A.attrelid JOIN pg_roles R ON R.oid = C.relowner "
                                 "WHERE A.attrelid = CAST(:TBLOID AS oid) AND A.attnum > 0 AND NOT A.attisdropped "
                                 "ORDER BY A.attnum")
                      .arg(compression),
                  tableOid);
        for (; !r.Eof(); r.Next()) {
            // A removed column's settings go with it.
            const TNewColumn *kept = newColumn(r.Text(0));
            if (!kept)
                continue;
            const QString column = quote(kept->Name);
            const QString alter = QStringLiteral("ALTER TABLE ") + target + QStringLiteral(" ALTER COLUMN ") + column;
            for (const QString &item : r.Text(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                QString grantee, letters;
                ParseAclItem(item, r.Text(5), grantee, letters);
                const QString to = grantee == QLatin1String("public") ? QStringLiteral("PUBLIC") : quote(grantee);
                for (const auto &[letter, word] : columnPrivilegeWords)
                    if (letters.contains(letter))
                        add(QStringLiteral("GRANT %1 (%2) ON %3 TO %4").arg(QLatin1String(word), column, target, to)
                            + (letters.contains(QString(letter) + QLatin1Char('*')) ? QStringLiteral(" WITH GRANT OPTION")
                                                                                    : QString()));
            }
            // A null or -1 means the server's default and needs no statement; 0 is a real setting
            // that turns statistics off for the column. The target does not depend on the type, so
            // it is written before the TypeKept test.
            if (r.Int(2) >= 0)
                add(alter + QStringLiteral(" SET STATISTICS ") + QString::number(r.Int(2)));
            // A new type may not take them (an integer is stored plain).
            if (!kept->TypeKept)
                continue;
            if (const QString storage = storageWord(r.Text(3)); !storage.isEmpty())
                add(alter + QStringLiteral(" SET STORAGE ") + storage);
            if (const QString method = compressionWord(r.Text(4)); !method.isEmpty())
                add(alter + QStringLiteral(" SET COMPRESSION ") + method);
        }
    }
    {
        OidRead r(connection,
                  QStringLiteral("SELECT C.relreplident::text, coalesce((SELECT IC.relname FROM pg_index I "
                                 "JOIN pg_class IC ON IC.oid = I.indexrelid WHERE I.indrelid = C.oid "
                                 "AND I.indisreplident), '') FROM pg_class C WHERE C.oid = CAST(:TBLOID AS oid)"),
                  tableOid);
        // The default identity ("d") matches none of the branches, as a new table has it anyway.
        // The "i" case needs an index name, because the index that was chosen may have been
        // dropped since.
        if (!r.Eof()) {
            const QString kind = r.Text(0);
            const QString identity = QStringLiteral("ALTER TABLE ") + target + QStringLiteral(" REPLICA IDENTITY ");
            if (kind == QLatin1String("n"))
                add(identity + QStringLiteral("NOTHING"));
            else if (kind == QLatin1String("f"))
                add(identity + QStringLiteral("FULL"));
            else if (kind == QLatin1String("i") && !r.Text(1).isEmpty())
                add(identity + QStringLiteral("USING INDEX ") + quote(r.Text(1)));
        }
    }
    {
        // The "_RETURN" rule is the one that makes up a view and is not a rule to re-create.
        OidRead r(connection,
                  QStringLiteral("SELECT R.rulename, pg_get_ruledef(R.oid), coalesce(obj_description(R.oid, "
                                 "'pg_rewrite'), ''), %1 FROM pg_rewrite R WHERE R.ev_class = CAST(:TBLOID AS oid) "
                                 "AND R.rulename <> '_RETURN' ORDER BY 1")
                      .arg(columnsUsed(QStringLiteral("pg_rewrite"), QStringLiteral("R.oid"))),
                  tableOid);
        for (; !r.Eof(); r.Next()) {
            if (!keeps(QStringLiteral("ルール %1").arg(r.Text(0)), r.Text(3)))
                continue;
            QString definition = r.Text(1).trimmed();
            // pg_get_ruledef ends its text with a semicolon and add() appends one, so the first is
            // cut off to avoid an empty statement.
            if (definition.endsWith(QLatin1Char(';')))
                definition.chop(1);
            add(definition);
            if (!r.Text(2).isEmpty())
                add(QStringLiteral("COMMENT ON RULE ") + quote(r.Text(0)) + QStringLiteral(" ON ") + target
                    + QStringLiteral(" IS ") + QuoteLiteral(r.Text(2)));
        }
    }
    // pg_statistic_ext and the publication catalogs exist from PostgreSQL 10, so older servers are
    // done here.
    if (serverVersion < 100000)
        return carry;
    {
        OidRead r(connection,
                  QStringLiteral("SELECT S.stxname, pg_get_statisticsobjdef(S.oid), coalesce(obj_description(S.oid, "
                                 "'pg_statistic_ext'), ''), N.nspname, %1 FROM pg_statistic_ext S "
                                 "JOIN pg_namespace N ON N.oid = S.stxnamespace "
                                 "WHERE S.stxrelid = CAST(:TBLOID AS oid) ORDER BY 1")
                      .arg(columnsUsed(QStringLiteral("pg_statistic_ext"), QStringLiteral("S.oid"))),
                  tableOid);
        for (; !r.Eof(); r.Next()) {
            if (!keeps(QStringLiteral("拡張統計 %1").arg(r.Text(0)), r.Text(4)))
                continue;
            // This definition comes without a semicolon, so nothing is cut off as for the rules.
            add(r.Text(1));
            if (!r.Text(2).isEmpty())
                add(QStringLiteral("COMMENT ON STATISTICS ") + quote(r.Text(3)) + QLatin1Char('.') + quote(r.Text(0))
                    + QStringLiteral(" IS ") + QuoteLiteral(r.Text(2)));
        }
    }
    {
        // Row filters and column lists of publications exist from PostgreSQL 15; before that both
        // are read as empty texts. The ordinality keeps the column list in its stored order.
        const bool pieces = serverVersion >= 150000;
        const QString qual = pieces ? QStringLiteral("coalesce(pg_get_expr(PR.prqual, PR.prrelid), '')") : QStringLiteral("''");
        const QString listed = pieces ? QStringLiteral("coalesce(array_to_string(ARRAY(SELECT A.attname FROM "
                                                       "unnest(CAST(PR.prattrs AS int2[])) WITH ORDINALITY K(n, i) "
                                                       "JOIN pg_attribute A ON A.attrelid = PR.prrelid AND A.attnum = K.n "
                                                       "ORDER BY K.i), E'\\n'), '')")
                                      : QStringLiteral("''");
        // pg_publication_rel holds tables that were added by name. A publication for all tables
        // has no row here and needs none, as it takes in the new table by itself.
        OidRead r(connection,
                  QStringLiteral("SELECT P.pubname, pg_has_role(P.pubowner, 'USAGE'), %1, %2, %3 "
                                 "FROM pg_publication_rel PR JOIN pg_publication P ON P.oid = PR.prpubid "
                                 "WHERE PR.prrelid = CAST(:TBLOID AS oid) ORDER BY 1")
                      .arg(qual, listed, columnsUsed(QStringLiteral("pg_publication_rel"), QStringLiteral("PR.oid"))),
                  tableOid);
        for (; !r.Eof(); r.Next()) {
            const QString what = QStringLiteral("パブリケーション %1 への登録").arg(r.Text(0));
            // ALTER PUBLICATION needs the rights of the publication's owner. Without them the
            // membership is reported as lost, since the statement would fail.
            if (!r.Bool(1)) {
                carry.Lost << what + QStringLiteral("（パブリケーションを変更する権限がありません）");
                continue;
            }
            // Checks the column list together with the recorded dependencies, so a removed column
            // that appears only in the row filter counts as well.
            if (!keeps(what, r.Text(3) + QLatin1Char('\n') + r.Text(4)))
                continue;
            // After keeps() each listed column has a new name: a list of id and name, with name
            // renamed to title, becomes (id, title). An empty list stands for the whole table, so
            // the parentheses are then left out.
            QStringList listedColumns;
            for (const QString &name : r.Text(3).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                listedColumns << quote(newName(name));
            add(QStringLiteral("ALTER PUBLICATION ") + quote(r.Text(0)) + QStringLiteral(" ADD TABLE ") + target
                + (listedColumns.isEmpty() ? QString() : QStringLiteral(" (") + listedColumns.join(QStringLiteral(", ")) + QLatin1Char(')'))
                + (r.Text(2).isEmpty() ? QString() : QStringLiteral(" WHERE (") + r.Text(2) + QLatin1Char(')')));
        }
    }
    return carry;
}

} // namespace tablerebuild
