/*
 * Gathers connection profiles saved under the roots of other program versions and adds chosen ones
 * to the current list. ReadOtherVersionProfiles only reads; ImportProfiles writes, and relies on
 * the caller for the profiles that already exist.
 */
#include "shell/profileimport.h"

#include "core/settingskeys.h"

namespace profileimport_cpp {

const QString Stem = QStringLiteral("KXP");
const QString CurrentKey = QStringLiteral("KXP24R");

// The password is not compared, so a profile that differs only there counts as a duplicate and the
// existing one stays.
bool sameProfile(const TLogonProfile &a, const TLogonProfile &b)
{
    return a.UserID == b.UserID && a.Host == b.Host && a.Database == b.Database && a.Schema == b.Schema
           && a.Port == b.Port;
}

} // namespace profileimport_cpp

const QStringList &ProfileVersionKeys()
{
    static const QStringList keys = {
        QStringLiteral("KXP"),    QStringLiteral("KXPR"),   QStringLiteral("KXP2"),   QStringLiteral("KXP2R"),
        QStringLiteral("KXP3"),   QStringLiteral("KXP3R"),  QStringLiteral("KXP18"),  QStringLiteral("KXP18R"),
        QStringLiteral("KXP19"),  QStringLiteral("KXP19R"), QStringLiteral("KXP20"),  QStringLiteral("KXP20R"),
        QStringLiteral("KXP21"),  QStringLiteral("KXP21R"), QStringLiteral("KXP22"),  QStringLiteral("KXP22R"),
        QStringLiteral("KXP23"),  QStringLiteral("KXP23R"), QStringLiteral("KXP24"),  QStringLiteral("KXP24R")};
    return keys;
}

int ProfileVersionNumber(const QString &key)
{
    // "KXP18R" gives 18 and "KXP" leaves nothing, hence 1. The first three characters are cut
    // unchecked, so the key must begin with the stem.
    QString rest = key.mid(profileimport_cpp::Stem.size());
    rest.remove(QLatin1Char('R'));
    return rest.isEmpty() ? 1 : rest.toInt();
}

QList<TVersionProfile> ReadOtherVersionProfiles()
{
    using namespace profileimport_cpp;
    QList<TVersionProfile> result;
    const int current = ProfileVersionNumber(CurrentKey);
    for (const QString &key : ProfileVersionKeys()) {
        const int version = ProfileVersionNumber(key);
        // Only the current key itself is skipped. "KXP24" has the same number and is read, the one
        // key here for which version > 23 holds.
        if (version > current || key.compare(CurrentKey, Qt::CaseInsensitive) == 0)
            continue;
        for (const TLogonProfile &p : LogonProfileStore::ReadOtherVersion(kxkeys::VersionDatabase(key), version > 23))
            result << TVersionProfile{key, p};
    }
    return result;
}

QStringList ImportProfiles(const QList<TLogonProfile> &profiles, QList<TLogonProfile> existing)
{
    using namespace profileimport_cpp;
    // Grows with each new name, so that AddNew sees the names given earlier in this run.
    QStringList sort = LogonProfileStore::ReadOrder();
    QStringList written;
    for (const TLogonProfile &profile : profiles) {
        // Left out like a profile that cannot be read; the others still come.
        if (ProfileHoldsLineBreak(profile))
            continue;
        bool duplicate = false;
        for (const TLogonProfile &e : std::as_const(existing))
            duplicate = duplicate || sameProfile(e, profile);
        if (duplicate)
            continue;
        TLogonProfile p = profile;
        p.LegacyPassword = false;
        p.KeyName = LogonProfileStore::AddNew(p, sort);
        sort << p.KeyName;
        written << p.KeyName;
        // Makes the list's own repeats duplicates too: a connection saved under both KXP22 and
        // KXP23 is written once, from whichever comes first.
        existing << p;
    }
    // The order is stored once, after the profiles it names.
    if (!written.isEmpty())
        LogonProfileStore::WriteOrder(sort);
    return written;
}
