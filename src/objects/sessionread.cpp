#include "objects/sessionread.h"

#include "core/kxsession.h"
#include "platform/db/kxsqlscan.h"

TkxSessionRead::TkxSessionRead(TkxSession &session, const QString &sql, const QStringList &values)
    : CatalogRead(session.dbsMain, sql, KxSQLParamNames(sql), values)
{
}

QStringList SessionReadColumn(TkxSession &session, const QString &sql, const QStringList &values)
{
    QStringList column;
    for (TkxSessionRead read(session, sql, values); !read.Eof(); read.Next())
        column << read.Text(0);
    return column;
}
