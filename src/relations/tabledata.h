// A table's rows as INSERT statements for script output, without a widget:
// each value written so that the statement inserts it unchanged, the lines
// of one statement broken after a comma, and the rows read through a cursor
// a rowset at a time, so a table of any size is never held whole.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QObject;
class TkxConnection;

namespace tabledata {

// The date and time patterns the values are written with: the program's
// date and time formats, and the time format as the server's to_timestamp
// reads it.
struct TInsertFormats
{
    QString DateFormat;
    QString TimeFormat;
    QString TimeOracle;
};
// The formats of the program's options.
TInsertFormats OptionFormats();

struct TRowSource
{
    QString Table;  // the table to read, quoted and qualified
    QString Target; // the INSERT's table, as the script names it
};

// Reads the rows of source.Table itself (not those of tables inheriting from
// it or of its partitions) in its stored order through a cursor (in a
// transaction of its own, or a savepoint of the session's), and hands the
// statements of each rowset to write. A generated column's value is written
// as DEFAULT, and a table with an identity column GENERATED ALWAYS inserts
// with OVERRIDING SYSTEM VALUE, so the rows go back as they were; after all
// the rows, each sequence a serial or identity column owns is set to its
// value here (setval). Without a local wait: each statement is sent on the
// session's queue once the one before has been answered, with an object
// owned by context as their context (Cancel(context) stops the statement
// that runs or waits); other windows' statements wait until the cursor's
// transaction has ended. stop is asked between rowsets; when it says yes the
// reading ends there. done runs once, from the event loop, after the
// transaction or savepoint has been ended, with the number of rows written
// and the failure (null when none; the rows written so far stay written);
// nothing runs once context has gone (the transaction is then ended on the
// session's queue, ahead of the other windows' statements).
void WriteTableRowsAsync(TkxConnection &connection, const TRowSource &source, const TInsertFormats &formats,
                         QObject *context, std::function<void(const QString &text)> write, std::function<bool()> stop,
                         std::function<void(qint64 rows, std::exception_ptr error)> done);

} // namespace tabledata
