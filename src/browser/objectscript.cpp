/*
 * Builds the SQL scripts, GRANT statements and source-history files of database objects. Builders
 * registered per object type read the objects; runBuilder turns their special exceptions into
 * "nothing to write" or into an error naming the object, and the lines are written in the encoding
 * of the target. A script with rows is written in three parts, definition, rows and dependents,
 * the rows arriving asynchronously. Grants are worked out from the ACL columns of the system
 * catalogs instead of through a builder. The source history uses the same builders inside an
 * asynchronous load and hands the finished bytes to a separate save.
 */
#include "browser/objectscript.h"

#include "browser/frmobject.h"
#include "browser/objectlistcommands.h"
#include "core/backgroundrun.h"
#include "core/catalogquery.h"
#include "core/catalogread.h"
#include "core/encodings.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/replacingfile.h"
#include "core/routinearguments.h"
#include "core/scriptrules.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/stringlist.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>

namespace objectscript {

QHash<int, TkxScriptBuilder> &builders()
{
    static QHash<int, TkxScriptBuilder> table;
    return table;
}

// A kind listed here also has an entry in builders(), a wrapper round the same bulk builder. The
// two registration functions keep the tables in step, so entries should not be inserted directly.
QHash<int, TkxBulkScriptBuilder> &bulkBuilders()
{
    static QHash<int, TkxBulkScriptBuilder> table;
    return table;
}

const QString notLoaded = QStringLiteral("定義情報を読み込めませんでした。");

// The kinds whose windows write a script.
const QList<int> &scriptKinds()
{
    // scriptLines returns nothing for a kind outside this list before it looks for a builder. A
    // new kind therefore needs an entry here as well as a registered builder.
    static const QList<int> kinds{otUser,    otUser2,    otSchema,   otTable,    otIndex,    otView,
                                  otProcedure, otFunction, otPackage,  otType,     otTrigger,  otSequence,
                                  otSynonym, otMaterializedView, otConstraint, otRole, otTablespace,
                                  otRule,    otAggregate, otPolicy};
    return kinds;
}

} // namespace objectscript

TkxScriptBuilder RegisterScriptBuilder(int objectType, TkxScriptBuilder builder)
{
    // The latest registration serves the kind, also to BuildScripts.
    objectscript::bulkBuilders().remove(objectType);
    // take() removes the entry and gives an empty function when there was none. Returning it lets
    // a caller put the former builder back later; the bulk entry dropped above is not part of what
    // is returned. An empty builder leaves the kind unregistered.
    TkxScriptBuilder replaced = objectscript::builders().take(objectType);
    if (builder)
        objectscript::builders().insert(objectType, std::move(builder));
    return replaced;
}

QStringList BuildObjectScript(IKxConnectionWindow &owner, const TkxScriptRequest &request)
{
    // A kind without a builder raises an error here instead of giving an empty script, so a caller
    // can tell "cannot be written" from "has no lines".
    const auto found = objectscript::builders().constFind(request.ObjectType);
    if (found == objectscript::builders().constEnd())
        throw Exception(QStringLiteral("%1 のスクリプトはまだ出力できません。（%2）")
                            .arg(request.ObjectName, GetObjectTypeName(request.ObjectType)));
    return found.value()(owner, request);
}

void RegisterBulkScriptBuilder(int objectType, TkxBulkScriptBuilder builder)
{
    // The single-object form runs the bulk builder with a list of one request. It captures a copy,
    // because the original is moved into the bulk table below.
    RegisterScriptBuilder(objectType, [builder](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
        // value(0) gives a default outcome when the builder returned an empty list, which then
        // ends as "not loaded". A failure text is thrown as a plain Exception and passes
        // runBuilder unchanged, while EScriptNotBuilt is given the object's name there, or is
        // dropped when the script is not required.
        const TkxScriptOutcome outcome = builder(owner, {request}).value(0);
        if (outcome.Lines)
            return *outcome.Lines;
        if (!outcome.Failure.isEmpty())
            throw Exception(outcome.Failure);
        throw EScriptNotBuilt(objectscript::notLoaded);
    });
    // Has to follow the call above: RegisterScriptBuilder removes the bulk entry of the kind, so
    // an insert made earlier would be lost.
    objectscript::bulkBuilders().insert(objectType, std::move(builder));
}

bool HasBulkScriptBuilder(int objectType)
{
    return objectscript::bulkBuilders().contains(objectType);
}

// One key per request, in the same order and with duplicates kept, so a position in the result can
// be matched to its request.
QList<QStringList> TableObjectKeys(const QList<TkxScriptRequest> &requests)
{
    QList<QStringList> keys;
    for (const TkxScriptRequest &request : requests)
        keys.append({request.Schema, request.TableName, request.ObjectName});
    return keys;
}

bool IsScriptKind(int objectType)
{
    return objectscript::scriptKinds().contains(objectType);
}

void WriteScriptLines(QIODevice &stream, const QStringList &lines, const TkxEncoding &encoding)
{
    // The whole text is encoded first and written in one call. A short write counts as a failure
    // just like the -1 of an error. The device is neither opened nor closed here.
    const QByteArray bytes = encoding.encode(StringListText(lines));
    if (stream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("スクリプトを書き込めません。\n%1").arg(stream.errorString()));
}

TkxEncoding ScriptStreamEncoding(const QIODevice &stream)
{
    // A buffer in memory receives UTF-16LE, the code units a QString holds, so no character
    // depends on the encoding option. Any other device gets the encoding set in the options.
    // Whoever reads the buffer back has to decode it the same way.
    if (qobject_cast<const QBuffer *>(&stream))
        return TkxEncoding(TkxEncodingKind::Utf16LE);
    return GetOptionEncoding();
}

