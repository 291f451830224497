/*
 * Builds one-line texts from connection data along two separate paths. Identity texts go through a
 * TRecParam, which FormatRecParam lays out by style number; ConnectionIdentityText fills that
 * record from a live connection. Connect strings go through a map of named parameters, and the
 * overload taking a connection only fills the map and hands it on, so the format is decided in one
 * place.
 */
#include "core/recparam.h"
#include "platform/db/kxconnection.h"

TRecParam MakeRecParam(const QString &server, const QString &db, const QString &schema, const QString &port,
                       const QString &userNm, const QString &password, const QString &objNm,
                       const QString &paramNm, const QString &tblNm)
{
    // The values are matched to the struct's fields by order alone. As all are QString, reordering
    // the fields would swap texts without a compile error.
    return TRecParam{server, db, schema, port, userNm, password, objNm, paramNm, tblNm};
}

QString FormatRecParam(const TRecParam &r, int style, bool shortForm)
{
    const QString at = QStringLiteral(" @ ");
    const QString where = r.strDB + QLatin1Char('/') + r.strServer + QLatin1Char(':') + r.strPort;
    QString text;
    switch (style) {
    case 0: text = r.strUserNm + at + where; break;
    case 1: text = r.strUserNm + QLatin1Char('.') + r.strObjNm + at + where; break;
    case 2: text = r.strUserNm + at + where + QLatin1Char(':') + r.strSchema; break;
    case 3: text = r.strSchema + at + where; break;
    case 4: text = r.strSchema + QLatin1Char('.') + r.strObjNm + at + where; break;
    case 5:
        text = r.strSchema + QLatin1Char('.') + r.strObjNm;
        // An empty argument list leaves out the parentheses as well, so the text reads ‹s.f› and
        // not ‹s.f()›.
        if (!r.strParamNm.isEmpty())
            text += QLatin1Char('(') + r.strParamNm + QLatin1Char(')');
        text += at + where;
        break;
    case 6: text = r.strSchema + QLatin1Char('.') + r.strTblNm + QLatin1Char('.') + r.strObjNm + at + where; break;
    case 7: text = r.strObjNm + at + where; break;
    default: return QString();
    }
    // A text of exactly 12 characters stays whole; ‹bob @ sales/h:5432› becomes ‹bob @ sale…›, 11
    // characters in all.
    if (shortForm && text.size() > 12)
        text = text.left(10) + QChar(0x2026);
    return text;
}

QString GetConnectString(const QMap<QString, QString> &params)
{
    QString text = params.value(QStringLiteral("User_Name")) + QLatin1Char('/') + params.value(QStringLiteral("Password"))
                   + QLatin1Char('@') + params.value(QStringLiteral("Database"));
    const QString authMode = params.value(QStringLiteral("AuthMode"));
    // Only the comparison ignores letter case; the value is appended as it was given.
    if (authMode.toUpper() != QLatin1String("NORMAL"))
        text += QStringLiteral(" AS ") + authMode;
    return text;
}

QString GetConnectString(const TkxConnection &connection)
{
    QMap<QString, QString> params;
    const TkxConnectionParams &p = connection.Params();
    for (const char *name : {"User_Name", "Password", "Database"})
        params.insert(QString::fromLatin1(name), p.Values(QString::fromLatin1(name)));
    if (p.Contains(QStringLiteral("AuthMode")))
        params.insert(QStringLiteral("AuthMode"), p.Values(QStringLiteral("AuthMode")));
    return GetConnectString(params);
}

QString ConnectionIdentityText(const TkxConnection &connection, int style, bool shortForm)
{
    const TkxConnectionParams &p = connection.Params();
    // The password and the object fields are left empty, so styles 0, 2 and 3 suit a connection;
    // the others would show a gap where the object name belongs.
    return FormatRecParam(MakeRecParam(p.Values(QStringLiteral("Server")), p.Values(QStringLiteral("Database")),
                                       p.Values(QStringLiteral("MetaDefSchema")), p.Values(QStringLiteral("Port")),
                                       p.Values(QStringLiteral("User_Name")), QString(), QString(), QString(),
                                       QString()),
                          style, shortForm);
}
