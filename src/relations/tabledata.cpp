#include "relations/tabledata.h"

#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/db/sendhold.h"
#include "platform/rtl/datetime.h"

#include <QPointer>
#include <QScopeGuard>

#include <memory>
#include <vector>

namespace tabledata {

namespace {

// Server type OIDs the values are written by.
enum : unsigned {
    oidBool = 16,
    oidBytea = 17,
    oidInt8 = 20,
    oidInt2 = 21,
    oidInt4 = 23,
    oidFloat4 = 700,
    oidFloat8 = 701,
    oidDate = 1082,
    oidTime = 1083,
    oidTimestamp = 1114,
    oidTimestampTz = 1184,
    oidNumeric = 1700,
};

// Rows read per FETCH: large enough that a round trip costs little beside
// the rows, small enough that a rowset is written in a few milliseconds.
constexpr int RowsetSize = 2000;

const QLatin1String lineEnd("\r\n");

bool isNumber(unsigned oid)
{
    switch (oid) {
    case oidInt2: case oidInt4: case oidInt8: case oidFloat4: case oidFloat8: case oidNumeric:
        return true;
    default:
        return false;
    }
}

int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Reads `count` digits at pos; -1 when they are not all digits.
int number(const QByteArrayView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int d = digit(text.at(pos + i));
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

// "YYYY-MM-DD" (DateStyle ISO, years 1 to 9999 only: the formats write four
// digits and know no era).
QDate isoDate(const QByteArrayView text)
{
    if (text.size() < 10 || text.at(4) != '-' || text.at(7) != '-')
        return {};
    const int y = number(text, 0, 4), m = number(text, 5, 2), d = number(text, 8, 2);
    if (y < 1 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);
}

struct TimeOfDay
{
    QTime time;
    QString fraction; // six digits, or empty when the value has none
    qsizetype end = 0; // where the time ends (a zone may follow)
};

// "HH:MI:SS[.ffffff]" at pos.
TimeOfDay isoTime(const QByteArrayView text, qsizetype pos)
{
    TimeOfDay t;
    if (text.size() < pos + 8 || text.at(pos + 2) != ':' || text.at(pos + 5) != ':')
        return t;
    const int h = number(text, pos, 2), mi = number(text, pos + 3, 2), s = number(text, pos + 6, 2);
    if (h < 0 || h > 23 || mi < 0 || s < 0)
        return t; // 24:00:00 has no place in a day's patterns
    t.time = QTime(h, mi, s);
    qsizetype at = pos + 8;
    if (at < text.size() && text.at(at) == '.') {
        ++at;
        while (at < text.size() && digit(text.at(at)) >= 0)
            t.fraction += QLatin1Char(text.at(at++));
        while (t.fraction.size() < 6)
            t.fraction += QLatin1Char('0');
    }
    t.end = at;
    return t;
}

// function('text', pattern), the pattern already a literal.
void appendCall(QString &out, const char *function, const QString &text, const QString &pattern)
{
    out += QLatin1String(function);
    out += QLatin1Char('(');
    if (text.contains(QLatin1Char('\'')) || text.contains(QLatin1Char('\\'))) {
        out += QuoteLiteral(text);
    } else {
        out += QLatin1Char('\'');
        out += text;
        out += QLatin1Char('\'');
    }
    out += QStringLiteral(", ");
    out += pattern;
    out += QLatin1Char(')');
}

void appendTwoDigits(QString &out, int value)
{
    out += QLatin1Char(char('0' + value / 10));
    out += QLatin1Char(char('0' + value % 10));
}

// bytea in the escape output format ("\\", "\ooo" and plain bytes) to hex.
QByteArray escapedByteaToHex(const QByteArrayView text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\' && i + 1 < text.size() && text.at(i + 1) == '\\') {
            bytes += '\\';
            ++i;
        } else if (c == '\\' && i + 3 < text.size() && number(text, i + 1, 3) >= 0) {
            const auto octal = [&](qsizetype at) { return text.at(at) - '0'; };
            bytes += char(octal(i + 1) * 64 + octal(i + 2) * 8 + octal(i + 3));
            i += 3;
        } else {
            bytes += c;
        }
    }
    return bytes.toHex();
}

void appendBytea(QString &out, const QByteArrayView text)
{
    out += QStringLiteral("decode('");
    if (text.startsWith("\\x"))
        out += QLatin1String(text.sliced(2));
    else
        out += QLatin1String(escapedByteaToHex(text));
    out += QStringLiteral("', 'hex')");
}

// Text as a literal; plain ASCII without quotes or backslashes goes in as it
// is, without a copy.
void appendLiteral(QString &out, const QByteArrayView text)
{
    for (const char c : text)
        if (uchar(c) >= 0x80 || c == '\'' || c == '\\') {
            out += QuoteLiteral(QString::fromUtf8(text));
            return;
        }
    out += QLatin1Char('\'');
    out += QLatin1String(text);
    out += QLatin1Char('\'');
}

// Writes one value of a column as its server text gives it (the session
// speaks UTF-8) for the VALUES list; a null pointer is null. Numbers and
// booleans are bare (NaN and the infinities quoted), bytea is decoded from
// hex or escapes, dates and times go through to_date / to_timestamp with the
// formats (fractional seconds kept), everything else is a quoted literal. It
// remembers the last date's text (the rows of a table often share their
// dates).
class ValueWriter
{
public:
    explicit ValueWriter(const TInsertFormats &formats)
        : m_formats(formats), m_datePattern(QuoteLiteral(formats.DateFormat)),
          m_timePatterns{QuoteLiteral(formats.TimeOracle), QuoteLiteral(formats.TimeOracle + QStringLiteral(".US"))},
          m_stampPatterns{QuoteLiteral(formats.DateFormat + QLatin1Char(' ') + formats.TimeOracle),
                          QuoteLiteral(formats.DateFormat + QLatin1Char(' ') + formats.TimeOracle + QStringLiteral(".US"))},
          m_plainTime(formats.TimeFormat.compare(QLatin1String("hh:mm:ss"), Qt::CaseInsensitive) == 0),
          m_plainDateSeparator(plainDateSeparator(formats.DateFormat))
    {
    }
    void append(QString &out, unsigned typeOid, const char *data, qsizetype length);

private:
    // A date in the date format; the common year, month, day order with
    // "/", "-" or "." between is written without the format's interpreter.
    const QString &dateText(const QDate &date)
    {
        if (date == m_date)
            return m_dateText;
        m_date = date;
        if (m_plainDateSeparator.isNull()) {
            m_dateText = FormatDateTime(m_formats.DateFormat, QDateTime(date, QTime(0, 0), Qt::UTC));
            return m_dateText;
        }
        m_dateText.clear();
        const int year = date.year();
        appendTwoDigits(m_dateText, year / 100);
        appendTwoDigits(m_dateText, year % 100);
        m_dateText += m_plainDateSeparator;
        appendTwoDigits(m_dateText, date.month());
        m_dateText += m_plainDateSeparator;
        appendTwoDigits(m_dateText, date.day());
        return m_dateText;
    }
    static QChar plainDateSeparator(const QString &format)
    {
        const QString f = format.toLower();
        if (f.size() != 10 || f.left(4) != QLatin1String("yyyy") || f.mid(5, 2) != QLatin1String("mm")
            || f.right(2) != QLatin1String("dd") || f.at(4) != f.at(7))
            return {};
        const QChar separator = f.at(4);
        if (separator == QLatin1Char('/'))
            return FormatSettings().DateSeparator;
        return separator == QLatin1Char('-') || separator == QLatin1Char('.') ? separator : QChar();
    }
    // The time of day in the time format; the common "HH:mm:ss" is written
    // without the format's interpreter, which costs most of a row.
    void appendTimeText(QString &out, const TimeOfDay &t)
    {
        if (m_plainTime) {
            const QChar separator = FormatSettings().TimeSeparator;
            appendTwoDigits(out, t.time.hour());
            out += separator;
            appendTwoDigits(out, t.time.minute());
            out += separator;
            appendTwoDigits(out, t.time.second());
        } else {
            out += FormatDateTime(m_formats.TimeFormat, QDateTime(QDate(2000, 1, 1), t.time, Qt::UTC));
        }
        if (!t.fraction.isEmpty()) {
            out += QLatin1Char('.');
            out += t.fraction;
        }
    }