namespace objectscript {

// Why a builder could not read the object: with names lower-cased as typed
// (the option "UserUpperName" off), a window looks for a name with upper-case
// letters under another name.
QString notBuiltReason(const QString &objectName, const QString &reason)
{
    // Adds the hint only when it can apply: with the option off, "Orders" differs from its
    // lower-case form and gets the extra sentence, "orders" does not.
    if (!AppOption.UseLowerName && objectName != objectName.toLower())
        return reason + QStringLiteral("大文字を含む名前は、名前を小文字にする設定では読み込めません。");
    return reason;
}

// Why the script output has nothing for an object.
QString notBuiltMessage(int objectType, const QString &objectName, const QString &reason)
{
    const QString kind = GetObjectTypeName(objectType);
    // A code without a kind text gives the bare name, so the message does not end up with empty
    // brackets.
    const QString object = kind.isEmpty() ? objectName : QStringLiteral("%1（%2）").arg(objectName, kind);
    return QStringLiteral("%1 のスクリプトを作成できません。%2").arg(object, notBuiltReason(objectName, reason));
}

// The builder's lines for the object, blank lines dropped when the option
// says so; nothing for a kind without a script or for the builder's quiet
// end. When the builder cannot read the object, or writes nothing for it,
// the script output raises an Exception naming the object and why
// (`required`); the source history writes what there is.
TkxScriptRequest scriptRequest(int objectType, const QString &schema, const QString &objectName,
                               const QString &newSchema, const QString &newObjectName, qint64 oid,
                               const QString &tableName)
{
    TkxScriptRequest request;
    request.ObjectType = objectType;
    request.Schema = schema;
    request.ObjectName = objectName;
    request.NewSchema = newSchema;
    request.NewObjectName = newObjectName;
    request.OID = oid;
    request.TableName = tableName;
    // Indexes are asked for only when the kind can have them and the script option wants them; the
    // builder needs to look at this one flag alone.
    request.WithIndexes = ObjectKindSql(objectType).IndexesAndRows && ScriptOption.Index;
    return request;
}

// Runs a builder: its quiet end gives nothing; when it cannot read the
// object, or (checked by the caller) writes nothing for it, the script
// output raises an Exception naming the object and why (`required`).
template <class T, class Build>
std::optional<T> runBuilder(const TkxScriptRequest &request, bool required, Build &&build)
{
    // Two exceptions have a meaning of their own here. EAbort gives no value whatever `required`
    // says; EScriptNotBuilt gives no value or a named error, depending on it. Anything else, such
    // as a database error, passes through to the caller in both cases.
    try {
        return build();
    } catch (const EAbort &) {
        return std::nullopt; // the builder's own quiet end: nothing to write
    } catch (const EScriptNotBuilt &e) {
        if (!required)
            return std::nullopt;
        throw Exception(notBuiltMessage(request.ObjectType, request.ObjectName, e.message()));
    }
}

void requireLines(const TkxScriptRequest &request, const QStringList &lines)
{
    // The lines are joined and trimmed, so a list such as {"", "  "} counts as nothing written,
    // the same as an empty list.
    if (lines.join(QString()).trimmed().isEmpty())
        throw Exception(notBuiltMessage(request.ObjectType, request.ObjectName, notLoaded));
}

// The builder's lines for the object, blank lines dropped when the option
// says so; nothing for a kind without a script or for the builder's quiet
// end. The source history writes what there is (`required` off).
std::optional<QStringList> scriptLines(IKxConnectionWindow &owner, int objectType, const QString &schema,
                                       const QString &objectName, const QString &newSchema,
                                       const QString &newObjectName, qint64 oid, const QString &tableName,
                                       bool required)
{
    if (!IsScriptKind(objectType))
        return std::nullopt;
    const TkxScriptRequest request =
        scriptRequest(objectType, schema, objectName, newSchema, newObjectName, oid, tableName);
    // No value and an empty list differ: no value means that there is nothing to write at all,
    // while an empty list can still come back when `required` is off, since requireLines is
    // skipped then.
    std::optional<QStringList> lines =
        runBuilder<QStringList>(request, required, [&] { return BuildObjectScript(owner, request); });
    if (!lines)
        return std::nullopt;
    if (required)
        requireLines(request, *lines);
    RemoveBlankLines(*lines);
    return lines;
}

// Builders that deliver a definition together with a way to read the object's rows. They are
// consulted only while the option for INSERT statements is on; otherwise the kind is served
// through builders(), so it needs an entry there too.
QHash<int, TkxRowScriptBuilder> &rowBuilders()
{
    static QHash<int, TkxRowScriptBuilder> table;
    return table;
}

} // namespace objectscript

// Result i belongs to request i. A failure of one object is stored in its Error and the others go
// on, whereas an exception thrown by the builder itself ends the whole batch. The caller has to
// pass a kind for which HasBulkScriptBuilder holds.
QList<TkxBuiltScript> BuildScripts(IKxConnectionWindow &owner, int objectType, const QList<TkxScriptRequest> &requests)
{
    const auto found = objectscript::bulkBuilders().constFind(objectType);
    if (found == objectscript::bulkBuilders().constEnd())
        throw Exception(QStringLiteral("%1 のスクリプトはまとめて作成できません。").arg(GetObjectTypeName(objectType)));
    const QList<TkxScriptOutcome> scripts = found.value()(owner, requests);
    QList<TkxBuiltScript> built;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        // value(i) gives a default outcome when the builder returned fewer entries than requests.
        // Such a request ends with the "not loaded" message instead of an access past the end of
        // the list.
        const TkxScriptOutcome outcome = scripts.value(i);
        TkxBuiltScript script;
        // A failure text takes precedence over lines that came with it, so an entry carries either
        // an error or a script, not both.
        if (!outcome.Failure.isEmpty()) {
            script.Error = outcome.Failure;
        } else if (!outcome.Lines || outcome.Lines->join(QString()).trimmed().isEmpty()) {
            script.Error = objectscript::notBuiltMessage(objectType, requests.at(i).ObjectName, objectscript::notLoaded);
        } else {
            script.Lines = *outcome.Lines;
            RemoveBlankLines(script.Lines);
        }
        built.append(script);
    }
    return built;
}

QString ScriptNotReadMessage(int objectType, const QString &objectName)
{
    return objectscript::notBuiltMessage(objectType, objectName, objectscript::notLoaded);
}

void OutputScript(IKxConnectionWindow &owner, int objectType, const QString &schema, const QString &objectName,
                  QIODevice &stream, const QString &newSchema, const QString &newObjectName, qint64 oid,
                  const QString &tableName)
{
    const std::optional<QStringList> lines = objectscript::scriptLines(
        owner, objectType, schema, objectName, newSchema, newObjectName, oid, tableName, true);
    // Without a value the stream stays untouched. When the object cannot be read, scriptLines
    // throws before this point, so no partial script is written for it.
    if (lines)
        WriteScriptLines(stream, *lines, ScriptStreamEncoding(stream));
}

// --- Scripts with rows ------------------------------------------------------

void RegisterRowScriptBuilder(int objectType, TkxRowScriptBuilder builder)
{
    objectscript::rowBuilders().insert(objectType, std::move(builder));
}

