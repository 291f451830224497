/*
 * Reads and writes connection profiles, split between the settings store and the password file.
 * The DATABASE key itself holds the last used connection and the order "Sort", while each subkey
 * holds one profile. Load joins both sources into TLogonProfile values, which Update, Delete and
 * MigrateLegacyPasswords take back. Writers store the password in the file first and only then
 * empty the scrambled value in the key, so an exception on the way does not lose the old password.
 */
#include "shell/logonprofiles.h"

#include "shell/pgpassfile.h"

#include "core/encodings.h"
#include "core/kxregistry.h"
#include "core/passwordscramble.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/stringlist.h"

namespace LogonProfileStore {

namespace {

const QString KeyDatabase = kxkeys::Database();

QString profileKey(const QString &name)
{
    return kxkeys::DatabaseProfile(name);
}

// The password-file line of a profile is keyed by what libpq compares.
bool sameLine(const TLogonProfile &a, const TLogonProfile &b)
{
    // Schema is not compared because the password file has no field for it: two profiles that
    // differ only in schema share one line.
    return TPgPassFile::NormalHost(a.Host) == TPgPassFile::NormalHost(b.Host)
        && TPgPassFile::NormalPort(a.Port) == TPgPassFile::NormalPort(b.Port)
        && a.Database == b.Database && a.UserID == b.UserID;
}

void storePassword(const TLogonProfile &p)
{
    // An empty password writes nothing, so a line already in the file for this connection stays.
    if (p.Password.isEmpty())
        return;
    TPgPassFile file;
    // The file must be read before an entry is stored. Throwing here also stops the caller before
    // it touches the profile's key.
    if (!file.Load())
        throw Exception(QStringLiteral("パスワードファイルを読み込めません: %1").arg(file.fileName()));
    file.Store(p.Host, p.Port, p.Database, p.UserID, p.Password);
}

// The texts of the profile key open on reg, and the password of an older
// scrambled value (LegacyPassword then set; the password stays in memory).
void ReadProfileValues(const TkxRegistry &reg, TLogonProfile &p)
{
    p.UserID = reg.GetString(QStringLiteral("UserID"), QString());
    p.Host = reg.GetString(QStringLiteral("Host"), QString());
    p.Database = reg.GetString(QStringLiteral("Database"), QString());
    p.Schema = reg.GetString(QStringLiteral("Schema"), QString());
    p.Port = reg.GetString(QStringLiteral("Port"), QString());
    p.Comment = reg.GetString(QStringLiteral("Comment"), QString());
    const QString scrambled = reg.GetString(QStringLiteral("Password"), QString());
    // A non-empty stored value marks an older profile. Update and the migration write an empty
    // string here, which makes the next Load turn to the password file.
    if (!scrambled.isEmpty()) {
        // Older settings kept the password scrambled in the ANSI code page.
        p.Password = TkxEncoding(TkxEncodingKind::Ansi).decode(DecodePassword(scrambled.toLatin1()));
        p.LegacyPassword = true;
    }
}

void readColors(const TkxRegistry &reg, TLogonProfile &p)
{
    p.ForegroundColor = reg.GetInteger(QStringLiteral("ForegroundColor"), 0);
    p.BackgroundColor = reg.GetInteger(QStringLiteral("BackgroundColor"), int(clBtnFace));
}

} // namespace

bool ReadLastUsed(TLogonFields &f, QString &comment, int &backgroundColor)
{
    TkxRegistry reg;
    // When the key does not exist, the caller's variables keep the values they had.
    if (!reg.OpenKey(KeyDatabase, false))
        return false;
    f.UserID = reg.GetString(QStringLiteral("UserID"), QString());
    f.Database = reg.GetString(QStringLiteral("Database"), QString());
    f.Host = reg.GetString(QStringLiteral("Host"), QString());
    f.Port = reg.GetString(QStringLiteral("Port"), QString());
    f.Schema = reg.GetString(QStringLiteral("Schema"), QString());
    comment = reg.GetString(QStringLiteral("Comment"), QString());
    backgroundColor = reg.GetInteger(QStringLiteral("BackgroundColor"), int(clBtnFace));
    reg.CloseKey();
    return true;
}

void WriteLastUsed(const TLogonFields &f)
{
    TkxRegistry reg;
    if (!reg.OpenKey(KeyDatabase, true))
        return;
    // Only the five connection fields are written. No password is stored here, and the Comment and
    // BackgroundColor that ReadLastUsed reads stay as they are.
    reg.WriteString(QStringLiteral("UserID"), f.UserID);
    reg.WriteString(QStringLiteral("Database"), f.Database);
    reg.WriteString(QStringLiteral("Host"), f.Host);
    reg.WriteString(QStringLiteral("Port"), f.Port);
    reg.WriteString(QStringLiteral("Schema"), f.Schema);
    reg.CloseKey();
}

QList<TLogonProfile> Load()
{
    QList<TLogonProfile> result;
    QStringList subkeys;
    QString sort;
    {
        TkxRegistry reg;
        if (!reg.OpenKey(KeyDatabase, false))
            return result;
        subkeys = reg.GetKeyNames();
        // Without a stored order the subkeys' own order serves. Names in "Sort" whose key is gone
        // are dropped by OrderProfileKeys, and keys missing from it come last.
        sort = reg.GetString(QStringLiteral("Sort"), subkeys.join(QLatin1Char('\n')));
        reg.CloseKey();
    }
    TPgPassFile file;
    file.Load();
    const QStringList names = OrderProfileKeys(TextToStringList(sort), subkeys);
    for (const QString &name : names) {
        TkxRegistry reg;
        if (!reg.OpenKey(profileKey(name), false))
            continue;
        TLogonProfile p;
        p.KeyName = name;
        ReadProfileValues(reg, p);
        // A scrambled value takes precedence over the password file, since it has not been moved
        // there yet. Looking it up regardless would overwrite the decoded password.
        if (!p.LegacyPassword)
            p.Password = file.Lookup(p.Host, p.Port, p.Database, p.UserID);
        readColors(reg, p);
        reg.CloseKey();
        result << p;
    }
    return result;
}

QStringList ReadOrder()
{
    QStringList sort;
    TkxRegistry reg;
    if (reg.OpenKeyReadOnly(KeyDatabase)) {
        sort = TextToStringList(reg.GetString(QStringLiteral("Sort"), QString()));
        reg.CloseKey();
    }
    // Empty names can come from blank lines in the stored text.
    sort.removeAll(QString());
    return sort;
}

QList<TLogonProfile> ReadOtherVersion(const QString &databaseKey, bool withColors)
{
    QList<TLogonProfile> result;
    QStringList names;
    {
        TkxRegistry reg;
        if (!reg.OpenKeyReadOnly(databaseKey))
            return result;
        names = reg.GetKeyNames();
        reg.CloseKey();
    }
    for (const QString &name : std::as_const(names)) {
        TkxRegistry reg;
        if (!reg.OpenKeyReadOnly(databaseKey + QLatin1Char('\\') + name))
            continue;
        TLogonProfile p;
        // KeyName stays empty because the profile has no key in this program's own store.
        // MigrateLegacyPasswords skips such profiles, and Delete removes no key for them.
        ReadProfileValues(reg, p);
        if (withColors) {
            readColors(reg, p);
        } else {
            p.ForegroundColor = 0;
            p.BackgroundColor = int(clBtnFace);
        }
        reg.CloseKey();
        result << p;
    }
    return result;
}

void WriteOrder(const QStringList &keyNames)
{
    TkxRegistry reg;
    if (!reg.OpenKey(KeyDatabase, true))
        return;
    // One name a line, the form in which Load and ReadOrder split the text again.
    reg.WriteString(QStringLiteral("Sort"), keyNames.join(QLatin1Char('\n')));
    reg.CloseKey();
}

void Update(const TLogonProfile &p)
{
    // Has to come before the key is opened: if it throws, the scrambled password is still in the
    // store.
    storePassword(p);
    TkxRegistry reg;
    if (!reg.OpenKey(profileKey(p.KeyName), true))
        return;
    reg.WriteString(QStringLiteral("Password"), QString());
    // The connection fields are not rewritten, so a profile changed in user, host, port, database
    // or schema does not get those changes saved here.
    reg.WriteString(QStringLiteral("Comment"), p.Comment);
    reg.WriteInteger(QStringLiteral("ForegroundColor"), p.ForegroundColor);
    reg.WriteInteger(QStringLiteral("BackgroundColor"), p.BackgroundColor);
    reg.CloseKey();
}

QString AddNew(const TLogonProfile &p, const QStringList &reservedNames)
{
    // Reserved names and existing keys are excluded together: with DB000 stored and DB001
    // reserved, the new profile becomes DB002.
    QStringList taken = reservedNames;
    {
        TkxRegistry reg;
        if (reg.OpenKey(KeyDatabase, true)) {
            taken += reg.GetKeyNames();
            reg.CloseKey();
        }
    }
    const QString name = NewProfileKeyName(taken);
    storePassword(p);
    TkxRegistry reg;
    if (!reg.OpenKey(profileKey(name), true))
        throw Exception(QStringLiteral("接続先を登録できません: %1").arg(name));
    // "Sort" is not touched. Until WriteOrder is called with the new name, Load lists the profile
    // after the ordered ones.
    reg.WriteString(QStringLiteral("UserID"), p.UserID);
    reg.WriteString(QStringLiteral("Host"), p.Host);
    reg.WriteString(QStringLiteral("Database"), p.Database);
    reg.WriteString(QStringLiteral("Schema"), p.Schema);
    reg.WriteString(QStringLiteral("Port"), p.Port);
    reg.WriteString(QStringLiteral("Comment"), p.Comment);
    reg.WriteString(QStringLiteral("Password"), QString());
    reg.WriteInteger(QStringLiteral("ForegroundColor"), p.ForegroundColor);
    reg.WriteInteger(QStringLiteral("BackgroundColor"), p.BackgroundColor);
    reg.CloseKey();
    return name;
}

void Delete(const TLogonProfile &p, const QList<TLogonProfile> &remaining)
{
    if (!p.KeyName.isEmpty()) {
        TkxRegistry reg;
        reg.DeleteKey(profileKey(p.KeyName));
    }
    // The list must not contain the deleted profile itself, or it would match its own line and the
    // password would stay in the file.
    for (const TLogonProfile &other : remaining)
        if (sameLine(p, other))
            return;
    TPgPassFile file;
    if (file.Load())
        file.Remove(p.Host, p.Port, p.Database, p.UserID);
}

void MigrateLegacyPasswords(const QList<TLogonProfile> &profiles)
{
    for (const TLogonProfile &p : profiles) {
        // Profiles already migrated, without a key, or with a line break that the one-line format
        // cannot hold are passed over.
        if (!p.LegacyPassword || p.KeyName.isEmpty() || ProfileHoldsLineBreak(p))
            continue;
        storePassword(p);
        TkxRegistry reg;
        // Opened without creating, so a profile whose key has vanished meanwhile is not brought
        // back as a key holding just an empty password. If storePassword throws, this and the
        // later profiles keep their scrambled values.
        if (reg.OpenKey(profileKey(p.KeyName), false)) {
            reg.WriteString(QStringLiteral("Password"), QString());
            reg.CloseKey();
        }
    }
}

} // namespace LogonProfileStore
