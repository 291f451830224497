// Saved connection profiles of the logon dialog and the rules that name,
// order and match them. The profiles live in the settings store under
// DATABASE\DB000, DATABASE\DB001, ...; their passwords live in the libpq
// password file (TPgPassFile), never in the settings store.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TLogonProfile
{
    QString KeyName;        // DB000, DB001, ...
    QString UserID;
    QString Host;
    QString Database;
    QString Schema;
    QString Port;
    QString Comment;
    QString Password;       // plain, read back from the password file
    int ForegroundColor = 0;
    int BackgroundColor = 0;
    // The profile still holds a scrambled password in the settings store
    // (older settings, imported profiles); the next save moves it into the
    // password file and empties the stored value.
    bool LegacyPassword = false;
};

// The values a profile is matched against: the logon dialog's fields.
struct TLogonFields
{
    QString UserID;
    QString Host;
    QString Database;
    QString Schema;
    QString Port;
};

// User, database and schema equal with case; server and port equal ignoring case.
bool ProfileMatches(const TLogonProfile &profile, const TLogonFields &fields);

// The display order: the names of the stored order that still have a key, in
// that order, then the keys it does not name, in their own order.
QStringList OrderProfileKeys(const QStringList &sort, const QStringList &subkeys);

// "DB" and the first three-digit number from 000 on whose name is not taken.
QString NewProfileKeyName(const QStringList &takenNames);

// A connection value or the password holds a line break: such a profile
// cannot log on, and its password cannot go into the password file, which
// holds one entry a line.
bool ProfileHoldsLineBreak(const TLogonProfile &profile);

// Settings-store side of the profiles.
namespace LogonProfileStore {

// The last connection that logged on, and the comment and colour the dialog
// shows when it opens without values; false when DATABASE does not exist.
bool ReadLastUsed(TLogonFields &fields, QString &comment, int &backgroundColor);
void WriteLastUsed(const TLogonFields &fields);

// The stored display order ("Sort"), empty names left out.
QStringList ReadOrder();
// The profiles below another version's DATABASE key (an absolute key path),
// in key order, passwords only as older scrambled values (LegacyPassword then
// set); the colours when the version stored them, else the defaults.
QList<TLogonProfile> ReadOtherVersion(const QString &databaseKey, bool withColors);

// Every profile in display order, passwords read back from the password file
// (or unscrambled from an older stored value).
QList<TLogonProfile> Load();
// Writes the display order ("Sort").
void WriteOrder(const QStringList &keyNames);
// Rewrites password, comment and colours of a stored profile.
void Update(const TLogonProfile &profile);
// Writes a new profile under a free name, which it returns; the name is
// neither an existing profile key nor one of reservedNames.
QString AddNew(const TLogonProfile &profile, const QStringList &reservedNames = {});
// Deletes the profile's key and its password-file line, unless another of the
// remaining profiles logs on with the same line.
void Delete(const TLogonProfile &profile, const QList<TLogonProfile> &remaining);
// Moves scrambled passwords of older settings into the password file; one
// that cannot go there (ProfileHoldsLineBreak) stays where it is.
void MigrateLegacyPasswords(const QList<TLogonProfile> &profiles);

} // namespace LogonProfileStore
