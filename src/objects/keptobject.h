// What a drop and re-create of an object must bring back besides its text:
// owner, comment and the stored privileges (whether or not the window's
// privileges page was visited). The statements run in the re-creation's
// transaction.
#pragma once

#include <QString>
#include <QStringList>

class TkxSession;

struct TkxKeptObject
{
    QString Owner;
    QString Comment;
    bool HasAcl = false;  // the ACL is not the default one
    QStringList Grants;   // "grantee\tprivilege\tgrantable" ("" grantee: PUBLIC)
};

// A sequence by schema and name; a routine or aggregate by oid. False when
// the object is not found; errors pass to the caller.
bool ReadKeptSequence(TkxSession &session, const QString &schema, const QString &name, TkxKeptObject &keep);
bool ReadKeptRoutine(TkxSession &session, qint64 oid, TkxKeptObject &keep);

// ALTER <alterTarget> OWNER TO, COMMENT ON <alterTarget>, and when the ACL
// was not the default REVOKE ALL ON <grantTarget> from PUBLIC and the owner,
// then one GRANT per privilege; each followed by ";". The targets are kind
// and name ("SEQUENCE s.q", "AGGREGATE s.a(int4)", "FUNCTION s.a(integer)").
QStringList KeptObjectStatements(const QString &alterTarget, const QString &grantTarget, const TkxKeptObject &keep);
