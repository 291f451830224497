/*
 * Describes the analysis windows as rows and hands them to the tool window registry. Each row
 * carries a factory that gets the owning connection window and the arguments of the call.
 * Registering only stores descriptions here: a window is created, or an open one found, when a
 * row's factory runs. Rows from toolsRow also carry a command, caption, hint and image, while
 * those from ownRow have just a kind, a name and the factory.
 */
#include "analysis/analysiswindows.h"

#include "analysis/fadviser.h"
#include "analysis/fanalyze.h"
#include "analysis/fcompare.h"
#include "analysis/fcomment.h"
#include "analysis/ffield.h"
#include "analysis/fmatrix.h"
#include "analysis/fsqlcatch.h"
#include "analysis/fsqlcrud.h"
#include "browser/kxmainwindow.h"
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"

namespace {

// A window of the ツール menu and the second tool bar.
TToolWindowRow toolsRow(TToolWindow kind, const char *name, const char *command, const char *caption,
                        const char *hint, int image, TToolWindowFactory open)
{
    // The command name is read as Latin-1 and so must stay plain ASCII; name, caption and hint
    // hold Japanese text and are read as UTF-8.
    return {.Kind = kind, .Name = QString::fromUtf8(name), .Place = TToolPlace::Tools,
            .Command = QLatin1String(command), .Caption = QString::fromUtf8(caption), .Hint = QString::fromUtf8(hint),
            .Image = image, .OnToolBar = true, .Open = std::move(open)};
}

// A window opened by commands of its own.
TToolWindowRow ownRow(TToolWindow kind, const char *name, TToolWindowFactory open)
{
    // Place, Command, OnToolBar and the other fields keep the defaults of TToolWindowRow.
    return {.Kind = kind, .Name = QString::fromUtf8(name), .Open = std::move(open)};
}

} // namespace

void RegisterAnalysisWindows()
{
    using W = TToolWindow;
    // The temporary list lives until the loop ends and is not used afterwards, so its rows can be
    // moved out. A new window needs one more row here and its header above.
    for (TToolWindowRow &row : QList<TToolWindowRow>{
             // Any number of comparisons may be open.
             toolsRow(W::Compare, "オブジェクト比較", "actViewComp", "オブジェクト比較(&C)",
                      "オブジェクト比較|オブジェクト比較画面を開きます。", kximg::Compare,
                      [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * { return new TfrmComp(owner); }),
             toolsRow(W::IndexAdviser, "インデックスアドバイザ", "actToolIndexAdviser", "インデックスアドバイザ(&I)",
                      "インデックスアドバイザ|インデックスアドバイザ画面を開きます。", kximg::IndexAdviser,
                      [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
                          // Makes another window on each call, as the comparison does; there is no
                          // search for an open one.
                          return new TfrmIndexAdviser(owner);
                      }),
             // One statistics window per connection: an open one comes to the front.
             toolsRow(W::SQLCatch, "SQLキャッチ", "actViewSQLCatch", "SQLキャッチ(&T)",
                      "SQLキャッチ|データベースで実行されているSQL文を監視します。", kximg::SqlCatch,
                      [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
                          // The open window is found by its class and caption, so CaptionFor must
                          // give the same text that the window shows. If the two differed, each
                          // call would add a second window for the same connection.
                          if (auto *open = FindWindow<TfrmSQLCatch>(TfrmSQLCatch::CaptionFor(owner), true))
                              return open;
                          return new TfrmSQLCatch(owner);
                      }),
             toolsRow(W::SQLCRUD, "テーブルアクセス表", "actViewSQLCRUD", "テーブルアクセス表(&A)", "テーブルアクセス表",
                      kximg::TableAccess,
                      [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
                          // The same search as for SQLCatch: a new window is made only when none
                          // with this connection's caption is found.
                          if (auto *open = FindWindow<TfrmSQLCRUD>(TfrmSQLCRUD::CaptionFor(owner), true))
                              return open;
                          return new TfrmSQLCRUD(owner);
                      }),
             ownRow(W::Matrix, "マトリックス表",
                    [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * { return new TfrmMatrix(owner); }),
             ownRow(W::Comment, "コメントチェック",
                    [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * { return new TfrmComment(owner); }),
             ownRow(W::Analyze, "統計情報",
                    [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
                        // ShowWindow decides which window to return; the arguments name the object
                        // it is to show, so the caller has to fill in schema, name and type.
                        return TfrmAnalyze::ShowWindow(owner, args.Schema, args.ObjectName, args.ObjectType);
                    }),
             ownRow(W::Field, "表・列",
                    [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
                        // Takes schema and name only; an ObjectType in the arguments has no effect
                        // here.
                        return TfrmField::ShowWindow(owner, args.Schema, args.ObjectName);
                    }),
         })
        RegisterToolWindow(std::move(row));
}
