// The first column of every row a query returns, the query opened and closed here.
#pragma once

#include "platform/db/kxquery.h"

#include <QStringList>

namespace kxanalysis {

inline QStringList ReadFirstColumn(TkxQuery &q)
{
    QStringList out;
    q.Open();
    while (!q.Eof()) {
        out.append(q.Fields(0).AsString());
        q.Next();
    }
    q.Close();
    return out;
}

} // namespace kxanalysis