// Checks the path, makes the folder, takes the lock and opens the file, in that order; a failure
// in any of these steps throws. The returned object owns both the file and its lock, so it has to
// be kept until the last write. `append` takes precedence over `atomic`.
TkxScriptFile OpenScriptFile(const QString &path, const QString &folder, bool append, bool atomic)
{
    if (path.isEmpty())
        throw Exception(QStringLiteral("出力先のファイル名を作れません。"));
    // The folder check comes before mkpath, so a path that leads out of the output folder creates
    // no directories there. An empty folder means that no limit applies.
    if (!folder.isEmpty() && !PathInsideFolder(path, folder))
        throw Exception(QStringLiteral("出力先 %1 が出力フォルダーの外にあります。").arg(path));
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw Exception(QStringLiteral("フォルダー %1 を作成できません。").arg(dir));
    TkxScriptFile f;
    // Taken without a wait (this runs on the user-interface thread): a file
    // another program or window is writing is refused, not written by both.
    // A folder where no lock can be made leaves the file to its own checks.
    f.Lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // The lock is taken before the file is opened because opening with Truncate would already
    // empty a file that another output is still writing.
    if (!f.Lock->tryLock(0) && f.Lock->error() == QLockFile::LockFailedError)
        throw Exception(QStringLiteral("ファイル %1 は他の出力が書き込み中のため書き込めません。").arg(path));
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (append) {
        f.File = std::make_unique<QFile>(path);
        // Opened for reading as well, so that what the file already holds can be looked at, while
        // each write goes to its end.
        mode = QIODevice::ReadWrite | QIODevice::Append;
    } else if (atomic) {
        // The caller has to commit this kind of file when everything is written, as
        // RowTarget::commit does; the other two kinds need no such step.
        f.File = std::make_unique<TkxReplacingFile>(path);
    } else {
        f.File = std::make_unique<QFile>(path);
        mode |= QIODevice::Truncate;
    }
    if (!f.File->open(mode))
        throw Exception(QStringLiteral("ファイル %1 を開けません。\n%2").arg(path, f.File->errorString()));
    return f;
}

TkxObjectScriptOutput BuildObjectScriptOutput(IKxConnectionWindow &owner, int objectType, const QString &schema,
                                              const QString &objectName, qint64 oid, const QString &tableName)
{
    TkxObjectScriptOutput script;
    script.Schema = schema;
    script.ObjectName = objectName;
    const auto found = objectscript::rowBuilders().constFind(objectType);
    // Without the INSERT option, or for a kind without a row builder, the script is the plain one:
    // Lines is set and RowsAsync stays empty, which tells the writer that no rows follow.
    if (!ScriptOption.Insert || found == objectscript::rowBuilders().constEnd()) {
        script.Lines = objectscript::scriptLines(owner, objectType, schema, objectName, QString(), QString(), oid,
                                                 tableName, true);
        return script;
    }
    const TkxScriptRequest request =
        objectscript::scriptRequest(objectType, schema, objectName, QString(), QString(), oid, tableName);
    std::optional<TkxRowScript> rows =
        objectscript::runBuilder<TkxRowScript>(request, true, [&] { return found.value()(owner, request); });
    // The builder's quiet end: Lines has no value, and the writer then reports success without
    // writing anything.
    if (!rows)
        return script;
    // Only the definition must hold text. Dependents may be empty, as for a table that has nothing
    // to add after its rows.
    objectscript::requireLines(request, rows->Definition);
    RemoveBlankLines(rows->Definition);
    RemoveBlankLines(rows->Dependents);
    script.Lines = rows->Definition;
    script.Dependents = rows->Dependents;
    // No row is read here. Only the function that reads them is handed on, and
    // WriteObjectScriptOutputAsync calls it after the definition has been written.
    script.RowsAsync = rows->RowsAsync;
    return script;
}

namespace objectscript {

// Where a script's rows go: into the script itself, or into a data file
// opened with the first of them, so a table without rows leaves no file.
class RowTarget
{
public:
    // The script options are read once, here, so a change made while rows arrive does not split
    // them over two targets. Rows go into the script for InsertMode 0 or with OneScript on. With
    // OneScript off, InsertMode 1 means a data file replaced whole, and any other value one that
    // is appended to. The stream is not owned and has to outlive this object.
    RowTarget(const TkxObjectScriptOutput &script, QIODevice &stream, const TScriptPathOptions &paths)
        : m_stream(&stream), m_streamEncoding(ScriptStreamEncoding(stream)),
          m_intoStream(ScriptOption.InsertMode == 0 || ScriptOption.OneScript),
          m_fileMode(ScriptOption.InsertMode == 1 ? 1 : 2), m_fileEncoding(GetOptionEncoding()), m_paths(paths),
          m_schema(script.Schema), m_objectName(script.ObjectName)
    {
    }

    void write(const QString &text)
    {
        QIODevice *target = m_stream;
        if (!m_intoStream) {
            // The first text opens the data file and later ones find it open. File mode 2 asks for
            // append, which OpenScriptFile prefers to the atomic form requested by the last
            // argument; file mode 1 gets the replacing file.
            if (!m_data.File)
                m_data = OpenScriptFile(ScriptDataFilePath(m_paths, m_fileMode, m_schema, m_objectName), m_paths.Folder,
                                        m_fileMode == 2, true);
            target = m_data.File.get();
        }
        // The two targets can differ in encoding: a script going to a memory buffer is UTF-16LE,
        // while its data file follows the encoding option.
        const QByteArray bytes = (m_intoStream ? m_streamEncoding : m_fileEncoding).encode(text);
        if (target->write(bytes) != bytes.size())
            throw Exception(QStringLiteral("スクリプトを書き込めません。\n%1").arg(target->errorString()));
    }

    // A data file replaced whole takes its place once all rows are in it.
    void commit()
    {
        // The cast gives null both when no data file was opened and when the file is appended to,
        // so in those cases there is nothing to commit.
        if (auto *save = qobject_cast<TkxReplacingFile *>(m_data.File.get()); save && !save->commit())
            throw Exception(QStringLiteral("ファイル %1 を書き込めません。\n%2").arg(save->fileName(), save->errorString()));
    }

    QIODevice &stream() const { return *m_stream; }
    const TkxEncoding &streamEncoding() const { return m_streamEncoding; }

private:
    QIODevice *m_stream;
    TkxEncoding m_streamEncoding;
    bool m_intoStream;
    int m_fileMode;
    TkxEncoding m_fileEncoding;
    TScriptPathOptions m_paths;
    QString m_schema;
    QString m_objectName;
    // Holds the data file's lock together with the file. Both are released when the last callback
    // sharing this RowTarget is gone.
    TkxScriptFile m_data;
};

} // namespace objectscript

