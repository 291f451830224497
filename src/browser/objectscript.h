// Scripts of database objects: the DDL of one object as its definition window
// writes it, the GRANT statements that re-create recorded privileges, and the
// source history files that definition windows save before and after a
// change.
//
// The DDL itself is built by each kind's builder, the text its window
// writes. Window libraries sit above this one, so each registers its kinds'
// builders at start-up (as it registers the window with
// RegisterObjectWindow); OutputScript dispatches by object-type code and
// never includes a window.
#pragma once

#include "core/scriptrules.h"
#include "platform/rtl/kxexception.h"

#include <QFileDevice>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QObject;
class IKxConnectionWindow;
class TkxEncoding;

// What a builder is asked for. NewSchema and NewObjectName, when given, make
// the table, view and materialized-view builders write the object under that
// name (objects pasted under another name); other kinds ignore them.
// Raised by a builder whose object's definition cannot be read (the object
// is gone, or its name was looked for in another letter case).
class EScriptNotBuilt : public Exception
{
public:
    using Exception::Exception;
};

struct TkxScriptRequest
{
    int ObjectType = 0;
    QString Schema;
    QString ObjectName;
    QString NewSchema;
    QString NewObjectName;
    qint64 OID = -1;         // function, procedure or aggregate: tells overloads apart
    QString TableName;       // trigger, constraint, rule or policy: its table
    bool WithIndexes = false; // table: also its dependent indexes (ScriptOption.Index)
    bool OrReplace = false;   // trigger: CREATE OR REPLACE TRIGGER
};

// Loads the object over the owner's connection and returns the lines of its
// DDL as the window's source page shows them. Database errors raise; a silent
// abort (EAbort) means there is nothing to write and counts as success.
using TkxScriptBuilder = std::function<QStringList(IKxConnectionWindow &owner, const TkxScriptRequest &request)>;

// Returns the builder it replaces (empty when the kind had none); an empty
// builder leaves the kind without one.
TkxScriptBuilder RegisterScriptBuilder(int objectType, TkxScriptBuilder builder);
// The lines the kind's builder writes for the request (the builder's errors
// reach the caller; a kind without a builder raises).
QStringList BuildObjectScript(IKxConnectionWindow &owner, const TkxScriptRequest &request);

// Builds the scripts of many objects of one kind in a few catalog statements:
// one entry per request, in order.
using TkxBulkScriptBuilder =
    std::function<QList<TkxScriptOutcome>(IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests)>;
// Registers a kind's bulk builder, and its builder of one script through it.
void RegisterBulkScriptBuilder(int objectType, TkxBulkScriptBuilder builder);
bool HasBulkScriptBuilder(int objectType);
// The key of each request of an object on a table (trigger, policy,
// constraint): its schema, table and name, for a bulk builder.
QList<QStringList> TableObjectKeys(const QList<TkxScriptRequest> &requests);
// The scripts of objects of one kind with a bulk builder, as OutputScript
// writes them (blank lines dropped when the option says so); each entry
// holds the script or why the object has none.
struct TkxBuiltScript
{
    QStringList Lines;
    QString Error; // empty when built
};
QList<TkxBuiltScript> BuildScripts(IKxConnectionWindow &owner, int objectType, const QList<TkxScriptRequest> &requests);
// True for the kinds that have a script (whether or not their builder is
// registered yet).
bool IsScriptKind(int objectType);

// Writes lines, each ended by CR LF, without a byte-order mark.
void WriteScriptLines(QIODevice &stream, const QStringList &lines, const TkxEncoding &encoding);
// The encoding OutputScript writes into a stream: UTF-16 LE into memory (a
// QBuffer), the output-encoding option into anything else.
TkxEncoding ScriptStreamEncoding(const QIODevice &stream);

// The error of a script output whose object could not be read (it is gone,
// or the read found nothing): names the object and its kind.
QString ScriptNotReadMessage(int objectType, const QString &objectName);

// Kinds without a script of their own write nothing. A builder that writes
// nothing for the object raises an Exception naming the object and why, so
// that no caller takes an empty script for the object's.
void OutputScript(IKxConnectionWindow &owner, int objectType, const QString &schema, const QString &objectName,
                  QIODevice &stream, const QString &newSchema = QString(), const QString &newObjectName = QString(),
                  qint64 oid = -1, const QString &tableName = QString());

// ---- Scripts with rows ----------------------------------------------------------

// Reads an object's rows without a local wait: the statements go with an
// object of context as their context (Cancel(context) stops them), write gets
// the rows' statements a rowset at a time, stop is asked between rowsets, and
// done gets the number of rows and the failure (null when none).
using TkxRowsAsync =
    std::function<void(QObject *context, std::function<void(const QString &text)> write, std::function<bool()> stop,
                       std::function<void(qint64 rows, std::exception_ptr error)> done)>;

// A script that carries an object's rows (a table with the script option
// Insert): its definition, its rows, then its dependents (the table's
// indexes), in that order.
struct TkxRowScript
{
    QStringList Definition;
    QStringList Dependents;
    TkxRowsAsync RowsAsync;
};
// Builds a row script; raises as a script builder does.
using TkxRowScriptBuilder = std::function<TkxRowScript(IKxConnectionWindow &owner, const TkxScriptRequest &request)>;
void RegisterRowScriptBuilder(int objectType, TkxRowScriptBuilder builder);

// The user stopped a script output with Escape while rows were written.
class EScriptStopped : public EAbort
{
};

