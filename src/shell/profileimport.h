// Connection profiles that other versions of the program saved under their
// own roots of the settings store (\Software\Brellwick\<version>\DATABASE),
// read without writing there, and their import into this version's list.
#pragma once

#include "shell/logonprofiles.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TVersionProfile
{
    QString Version;       // the other version's root key, e.g. "KXP23"
    TLogonProfile Profile; // password unscrambled, in memory only
};

// The roots whose profiles can be imported, in order (this version's among them).
const QStringList &ProfileVersionKeys();
// The version number of a root key: the key without "KXP" and "R"; 1 when
// nothing is left.
int ProfileVersionNumber(const QString &key);

// Every profile of the versions up to this one, except this one's own. From
// version 24 on they carry their colours; older ones get text colour 0 on the
// button face. A profile that cannot be read is left out.
QList<TVersionProfile> ReadOtherVersionProfiles();

// Writes the profiles into this version's list: a profile equal to one of
// existing (user, server, database, schema and port, exactly) is skipped;
// each new one is named after the names of "Sort" and the existing keys and
// joins the end of "Sort". The passwords go to the password file. A profile
// with a line break in its connection values or password is left out.
// Returns the names written.
QStringList ImportProfiles(const QList<TLogonProfile> &profiles, QList<TLogonProfile> existing);