    const TInsertFormats &m_formats;
    // The patterns as literals: of a date; of a time and of a date with a
    // time, each without and with fractional seconds.
    const QString m_datePattern;
    const QString m_timePatterns[2];
    const QString m_stampPatterns[2];
    const bool m_plainTime;
    const QChar m_plainDateSeparator; // null: the format is interpreted
    QDate m_date;
    QString m_dateText;
    QString m_text; // a date-time's text, kept for its memory
};

void ValueWriter::append(QString &out, unsigned typeOid, const char *data, qsizetype length)
{
    if (!data) {
        out += QStringLiteral("null");
        return;
    }
    const QByteArrayView text(data, length);
    if (isNumber(typeOid)) {
        // NaN and the infinities are no numeric literals.
        if (text == "NaN" || text == "Infinity" || text == "-Infinity")
            appendLiteral(out, text);
        else
            out += QLatin1String(text);
        return;
    }
    switch (typeOid) {
    case oidBool:
        out += text == "t" ? QStringLiteral("true") : QStringLiteral("false");
        return;
    case oidBytea:
        appendBytea(out, text);
        return;
    case oidDate:
        if (const QDate date = isoDate(text); date.isValid() && text.size() == 10) {
            appendCall(out, "to_date", dateText(date), m_datePattern);
            return;
        }
        break;
    case oidTime:
        if (const TimeOfDay t = isoTime(text, 0); t.time.isValid() && t.end == text.size()) {
            m_text.clear();
            appendTimeText(m_text, t);
            appendCall(out, "to_timestamp", m_text, m_timePatterns[!t.fraction.isEmpty()]);
            return;
        }
        break;
    case oidTimestamp:
    case oidTimestampTz: {
        const QDate date = isoDate(text);
        const TimeOfDay t = text.size() > 10 && text.at(10) == ' ' ? isoTime(text, 11) : TimeOfDay();
        if (!date.isValid() || !t.time.isValid())
            break;
        // The time written is the session's; a zone after it says only that.
        if (t.end < text.size() && text.at(t.end) != '+' && text.at(t.end) != '-')
            break; // an era ("BC") the patterns cannot write
        if (t.time == QTime(0, 0) && t.fraction.isEmpty()) {
            appendCall(out, "to_timestamp", dateText(date), m_datePattern);
            return;
        }
        m_text = dateText(date);
        m_text += QLatin1Char(' ');
        appendTimeText(m_text, t);
        appendCall(out, "to_timestamp", m_text, m_stampPatterns[!t.fraction.isEmpty()]);
        return;
    }
    default:
        break;
    }
    // Text, and whatever the patterns cannot write (infinity, eras, a time
    // of 24:00, a time with its zone): the server's own text reads back as
    // the same value.
    appendLiteral(out, text);
}

// One statement written into out, each line ended by CR LF: "INSERT INTO
// target VALUES(" with the values, a new line begun after a "," once the
// current line is longer than 70 characters, ")" after the last value, and a
// line ";".
class StatementWriter
{
public:
    explicit StatementWriter(QString &out) : m_out(out) {}
    void begin(const QString &target, bool overriding = false)
    {
        m_lineStart = m_out.size();
        m_out += QStringLiteral("INSERT INTO ");
        m_out += target;
        if (overriding)
            m_out += QStringLiteral(" OVERRIDING SYSTEM VALUE");
        m_out += QStringLiteral(" VALUES(");
    }
    void separate()
    {
        m_out += QLatin1Char(',');
        if (m_out.size() - m_lineStart > 70) {
            m_out += lineEnd;
            m_lineStart = m_out.size();
        }
    }
    void end()
    {
        m_out += QLatin1Char(')');
        m_out += lineEnd;
        m_out += QLatin1Char(';');
        m_out += lineEnd;
    }

private:
    QString &m_out;
    qsizetype m_lineStart = 0;
};

} // namespace

