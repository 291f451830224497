// The tablespace list's statements and texts without a widget: the list
// read (sizes only for a superuser), the size in a chosen unit, who may
// rename a tablespace and the rename and drop statements.
#pragma once

#include <QString>

// The list: spcname, rolname, location, use_size (-1 unless superUser),
// privileges and options joined by ", "; filtered by :kensaku with find.
QString StorageListSQL(int serverVersion, bool superUser, bool find);
// Whether the connection's user is a superuser, and its name:
// "SELECT current_user, rolsuper".
QString StorageUserSQL();
// The size text of a byte count in "GB", "MB", "KB" or "B"; -1 gives "(非表示)".
QString StorageSizeText(qint64 bytes, const QString &unit);
// Whether the user may rename a tablespace owned by owner.
bool StorageCanRename(const QString &owner, const QString &currentUser, bool superUser);
// ALTER TABLESPACE <old> RENAME TO <new>.
QString StorageRenameStatement(const QString &oldName, const QString &newName);
