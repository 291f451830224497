/*
 * Pure rules on profile values and key names, without access to the settings store; the store
 * functions use them to order, name and migrate profiles.
 */
#include "shell/logonprofiles.h"

bool ProfileMatches(const TLogonProfile &p, const TLogonFields &f)
{
    return p.UserID == f.UserID && p.Database == f.Database
        && p.Host.compare(f.Host, Qt::CaseInsensitive) == 0 && p.Schema == f.Schema
        && p.Port.compare(f.Port, Qt::CaseInsensitive) == 0;
}

QStringList OrderProfileKeys(const QStringList &sort, const QStringList &subkeys)
{
    QStringList rest = subkeys;
    QStringList ordered;
    // Walking backwards makes the last of duplicate names count: DB001, DB000, DB001 with the keys
    // DB000 to DB002 gives DB000, DB001, DB002.
    for (int i = sort.size() - 1; i >= 0; --i) {
        const QString &name = sort.at(i);
        if (name.isEmpty() || !subkeys.contains(name) || ordered.contains(name))
            continue;
        ordered.prepend(name);
        rest.removeAll(name);
    }
    return ordered + rest;
}

QString NewProfileKeyName(const QStringList &takenNames)
{
    for (int n = 0;; ++n) {
        // Three digits are a minimum, so DB1000 follows DB999. Gaps are filled first.
        const QString name = QStringLiteral("DB%1").arg(n, 3, 10, QLatin1Char('0'));
        if (!takenNames.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

bool ProfileHoldsLineBreak(const TLogonProfile &p)
{
    // Comment is left out, as it is not part of a password-file line.
    for (const QString *value : {&p.UserID, &p.Host, &p.Database, &p.Schema, &p.Port, &p.Password})
        if (value->contains(QLatin1Char('\n')) || value->contains(QLatin1Char('\r')))
            return true;
    return false;
}