TInsertFormats OptionFormats()
{
    return {AppOption.DateFormat, AppOption.TimeFormat, AppOption.TimeOracle};
}

namespace {

// What the INSERT must say of the table's columns: a generated column takes
// DEFAULT, and a column of identity GENERATED ALWAYS takes a value only with
// OVERRIDING SYSTEM VALUE.
struct ColumnRules
{
    std::vector<bool> Generated; // by column, in the order of SELECT *
    bool OverridingSystemValue = false;
};

// The statement that reads the rules; none before identity and generated
// columns (server 10).
QString columnRulesSQL(int version)
{
    if (version < 100000)
        return QString();
    return QStringLiteral("SELECT %1, a.attidentity = 'a' FROM pg_attribute a\n"
                          "WHERE a.attrelid = CAST(:TABLE AS regclass) AND a.attnum > 0 AND NOT a.attisdropped\n"
                          "ORDER BY a.attnum")
        .arg(version >= 120000 ? QStringLiteral("a.attgenerated <> ''") : QStringLiteral("false"));
}

// The sequences the table's serial and identity columns own, those the
// session may read: the column, the sequence's schema and name.
QString ownedSequencesSQL()
{
    return QStringLiteral("SELECT a.attname, n.nspname, s.relname FROM pg_depend d\n"
                          "JOIN pg_class s ON s.oid = d.objid AND s.relkind = 'S'\n"
                          "JOIN pg_namespace n ON n.oid = s.relnamespace\n"
                          "JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid\n"
                          "WHERE d.classid = CAST('pg_class' AS regclass) AND d.refclassid = d.classid\n"
                          "AND d.refobjid = CAST(:TABLE AS regclass) AND d.deptype IN ('a', 'i')\n"
                          "AND CASE WHEN s.relkind = 'S' THEN has_sequence_privilege(s.oid, 'SELECT') END\n"
                          "ORDER BY a.attnum");
}

struct OwnedSequence
{
    QString Column;
    QString Sequence; // quoted and qualified
};

OwnedSequence ownedSequence(const QVariantList &row)
{
    return {row.value(0).toString(), QuoteRawName(row.value(1).toString()) + QLatin1Char('.')
                                         + QuoteRawName(row.value(2).toString())};
}

// The sequences' values, one row each in their order: last_value, is_called.
QString sequenceValuesSQL(const QList<OwnedSequence> &sequences)
{
    QStringList parts;
    for (qsizetype i = 0; i < sequences.size(); ++i)
        parts << QStringLiteral("SELECT %1, CAST(last_value AS text), is_called FROM %2")
                     .arg(QString::number(i), sequences.at(i).Sequence);
    return parts.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\nORDER BY 1");
}

// After the rows, each owned sequence is set to the value it has here, so
// that a row inserted later without its key does not take one of theirs.
// The sequence is the one the script's table owns for the column.
void appendSequenceLines(QString &out, const QString &target, const QList<OwnedSequence> &sequences,
                         const QList<QVariantList> &values)
{
    for (const QVariantList &row : values) {
        const qsizetype i = row.value(0).toLongLong();
        if (i < 0 || i >= sequences.size())
            continue;
        out += QStringLiteral("SELECT setval(pg_get_serial_sequence(%1, %2), %3, %4)")
                   .arg(QuoteLiteral(target), QuoteLiteral(sequences.at(i).Column), row.value(1).toString(),
                        row.value(2).toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        out += lineEnd;
        out += QLatin1Char(';');
        out += lineEnd;
    }
}

const QLatin1String cursorName("kx_script_rows");

QString declareSQL(const TRowSource &source)
{
    // The table's own rows: those of its inheriting tables and partitions
    // are theirs to write.
    return QStringLiteral("DECLARE ") + cursorName + QStringLiteral(" NO SCROLL CURSOR FOR SELECT * FROM ONLY ")
           + source.Table;
}

QString fetchSQL()
{
    return QStringLiteral("FETCH FORWARD %1 FROM ").arg(RowsetSize) + cursorName;
}

// The statements of the rows of one FETCH after another.
class RowsetWriter
{
public:
    RowsetWriter(const TRowSource &source, const TInsertFormats &formats, ColumnRules rules)
        : m_target(source.Target), m_rules(std::move(rules)), m_values(formats)
    {
    }

    // The statements of the query's rows (all fetched); its row count.
    int append(TkxQuery &query, QString &text)
    {
        const int count = query.RecordCount();
        if (m_types.empty()) {
            for (int f = 0; f < query.FieldCount(); ++f)
                m_types.push_back(query.Fields(f).TypeOid());
        }
        StatementWriter statement(text);
        for (int r = 0; r < count; ++r) {
            if (m_types.empty()) {
                // A row of a table without columns: VALUES() is no SQL.
                text += QStringLiteral("INSERT INTO ") + m_target + QStringLiteral(" DEFAULT VALUES");
                text += lineEnd;
                text += QLatin1Char(';');
                text += lineEnd;
                continue;
            }
            statement.begin(m_target, m_rules.OverridingSystemValue);
            for (int f = 0; f < int(m_types.size()); ++f) {
                if (f > 0)
                    statement.separate();
                if (size_t(f) < m_rules.Generated.size() && m_rules.Generated[size_t(f)]) {
                    text += QStringLiteral("DEFAULT");
                    continue;
                }
                QByteArrayView raw;
                kxdb::TextRoom room;
                const bool notNull = query.RawTextAt(r, f, &raw, room);
                m_values.append(text, m_types[size_t(f)], notNull ? (raw.data() ? raw.data() : "") : nullptr,
                                raw.size());
            }
            statement.end();
        }
        return count;
    }

private:
    QString m_target;
    ColumnRules m_rules;
    ValueWriter m_values;
    std::vector<unsigned> m_types;
};

// The end of a read whose caller went first, on the session's queue: it
// passes what other windows sent meanwhile, which waits for its answer.
class ReadEnd : public QObject
{
public:
    ReadEnd(TkxConnection &connection, const QString &sql) : QObject(&connection), m_hold(connection, this)
    {
        connection.sendAsync(sql, {}, this, [this](const TkxAsyncResult &r) {
            RunLoggingErrors("closing the cursor of a table's rows", [&r] { r.rethrow(); });
            deleteLater();
        });
    }

private:
    TkxSendHold m_hold;
};

// One asynchronous read of a table's rows. It is its statements' context
// and the owner of the hold that keeps the other windows' statements out of
// its transaction, so Cancel on the caller's context reaches them.
class RowRun : public QObject
{
public:
    RowRun(TkxConnection &connection, const TRowSource &source, const TInsertFormats &formats, QObject *context,
           std::function<void(const QString &)> write, std::function<bool()> stop,
           std::function<void(qint64, std::exception_ptr)> done)
        : QObject(context), m_connection(&connection), m_source(source), m_formats(formats),
          m_write(std::move(write)), m_stop(std::move(stop)), m_done(std::move(done)), m_hold(connection, this)
    {
    }

    ~RowRun() override
    {
        // Gone with its context before the end: the other windows'
        // statements wait on until the transaction has ended.
        if (m_begun && m_connection && m_connection->Connected())
            new ReadEnd(*m_connection, endSQL());
    }

    void start()
    {
        // Whether a transaction block is open shows only once what is queued
        // before this has run: the server is asked in the same queue.
        send(QStringLiteral("SELECT CASE WHEN pg_catalog.now() <> pg_catalog.statement_timestamp() THEN 1 ELSE 0 END"),
             {}, [this](const TkxAsyncResult &r) {
                 m_savepoint = r.rows.value(0).value(0).toInt() != 0;
                 send(m_savepoint ? QStringLiteral("SAVEPOINT ") + cursorName : QStringLiteral("BEGIN"), {},
                      [this](const TkxAsyncResult &) {
                          m_begun = true;
                          readRules();
                      });
             });
    }

private:
    void send(const QString &sql, const QVariantList &values, std::function<void(const TkxAsyncResult &)> then)
    {
        m_connection->sendAsync(sql, values, this, [this, then = std::move(then)](const TkxAsyncResult &r) {
            if (r.error)
                return finish(r.error);
            try {
                then(r);
            } catch (...) {
                finish(std::current_exception());
            }
        });
    }

    void readRules()
    {
        const QString sql = columnRulesSQL(m_connection->ServerVersionNo());
        if (sql.isEmpty())
            return declare(ColumnRules());
        send(sql, {m_source.Table}, [this](const TkxAsyncResult &r) {
            ColumnRules rules;
            for (const QVariantList &row : r.rows) {
                rules.Generated.push_back(row.value(0).toBool());
                rules.OverridingSystemValue = rules.OverridingSystemValue || row.value(1).toBool();
            }
            declare(std::move(rules));
        });
    }

    void declare(ColumnRules rules)
    {
        m_rowsets = std::make_unique<RowsetWriter>(m_source, m_formats, std::move(rules));
        send(declareSQL(m_source), {}, [this](const TkxAsyncResult &) {
            m_query = new TkxQuery(this);
            m_query->setConnection(m_connection);
            m_query->ResourceOptions().ParamCreate = false;
            m_query->FetchOptions().RowsetSize = RowsetSize;
            m_query->setSQL(fetchSQL());
            fetch();
        });
    }

    void fetch()
    {
        m_query->OpenAsync([this](std::exception_ptr error) {
            if (error)
                return finish(error);
            try {
                m_query->FetchAll();
                QString text;
                const int count = m_rowsets->append(*m_query, text);
                m_query->Close();
                if (!text.isEmpty())
                    m_write(text);
                m_rows += count;
                if (count < RowsetSize)
                    return m_rows > 0 ? readSequences() : finish(nullptr);
                if (m_stop && m_stop())
                    return finish(nullptr);
            } catch (...) {
                return finish(std::current_exception());
            }
            // The next rowset from the event loop, once this one's call has returned.
            QMetaObject::invokeMethod(this, [this] { fetch(); }, Qt::QueuedConnection);
        });
    }

    void readSequences()
    {
        send(ownedSequencesSQL(), {m_source.Table}, [this](const TkxAsyncResult &r) {
            QList<OwnedSequence> sequences;
            for (const QVariantList &row : r.rows)
                sequences.append(ownedSequence(row));
            if (sequences.isEmpty())
                return finish(nullptr);
            send(sequenceValuesSQL(sequences), {}, [this, sequences](const TkxAsyncResult &values) {
                QString text;
                appendSequenceLines(text, m_source.Target, sequences, values.rows);
                if (!text.isEmpty())
                    m_write(text);
                finish(nullptr);
            });
        });
    }

    QString endSQL() const
    {
        return m_savepoint ? QStringLiteral("ROLLBACK TO SAVEPOINT %1; RELEASE SAVEPOINT %1").arg(cursorName)
                           : QStringLiteral("ROLLBACK");
    }

    // Ends the transaction or savepoint (only read: all it made is the
    // cursor), then reports.
    void finish(std::exception_ptr error)
    {
        if (!m_begun)
            return report(error);
        m_connection->sendAsync(endSQL(), {}, this, [this, error](const TkxAsyncResult &r) {
            // A second Escape may cancel the end itself: it is sent again.
            if (r.error && m_endTries++ < 3 && kxdb::IsCancel(r.error))
                return finish(error);
            m_begun = false;
            report(error ? error : r.error);
        });
    }

    void report(std::exception_ptr error)
    {
        const auto done = std::move(m_done);
        const qint64 rows = m_rows;
        deleteLater();
        done(rows, error);
    }

    QPointer<TkxConnection> m_connection;
    TRowSource m_source;
    TInsertFormats m_formats;
    std::function<void(const QString &)> m_write;
    std::function<bool()> m_stop;
    std::function<void(qint64, std::exception_ptr)> m_done;
    TkxSendHold m_hold;
    std::unique_ptr<RowsetWriter> m_rowsets;
    TkxQuery *m_query = nullptr; // a child, so that Cancel on the context reaches it
    bool m_savepoint = false;
    bool m_begun = false;
    int m_endTries = 0;
    qint64 m_rows = 0;
};

} // namespace

void WriteTableRowsAsync(TkxConnection &connection, const TRowSource &source, const TInsertFormats &formats,
                         QObject *context, std::function<void(const QString &text)> write, std::function<bool()> stop,
                         std::function<void(qint64 rows, std::exception_ptr error)> done)
{
    (new RowRun(connection, source, formats, context, std::move(write), std::move(stop), std::move(done)))->start();
}

} // namespace tabledata
