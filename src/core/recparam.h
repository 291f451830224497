// Connection and object identity texts: the text that names a connection or
// an object in captions, task-bar tabs, the connection selector and window
// look-ups. The password is carried along but never formatted.
#pragma once

#include <QMap>
#include <QString>

class TkxConnection;

struct TRecParam
{
    QString strServer;
    QString strDB;
    QString strSchema;
    QString strPort;
    QString strUserNm;
    QString strPassword;
    QString strObjNm;
    QString strParamNm; // argument-type list of a function, procedure or aggregate
    QString strTblNm;   // table of a trigger, constraint, rule or policy
};

TRecParam MakeRecParam(const QString &server, const QString &db, const QString &schema, const QString &port,
                       const QString &userNm, const QString &password, const QString &objNm,
                       const QString &paramNm, const QString &tblNm);

// The identity text in one of the styles 0 to 7 (any other: empty). Short
// cuts a text longer than 12 characters to 10 characters and "…".
QString FormatRecParam(const TRecParam &recParam, int style, bool shortForm = false);

// The identity text of a connection (server, database, schema, port and user
// of its parameters, without the password) in a style.
QString ConnectionIdentityText(const TkxConnection &connection, int style, bool shortForm = false);

// ‹user/password@database›, with " AS " and the AuthMode parameter unless it
// is "NORMAL" in any letter case (a missing one included). The result holds
// the password in the clear: it is for a parameter file or the environment
// of a child program, never for a process's argument list, a log or the
// screen.
QString GetConnectString(const QMap<QString, QString> &connectionParams);
QString GetConnectString(const TkxConnection &connection);
