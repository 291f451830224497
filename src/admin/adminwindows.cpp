#include "admin/adminwindows.h"

#include "admin/fdb.h"
#include "admin/fdbtest.h"
#include "admin/frmdblinklist.h"
#include "admin/feventlist.h"
#include "admin/flock.h"
#include "admin/fperform.h"
#include "admin/fsession.h"
#include "admin/fstorage.h"
#include "admin/fuserlist.h"
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"

namespace {

// The opener of a window made from the connection window alone.
template <auto Open>
TToolWindowFactory opener()
{
    return [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * { return Open(owner); };
}

// A window of the 管理 menu, its bar and the connection window's tree menu.
TToolWindowRow adminRow(TToolWindow kind, const char *name, const char *command, const char *caption,
                        const char *hint, int image, const char *connectionCommand, TToolWindowFactory open)
{
    return {.Kind = kind, .Name = QString::fromUtf8(name), .Place = TToolPlace::Admin,
            .Command = QLatin1String(command), .Caption = QString::fromUtf8(caption), .Hint = QString::fromUtf8(hint),
            .Image = image, .OnToolBar = true, .ConnectionCommand = QLatin1String(connectionCommand),
            .Open = std::move(open)};
}

} // namespace

void RegisterAdminWindows()
{
    using W = TToolWindow;
    for (TToolWindowRow &row : QList<TToolWindowRow>{
             adminRow(W::UserList, "ユーザー情報", "actAdminUser", "ユーザー情報(&U)", "ユーザー情報|ユーザー情報を表示します。",
                      kximg::CurrentUser, "actUser", opener<&OpenAdminWindow<TfrmUserList>>()),
             adminRow(W::Storage, "テーブルスペース情報", "actAdminStorage", "テーブルスペース情報(&T)",
                      "テーブルスペース情報|テーブルスペース情報を表示します。", kximg::Tablespace, "actStorage",
                      opener<&OpenAdminWindow<TfrmStorage>>()),
             adminRow(W::Session, "セッション情報", "actAdminSession", "セッション情報(&S)",
                      "セッション情報|セッション情報を表示します。", kximg::Session, "actSession",
                      opener<&OpenAdminWindow<TfrmSession>>()),
             adminRow(W::Lock, "ロック情報", "actAdminLock", "ロック情報(&L)", "ロック情報|ロック情報を表示します。",
                      kximg::Lock, "actLock", opener<&OpenAdminWindow<TfrmLock>>()),
             adminRow(W::Database, "サーバ情報", "actAdminDatabase", "サーバ情報(&D)",
                      "サーバ情報|サーバの設定情報を表示します。", kximg::Database, "actDatabase",
                      opener<&OpenAdminWindow<TfrmDB>>()),
             adminRow(W::Perform, "パフォーマンス情報", "actAdminPerform", "パフォーマンス情報(&Q)",
                      "パフォーマンス情報|データベースの状態を表示します。", kximg::Performance, "actPerform",
                      opener<&OpenAdminWindow<TfrmPerform>>()),
             adminRow(W::DBLink, "データベースリンク情報", "actAdminDBLink", "データベースリンク情報(&I)",
                      "データベースリンク情報|データベースリンク情報を表示します。", kximg::DatabaseLink, "actDBLink",
                      opener<&TfrmDBLinkList::Open>()),
             adminRow(W::EventList, "待機イベント情報", "actAdminEventList", "待機イベント情報(&W)",
                      "待機イベント情報|待機中のイベントを表示します。", kximg::WaitEvent, "actEventList",
                      opener<&TfrmEventList::Open>()),
             // Last of the ツール menu's windows: the program registers this library after the analysis windows.
             {.Kind = W::DBTest, .Name = QStringLiteral("DB負荷テスト"), .Place = TToolPlace::Tools,
              .Command = QStringLiteral("actToolDBTest"), .Caption = QStringLiteral("DB負荷テスト(&D)"),
              .Open = opener<&TfrmDBTest::Open>()},
         })
        RegisterToolWindow(std::move(row));
}
