// Runs catalog statements with named parameters (:NAME) on the test cluster
// through libpq, for the tests of the catalog and object-list builders.
#pragma once

#include "support/kxtestsupport.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>

namespace catalogtest {

struct ConnCloser
{
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultCloser
{
    void operator()(PGresult *r) const { PQclear(r); }
};

// One row of text fields; a NULL gives an empty text, as the list shows it.
using Row = QStringList;

class Db
{
public:
    explicit Db(bool asSuper = true)
    {
        const kxtest::DbParams p = kxtest::dbParams();
        const QString info = asSuper ? p.superConnInfo() : p.userConnInfo();
        m_conn.reset(PQconnectdb(info.toUtf8().constData()));
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            throw std::runtime_error(std::string("test cluster: ") + PQerrorMessage(m_conn.get()));
    }

    // Named parameters are replaced by $n in order of first appearance;
    // "::" casts are left alone.
    QList<Row> query(const QString &sql, const QList<QPair<QString, QVariant>> &params = {}) const
    {
        QHash<QString, QVariant> values;
        for (const auto &p : params)
            values.insert(p.first.toUpper(), p.second);
        QStringList order;
        QString text;
        static const QRegularExpression re(QStringLiteral("(?<![:\\w]):([A-Za-z_][A-Za-z0-9_]*)"));
        qsizetype last = 0;
        auto it = re.globalMatch(sql);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString name = m.captured(1).toUpper();
            if (!values.contains(name))
                continue;
            qsizetype idx = order.indexOf(name);
            if (idx < 0) {
                order << name;
                idx = order.size() - 1;
            }
            text += sql.mid(last, m.capturedStart() - last) + QStringLiteral("$%1").arg(idx + 1);
            last = m.capturedEnd();
        }
        text += sql.mid(last);

        std::vector<QByteArray> bytes;
        std::vector<const char *> ptrs;
        for (const QString &n : order) {
            const QVariant v = values.value(n);
            bytes.push_back(v.isNull() ? QByteArray() : v.toString().toUtf8());
        }
        for (size_t i = 0; i < bytes.size(); ++i)
            ptrs.push_back(values.value(order.at(int(i))).isNull() ? nullptr : bytes[i].constData());
        std::unique_ptr<PGresult, ResultCloser> res(
            PQexecParams(m_conn.get(), text.toUtf8().constData(), int(ptrs.size()), nullptr,
                         ptrs.data(), nullptr, nullptr, 0));
        const ExecStatusType st = PQresultStatus(res.get());
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
            throw std::runtime_error(std::string("statement failed: ")
                                     + PQresultErrorMessage(res.get()) + "\n"
                                     + text.toStdString());
        QList<Row> rows;
        for (int r = 0; r < PQntuples(res.get()); ++r) {
            Row row;
            for (int c = 0; c < PQnfields(res.get()); ++c)
                row << QString::fromUtf8(PQgetvalue(res.get(), r, c));
            rows << row;
        }
        return rows;
    }

    // One superuser session shared by a test executable (opening a session
    // costs more than most catalog statements).
    static const Db &shared()
    {
        static const Db db;
        return db;
    }

private:
    std::unique_ptr<PGconn, ConnCloser> m_conn;
};

} // namespace catalogtest
