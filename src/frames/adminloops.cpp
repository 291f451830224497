#include "frames/adminloops.h"

#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "controls/kxlistview.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/messagedialogs.h"
#include "core/uihelpers.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSaveFile>

#include <memory>

namespace kxadmin {

namespace {

// Restores the status line however a loop ends.
struct StatusRestore
{
    ~StatusRestore()
    {
        if (MainWindow() && !keep)
            MainWindow()->SetDefMessage();
    }
    bool keep = false;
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
            m_file = std::make_unique<QSaveFile>(path);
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
        auto *save = qobject_cast<QSaveFile *>(m_file.get());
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

QStringList RunScriptLoop(TkxListView *list, const TScriptLoop &loop)
{
    StatusRestore restore;
    const QString folder = loop.OneScript ? QFileInfo(loop.OutputPath).absolutePath() : loop.OutputPath;
    const auto open = [&](const QString &path, bool append) {
        if (!PathInsideFolder(path, folder) && path != loop.OutputPath)
            throw Exception(QStringLiteral("出力先 %1 が出力フォルダーの外にあります。").arg(path));
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw Exception(QStringLiteral("フォルダー %1 を作成できません。").arg(QFileInfo(path).absolutePath()));
        return std::make_unique<TOutputFile>(path, append);
    };
    // A file of the same name is started anew, or appended to when overwriting is off.
    const auto appendTo = [&](const QString &path) { return !loop.SameName && QFile::exists(path); };

    // One-file mode keeps its file open for the whole run, as does each
    // kind folder's _GRANT.SQL; what an item wrote stays only once the item
    // is done, so an item that fails leaves nothing in them.
    std::unique_ptr<TOutputFile> oneFile;
    if (loop.OneScript)
        oneFile = open(loop.OutputPath, appendTo(loop.OutputPath));
    QMap<QString, std::shared_ptr<TOutputFile>> collective;
    QStringList skipped;
    const int count = list->SelCount();
    int n = 0;
    const TkxEscapeWatch escape(list);
    while (list->SelCount() > 0 && !IsEscKeyDown()) {
        const int row = list->SelectedRows().first();
        list->MakeVisible(row);
        SetLoopMessage(++n, count);
        const TScriptItem item = loop.Item(row);
        const QString stem = ScriptPathElement(item.Caption);
        const QString kind = ScriptPathElement(item.KindName);
        if (!loop.OneScript && (stem.isEmpty() || (loop.Dir && kind.isEmpty()))) {
            skipped << item.Caption;
            list->setItemSelected(row, false);
            continue;
        }
        const QString fileName = stem + QStringLiteral(".SQL");
        const QString kindFolder = folder + (loop.Dir ? kind + QLatin1Char('/') : QString());
        // The files this item writes; a failure of the item (the read of its
        // script, say) goes out to the caller with the item still selected.
        QList<TOutputFile *> written;
        std::unique_ptr<TOutputFile> own;
        std::unique_ptr<TOutputFile> grantFile;
        TOutputFile *script = oneFile.get();
        if (!script) {
            const QString path = kindFolder + fileName;
            own = open(path, appendTo(path));
            script = own.get();
        }
        written << script;
        loop.WriteScript(row, script->device());
        if (loop.Grant) {
            if (loop.GrantMode == 0 || loop.OneScript) {
                loop.WriteGrant(row, script->device());
            } else if (loop.GrantMode == 1) {
                const QString path = folder + QStringLiteral("GRANT/") + fileName;
                grantFile = open(path, appendTo(path));
                written << grantFile.get();
                loop.WriteGrant(row, grantFile->device());
            } else {
                const QString path = kindFolder + QStringLiteral("_GRANT.SQL");
                std::shared_ptr<TOutputFile> &file = collective[path];
                if (!file)
                    file = open(path, appendTo(path));
                written << file.get();
                loop.WriteGrant(row, file->device());
            }
        }
        for (TOutputFile *file : written)
            file->keep();
        if (own)
            own->finish();
        if (grantFile)
            grantFile->finish();
        list->setItemSelected(row, false);
    }
    if (oneFile)
        oneFile->finish();
    for (const std::shared_ptr<TOutputFile> &file : std::as_const(collective))
        file->finish();
    AppMessageBox(QStringLiteral("スクリプトが出力されました。"), MB_ICONINFORMATION);
    if (!skipped.isEmpty()) {
        SetStatusText(QStringLiteral("ファイル名にできない名前のため出力しませんでした: ") + skipped.join(QStringLiteral(", ")));
        restore.keep = true;
    }
    return skipped;
}

bool RunDeleteLoop(TkxListView *list, const TDeleteLoop &loop)
{
    StatusRestore restore;
    int count = list->SelCount();
    int n = 0;
    bool escaped = false;
    int passes = 0;
    int failedThisPass = 0;
    const TkxEscapeWatch escape(list);
    while (count > 0) {
        ++passes;
        failedThisPass = 0;
        // One pass over the items selected now; failed ones stay selected.
        QList<int> pending = list->SelectedRows();
        int next = 0;
        while (next < pending.size()) {
            if (IsEscKeyDown()) {
                escaped = true;
                break;
            }
            const int row = pending[next++];
            list->MakeVisible(row);
            SetLoopMessage(++n, count);
            if (loop.CanDrop && !loop.CanDrop(row)) {
                ++failedThisPass;
                continue;
            }
            try {
                loop.Drop(row);
            } catch (const EAbort &) {
                throw;
            } catch (const std::exception &e) {
                if (list->SelCount() > 1 && loop.IgnoreErrors) {
                    ++failedThisPass;
                    continue;
                }
                ShowApplicationException(e);
                return false;
            }
            list->DeleteItem(row);
            for (int &r : pending)
                if (r > row)
                    --r;
        }
        const int left = list->SelCount();
        if (escaped || left == 0 || left == count)
            break;
        count = left;
    }
    // Items tried and not dropped are the failures; those Escape kept from a
    // first try are not.
    const int failed = escaped && passes == 1 ? failedThisPass : list->SelCount();
    if (failed > 0)
        AppMessageBox(QStringLiteral("%1 件のオブジェクトを削除できませんでした。").arg(failed), MB_ICONWARNING);
    else
        AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_ICONINFORMATION);
    return true;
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
    if (!connection || DeleteLoopRunning(list))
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

} // namespace kxadmin
