#include "frames/adminloops.h"

#include "browser/frmscriptoption.h"
#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "browser/objectscript.h"
#include "controls/kxlistview.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/messagedialogs.h"
#include "core/replacingfile.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScopedValueRollback>

#include <memory>

namespace kxadmin {

namespace {

// Restores the status line however a loop ends.
struct StatusRestore
{
    ~StatusRestore()
    {
        if (MainWindow())
            MainWindow()->SetDefMessage();
    }
};

// A file the script loop writes. A file started anew is written beside its
// name and put in place only when kept, so an item that fails leaves no
// empty file and the old file of that name as it was; a file appended to is
// cut back to where the last kept item ended.
class TOutputFile
{
public:
    TOutputFile(const QString &path, bool append)
    {
        if (append) {
            m_file = std::make_unique<QFile>(path);
            if (m_file->open(QIODevice::WriteOnly | QIODevice::Append))
                m_kept = m_file->size();
        } else {
            m_file = std::make_unique<TkxReplacingFile>(path);
            m_file->open(QIODevice::WriteOnly);
        }
        if (!m_file->isOpen())
            throw Exception(QStringLiteral("ファイル %1 を開けません。\n%2").arg(path, m_file->errorString()));
    }
    ~TOutputFile()
    {
        try {
            finish();
        } catch (const std::exception &) {
            // an error is already on its way out
        }
    }
    QIODevice &device() { return *m_file; }
    // What has been written so far stays.
    void keep()
    {
        m_kept = m_file->size();
        m_anyKept = true;
    }
    // Drops what was written since the last keep and closes the file; a new
    // file in which nothing was kept is not created.
    void finish()
    {
        if (!m_file || !m_file->isOpen())
            return;
        auto *save = qobject_cast<TkxReplacingFile *>(m_file.get());
        if (m_file->size() > m_kept && !m_file->resize(m_kept) && save)
            save->cancelWriting();
        if (!save) {
            m_file->close();
            return;
        }
        if (!m_anyKept) {
            save->cancelWriting();
            save->commit();
        } else if (!save->commit()) {
            throw Exception(QStringLiteral("ファイル %1 を書き込めません。\n%2").arg(save->fileName(), save->errorString()));
        }
    }

private:
    std::unique_ptr<QFileDevice> m_file;
    qint64 m_kept = 0;
    bool m_anyKept = false;
};

} // namespace

void RunOpenLoop(TkxListView *list, const std::function<void(int row)> &open)
{
    StatusRestore restore;
    const int count = list->SelCount();
    int n = 0;
    const TkxEscapeWatch escape(list);
    while (list->SelCount() > 0 && !IsEscKeyDown()) {
        const int row = list->SelectedRows().first();
        SetLoopMessage(++n, count);
        open(row);
        list->setItemSelected(row, false);
    }
}

namespace {

// One script loop between its items and reads.
struct TScriptRun
{
    ~TScriptRun()
    {
        // A loop whose list went mid-run leaves the status line as it found it.
        if (!over && MainWindow())
            MainWindow()->SetDefMessage();
    }

    QPointer<TkxListView> list;
    QPointer<TkxConnection> connection;
    QPointer<TkxLoadState> state;
    quint64 load = 0;
    TScriptLoop loop;
    std::function<void(const QStringList &)> ended;
    // The options as the loop began: the builders and the writes take them
    // whatever is set meanwhile.
    TScriptOption options;
    TkxEncoding encoding;
    QString folder;
    QList<QPersistentModelIndex> pending;
    qsizetype next = 0;
    int n = 0;
    QStringList skipped;
    bool over = false;

    // One-file mode keeps its file open for the whole run, as does each
    // kind folder's _GRANT.SQL; what an item wrote stays only once the item
    // is done, so an item that fails leaves nothing in them.
    std::unique_ptr<TOutputFile> oneFile;
    QMap<QString, std::shared_ptr<TOutputFile>> collective;

    // The item in hand and the files it writes.
    QPersistentModelIndex item;
    TScriptItem current;
    QString fileName;
    QString kindFolder;
    QList<TOutputFile *> written;
    std::unique_ptr<TOutputFile> own;
    std::unique_ptr<TOutputFile> grantFile;
    TOutputFile *script = nullptr;