// Writes the definition at once, then the rows as they arrive, then the dependents. Errors are
// reported through `done` and not thrown. Without lines or without rows, `done` is called before
// this function returns, so a caller must be ready for that. With rows, the stream has to stay
// open until `done` is called.
void WriteObjectScriptOutputAsync(const TkxObjectScriptOutput &script, QIODevice &stream,
                                  const TScriptPathOptions &paths, QObject *context, std::function<bool()> stop,
                                  std::function<void(std::exception_ptr error)> done)
{
    std::shared_ptr<objectscript::RowTarget> target;
    try {
        if (!script.Lines)
            return done(nullptr);
        WriteScriptLines(stream, *script.Lines, ScriptStreamEncoding(stream));
        if (!script.RowsAsync)
            return done(nullptr);
        target = std::make_shared<objectscript::RowTarget>(script, stream, paths);
    } catch (...) {
        return done(std::current_exception());
    }
    // The row reader can end without an error after a stop, which looks like a normal end. This
    // shared flag keeps the last answer of `stop`, so the final callback can tell the two apart.
    auto stopped = std::make_shared<bool>(false);
    // The callbacks share the target and take a copy of the dependents, because they run after
    // this function has returned and the caller may have let go of `script` by then. An empty
    // `stop` is allowed and means that the output is not stopped from outside.
    script.RowsAsync(
        context, [target](const QString &text) { target->write(text); },
        [stop = std::move(stop), stopped] { return *stopped = stop && stop(); },
        [target, stopped, dependents = script.Dependents, done = std::move(done)](qint64, std::exception_ptr error) {
            try {
                // The rows' statement cancelled (Escape) or a stop between rowsets.
                if ((error && kxdb::IsCancel(error)) || (!error && *stopped))
                    throw EScriptStopped();
                if (error)
                    std::rethrow_exception(error);
                // Reached only when the rows are complete: a stop or an error has thrown above, so
                // a replaced data file is not committed half full. The dependents go to the
                // script's own stream even when the rows went to a data file.
                target->commit();
                WriteScriptLines(target->stream(), dependents, target->streamEncoding());
            } catch (...) {
                // The call for success stands after the try block, so an exception raised by
                // `done` itself does not lead back here to a second call.
                return done(std::current_exception());
            }
            done(nullptr);
        });
}

// --- GRANT statements -------------------------------------------------------