// A script output file opened for writing, with its advisory lock: a file
// whose lock another writer holds is refused at once.
struct TkxScriptFile
{
    std::unique_ptr<QLockFile> Lock;
    std::unique_ptr<QFileDevice> File;
};
// Opens path (its folder made) to append to it, or to replace it: at once
// (QFile), or with atomic set at the commit of a TkxReplacingFile. Raises when path
// is empty, lies outside folder (unless folder is empty), is being written by
// another (its lock held) or cannot be opened.
TkxScriptFile OpenScriptFile(const QString &path, const QString &folder, bool append, bool atomic = false);

struct TScriptPathOptions;

// The script output of one object, in two steps: its script as OutputScript
// writes it and, for a kind with rows when the script option Insert is set,
// its rows between its definition and its dependents. The rows go into the
// stream with InsertMode 0 or OneScript, else into a data file under
// paths.Folder (ScriptDataFilePath): one per table, replaced once all its rows
// are written, so a failed or stopped output leaves the old file (1); or one
// shared file appended to (2, an error when it cannot be opened so). A table
// without rows writes no data file.
// The first step builds what is written: every builder reads through
// CatalogRead, so a catalog load (LoadCatalogAsync) builds it without a local
// wait; it raises as OutputScript does. The second writes it; the rows, when
// it has them, are read as they are written.
struct TkxObjectScriptOutput
{
    QString Schema;
    QString ObjectName;
    std::optional<QStringList> Lines; // the script, or the definition of a script with rows; none: nothing to write
    QStringList Dependents;           // with rows: written after them
    TkxRowsAsync RowsAsync;           // set for a script with rows
};
TkxObjectScriptOutput BuildObjectScriptOutput(IKxConnectionWindow &owner, int objectType, const QString &schema,
                                              const QString &objectName, qint64 oid = -1,
                                              const QString &tableName = QString());
// The second step: the rows are read without a local wait through RowsAsync
// with context as the statements' context, stop asked between rowsets.
// done runs once with the failure (null when all is written), EScriptStopped
// when stop said yes or the rows' statement was cancelled. stream must stay
// open until then.
void WriteObjectScriptOutputAsync(const TkxObjectScriptOutput &script, QIODevice &stream,
                                  const TScriptPathOptions &paths, QObject *context, std::function<bool()> stop,
                                  std::function<void(std::exception_ptr error)> done);

// The GRANT statements of one object (mode 1; objectClass is its kind name,
// oid the routine's OID as text), of every object the role owns or holds a
// privilege on (mode 2; schema is the role), or of a tablespace (any other
// mode; objectName is the tablespace), each statement followed by a line
// holding only ";". Read through CatalogRead, so that a catalog load builds
// them without a local wait.
QStringList OutputGrant(IKxConnectionWindow &owner, const QString &schema, const QString &objectName, int mode,
                        const QString &objectClass, const QString &oid);

// Source history: with the option on, writes the object's script into the
// history folder (folder/<schema>/<kind name>/<name>.SQL or numbered
// <name>_NN.SQL). The script, and the file's base name from the
// script-name table, are read as a catalog load on the owner's session
// without a local wait, `context` (the window) being the statements'
// context; the file is written from the answer (through the save dialog
// when the option asks for one), then `saved` runs with null, or with the
// failure: a folder or file that cannot be written, names that would lead
// outside the history folder, a read's error (a read cancelled with
// Cancel(context) gives the server's cancel error). With the option off
// nothing is read and `saved` runs before the call returns. Nothing runs
// once `context` is gone.
using TkxSourceSaved = std::function<void(std::exception_ptr failure)>;
void SaveBeforeSource(IKxConnectionWindow &owner, const QString &schema, const QString &objectName, int objectType,
                      qint64 oid, const QString &tableName, QObject *context, TkxSourceSaved saved);
void SaveAfterSource(IKxConnectionWindow &owner, const QString &schema, const QString &objectName, int objectType,
                     qint64 oid, const QString &tableName, QObject *context, TkxSourceSaved saved);

// A routine (function, procedure or aggregate) that a compile may give
// another OID: its statements re-create it, or a changed argument list makes
// a new one beside the old. Read before the statements run (with the "after"
// option on; else `done` runs with nothing before the call returns), the
// OIDs of the routines of that schema and name let the "after" copy find
// the routine as the compile left it (SaveAfterRoutineSource). Read as a
// catalog load, as SaveBeforeSource reads.
using TkxRoutinesRead = std::function<void(std::exception_ptr failure, const QList<qint64> &oids)>;
void ReadRoutinesBeforeCompile(IKxConnectionWindow &owner, const QString &schema, const QString &name,
                               QObject *context, TkxRoutinesRead done);
// SaveAfterSource of a routine: the copy is of the routine of that schema and
// name that the compile added (not among `before`), else of `oid` when it is
// still one of them; when neither stands (renamed away), `saved` gets a
// failure naming the routine.
void SaveAfterRoutineSource(IKxConnectionWindow &owner, const QString &schema, const QString &name, int objectType,
                            qint64 oid, const QList<qint64> &before, QObject *context, TkxSourceSaved saved);

// The history file for an object (the folder is created). folder is the
// history folder, renumber the numbering option. Raises for a name that
// leaves nothing of a file name, and for a path outside the folder.
QString SourceHistoryFileName(const QString &folder, const QString &schema, const QString &kindName,
                              const QString &baseName, bool renumber);