    std::unique_ptr<TOutputFile> open(const QString &path) const
    {
        if (!PathInsideFolder(path, folder) && path != loop.OutputPath)
            throw Exception(QStringLiteral("出力先 %1 が出力フォルダーの外にあります。").arg(path));
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw Exception(QStringLiteral("フォルダー %1 を作成できません。").arg(QFileInfo(path).absolutePath()));
        // A file of the same name is started anew, or appended to when overwriting is off.
        return std::make_unique<TOutputFile>(path, !loop.SameName && QFile::exists(path));
    }
};

TkxLoadState *scriptState(const TkxListView *list)
{
    return list->findChild<TkxLoadState *>(QStringLiteral("kxScriptLoop"), Qt::FindDirectChildrenOnly);
}

// Ends the loop: the files closed with what was kept, then the final
// message (not after a failure, which is shown instead).
void endScriptRun(const std::shared_ptr<TScriptRun> &run, std::exception_ptr failure)
{
    if (run->over)
        return;
    run->own.reset();
    run->grantFile.reset();
    run->written.clear();
    const auto finish = [&](TOutputFile *file) {
        try {
            file->finish();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    if (run->oneFile)
        finish(run->oneFile.get());
    for (const std::shared_ptr<TOutputFile> &file : std::as_const(run->collective))
        finish(file.get());
    run->oneFile.reset();
    run->collective.clear();
    run->over = true;
    if (run->state)
        run->state->End(run->load);
    if (failure) {
        if (MainWindow())
            MainWindow()->SetDefMessage();
        try {
            std::rethrow_exception(failure);
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            ShowApplicationException(e);
        }
    } else {
        AppMessageBox(QStringLiteral("スクリプトが出力されました。"), MB_ICONINFORMATION);
        if (!run->skipped.isEmpty())
            SetStatusText(QStringLiteral("ファイル名にできない名前のため出力しませんでした: ")
                          + run->skipped.join(QStringLiteral(", ")));
        else if (MainWindow())
            MainWindow()->SetDefMessage();
    }
    if (run->ended)
        run->ended(run->skipped);
}

// Reads with a reader of the item in hand under the loop's options; `done`
// gets the lines. A read Escape cancelled ends the loop there.
void readForItem(const std::shared_ptr<TScriptRun> &run, const std::function<QStringList()> &reader,
                 std::function<void(const QStringList &)> done)
{
    if (!run->connection || !run->list) {
        endScriptRun(run, std::make_exception_ptr(EAbort()));
        return;
    }
    LoadCatalogAsync<QStringList>(
        run->connection.data(), run->list.data(),
        [run, reader] {
            const CatalogLoadValue options(ScriptOption, run->options);
            return reader ? reader() : QStringList();
        },
        [run, done = std::move(done)](QStringList &lines) {
            try {
                const QScopedValueRollback options(ScriptOption, run->options);
                done(lines);
            } catch (...) {
                endScriptRun(run, std::current_exception());
            }
        },
        [run](std::exception_ptr error) {
            endScriptRun(run, run->state && run->state->Cancelled() ? nullptr : error);
        });
}

void writeLines(const std::shared_ptr<TScriptRun> &run, TOutputFile *file, const QStringList &lines)
{
    WriteScriptLines(file->device(), lines, run->encoding);
}

void nextScriptItem(const std::shared_ptr<TScriptRun> &run);

// The item's files keep what it wrote; the loop goes on to the next.
void keepScriptItem(const std::shared_ptr<TScriptRun> &run)
{
    for (TOutputFile *file : std::as_const(run->written))
        file->keep();
    run->written.clear();
    if (run->own)
        run->own->finish();
    if (run->grantFile)
        run->grantFile->finish();
    run->own.reset();
    run->grantFile.reset();
    if (run->list && run->item.isValid())
        run->list->setItemSelected(run->item.row(), false);
    nextScriptItem(run);
}

void writeGrants(const std::shared_ptr<TScriptRun> &run)
{
    if (!run->loop.Grant)
        return keepScriptItem(run);
    TOutputFile *target = run->script;
    if (run->loop.GrantMode == 1 && !run->loop.OneScript) {
        run->grantFile = run->open(run->folder + QStringLiteral("GRANT/") + run->fileName);
        target = run->grantFile.get();
    } else if (run->loop.GrantMode != 0 && !run->loop.OneScript) {
        const QString path = run->kindFolder + QStringLiteral("_GRANT.SQL");
        std::shared_ptr<TOutputFile> &file = run->collective[path];
        if (!file)
            file = run->open(path);
        target = file.get();
    }
    run->written << target;
    readForItem(run, run->current.Grant, [run, target](const QStringList &lines) {
        writeLines(run, target, lines);
        keepScriptItem(run);
    });
}

void nextScriptItem(const std::shared_ptr<TScriptRun> &run)
{
    TkxListView *list = run->list;
    if (!list) {
        endScriptRun(run, std::make_exception_ptr(EAbort()));
        return;
    }
    while (run->next < run->pending.size() && !(run->state && run->state->Cancelled())) {
        const QPersistentModelIndex item = run->pending.at(run->next++);
        // An item the list lost meanwhile (a reload) is passed over.
        if (!item.isValid())
            continue;
        const int row = item.row();
        list->MakeVisible(row);
        SetLoopMessage(++run->n, int(run->pending.size()));
        run->item = item;
        run->current = run->loop.Item(row);
        const QString stem = ScriptPathElement(run->current.Caption);
        const QString kind = ScriptPathElement(run->current.KindName);
        if (!run->loop.OneScript && (stem.isEmpty() || (run->loop.Dir && kind.isEmpty()))) {
            run->skipped << run->current.Caption;
            list->setItemSelected(row, false);
            continue;
        }
        run->fileName = stem + QStringLiteral(".SQL");
        run->kindFolder = run->folder + (run->loop.Dir ? kind + QLatin1Char('/') : QString());
        run->script = run->oneFile.get();
        if (!run->script) {
            run->own = run->open(run->kindFolder + run->fileName);
            run->script = run->own.get();
        }
        run->written << run->script;
        readForItem(run, run->current.Script, [run](const QStringList &lines) {
            writeLines(run, run->script, lines);
            writeGrants(run);
        });
        return;
    }
    endScriptRun(run, nullptr);
}

} // namespace

bool AskScriptLoop(IKxConnectionWindow *owner, TScriptLoop &loop)
{
    QString path;
    QString nameTable;
    if (!TfrmScriptOption::ShowWindow(owner, path, nameTable))
        return false;
    loop.OutputPath = path;
    loop.OneScript = ScriptOption.OneScript;
    loop.Dir = ScriptOption.Dir;
    loop.SameName = ScriptOption.SameName;
    loop.Grant = ScriptOption.Grant;
    loop.GrantMode = ScriptOption.GrantMode;
    return true;
}

void RunScriptLoop(TkxListView *list, TkxConnection *connection, const TScriptLoop &loop,
                   std::function<void(const QStringList &skipped)> ended)
{
    if (!connection || ListLoopRunning(list))
        return;
    auto run = std::make_shared<TScriptRun>();
    run->list = list;
    run->connection = connection;
    run->loop = loop;
    run->ended = std::move(ended);
    run->options = ScriptOption;
    run->encoding = GetOptionEncoding();
    run->folder = loop.OneScript ? QFileInfo(loop.OutputPath).absolutePath() : loop.OutputPath;
    for (int row : list->SelectedRows())
        run->pending << QPersistentModelIndex(list->model()->index(row, 0));
    if (loop.OneScript)
        run->oneFile = run->open(loop.OutputPath);
    TkxLoadState *state = scriptState(list);
    if (!state) {
        state = new TkxLoadState(list);
        state->setObjectName(QStringLiteral("kxScriptLoop"));
    }
    run->state = state;
    run->load = state->Begin(connection);
    try {
        nextScriptItem(run);
    } catch (...) {
        endScriptRun(run, std::current_exception());
    }
}

bool ScriptLoopRunning(const TkxListView *list)
{
    const TkxLoadState *state = scriptState(list);
    return state && state->Running();
}

std::function<QStringList()> ObjectScriptReader(IKxConnectionWindow *owner, int objectType, const QString &objectName)
{
    return [owner, alive = QPointer<QWidget>(owner->Widget()), objectType, objectName] {
        if (!alive)
            throw EAbort();
        return BuildObjectScriptOutput(*owner, objectType, QString(), objectName).Lines.value_or(QStringList());
    };
}

std::function<QStringList()> GrantReader(IKxConnectionWindow *owner, const QString &schema, const QString &objectName,
                                         int mode)
{
    return [owner, alive = QPointer<QWidget>(owner->Widget()), schema, objectName, mode] {
        if (!alive)
            throw EAbort();
        return OutputGrant(*owner, schema, objectName, mode, QString(), QString());
    };
}

namespace {

// The state of one asynchronous delete loop between its items.
struct TDeleteRun
{
    QPointer<TkxListView> list;
    TDeleteLoopAsync loop;
    int count = 0;  // items selected at the start of the pass
    int n = 0;      // items tried, for the status line
    int passes = 0;
    int failedThisPass = 0;
    bool escaped = false;
    QList<QPersistentModelIndex> pending;
    qsizetype next = 0;
};

void endDeleteRun(const std::shared_ptr<TDeleteRun> &run, bool showCount)
{
    if (MainWindow())
        MainWindow()->SetDefMessage();
    if (showCount && run->list) {
        // Items tried and not dropped are the failures; those Escape kept
        // from a first try are not.
        const int failed = run->escaped && run->passes == 1 ? run->failedThisPass : run->list->SelCount();
        if (failed > 0)
            AppMessageBox(QStringLiteral("%1 件のオブジェクトを削除できませんでした。").arg(failed), MB_ICONWARNING);
        else
            AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_ICONINFORMATION);
    }
    if (run->loop.Ended)
        run->loop.Ended(showCount && run->list);
}

void startDeletePass(const std::shared_ptr<TDeleteRun> &run);

void nextDelete(const std::shared_ptr<TDeleteRun> &run)
{
    TkxListView *list = run->list;
    if (!list) {
        endDeleteRun(run, false);
        return;
    }
    while (run->next < run->pending.size()) {
        if (run->loop.Stopped && run->loop.Stopped()) {
            run->escaped = true;
            break;
        }
        const QPersistentModelIndex item = run->pending[run->next++];
        if (!item.isValid())
            continue;
        const int row = item.row();
        list->MakeVisible(row);
        SetLoopMessage(++run->n, run->count);
        if (run->loop.CanDrop && !run->loop.CanDrop(row)) {
            ++run->failedThisPass;
            continue;
        }
        run->loop.Drop(row, [run, item](std::exception_ptr error) {
            TkxListView *list = run->list;
            if (!list) {
                endDeleteRun(run, false);
                return;
            }
            if (!error) {
                if (item.isValid())
                    list->DeleteItem(item.row());
            } else if (run->loop.Stopped && run->loop.Stopped()) {
                // Stopped while it ran: tried and not dropped.
                run->escaped = true;
                ++run->failedThisPass;
            } else if (list->SelCount() > 1 && run->loop.IgnoreErrors) {
                ++run->failedThisPass;
            } else {
                try {
                    std::rethrow_exception(error);
                } catch (const EAbort &) {
                } catch (const std::exception &e) {
                    ShowApplicationException(e);
                }
                endDeleteRun(run, false);
                return;
            }
            nextDelete(run);
        });
        return;
    }
    // The pass has ended: the failed items are tried again while a pass drops one.
    const int left = list->SelCount();
    if (run->escaped || left == 0 || left == run->count) {
        endDeleteRun(run, true);
        return;
    }
    run->count = left;
    startDeletePass(run);
}

void startDeletePass(const std::shared_ptr<TDeleteRun> &run)
{
    ++run->passes;
    run->failedThisPass = 0;
    run->pending.clear();
    run->next = 0;
    for (int row : run->list->SelectedRows())
        run->pending << QPersistentModelIndex(run->list->model()->index(row, 0));
    nextDelete(run);
}

} // namespace

void RunDeleteLoopAsync(TkxListView *list, TDeleteLoopAsync loop)
{
    auto run = std::make_shared<TDeleteRun>();
    run->list = list;
    run->loop = std::move(loop);
    run->count = list->SelCount();
    if (run->count <= 0) {
        endDeleteRun(run, false);
        return;
    }
    startDeletePass(run);
}

namespace {

TkxLoadState *deleteState(const TkxListView *list)
{
    return list->findChild<TkxLoadState *>(QStringLiteral("kxDeleteLoop"), Qt::FindDirectChildrenOnly);
}

} // namespace

void RunDeleteLoopAsync(TkxListView *list, TkxConnection *connection, const TDeleteStatements &loop,
                        std::function<void(bool ended)> ended)
{
    if (!connection || ListLoopRunning(list))
        return;
    TkxLoadState *state = deleteState(list);
    if (!state) {
        state = new TkxLoadState(list);
        state->setObjectName(QStringLiteral("kxDeleteLoop"));
    }
    const quint64 load = state->Begin(connection);
    TDeleteLoopAsync each;
    each.IgnoreErrors = loop.IgnoreErrors;
    each.Drop = [list, connection = QPointer<TkxConnection>(connection), loop](
                    int row, std::function<void(std::exception_ptr)> done) {
        if (!connection) {
            done(std::make_exception_ptr(EAbort()));
            return;
        }
        connection->sendAsync(loop.Statement(row), loop.Values ? loop.Values(row) : QVariantList(), list,
                              [done = std::move(done)](const TkxAsyncResult &answer) { done(answer.error); });
    };
    each.Stopped = [state] { return state->Cancelled(); };
    each.Ended = [state, load, ended = std::move(ended)](bool result) {
        state->End(load);
        if (ended)
            ended(result);
    };
    RunDeleteLoopAsync(list, std::move(each));
}

bool DeleteLoopRunning(const TkxListView *list)
{
    const TkxLoadState *state = deleteState(list);
    return state && state->Running();
}

bool ListLoopRunning(const TkxListView *list)
{
    return ScriptLoopRunning(list) || DeleteLoopRunning(list);
}

} // namespace kxadmin