namespace grantscript {

// One row source of the grant queries: kind text, schema, name, owner, ACL
// text (items separated by CR LF), ACL length (NULL: default privileges), OID.
QString columns(const QString &kindText, const QString &schema, const QString &name, const QString &owner,
                const QString &acl, const QString &oid)
{
    // The column order is a contract: OutputGrant reads the first six columns by position and the
    // oid by name. The ACL expression is used twice, once as text and once for its length. The
    // items are separated by CR LF, the separator on which OutputGrant splits them again.
    return QStringLiteral("SELECT %1 AS cls, %2 AS nspname, %3 AS relname, %4 AS rolname,\n"
                          "       array_to_string(%5, chr(13) || chr(10)) AS stracl,\n"
                          "       array_length(%5, 1) AS lenacl, %6 AS oid\n")
        .arg(kindText, schema, name, owner, acl, oid);
}

// The versions are in the server's number form, 90300 for 9.3 and 100000 for 10. Version 90600
// therefore gets materialized views and foreign tables but not 'p', which pg_class knows from 10
// on.
QString relationKinds(int serverVersion)
{
    // Partitioned and foreign tables carry privileges like tables.
    if (serverVersion >= 100000)
        return QStringLiteral("('r', 'v', 'm', 'p', 'f')");
    if (serverVersion >= 90300)
        return QStringLiteral("('r', 'v', 'm', 'f')");
    return QStringLiteral("('r', 'v')");
}

QString relationSource(int serverVersion)
{
    // Relations have no use for an oid in the script, but the column must exist with the type int8
    // so that this query can be joined to the routines' one by UNION ALL.
    return columns(QStringLiteral("'TABLE'"), QStringLiteral("na.nspname"), QStringLiteral("cl.relname"),
                   QStringLiteral("ro.rolname"), QStringLiteral("cl.relacl"), QStringLiteral("NULL::int8"))
           + QStringLiteral("FROM   pg_class cl\n"
                            "LEFT JOIN pg_namespace na ON na.oid = cl.relnamespace\n"
                            "LEFT JOIN pg_roles ro ON ro.oid = cl.relowner\n"
                            "WHERE  cl.relkind IN %1\n")
                 .arg(relationKinds(serverVersion));
}

// Ends with WHERE TRUE, so that a caller can append a condition starting with AND, as it does to
// the other sources. The prokind column is touched only from version 11 on, where it exists.
QString routineSource(int serverVersion)
{
    // A procedure is granted ON PROCEDURE: the server rejects ON FUNCTION for it.
    const QString kind = serverVersion >= 110000
                             ? QStringLiteral("CASE WHEN pr.prokind = 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END")
                             : QStringLiteral("'FUNCTION'");
    return columns(kind, QStringLiteral("na.nspname"), QStringLiteral("pr.proname"), QStringLiteral("ro.rolname"),
                   QStringLiteral("pr.proacl"), QStringLiteral("pr.oid::int8"))
           + QStringLiteral("FROM   pg_proc pr\n"
                            "LEFT JOIN pg_namespace na ON na.oid = pr.pronamespace\n"
                            "LEFT JOIN pg_roles ro ON ro.oid = pr.proowner\n"
                            "WHERE  TRUE\n");
}

// Sequences live in pg_class too, under relkind 'S'. relationKinds leaves that letter out, so a
// sequence is not listed a second time as a table in the combined query of mode 2.
QString sequenceSource()
{
    return columns(QStringLiteral("'SEQUENCE'"), QStringLiteral("na.nspname"), QStringLiteral("cl.relname"),
                   QStringLiteral("ro.rolname"), QStringLiteral("cl.relacl"), QStringLiteral("NULL::int8"))
           + QStringLiteral("FROM   pg_class cl\n"
                            "LEFT JOIN pg_namespace na ON na.oid = cl.relnamespace\n"
                            "LEFT JOIN pg_roles ro ON ro.oid = cl.relowner\n"
                            "WHERE  cl.relkind = 'S'\n");
}

// Every table has a composite row type of its own. The join to pg_class with relkind 'c' keeps
// only composite types created as such. Enums and ranges are taken whole, base types only when
// their category is not in the list. Needs pg_type.typacl, so callers check for version 9.2 first.
QString typeSource()
{
    return columns(QStringLiteral("'TYPE'"), QStringLiteral("na.nspname"), QStringLiteral("ty.typname"),
                   QStringLiteral("ro.rolname"), QStringLiteral("ty.typacl"), QStringLiteral("NULL::int8"))
           + QStringLiteral(
               "FROM   pg_type ty\n"
               "LEFT JOIN pg_class cl ON cl.oid = ty.typrelid\n"
               "LEFT JOIN pg_namespace na ON na.oid = ty.typnamespace\n"
               "LEFT JOIN pg_roles ro ON ro.oid = ty.typowner\n"
               "WHERE  ((ty.typtype = 'c' AND cl.relkind = 'c') OR ty.typtype IN ('e', 'r')\n"
               "        OR (ty.typtype = 'b' AND ty.typcategory NOT IN\n"
               "            ('A','B','C','D','E','G','I','N','P','R','S','T','V','X')))\n");
}

// Appended to a source query that already ends in a WHERE clause. The placeholder takes the name
// column of that source, while the values themselves are bound as parameters.
const QString byName = QStringLiteral("AND    na.nspname = :SCHEMA AND %1 = :OBJNAME\n");

// Mode 2 keeps a row when the role owns it or appears in its ACL, outside the
// system schemas.
QString roleFilter(const QString &acl)
{
    // The grantee by its oid: the ACL's text quotes names that hold a double
    // quote or a blank, which a text search for the bare name misses.
    return QStringLiteral("AND    (ro.rolname = :UNAME OR EXISTS (SELECT 1 FROM aclexplode(%1) ae\n"
                          "        JOIN pg_roles gr ON gr.oid = ae.grantee WHERE gr.rolname = :UNAME))\n"
                          "AND    na.nspname <> 'information_schema' AND na.nspname NOT LIKE 'pg#_%' ESCAPE '#'\n")
        .arg(acl);
}

struct Privilege
{
    QChar letter;
    const char *prefix;
};

// The order of this table is the order of the statements, whatever the order in the ACL: "arwd"
// gives DELETE, INSERT, SELECT, UPDATE. Letters are compared with case, since 'd' and 'D' or 'x'
// and 'X' are different privileges. A letter without an entry here gives no statement.
const Privilege privileges[] = {
    {u'd', "GRANT DELETE ON "},     {u'X', "GRANT EXECUTE ON "}, {u'a', "GRANT INSERT ON "},
    {u'x', "GRANT REFERENCES ON "}, {u'r', "GRANT SELECT ON "},  {u't', "GRANT TRIGGER ON "},
    {u'D', "GRANT TRUNCATE ON "},   {u'w', "GRANT UPDATE ON "},  {u'U', "GRANT USAGE ON "},
};

// The grantee as written after TO: PUBLIC is the key word, not a role.
QString granteeText(const QString &grantee)
{
    return grantee == QLatin1String("public") ? grantee : QuoteRawName(grantee);
}

void statement(QStringList &out, const char *prefix, const QString &object, const QString &grantee, bool grantOption)
{
    // Each statement takes two entries of the list, the text and then a line with the semicolon
    // alone. Code that counts or splits the result has to go by pairs.
    out.append(QLatin1String(prefix) + object + QStringLiteral(" TO ") + granteeText(grantee)
               + (grantOption ? QStringLiteral(" WITH GRANT OPTION") : QString()));
    out.append(QStringLiteral(";"));
}

void itemStatements(QStringList &out, const QString &letters, const QString &object, const QString &grantee)
{
    // An asterisk after a letter marks the grant option. For "r*w" this writes SELECT with WITH
    // GRANT OPTION, because "r*" is found, and then UPDATE without it.
    for (const Privilege &p : privileges)
        if (letters.contains(p.letter))
            statement(out, p.prefix, object, grantee, letters.contains(QString(p.letter) + QLatin1Char('*')));
}

// The owner's privileges that a default (NULL) ACL implies; toPublic adds
// the statements the server gives PUBLIC by default.
void implicitStatements(QStringList &out, int kind, const QString &object, const QString &owner, bool toPublic)
{
    // Keeps the same statement order as the `privileges` table, so scripts from default and from
    // recorded ACLs read alike. A sequence, for example, gives SELECT, UPDATE and USAGE to its
    // owner. A kind in none of the four classes gives nothing.
    const TGrantClass grant = ObjectKindSql(kind).Grant;
    const bool relation = grant == TGrantClass::Relation;
    const bool sequence = grant == TGrantClass::Sequence;
    const bool type = grant == TGrantClass::Type;
    const bool routine = grant == TGrantClass::Routine; // procedures as functions
    const auto give = [&](const char *prefix) { statement(out, prefix, object, owner, false); };
    if (relation)
        give("GRANT DELETE ON ");
    if (routine) {
        if (toPublic)
            statement(out, "GRANT EXECUTE ON ", object, QStringLiteral("public"), false);
        give("GRANT EXECUTE ON ");
    }
    if (relation) {
        give("GRANT INSERT ON ");
        give("GRANT REFERENCES ON ");
    }
    if (relation || sequence)
        give("GRANT SELECT ON ");
    if (relation) {
        give("GRANT TRIGGER ON ");
        give("GRANT TRUNCATE ON ");
    }
    if (relation || sequence)
        give("GRANT UPDATE ON ");
    if (type || sequence) {
        if (type && toPublic)
            statement(out, "GRANT USAGE ON ", object, QStringLiteral("public"), false);
        give("GRANT USAGE ON ");
    }
}

// A new object of the kind is usable by PUBLIC (routines: EXECUTE, types:
// USAGE): a recorded ACL without a PUBLIC item means it was taken away, and
// the script must take it away again after the object is made anew.
bool publicByDefault(int kind)
{
    const TGrantClass grant = ObjectKindSql(kind).Grant;
    return grant == TGrantClass::Routine || grant == TGrantClass::Type;
}

bool grantsPublic(const QStringList &items)
{
    for (const QString &item : items) {
        QString grantee, letters;
        // The owner is passed as an empty string because only the grantee matters here; the
        // letters are read and ignored. One item for PUBLIC is enough.
        ParseAclItem(item, QString(), grantee, letters);
        if (grantee == QLatin1String("public"))
            return true;
    }
    return false;
}

} // namespace grantscript

