#include "browser/toolwindowopener.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "controls/kximagelist.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"

#include <QHash>

namespace toolwindowopener {

// The backup of the main window's 管理 menu: the schema choice, on the
// connection's default schema.
TToolWindowArgs schemaBackup(IKxConnectionWindow *owner)
{
    TToolWindowArgs args;
    args.Mode = 1;
    args.SchemaText = owner->DefaultSchema();
    return args;
}

// The data pump export: the user choice, on the connection's own user.
TToolWindowArgs userExport(IKxConnectionWindow *owner)
{
    TToolWindowArgs args;
    args.Mode = 1;
    args.NameText = owner->Session().Connection() ? owner->Session().Connection()->Params().Values(QStringLiteral("User_Name"))
                                             : QString();
    return args;
}

QList<TToolWindowRow> table()
{
    using W = TToolWindow;
    using P = TToolPlace;
    const auto admin = [](W kind, const char *name, const char *command, const char *caption, const char *hint,
                          int image, const char *connectionCommand) {
        return TToolWindowRow{kind, QString::fromUtf8(name), P::Admin, QLatin1String(command), QString::fromUtf8(caption),
                              QString::fromUtf8(hint), image, true, QLatin1String(connectionCommand)};
    };
    const auto menu = [](W kind, const char *name, P place, const char *command, const char *caption,
                         const char *hint, int image, bool onToolBar,
                         TToolWindowArgs (*args)(IKxConnectionWindow *) = nullptr) {
        return TToolWindowRow{kind, QString::fromUtf8(name), place, QLatin1String(command), QString::fromUtf8(caption),
                              QString::fromUtf8(hint), image, onToolBar, QString(), args};
    };
    const auto own = [](W kind, const char *name) { return TToolWindowRow{kind, QString::fromUtf8(name)}; };
    return {
        admin(W::UserList, "ユーザー情報", "actAdminUser", "ユーザー情報(&U)", "ユーザー情報|ユーザー情報を表示します。",
              kximg::CurrentUser, "actUser"),
        admin(W::Storage, "テーブルスペース情報", "actAdminStorage", "テーブルスペース情報(&T)",
              "テーブルスペース情報|テーブルスペース情報を表示します。", kximg::Tablespace, "actStorage"),
        admin(W::Session, "セッション情報", "actAdminSession", "セッション情報(&S)", "セッション情報|セッション情報を表示します。",
              kximg::Session, "actSession"),
        admin(W::Lock, "ロック情報", "actAdminLock", "ロック情報(&L)", "ロック情報|ロック情報を表示します。", kximg::Lock,
              "actLock"),
        admin(W::Database, "サーバ情報", "actAdminDatabase", "サーバ情報(&D)", "サーバ情報|サーバの設定情報を表示します。",
              kximg::Database, "actDatabase"),
        admin(W::Perform, "パフォーマンス情報", "actAdminPerform", "パフォーマンス情報(&Q)",
              "パフォーマンス情報|データベースの状態を表示します。", kximg::Performance, "actPerform"),
        admin(W::DBLink, "データベースリンク情報", "actAdminDBLink", "データベースリンク情報(&I)",
              "データベースリンク情報|データベースリンク情報を表示します。", kximg::DatabaseLink, "actDBLink"),
        admin(W::EventList, "待機イベント情報", "actAdminEventList", "待機イベント情報(&W)",
              "待機イベント情報|待機中のイベントを表示します。", kximg::WaitEvent, "actEventList"),
        menu(W::Export, "バックアップ", P::Backup, "actAdminExport", "バックアップ(&B)",
             "バックアップ|バックアップ操作画面を開きます。", kximg::Export, false, schemaBackup),
        menu(W::Import, "リストア", P::Backup, "actAdminImport", "リストア(&E)", "リストア|リストア操作画面を開きます。",
             kximg::Import, false),
        menu(W::Loader, "ロード", P::Backup, "actAdminLoad", "ロード(&O)", "ロード|SQL*Loader操作画面を開きます。",
             kximg::Load, false),
        menu(W::ExportDP, "DataPumpエクスポート", P::Backup, "actAdminExportdp", "DataPumpエクスポート",
             "DataPumpエクスポート", -1, false, userExport),
        menu(W::ImportDP, "DataPumpインポート", P::Backup, "actAdminImportdp", "DataPumpインポート", "DataPumpインポート",
             -1, false),
        menu(W::Compare, "オブジェクト比較", P::Tools, "actViewComp", "オブジェクト比較(&C)",
             "オブジェクト比較|オブジェクト比較画面を開きます。", kximg::Compare, true),
        menu(W::IndexAdviser, "インデックスアドバイザ", P::Tools, "actToolIndexAdviser", "インデックスアドバイザ(&I)",
             "インデックスアドバイザ|インデックスアドバイザ画面を開きます。", kximg::IndexAdviser, true),
        menu(W::SQLCatch, "SQLキャッチ", P::Tools, "actViewSQLCatch", "SQLキャッチ(&T)",
             "SQLキャッチ|データベースで実行されているSQL文を監視します。", kximg::SqlCatch, true),
        menu(W::SQLCRUD, "テーブルアクセス表", P::Tools, "actViewSQLCRUD", "テーブルアクセス表(&A)", "テーブルアクセス表",
             kximg::TableAccess, true),
        menu(W::DBTest, "DB負荷テスト", P::Tools, "actToolDBTest", "DB負荷テスト(&D)", "", -1, false),
        own(W::ExecProc, "ストアドプログラムの実行"),
        own(W::Synonym, "シノニム作成"),
        own(W::Matrix, "マトリックス表"),
        own(W::Grant, "権限"),
        own(W::Comment, "コメントチェック"),
        own(W::Analyze, "統計情報"),
        own(W::Logon, "接続"),
        own(W::ExecScript, "スクリプト実行"),
        own(W::Field, "表・列"),
        own(W::Template, "SQLテンプレート"),
        own(W::DataGenerate, "データ生成ツール"),
    };
}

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

const QList<TToolWindowRow> &ToolWindows()
{
    static const QList<TToolWindowRow> rows = toolwindowopener::table();
    return rows;
}

const TToolWindowRow &ToolWindowRow(TToolWindow window)
{
    for (const TToolWindowRow &row : ToolWindows())
        if (row.Kind == window)
            return row;
    static const TToolWindowRow none{window, QString()};
    return none;
}

QWidget *OpenToolWindow(IKxConnectionWindow *owner, TToolWindow window, const TToolWindowArgs &args)
{
    const auto it = toolwindowopener::factories().constFind(int(window));
    if (it == toolwindowopener::factories().cend() || !*it) {
        SetStatusText(QStringLiteral("%1 のウィンドウはまだありません。").arg(ToolWindowName(window)));
        return nullptr;
    }
    return (*it)(owner, args);
}
