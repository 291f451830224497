#include "relations/tablerebuild.h"

#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "relations/tablestatements.h"

namespace tablerebuild {

namespace {

const QLatin1String endStatement(";");

// One catalog read bound to the table's OID.
class OidRead
{
public:
    OidRead(TkxConnection *connection, const QString &sql, quint32 oid)
    {
        m_query.setConnection(connection);
        m_query.ResourceOptions().ParamCreate = true;
        m_query.ResourceOptions().MacroCreate = false;
        m_query.ResourceOptions().MacroExpand = false;
        m_query.ResourceOptions().EscapeExpand = false;
        m_query.setSQL(sql);
        m_query.ParamByName(QStringLiteral("TBLOID")).setAsWideString(QString::number(oid));
        m_query.Open();
    }
    ~OidRead() { m_query.Close(); }
    OidRead(const OidRead &) = delete;
    OidRead &operator=(const OidRead &) = delete;

    bool Eof() const { return m_query.Eof(); }
    void Next() { m_query.Next(); }
    QString Text(int field) const { return m_query.Fields(field).AsString(); }
    bool Bool(int field) const { return !m_query.Fields(field).IsNull() && m_query.Fields(field).AsBoolean(); }
    int Int(int field) const { return m_query.Fields(field).IsNull() ? 0 : m_query.Fields(field).AsInteger(); }

private:
    TkxQuery m_query;
};

// The privilege letters in the order their statements are written.
const std::pair<QChar, const char *> privilegeWords[] = {
    {QLatin1Char('d'), "DELETE"},     {QLatin1Char('a'), "INSERT"},  {QLatin1Char('x'), "REFERENCES"},
    {QLatin1Char('r'), "SELECT"},     {QLatin1Char('t'), "TRIGGER"}, {QLatin1Char('D'), "TRUNCATE"},
    {QLatin1Char('w'), "UPDATE"},
};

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

QString BackupTableName(const QString &table, const QDateTime &now)
{
    const QString suffix = QLatin1Char('_') + now.toString(QStringLiteral("MMddhhmmss"));
    const int budget = 63 - int(suffix.toUtf8().size());
    QString prefix;
    int characters = 0;
    for (qsizetype i = 0; i < table.size() && characters < 19;) {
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

QStringList GrantStatements(const QString &target, const TTableAcl &acl, bool useLowerName)
{
    QStringList sql;
    // Without an ACL the table has the owner's default privileges, which the
    // new table has as well once it is given back to its owner.
    if (acl.HasAcl) {
        for (const QString &item : acl.Items) {
            QString grantee, letters;
            ParseAclItem(item, acl.Owner, grantee, letters);
            const QString to = grantee == QLatin1String("public") ? QStringLiteral("PUBLIC")
                                                                   : QuoteRawName(grantee, useLowerName);
            for (const auto &[letter, word] : privilegeWords) {
                if (!letters.contains(letter))
                    continue;
                const bool option = letters.contains(QString(letter) + QLatin1Char('*'));
                sql << QStringLiteral("GRANT ") + QLatin1String(word) + QStringLiteral(" ON ") + target
                           + QStringLiteral(" TO ") + to + (option ? QStringLiteral(" WITH GRANT OPTION") : QString())
                    << endStatement;
            }
        }
    }
    if (!acl.Owner.isEmpty())
        sql << QStringLiteral("ALTER TABLE ") + target + QStringLiteral(" OWNER TO ") + QuoteRawName(acl.Owner, useLowerName)
            << endStatement;
    return sql;
}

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

QList<TCopyColumn> ReadCopyColumns(TkxConnection *connection, int serverVersion, quint32 tableOid)
{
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
            TkxQuery state;
            state.setConnection(connection);
            state.ResourceOptions().ParamCreate = false;
            state.ResourceOptions().MacroCreate = false;
            state.ResourceOptions().MacroExpand = false;
            state.ResourceOptions().EscapeExpand = false;
            state.setSQL(QStringLiteral("SELECT last_value, is_called FROM ") + QuoteName(identities.Text(1))
                         + QLatin1Char('.') + QuoteName(identities.Text(2)));
            state.Open();
            if (!state.Eof()) {
                column.HasSequence = true;
                column.LastValue = state.Fields(0).AsString();
                column.IsCalled = state.Fields(1).AsBoolean();
                column.Increment = identities.Text(3);
            }
            state.Close();
        }
    }
    return columns;
}

bool ReadForceRowSecurity(TkxConnection *connection, int serverVersion, quint32 tableOid)
{
    if (serverVersion < 90500)
        return false;
    OidRead r(connection, QStringLiteral("SELECT relforcerowsecurity FROM pg_class WHERE oid = CAST(:TBLOID AS oid)"),
              tableOid);
    return !r.Eof() && r.Bool(0);
}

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

QStringList DataCopyStatements(const QString &schema, const QString &table, const QString &backup,
                               const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns,
                               bool useLowerName)
{
    QStringList targets, sources;
    QList<QPair<QString, const TCopyColumn *>> identities; // target name, loaded column
    for (const TCopyColumn &column : columns) {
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
    if (!identities.isEmpty())
        sql << QStringLiteral("  OVERRIDING SYSTEM VALUE");
    sql << QStringLiteral("  SELECT ") + sources.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
               + QuoteRawName(schema, useLowerName) + QLatin1Char('.') + QuoteRawName(backup, useLowerName)
        << endStatement;
    for (const auto &[name, loaded] : identities) {
        const QString column = QuoteRawName(name, useLowerName);
        const QString sequence =
            QStringLiteral("pg_get_serial_sequence(%1, %2)").arg(QuoteLiteral(qualifiedTable), QuoteLiteral(name));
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
        const QString issued = loaded->IsCalled ? loaded->LastValue
                                                : QStringLiteral("(CAST(%1 AS numeric) - %2)")
                                                      .arg(loaded->LastValue, loaded->Increment);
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

QStringList ReleaseSequences(const QList<TSerialSequence> &sequences, bool useLowerName)
{
    QStringList sql;
    for (const TSerialSequence &s : sequences)
        sql << QStringLiteral("ALTER SEQUENCE ") + QuoteRawName(s.Schema, useLowerName) + QLatin1Char('.')
                   + QuoteRawName(s.Name, useLowerName) + QStringLiteral(" OWNED BY NONE")
            << endStatement;
    return sql;
}

QStringList ReownSequences(const QString &schema, const QString &table, const QList<TSerialSequence> &sequences,
                           const QList<TCopyColumn> &columns, const QList<TNewColumn> &newColumns,
                           bool useLowerName)
{
    QStringList sql;
    for (const TSerialSequence &s : sequences) {
        const TNewColumn *target = nullptr;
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
