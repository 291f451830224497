// The users, roles and schemas list without a widget: its three statements by
// server version, the own user's row, and the rename, drop and backup texts.
#pragma once

#include <QString>
#include <QStringList>

namespace kxadmin {

enum class TUserListPage { Users, Roles, Schemas };

// The rows of a page: users and roles with their attributes (users also with
// their expiry as "yyyy/MM/dd HH:mm:ss"), schemas with their owners, each in
// name order.
QString UserListSql(TUserListPage page, int serverVersion, bool advancedServer);
// The listed name that is the connection's own user (current_user): exact,
// else in upper case, else ignoring case; empty when none.
QString OwnUserName(const QStringList &names, const QString &currentUser);
// ALTER USER / ROLE / SCHEMA old RENAME TO new; the typed name lower-cased
// unless upper-case names are kept. Empty when the name stays the same.
QString RenameStatement(TUserListPage page, const QString &oldName, const QString &typed, bool keepUpperCase);
// DROP USER / ROLE / SCHEMA name, CASCADE only for a schema.
QString DropStatement(TUserListPage page, const QString &name, bool cascade);
// The backup window's schema list: each name followed by a line break.
QString SchemaBackupList(const QStringList &schemas);

} // namespace kxadmin
