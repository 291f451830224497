// The command-line logon switches: "/U=" user, "/PS=" password, "/D=" database,
// "/H=" host, "/P=" port, "/S=" schema.
#pragma once

#include <QString>
#include <QStringList>

struct TLogonSwitches
{
    QString Host;
    QString Port;
    QString DBName;
    QString Schema;
    QString UserID;
    QString Password;
    bool HasPassword = false; // "/PS=" was given (also with nothing behind it)
};

// Reads the switches from the program's parameters (without the program name).
// The prefix is compared upper-cased; the value keeps its case; a later switch
// of the same kind wins; other parameters are ignored.
TLogonSwitches ParseLogonSwitches(const QStringList &params);

// The program's parameters (without the program name) as given, read from
// main's argv; then the value of every "/PS=" switch there is overwritten in
// place, so the password does not stay visible in the process list.
QStringList TakeProgramParameters(int argc, char *argv[]);
