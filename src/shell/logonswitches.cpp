/*
 * Takes the parameters from argv and masks passwords there, then sorts the values into logon
 * fields; TakeProgramParameters must run first, on the untouched argv.
 */
#include "shell/logonswitches.h"

TLogonSwitches ParseLogonSwitches(const QStringList &params)
{
    TLogonSwitches r;
    struct Prefix
    {
        const char *text;
        QString TLogonSwitches::*field;
    };
    // "/PS=" before "/P=" is not needed for correctness ("/P=" needs the "="
    // as third character), but the order keeps the test of each prefix plain.
    static const Prefix prefixes[] = {
        {"/U=", &TLogonSwitches::UserID},  {"/PS=", &TLogonSwitches::Password},
        {"/D=", &TLogonSwitches::DBName},  {"/H=", &TLogonSwitches::Host},
        {"/P=", &TLogonSwitches::Port},    {"/S=", &TLogonSwitches::Schema},
    };
    for (const QString &param : params) {
        const QString upper = param.toUpper();
        for (const Prefix &p : prefixes) {
            const QLatin1String prefix(p.text);
            if (upper.startsWith(prefix)) {
                // Cut from the original text, not the upper-cased copy: "/ps=Abc" gives "Abc".
                r.*(p.field) = param.mid(prefix.size());
                if (p.field == &TLogonSwitches::Password)
                    r.HasPassword = true;
            }
        }
    }
    return r;
}

QStringList TakeProgramParameters(int argc, char *argv[])
{
    QStringList params;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        // fromLocal8Bit makes its own copy, so the overwriting below does not reach the returned
        // text. The length stays the same: "/PS=abc" becomes "/PS=xxx".
        params << QString::fromLocal8Bit(arg);
        if (qstrnicmp(arg, "/PS=", 4) == 0)
            for (char *c = arg + 4; *c; ++c)
                *c = 'x';
    }
    return params;
}