// The mode decides what the arguments mean. Mode 1 scripts one object, found by schema and name,
// or by `oid` when it is a routine. Mode 2 scripts what one role holds across the database, and
// then `schema` carries the role's name. Any other mode scripts the tablespace named by
// `objectName`.
QStringList OutputGrant(IKxConnectionWindow &owner, const QString &schema, const QString &objectName, int mode,
                        const QString &objectClass, const QString &oid)
{
    using namespace grantscript;
    const int version = owner.Session().DBVer();
    TkxConnection *connection = owner.Session().Connection();

    QString sql;
    QStringList names;
    QStringList values;
    if (mode == 1) {
        const TGrantClass grant = ObjectKindSql(GetObjectTypeCode(objectClass)).Grant;
        if (grant == TGrantClass::Relation) {
            sql = relationSource(version) + byName.arg(QStringLiteral("cl.relname"));
        } else if (grant == TGrantClass::Routine) {
            // Overloads share schema and name, so a routine is looked up by its oid alone.
            sql = routineSource(version) + QStringLiteral("AND    pr.oid = :FUNCOID\n");
        } else if (grant == TGrantClass::Type && version > 90199) {
            // Above 90199 means 9.2 or later. On an older server a type falls through to the last
            // branch and the result is empty.
            sql = typeSource() + byName.arg(QStringLiteral("ty.typname"));
        } else if (grant == TGrantClass::Sequence) {
            sql = sequenceSource() + byName.arg(QStringLiteral("cl.relname"));
        } else {
            return {};
        }
        if (grant == TGrantClass::Routine) {
            bool ok = false;
            // The text is parsed and the parsed number is bound, so " 123 " is sent as "123", and
            // text that is not a number raises an error before any query runs.
            const qint64 routine = oid.trimmed().toLongLong(&ok);
            if (!ok)
                throw Exception(QStringLiteral("'%1' は有効な整数ではありません。").arg(oid));
            names = {QStringLiteral("FUNCOID")};
            values = {QString::number(routine)};
        } else {
            names = {QStringLiteral("SCHEMA"), QStringLiteral("OBJNAME")};
            values = {schema, objectName};
        }
    } else if (mode == 2) {
        // The sources deliver the same seven columns and their filters bind the same :UNAME, so
        // they can be combined with UNION ALL and served by a single parameter.
        QStringList sources{relationSource(version) + roleFilter(QStringLiteral("cl.relacl")),
                            routineSource(version) + roleFilter(QStringLiteral("pr.proacl")),
                            sequenceSource() + roleFilter(QStringLiteral("cl.relacl"))};
        if (version > 90199)
            sources.append(typeSource() + roleFilter(QStringLiteral("ty.typacl")));
        // By schema and name, then by kind and the routine's oid: a table and
        // a function, or two overloads, share a schema and name, and the script
        // must come in the same order at every run.
        sql = QStringLiteral("SELECT cls, nspname, relname, rolname, stracl, lenacl, oid FROM ( ")
              + sources.join(QStringLiteral("UNION ALL ")) + QStringLiteral(") acl_tbl ORDER BY 2,3,1,7");
        names = {QStringLiteral("UNAME")};
        values = {schema};
    } else {
        // Has six columns, in the same order as the first six of the other queries, and none named
        // oid. The lookup of that field then gives a negative index and the row's oid becomes -1.
        sql = QStringLiteral("SELECT 'TABLESPACE' AS OBJTYPE, NULL AS SCHEMA, spcname AS OBJNM, rolname AS OWNER,\n"
                             "       array_to_string(TBS.spcacl, chr(13) || chr(10)) AS AUTHORITY,\n"
                             "       array_length(TBS.spcacl, 1) AS AUTHORITYNUM\n"
                             "FROM   pg_tablespace TBS LEFT JOIN pg_roles ROL ON ROL.oid = TBS.spcowner\n"
                             "WHERE  TBS.spcname = :TBSNM");
        names = {QStringLiteral("TBSNM")};
        values = {objectName};
    }

    struct Row
    {
        QString kindText, schema, name, owner, acl;
        bool nullAcl;
        qint64 oid;
    };
    QList<Row> rows;
    {
        // The rows are copied out and the read ends with this block, because the loop below reads
        // the arguments of routines on the same connection.
        CatalogRead query(connection, sql, names, values);
        const int oidField = query.Field(QStringLiteral("oid"));
        for (; !query.Eof(); query.Next())
            rows.append({query.Text(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4), query.IsNull(5),
                         oidField >= 0 && !query.IsNull(oidField) ? query.Text(oidField).toLongLong() : -1});
    }

    const QString defaultSchema = owner.DefaultSchema();
    QStringList out;
    for (const Row &row : std::as_const(rows)) {
        const int kind = GetObjectTypeCode(row.kindText);
        const TObjectKindSql &kindSql = ObjectKindSql(kind);
        QString object;
        if (kind == otTablespace) {
            object = QStringLiteral("TABLESPACE ") + QuoteRawName(row.name);
        } else if (kindSql.GrantWord) {
            // A kind that has a grant word is written with it, followed by the schema prefix and
            // the quoted name. Kinds without one are skipped further down.
            object = QLatin1String(kindSql.GrantWord) + QLatin1Char(' ')
                     + ScriptSchemaPrefix(row.schema, defaultSchema) + QuoteRawName(row.name);
            if (kindSql.Grant == TGrantClass::Routine) {
                // The statement has to name the overload, so the argument list is appended to the
                // name. This costs a read of its own for each routine, made with the oid of the
                // row.
                const FncArgArray arguments = ReadRoutineArguments(connection, version, row.oid);
                object += QLatin1Char('(') + GetFuncArgumentText(arguments, 5, defaultSchema) + QLatin1Char(')');
            }
        } else {
            continue;
        }

        // Splitting an empty string would give one empty item, which would then be parsed as a
        // grant. An empty text is therefore turned into an empty list first.
        const QStringList items = row.acl.isEmpty() ? QStringList() : row.acl.split(QStringLiteral("\r\n"));
        if (kind == otTablespace) {
            // For a tablespace only the letter C, CREATE, is scripted. Without a recorded ACL
            // there are no items, and no statement is written for the owner either.
            for (const QString &item : items) {
                QString grantee, letters;
                ParseAclItem(item, row.owner, grantee, letters);
                if (letters.contains(QLatin1Char('C')))
                    statement(out, "GRANT CREATE ON ", object, grantee, letters.contains(QStringLiteral("C*")));
            }
            continue;
        }
        if (mode == 1) {
            // A default ACL is spelled out for the owner and PUBLIC. For a recorded one the REVOKE
            // has to come before the items' grants, so that the script first clears what a newly
            // made object gives PUBLIC and then grants what was recorded.
            if (row.nullAcl)
                implicitStatements(out, kind, object, row.owner, true);
            else if (publicByDefault(kind) && !grantsPublic(items))
                out << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(object) << QStringLiteral(";");
            for (const QString &item : items) {
                QString grantee, letters;
                ParseAclItem(item, row.owner, grantee, letters);
                itemStatements(out, letters, object, grantee);
            }
        } else {
            // `schema` is the role's name here. When the role owns an object with a default ACL,
            // only the owner's statements are written, without those for PUBLIC. Of a recorded ACL
            // only the items naming this role are used, so grants to others on the same object are
            // left out.
            if (row.nullAcl && row.owner == schema)
                implicitStatements(out, kind, object, schema, false);
            for (const QString &item : items) {
                QString grantee, letters;
                ParseAclItem(item, row.owner, grantee, letters);
                if (grantee == schema)
                    itemStatements(out, letters, object, grantee);
            }
        }
    }
    return out;
}

