// The text of the support-information window without a widget: the facts a
// support desk asks for, each label padded so that its value starts in
// display column 24 (a full-width character takes two columns).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TSupportFacts
{
    QString Version;     // the build's version and CPU architecture
    QString ProgramPath; // the program file, its case kept
    QString LibpqPath;   // the libpq file the program opens; empty when none
    QString OsName;
    QString OsVersion;
    QString UserGroup;
    QString Path;        // the PATH environment variable
};

// The facts of this machine and process (PATH is the one value read from the
// environment).
TSupportFacts CollectSupportFacts();

// The lines of the window.
QStringList SupportText(const TSupportFacts &facts);

// "  " + the label padded to 19 display columns + ": ".
QString SupportLabel(const QString &label);

// The user group for a user id and the names of the user's groups:
// "Administrator" for root or a member of sudo, wheel or adm, else "Users".
QString SupportUserGroup(unsigned userId, const QStringList &groupNames);
// The same for the current process; "Unknown" when its groups cannot be read.
QString CurrentUserGroup();
