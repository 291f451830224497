// Row-level security policy statements without a widget: the command letters
// of pg_policy, and the CREATE, ALTER and DROP texts the policy window runs.
#pragma once

#include "core/scriptrules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The commands of a policy in the order of the window's buttons.
enum class TkxPolicyCommand { All, Select, Insert, Update, Delete, None };

// pg_policy.polcmd ("*", "r", "a", "w", "d") to a command; None for any other.
TkxPolicyCommand PolicyCommandOfLetter(const QString &letter);
// The keyword of a command (ALL, SELECT, ...); empty for None.
QString PolicyCommandKeyword(TkxPolicyCommand command);
// Whether the USING and the WITH CHECK expression apply to a command.
bool PolicyCommandHasUsing(TkxPolicyCommand command);
bool PolicyCommandHasWithCheck(TkxPolicyCommand command);

// What the statements are built from. Names are raw (as read or typed); the
// expressions are the memos' lines, null (an empty list) when the memo does
// not apply to the command.
struct TkxPolicyStatement
{
    QString Name;
    QString Schema;
    QString Table;
    bool Restrictive = false;         // AS RESTRICTIVE (a stored restrictive policy keeps it)
    TkxPolicyCommand Command = TkxPolicyCommand::All;
    QStringList Roles;                // checked users then checked roles, raw names
    bool RolesWereSet = false;        // the stored policy named roles (not PUBLIC)
    bool UsingApplies = true;
    QStringList Using;
    bool WithCheckApplies = true;
    QStringList WithCheck;
};

// CREATE POLICY name ON schema.table / [AS RESTRICTIVE] / FOR command /
// [TO roles] / [USING (...)] / [WITH CHECK (...)] / ";".
QStringList PolicyCreateStatement(const TkxPolicyStatement &statement);
// ALTER POLICY name ON schema.table / [TO roles or TO PUBLIC] / [USING (...)]
// / [WITH CHECK (...)] / ";". TO PUBLIC when the stored policy named roles
// and none is checked any more; no TO line when none was and none is.
QStringList PolicyAlterStatement(const TkxPolicyStatement &statement);
// DROP POLICY name / ON schema.table / ";".
QStringList PolicyDropStatement(const TkxPolicyStatement &statement);
// The delete command's one statement, without ";".
QString PolicyDeleteStatement(const QString &name, const QString &schema, const QString &table);
// COMMENT ON POLICY name ON schema.table IS 'comment' / ";".
QStringList PolicyCommentStatement(const TkxPolicyStatement &statement, const QString &comment);
// True when an expression memo's text holds nothing but blanks and control
// characters: its block is left out of every statement.
bool PolicyExpressionBlank(const QStringList &lines);

// ---- The stored policy, read without a window --------------------------------

class TkxConnection;
class TkxSession;

// The stored policy of (:OWNER, :TBLNM, :POLNM); RESTRICTIVE from server 10.
QString PolicySQL(int serverVersion);
// Every role by name with whether it is one of :ROLES (an oid[] text) and
// whether it can log in.
QString PolicyRoleListSQL();

// What the catalogs hold of one policy.
struct TkxStoredPolicy
{
    TkxPolicyCommand Command = TkxPolicyCommand::All;
    QStringList RoleOids; // "0" stands for PUBLIC
    QString Using;
    QString WithCheck;
    bool Restrictive = false;
    QString Comment;
};
// One row of the role lists beside a policy.
struct TkxPolicyRole
{
    QString Name;
    bool Checked = false;
    bool Login = false; // a user: a role that can log in
};

// The policy, read through CatalogRead (a window runs it without a local
// wait); nullopt when the policy is not found.
std::optional<TkxStoredPolicy> ReadStoredPolicy(TkxConnection *connection, int serverVersion, const QString &schema,
                                                const QString &table, const QString &name);
// Every role by name, checked when roleOids names it; through CatalogRead.
QList<TkxPolicyRole> ReadPolicyRoles(TkxConnection *connection, const QStringList &roleOids);
// The statement of a stored policy as its window shows it when loaded:
// checked users, then checked roles; the expressions of the command only.
TkxPolicyStatement StoredPolicyStatement(const QString &schema, const QString &table, const QString &name,
                                         const TkxStoredPolicy &policy, const QList<TkxPolicyRole> &roles);

// The policies named by the rows of BulkKeyRows() (schema, table, policy)
// with their position, as PolicySQL reads one.
QString StoredPoliciesSQL(int serverVersion);
// The scripts of policies by (schema, table, policy), read in two catalog
// statements (the policies, then every role), one entry per policy.
QList<TkxScriptOutcome> PolicyScripts(TkxSession &session, const QList<QStringList> &keys);