// --- Source history ---------------------------------------------------------

namespace sourcehistory {

// A name as one plain path element: no separators or characters file names
// cannot hold, no leading dots (so never "." or ".."). Empty when nothing is
// left.
QString pathElement(const QString &name)
{
    // The leading dots are taken off last: a control character in front of them would otherwise
    // hide them from the check. What still reads "..conf" after the first two steps ends as
    // "conf". Callers have to handle an empty result.
    QString s = ValidFileName(name);
    s.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    while (s.startsWith(QLatin1Char('.')))
        s.remove(0, 1);
    return s;
}

// before() and after() fill this by position, so a field added or moved here has to be changed in
// both. The options are read anew at each save, and a change of settings applies from the next
// one.
struct Options
{
    bool save, dialog, renumber, header;
    QString folder, title, label;
};

Options before()
{
    return {AppOption.SaveBeforeSrc, AppOption.SaveBeforeSrcDialog, AppOption.SaveBeforeSrcRenum,
            AppOption.SaveBeforeSrcHead, AppOption.SaveBeforeSrcDir, QStringLiteral("変更前ソースの保存"),
            QStringLiteral(" 変更前ソース")};
}

Options after()
{
    return {AppOption.SaveAfterSrc, AppOption.SaveAfterSrcDialog, AppOption.SaveAfterSrcRenum,
            AppOption.SaveAfterSrcHead, AppOption.SaveAfterSrcDir, QStringLiteral("変更後ソースの保存"),
            QStringLiteral(" 変更後ソース")};
}

// The base name from the connection's script-name table, when one is set
// for its database; else the object name. Read through CatalogRead.
QString baseName(IKxConnectionWindow &owner, const QString &schema, const QString &objectName, const QString &kindName)
{
    QString table;
    // An entry has the form database=table: "sales=tools.names" gives "tools.names" for the
    // database "sales". The loop does not stop at a match, so the last entry for a database wins.
    // An entry without text before the equals sign is ignored.
    for (const QString &entry : std::as_const(ScriptOption.NameTable)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0 && entry.left(eq) == owner.Session().Database())
            table = entry.mid(eq + 1);
    }
    if (table.trimmed().isEmpty())
        return objectName;
    // A table name cannot be bound as a parameter and becomes part of the SQL text. It goes
    // through the quoting function first, and a name that this turns into an empty string is
    // refused.
    const QString quoted = QuoteTypedName(table);
    if (quoted.isEmpty())
        throw Exception(QStringLiteral("スクリプト名テーブルの名前が正しくありません。（%1）").arg(table));
    CatalogRead query(owner.Session().Connection(),
                      QStringLiteral(" SELECT SCRIPT_NAME\n FROM   %1\n"
                                     " WHERE  OWNER         = :OWNER\n"
                                     " AND    OBJECT_NAME   = :OBJECT_NAME\n"
                                     " AND    OBJECT_TYPE   = :OBJECT_TYPE")
                          .arg(quoted),
                      {QStringLiteral("OWNER"), QStringLiteral("OBJECT_NAME"), QStringLiteral("OBJECT_TYPE")},
                      {schema, objectName, kindName});
    // The object's own name is the fallback when the table has no row for the object, or a NULL or
    // empty name in it.
    if (!query.Eof() && !query.IsNull(0) && !query.Text(0).isEmpty())
        return query.Text(0);
    return objectName;
}

// What a history file is written from: its base name and the script (none
// for a kind without one, or a builder's quiet end).
struct Source
{
    QString Base;
    std::optional<QStringList> Lines;
};

// The history file's name and bytes; none when the user cancelled the save
// dialog. The file itself is written on a thread of its own.
std::optional<TkxFileSave> historyFile(const Options &o, const QString &schema, const QString &kindName,
                                       const Source &source)
{
    // Called even when the dialog is to be shown, since its result is the name proposed there. The
    // target folder is thus made before the user confirms or cancels.
    QString fileName = SourceHistoryFileName(o.folder, schema, kindName, source.Base, o.renumber);
    if (o.dialog) {
        TkxFileRequest request;
        request.mode = TkxFileRequest::Save;
        request.title = o.title;
        request.fileName = fileName;
        request.filter = QStringLiteral("SQLファイル(*.sql)|*.sql|テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*");
        if (!PromptForFile(request))
            return std::nullopt;
        fileName = request.fileName;
    }
    QStringList lines;
    if (o.header)
        lines << QStringLiteral("-- ")
                     + FormatDateTime(FormatSettings().ShortDateFormat + QLatin1Char(' ')
                                          + FormatSettings().LongTimeFormat,
                                      Now())
                     + o.label;
    // Without a value nothing is added: the file then holds the header line alone, or no text when
    // the header is switched off.
    if (source.Lines)
        lines << *source.Lines;
    return TkxFileSave{fileName, GetOptionEncoding().encode(StringListText(lines)), {}};
}

// The OIDs of the routines of a schema and name, in order. Read through
// CatalogRead.
QList<qint64> routineOids(TkxConnection *connection, const QString &schema, const QString &name)
{
    // The ascending order matters to save(), which takes the first new oid it meets as the lowest
    // one.
    CatalogRead query(connection,
                      QStringLiteral("SELECT P.oid FROM pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace\n"
                                     "WHERE  N.nspname = :SCHEMA AND P.proname = :NAME\n"
                                     "ORDER  BY P.oid"),
                      {QStringLiteral("SCHEMA"), QStringLiteral("NAME")}, {schema, name});
    QList<qint64> oids;
    for (; !query.Eof(); query.Next())
        oids << query.Text(0).toLongLong();
    return oids;
}

