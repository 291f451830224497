#include "frames/adminloops.h"

#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "controls/kxlistview.h"
#include "core/exceptiondisplay.h"
#include "core/messagedialogs.h"
#include "core/uihelpers.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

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

} // namespace

void RunOpenLoop(TkxListView *list, const std::function<void(int row)> &open)
{
    StatusRestore restore;
    const int count = list->SelCount();
    int n = 0;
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
        auto file = std::make_unique<QFile>(path);
        const QIODevice::OpenMode mode = append ? (QIODevice::WriteOnly | QIODevice::Append)
                                                : (QIODevice::WriteOnly | QIODevice::Truncate);
        if (!file->open(mode))
            throw Exception(QStringLiteral("ファイル %1 を開けません。\n%2").arg(path, file->errorString()));
        return file;
    };
    // A file of the same name is started anew, or appended to when overwriting is off.
    const auto appendTo = [&](const QString &path) { return !loop.SameName && QFile::exists(path); };

    // One-file mode keeps its file open for the whole run.
    std::unique_ptr<QFile> oneFile;
    if (loop.OneScript)
        oneFile = open(loop.OutputPath, appendTo(loop.OutputPath));
    QMap<QString, std::shared_ptr<QFile>> collective; // the _GRANT.SQL of each kind folder
    QStringList skipped;
    const int count = list->SelCount();
    int n = 0;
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
        std::unique_ptr<QFile> own;
        QIODevice *script = oneFile.get();
        if (!script) {
            const QString path = kindFolder + fileName;
            own = open(path, appendTo(path));
            script = own.get();
        }
        loop.WriteScript(row, *script);
        if (loop.Grant) {
            if (loop.GrantMode == 0 || loop.OneScript) {
                loop.WriteGrant(row, *script);
            } else if (loop.GrantMode == 1) {
                const QString path = folder + QStringLiteral("GRANT/") + fileName;
                loop.WriteGrant(row, *open(path, appendTo(path)));
            } else {
                const QString path = kindFolder + QStringLiteral("_GRANT.SQL");
                std::shared_ptr<QFile> &file = collective[path];
                if (!file)
                    file = open(path, appendTo(path));
                loop.WriteGrant(row, *file);
            }
        }
        list->setItemSelected(row, false);
    }
    oneFile.reset();
    collective.clear();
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

} // namespace kxadmin
