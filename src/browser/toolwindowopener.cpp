#include "browser/toolwindowopener.h"

#include "browser/kxmainwindow.h"

#include <QHash>

namespace toolwindowopener {
QHash<int, TToolWindowFactory> &factories()
{
    static QHash<int, TToolWindowFactory> table;
    return table;
}
} // namespace toolwindowopener

void RegisterToolWindow(TToolWindow window, TToolWindowFactory factory)
{
    if (factory)
        toolwindowopener::factories().insert(int(window), std::move(factory));
    else
        toolwindowopener::factories().remove(int(window));
}

bool HasToolWindow(TToolWindow window)
{
    const auto it = toolwindowopener::factories().constFind(int(window));
    return it != toolwindowopener::factories().cend() && *it;
}

QString ToolWindowName(TToolWindow window)
{
    switch (window) {
    case TToolWindow::ExecProc: return QStringLiteral("ストアドプログラムの実行");
    case TToolWindow::Synonym: return QStringLiteral("シノニム作成");
    case TToolWindow::Matrix: return QStringLiteral("マトリックス表");
    case TToolWindow::Grant: return QStringLiteral("権限");
    case TToolWindow::Comment: return QStringLiteral("コメントチェック");
    case TToolWindow::Analyze: return QStringLiteral("統計情報");
    case TToolWindow::Export: return QStringLiteral("バックアップ");
    case TToolWindow::Loader: return QStringLiteral("ロード");
    case TToolWindow::Logon: return QStringLiteral("接続");
    case TToolWindow::UserList: return QStringLiteral("ユーザー情報");
    case TToolWindow::Storage: return QStringLiteral("テーブルスペース情報");
    case TToolWindow::Session: return QStringLiteral("セッション情報");
    case TToolWindow::Lock: return QStringLiteral("ロック情報");
    case TToolWindow::Database: return QStringLiteral("サーバ情報");
    case TToolWindow::Perform: return QStringLiteral("パフォーマンス情報");
    case TToolWindow::DBLink: return QStringLiteral("データベースリンク情報");
    case TToolWindow::EventList: return QStringLiteral("待機イベント情報");
    case TToolWindow::Import: return QStringLiteral("リストア");
    case TToolWindow::ExecScript: return QStringLiteral("スクリプト実行");
    case TToolWindow::Field: return QStringLiteral("表・列");
    case TToolWindow::Template: return QStringLiteral("SQLテンプレート");
    case TToolWindow::DataGenerate: return QStringLiteral("データ生成ツール");
    case TToolWindow::Compare: return QStringLiteral("オブジェクト比較");
    case TToolWindow::SQLCatch: return QStringLiteral("SQLキャッチ");
    case TToolWindow::SQLCRUD: return QStringLiteral("テーブルアクセス表");
    case TToolWindow::IndexAdviser: return QStringLiteral("インデックスアドバイザ");
    case TToolWindow::DBTest: return QStringLiteral("DB負荷テスト");
    case TToolWindow::ExportDP: return QStringLiteral("DataPumpエクスポート");
    case TToolWindow::ImportDP: return QStringLiteral("DataPumpインポート");
    }
    return QString();
}

QWidget *OpenToolWindow(TfrmObject *owner, TToolWindow window, const TToolWindowArgs &args)
{
    const auto it = toolwindowopener::factories().constFind(int(window));
    if (it == toolwindowopener::factories().cend() || !*it) {
        SetStatusText(QStringLiteral("%1 のウィンドウはまだありません。").arg(ToolWindowName(window)));
        return nullptr;
    }
    return (*it)(owner, args);
}