void save(const Options &o, IKxConnectionWindow &owner, const QString &schema, const QString &objectName, int objectType,
          qint64 oid, const QString &tableName, QObject *context, const TkxSourceSaved &saved,
          const std::optional<QList<qint64>> &routinesBefore = std::nullopt)
{
    // With the option off, success is reported at once and before this function returns, so
    // callers need no check of their own.
    if (!o.save) {
        saved(nullptr);
        return;
    }
    const QString kindName = GetObjectTypeName(objectType);
    // The load may run after the connection window has closed. The reference lets it notice that,
    // where a plain reference to `owner` would be left dangling.
    const TkxConnectionWindowRef window(&owner);
    LoadCatalogAsync<Source>(
        owner.Session().Connection(), context,
        [window, schema, objectName, objectType, oid, tableName, kindName, routinesBefore] {
            if (!window)
                throw Exception(QStringLiteral("接続されていません。"));
            qint64 found = oid;
            if (routinesBefore) {
                // A routine as its compile left it: the one the compile
                // added (the lowest, should its text have made several),
                // else the one it replaced in place.
                const QList<qint64> now = routineOids(window->Session().Connection(), schema, objectName);
                // With {100} before and {100, 140} now, 140 was added and is the one saved. With
                // {100} both times, oid 100 was replaced in place and is kept. When nothing was
                // added and the given oid is gone too, there is nothing to copy and an error is
                // raised.
                const auto added = std::find_if(now.cbegin(), now.cend(),
                                                [&](qint64 o) { return !routinesBefore->contains(o); });
                if (added != now.cend())
                    found = *added;
                else if (!now.contains(oid))
                    throw Exception(ScriptNotReadMessage(objectType, objectName));
            }
            // A copy of what the object was or became: an object without a
            // script gives a file with the header alone, never an error in a
            // compile.
            return Source{baseName(*window, schema, objectName, kindName),
                          objectscript::scriptLines(*window, objectType, schema, objectName, QString(), QString(),
                                                    found, tableName, false)};
        },
        [o, schema, kindName, context, saved](Source &source) {
            std::optional<TkxFileSave> file;
            // An exception from building the name or from the dialog is passed to `saved`, so the
            // caller hears of it in the same way as of a failed load.
            try {
                file = historyFile(o, schema, kindName, source);
            } catch (...) {
                saved(std::current_exception());
                return;
            }
            // A cancelled dialog is the user's choice and not a failure, so it is reported as
            // success without a file.
            if (!file) {
                saved(nullptr);
                return;
            }
            // Copied out before `file` is moved into the save, because the callback still needs
            // the name for its messages.
            const QString fileName = file->FileName;
            SaveFileAside(context, std::move(*file), [fileName, saved](const TkxFileSaved &ended) {
                if (ended.Saved)
                    saved(nullptr);
                else
                    saved(std::make_exception_ptr(
                        Exception((ended.Opened ? QStringLiteral("ファイル %1 を保存できません。\n%2")
                                                : QStringLiteral("ファイル %1 を作成できません。\n%2"))
                                      .arg(fileName, ended.Error))));
            });
        },
        saved);
}

} // namespace sourcehistory

// Builds folder/schema/kind/name.SQL and makes the directories on the way. With folder "/h",
// schema "sales", kind "TABLE" and base name "orders" the result is "/h/sales/TABLE/orders.SQL",
// or ".../orders_00.SQL" when numbering is on and that name is free.
QString SourceHistoryFileName(const QString &folder, const QString &schema, const QString &kindName,
                              const QString &baseName, bool renumber)
{
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    QString dir = root;
    // An empty schema leaves its directory level out. A schema whose name has no usable character
    // raises an error instead, since its files would otherwise land one level higher among those
    // without a schema.
    if (!schema.isEmpty()) {
        const QString element = sourcehistory::pathElement(schema);
        if (element.isEmpty())
            throw Exception(QStringLiteral("スキーマ名 %1 はファイル名に使えません。").arg(schema));
        dir += QLatin1Char('/') + element;
    }
    dir += QLatin1Char('/') + sourcehistory::pathElement(kindName);
    const QString base = sourcehistory::pathElement(baseName);
    if (base.isEmpty())
        throw Exception(QStringLiteral("オブジェクト名 %1 はファイル名に使えません。").arg(baseName));
    // The slash added to the root matters: without it a sibling such as "/history2" would count as
    // lying inside "/history". The check comes before mkpath, so nothing is created for a refused
    // path.
    if (!QDir::cleanPath(dir).startsWith(root + QLatin1Char('/')))
        throw Exception(QStringLiteral("保存先 %1 が履歴フォルダーの外にあります。").arg(dir));
    if (!QDir().mkpath(dir))
        throw Exception(QStringLiteral("フォルダー %1 を作成できません。").arg(dir));

    // Without numbering, each save of the same object gets the same name.
    if (!renumber)
        return dir + QLatin1Char('/') + base + QStringLiteral(".SQL");
    // Takes the first free number, so a gap left by a deleted file is filled again. Numbers have
    // at least two digits: "_00", "_01", and after "_99" comes "_100".
    for (int n = 0;; ++n) {
        const QString name = dir + QLatin1Char('/') + base + QLatin1Char('_')
                             + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + QStringLiteral(".SQL");
        if (!QFileInfo::exists(name))
            return name;
    }
}

void SaveBeforeSource(IKxConnectionWindow &owner, const QString &schema, const QString &objectName, int objectType, qint64 oid,
                      const QString &tableName, QObject *context, TkxSourceSaved saved)
{
    sourcehistory::save(sourcehistory::before(), owner, schema, objectName, objectType, oid, tableName, context, saved);
}

void SaveAfterSource(IKxConnectionWindow &owner, const QString &schema, const QString &objectName, int objectType, qint64 oid,
                     const QString &tableName, QObject *context, TkxSourceSaved saved)
{
    sourcehistory::save(sourcehistory::after(), owner, schema, objectName, objectType, oid, tableName, context, saved);
}

// Has to be called before the compile, as its result is what SaveAfterRoutineSource compares
// against. When no source is saved after a change, the catalog is not read and `done` gets an
// empty list at once.
void ReadRoutinesBeforeCompile(IKxConnectionWindow &owner, const QString &schema, const QString &name,
                               QObject *context, TkxRoutinesRead done)
{
    if (!sourcehistory::after().save) {
        done(nullptr, {});
        return;
    }
    const TkxConnectionWindowRef window(&owner);
    LoadCatalogAsync<QList<qint64>>(
        owner.Session().Connection(), context,
        [window, schema, name] {
            if (!window)
                throw Exception(QStringLiteral("接続されていません。"));
            return sourcehistory::routineOids(window->Session().Connection(), schema, name);
        },
        [done](QList<qint64> &oids) { done(nullptr, oids); },
        [done](std::exception_ptr failure) { done(failure, {}); });
}

void SaveAfterRoutineSource(IKxConnectionWindow &owner, const QString &schema, const QString &name, int objectType,
                            qint64 oid, const QList<qint64> &before, QObject *context, TkxSourceSaved saved)
{
    // Passing `before` makes save() work out which routine the compile produced. An empty list is
    // still a value: any routine found under the name then counts as added, and the lowest oid is
    // taken.
    sourcehistory::save(sourcehistory::after(), owner, schema, name, objectType, oid, QString(), context, saved,
                        before);
}
