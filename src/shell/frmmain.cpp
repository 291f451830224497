/*
 * Builds the main window from tables of commands and carries it from the first show to quitting.
 * createActions turns the rows into actions and stores them in members, which the tool bars and
 * menus then share; handlers mostly act on CurrentForm(), the connection window chosen in
 * cmbDBName, and cmbDBNameChange sets what that connection allows. At start control goes from
 * showEvent through FirstShow to StartLogonOwed, which logs on from the command line or opens the
 * dialog. Quitting goes from closeEvent through closeQuery, which may put it off until windows
 * have ended their work, to formClose, and the destructor does the rest. The flags m_firstShown,
 * m_logonOwed and m_closed keep these steps from running twice.
 */
#include "shell/frmmain.h"

#include "core/exceptiondisplay.h"
#include "core/uihelpers.h"
#include "core/helpcontext.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "shell/frmlogon.h"
#include "shell/frmeditoroption.h"
#include "shell/frmoption.h"
#include "shell/frmsupport.h"
#include "shell/htmlhelp.h"
#include "shell/tipscheck.h"
#include "shell/kxtaskbar.h"
#include "shell/logonswitches.h"
#include "shell/mainstatus.h"
#include "shell/mditiling.h"

#include "browser/connectioncombo.h"
#include "browser/frmobject.h"
#include "browser/frmscriptoption.h"
#include "browser/frmusercommand.h"
#include "browser/fxlssetup.h"
#include "browser/workspaceview.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxopenwindows.h"
#include "browser/sqlwindowopener.h"
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxprinter.h"
#include "controls/kxstatusbar.h"
#include "core/kxoption.h"
#include "core/usercommands.h"
#include "core/kxregistry.h"
#include "core/windowlayout.h"
#include "core/settings.h"
#include "core/sqlhistory.h"
#include "datamove/dumparguments.h"
#include "core/replacingfile.h"
#include "core/startup.h"
#include "editor/editorprop.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/shortcuts.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QClipboard>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

// Set at the start of the constructor and cleared by the destructor, so it is null before and
// after the window's life and has to be tested by code that may run then.
TfrmMain *frmMain = nullptr;

namespace frmmain_cpp {

// A row with this value gets no icon: createActions compares it before it asks the image list, so
// the list never sees -1.
constexpr int NoImage = -1;

// One row per action of the main window: the member it fills, its object name
// (the settings store finds the configurable ones by it), caption, hint
// (short hint before "|", long hint after it), built-in key in the settings'
// text form, picture and handler (nullptr: the command has no window yet).
struct ActionRow
{
    // A pointer to member holds no object, so one static table can serve the class: createActions
    // writes the new action through this->*member. Code that uses the member by name relies on the
    // row being there.
    QAction *TfrmMain::*member;
    const char *name;
    const char *caption;
    const char *hint;
    const char *shortcut;
    int image;
    void (TfrmMain::*handler)();
};

// One row per button of the new-object bar. The type code both picks the picture and is what a
// click passes to btnNewClick, so a row needs no handler of its own.
struct NewButton
{
    QToolButton *TfrmMain::*member;
    const char *name;
    const char *hint;
    int typeCode;
};

// A tool window's command that code here names.
struct ToolWindowMember
{
    // The action is not made from this row: createActions looks it up by the window's command
    // name, and the member is null when there is none. Code that uses such a member tests it
    // first.
    QAction *TfrmMain::*member;
    TToolWindow window;
};

} // namespace frmmain_cpp

// The tables fill private members, so they belong to the class.
struct TfrmMain::TTables
{
    // The rows are defined below, out of the class, since they take the addresses of members of
    // TfrmMain. The arrays have no stated size, so a row can be added without changing a count.
    static const frmmain_cpp::ActionRow Actions[];
    static const frmmain_cpp::NewButton NewButtons[];
    static const frmmain_cpp::ToolWindowMember ToolWindowMembers[];
    static constexpr int NoImage = frmmain_cpp::NoImage;
};

// createActions walks this table once from top to bottom. A row whose handler is nullptr still
// yields an action with caption, key and picture, but it is not connected and not added to the
// window. The bars and menus use many of these members without a null test, so a row taken out
// here must be taken out there too.
const frmmain_cpp::ActionRow TfrmMain::TTables::Actions[] = {
    // The actions whose keys the settings store keeps (SHORTCUT), in its order.
    {&TfrmMain::actDBCommit, "actDBCommit", "コミット(&C)",
     "COMMIT|現在継続中のトランザクション操作を確定します。", "", kximg::Commit, &TfrmMain::actDBCommitExecute},
    {&TfrmMain::actDBRollback, "actDBRollback", "ロールバック(&R)",
     "ROLLBACK|現在継続中のトランザクション操作を取り消します。", "", kximg::Rollback, &TfrmMain::actDBRollbackExecute},
    {&TfrmMain::actDBLogon, "actDBLogon", "データベース接続(&L)",
     "データベース接続|データベースに接続します。", "", kximg::Logon, &TfrmMain::actDBLogonExecute},
    {&TfrmMain::actDBLogoff, "actDBLogoff", "データベース切断(&D)",
     "データベース切断|データベースから切断します。", "", kximg::Logoff, &TfrmMain::actDBLogoffExecute},
    {&TfrmMain::actFileExit, "actFileExit", "終了(&X)",
     "終了|アプリケーションを終了します。", "", NoImage, &TfrmMain::actFileExitExecute},
    {&TfrmMain::actEditUndo, "actEditUndo", "元に戻す(&U)",
     "元に戻す", "Ctrl+Z", kximg::Undo, &TfrmMain::actEditUndoExecute},
    {&TfrmMain::actEditRedo, "actEditRedo", "やり直し(&R)",
     "やり直し", "Ctrl+Y", kximg::Redo, &TfrmMain::actEditRedoExecute},
    {&TfrmMain::actEditCut, "actEditCut", "切り取り(&T)",
     "切り取り", "Ctrl+X", kximg::Cut, &TfrmMain::actEditCutExecute},
    {&TfrmMain::actEditCopy, "actEditCopy", "コピー(&C)",
     "コピー", "Ctrl+C", kximg::Copy, &TfrmMain::actEditCopyExecute},
    {&TfrmMain::actEditPaste, "actEditPaste", "貼り付け(&P)",
     "貼り付け", "Ctrl+V", kximg::Paste, &TfrmMain::actEditPasteExecute},
    {&TfrmMain::actEditDelete, "actEditDelete", "削除(&D)",
     "削除", "", kximg::Delete, &TfrmMain::actEditDeleteExecute},
    {&TfrmMain::actEditRename, "actEditRename", "名前の変更(&H)",
     "名前の変更|選択中のオブジェクト名を変更します。", "", NoImage, &TfrmMain::actEditRenameExecute},
    {&TfrmMain::actEditSelectAll, "actEditSelectAll", "すべて選択(&L)",
     "すべて選択", "Ctrl+A", kximg::SelectAll, &TfrmMain::actEditSelectAllExecute},
    {&TfrmMain::actEditSelectMode, "actEditSelectMode", "矩形選択モード(&B)",
     "矩形選択モード|エディタの文字列選択方式を、通常の方式または矩形選択方式に切り替えます。", "", kximg::BoxSelect, &TfrmMain::actEditSelectModeExecute},
    {&TfrmMain::actEditFind, "actEditFind", "検索(&F)",
     "検索", "Ctrl+F", kximg::Find, &TfrmMain::actEditFindExecute},
    {&TfrmMain::actEditFindNext, "actEditFindNext", "次を検索(&S)",
     "次を検索", "F3", kximg::FindNext, &TfrmMain::actEditFindNextExecute},
    {&TfrmMain::actEditFindPrev, "actEditFindPrev", "前を検索(&P)",
     "前を検索", "Shift+F3", kximg::FindPrevious, &TfrmMain::actEditFindPrevExecute},
    {&TfrmMain::actEditFindClear, "actEditFindClear", "検索クリア",
     "検索クリア", "", kximg::FindClear, &TfrmMain::actEditFindClearExecute},
    {&TfrmMain::actEditReplace, "actEditReplace", "置換(&E)...",
     "置換", "Ctrl+R", kximg::Replace, &TfrmMain::actEditReplaceExecute},
    {&TfrmMain::actEditJump, "actEditJump", "行ジャンプ(&J)...",
     "行ジャンプ", "Ctrl+G", kximg::JumpLine, &TfrmMain::actEditJumpExecute},
    {&TfrmMain::actEditFormat, "actEditFormat", "SQL整形(&O)",
     "SQL整形", "", kximg::FormatSql, &TfrmMain::actEditFormatExecute},
    {&TfrmMain::actEditComment, "actEditComment", "コメント挿入/削除",
     "コメント挿入/削除", "Ctrl+-", kximg::Comment, &TfrmMain::actEditCommentExecute},
    {&TfrmMain::actEditUpperCase, "actEditUpperCase", "大文字に変更",
     "大文字に変更", "", kximg::UpperCase, &TfrmMain::actEditUpperCaseExecute},
    {&TfrmMain::actEditLowerCase, "actEditLowerCase", "小文字に変更",
     "小文字に変更", "", kximg::LowerCase, &TfrmMain::actEditLowerCaseExecute},
    {&TfrmMain::actEditHanToZen, "actEditHanToZen", "全角に変換",
     "全角に変換", "", kximg::FullWidth, &TfrmMain::actEditHanToZenExecute},
    {&TfrmMain::actEditZenToHan, "actEditZenToHan", "半角に変換",
     "半角に変換", "", kximg::HalfWidth, &TfrmMain::actEditZenToHanExecute},
    {&TfrmMain::actEditIndentF, "actEditIndentF", "インデント",
     "インデント", "Ctrl+Shift+I", kximg::IndentRight, &TfrmMain::actEditIndentFExecute},
    {&TfrmMain::actEditIndentR, "actEditIndentR", "逆インデント",
     "逆インデント", "Ctrl+Shift+U", kximg::IndentLeft, &TfrmMain::actEditIndentRExecute},
    {&TfrmMain::actEditMacroRec, "actEditMacroRec", "ｷｰマクロ記録開始",
     "キーマクロ記録開始|キーボードマクロの記録を開始します。", "Ctrl+Shift+M", kximg::MacroRecord, &TfrmMain::actEditMacroRecExecute},
    {&TfrmMain::actEditMacroExec, "actEditMacroExec", "キーマクロ実行",
     "キーマクロ実行|キーボードマクロを実行します。", "Ctrl+Shift+L", kximg::MacroRun, &TfrmMain::actEditMacroExecExecute},
    {&TfrmMain::actEditMacroSave, "actEditMacroSave", "キーマクロの保存",
     "キーマクロの保存|キーボードマクロを保存します。", "", kximg::MacroSave, &TfrmMain::actEditMacroSaveExecute},
    {&TfrmMain::actEditMacroLoad, "actEditMacroLoad", "キーマクロを開く",
     "キーマクロを開く|キーボードマクロをファイルから開きます。", "", kximg::MacroLoad, &TfrmMain::actEditMacroLoadExecute},
    {&TfrmMain::actEditOpen, "actEditOpen", "定義情報ジャンプ",
     "定義情報|選択中の文字列を元にオブジェクト定義画面を開きます。", "Ctrl+O", kximg::DefinitionJump, &TfrmMain::actEditOpenExecute},
    {&TfrmMain::actNew, "actNew", "新規作成(&N)",
     "新規作成|新しいオブジェクトを作成します。", "", NoImage, nullptr},
    {&TfrmMain::actOpen, "actOpen", "開く(&O)",
     "開く|選択中のオブジェクトを開きます。", "", kximg::Open, nullptr},
    {&TfrmMain::actOpenDefine, "actOpenDefine", "定義情報を開く",
     "定義情報を開く|選択中したオブジェクトの定義情報を表示します。", "", kximg::Open, nullptr},
    {&TfrmMain::actOpenSource, "actOpenSource", "ソースを開く",
     "ソースを開く|選択中したオブジェクトのソースを表示します。", "", NoImage, nullptr},
    {&TfrmMain::actOpenData, "actOpenData", "データを開く",
     "データを開く|選択したオブジェクトのデータを表示します。", "", NoImage, nullptr},
    {&TfrmMain::actOpenDataTop, "actOpenDataTop", "データを開く(件数指定)",
     "データを開く(件数指定)|選択したオブジェクトのデータを表示します。", "", NoImage, nullptr},
    {&TfrmMain::actExec, "actExec", "実行(&E)",
     "実行|選択中のストアドプログラムを実行します。", "", kximg::Execute, nullptr},
    {&TfrmMain::actScript, "actScript", "スクリプト出力(&S)",
     "スクリプト出力|選択したオブジェクトのスクリプトを出力します。", "", kximg::Save, nullptr},
    {&TfrmMain::actPrint, "actPrint", "印刷(&P)",
     "印刷|選択したオブジェクトの情報を印刷します。", "", kximg::Print, nullptr},
    {&TfrmMain::actCross, "actCross", "クロスリファレンス(&F)",
     "クロスリファレンス|選択したオブジェクトの、他オブジェクトとの関連性を表示します。", "", kximg::CrossReference, nullptr},
    {&TfrmMain::actMatrix, "actMatrix", "マトリックス表(&M)",
     "マトリックス表|選択したオブジェクトの、他オブジェクトとの関連性を一覧表示します。", "", NoImage, nullptr},
    {&TfrmMain::actGrant, "actGrant", "権限(&G)",
     "権限|選択中のオブジェクトに権限を付与します。", "", kximg::Grant, nullptr},
    {&TfrmMain::actAnalyze, "actAnalyze", "統計情報(&A)",
     "統計情報|選択したオブジェクトの統計情報を求めます。", "", NoImage, nullptr},
    {&TfrmMain::actDelete, "actDelete", "削除(&D)",
     "削除|選択中のオブジェクトを削除します。", "Del", kximg::Delete, nullptr},
    {&TfrmMain::actGrep, "actGrep", "全文検索",
     "全文検索|", "", kximg::Grep, nullptr},
    {&TfrmMain::actExport, "actExport", "バックアップ(&R)",
     "エクスポート|選択中のオブジェクトをエクスポートします。", "", kximg::Export, nullptr},
    {&TfrmMain::actLoad, "actLoad", "ロード(&L)",
     "ロード|選択したテーブルオブジェクトを対象に SQL*Loader を実行します。", "", kximg::Load, nullptr},
    {&TfrmMain::actViewSQL, "actViewSQL", "SQL実行(&S)",
     "SQL実行|SQL実行画面を開きます。", "Ctrl+S", kximg::Sql, &TfrmMain::actViewSQLExecute},
    {&TfrmMain::actViewScript, "actViewScript", "スクリプト実行",
     "スクリプト実行|スクリプト実行画面を開きます。", "", kximg::Script, &TfrmMain::actViewScriptExecute},
    {&TfrmMain::actViewField, "actViewField", "表・列",
     "表・列|表・列選択画面を開きます。", "Ctrl+T", kximg::TableBrowser, &TfrmMain::actViewFieldExecute},
    {&TfrmMain::actViewTemplate, "actViewTemplate", "SQLテンプレート",
     "SQLテンプレート|SQLテンプレートを開きます。", "Ctrl+J", kximg::SqlTemplate, &TfrmMain::actViewTemplateExecute},
    {&TfrmMain::actToolCommandSetup, "actToolCommandSetup", "ユーザー定義コマンドの登録(&M)",
     "ユーザー定義コマンドの登録|ユーザー定義コマンドの登録画面を開きます。", "", NoImage, &TfrmMain::actToolCommandSetupExecute},
    {&TfrmMain::actToolReportSetup, "actToolReportSetup", "レポート定義の登録(&R)",
     "レポート定義の登録|レポート定義の登録画面を開きます。", "", NoImage, &TfrmMain::actToolReportSetupExecute},
    {&TfrmMain::actToolOption, "actToolOption", "オプション(&P)...",
     "オプション|アプリケーションの環境設定を行います。", "", kximg::Options, &TfrmMain::actToolOptionExecute},
    {&TfrmMain::actToolEditorOption, "actToolEditorOption", "エディタオプション(&E)...",
     "エディタオプション|エディタの環境設定を行います。", "", kximg::EditorOptions, &TfrmMain::actToolEditorOptionExecute},
    {&TfrmMain::actToolScriptOption, "actToolScriptOption", "スクリプト出力オプション(&S)...",
     "スクリプト出力オプション|スクリプト出力の設定を行います。", "", NoImage, &TfrmMain::actToolScriptOptionExecute},
    // Commands that the settings store does not configure.
    {&TfrmMain::actAdminJob, "actAdminJob", "ジョブ情報(&J)",
     "ジョブ情報|ジョブ情報を表示します。", "", kximg::Job, nullptr},
    {&TfrmMain::actAdminDustBox, "actAdminDustBox", "ごみ箱(&R)",
     "ごみ箱|データベースにあるごみ箱の管理を行います。", "", kximg::DustBox, nullptr},
    {&TfrmMain::actAdminStatsPack, "actAdminStatsPack", "STATSPACK(&P)",
     "", "", kximg::StatsPack, nullptr},
    {&TfrmMain::actSynonym, "actSynonym", "シノニム作成(&Y)",
     "シノニム作成|選択したオブジェクトのシノニムを作成します。", "", kximg::Synonym, nullptr},
    {&TfrmMain::actWindowCascade, "actWindowCascade", "重ねて表示(&C)",
     "重ねて表示|ウィンドウを重ねて表示します。", "", kximg::Cascade, &TfrmMain::actWindowCascadeExecute},
    {&TfrmMain::actWindowTileH, "actWindowTileH", "上下に並べて表示(&H)",
     "上下に並べる|ウィンドウを垂直方向に並べます。", "", kximg::TileHorizontal, &TfrmMain::actWindowTileHExecute},
    {&TfrmMain::actWindowTileV, "actWindowTileV", "左右に並べて表示(&V)",
     "左右に並べる|ウィンドウを水平方向に並べます。", "", kximg::TileVertical, &TfrmMain::actWindowTileVExecute},
    {&TfrmMain::actWindowMinimizeAll, "actWindowMinimizeAll", "全てを最小化(&M)",
     "最小化|ウィンドウを最小化します。", "", NoImage, &TfrmMain::actWindowMinimizeAllExecute},
    {&TfrmMain::actWindowClose, "actWindowClose", "閉じる(&L)",
     "閉じる|ウィンドウを閉じます。", "", NoImage, &TfrmMain::actWindowCloseExecute},
    {&TfrmMain::actWindowArrange, "actWindowArrange", "アイコンの整列(&A)",
     "アイコンの整列|ウィンドウアイコンを整列します。", "", NoImage, &TfrmMain::actWindowArrangeExecute},
    {&TfrmMain::actHelp, "actHelp", "Kestrix ヘルプ(&C)",
     "Kestrix ヘルプ(&C)|ヘルプファイルを開きます。", "", NoImage, &TfrmMain::actHelpExecute},
    {&TfrmMain::actHelpHomePageTop, "actHelpHomePageTop", "Kestrix ホームページ(&P)",
     "Kestrix ホームページ|Kestrix ホームページを開きます。", "", NoImage, &TfrmMain::actHelpHomePageTopExecute},
    {&TfrmMain::actHelpHomePageFAQ, "actHelpHomePageFAQ", "Kestrix FAQ(&F)",
     "Kestrix FAQ|Kestrix FAQページを開きます。", "", NoImage, &TfrmMain::actHelpHomePageFAQExecute},
    {&TfrmMain::actHelpSupport, "actHelpSupport", "サポート情報(&S)...",
     "サポート情報|サポートに必要な情報を表示します。", "", NoImage, &TfrmMain::actHelpSupportExecute},
};

// The order here is the order of the buttons on pnlNewObj from left to right. NewObjectButtons
// reads the same rows back, so a button added here is also switched on and off by cmbDBNameChange
// with the others.
const frmmain_cpp::NewButton TfrmMain::TTables::NewButtons[] = {
    {&TfrmMain::btnNewTable, "btnNewTable", "新規テーブル", otTable},
    {&TfrmMain::btnNewIndex, "btnNewIndex", "新規インデックス", otIndex},
    {&TfrmMain::btnNewView, "btnNewView", "新規ビュー", otView},
    {&TfrmMain::btnNewFunc, "btnNewFunc", "新規ファンクション", otFunction},
    {&TfrmMain::btnNewType, "btnNewType", "新規タイプ", otType},
    {&TfrmMain::btnNewTrigger, "btnNewTrigger", "新規トリガー", otTrigger},
    {&TfrmMain::btnNewSeq, "btnNewSeq", "新規シーケンス", otSequence},
    {&TfrmMain::btnNewMView, "btnNewMView", "新規マテリアライズドビュー", otMaterializedView},
    {&TfrmMain::btnNewConst, "btnNewConst", "新規制約", otConstraint},
    {&TfrmMain::btnNewRule, "btnNewRule", "新規ルール", otRule},
    {&TfrmMain::btnNewAgrg, "btnNewAgrg", "新規集約関数", otAggregate},
    {&TfrmMain::btnNewProc, "btnNewProc", "新規プロシージャ", otProcedure},
    {&TfrmMain::btnNewPack, "btnNewPack", "新規パッケージ", otPackage},
    {&TfrmMain::btnNewSynonym, "btnNewSynonym", "新規シノニム", otSynonym},
};

// The tool windows' commands that code here names; the menus, bars and
// enabling rules take every command from the registered tool-window rows.
const frmmain_cpp::ToolWindowMember TfrmMain::TTables::ToolWindowMembers[] = {
    {&TfrmMain::actAdminUser, TToolWindow::UserList},      {&TfrmMain::actAdminStorage, TToolWindow::Storage},
    {&TfrmMain::actAdminSession, TToolWindow::Session},    {&TfrmMain::actAdminLock, TToolWindow::Lock},
    {&TfrmMain::actAdminDatabase, TToolWindow::Database},  {&TfrmMain::actAdminPerform, TToolWindow::Perform},
    {&TfrmMain::actAdminDBLink, TToolWindow::DBLink},      {&TfrmMain::actAdminEventList, TToolWindow::EventList},
    {&TfrmMain::actAdminExport, TToolWindow::Export},      {&TfrmMain::actAdminImport, TToolWindow::Import},
    {&TfrmMain::actAdminLoad, TToolWindow::Loader},        {&TfrmMain::actAdminExportdp, TToolWindow::ExportDP},
    {&TfrmMain::actAdminImportdp, TToolWindow::ImportDP},  {&TfrmMain::actViewComp, TToolWindow::Compare},
    {&TfrmMain::actViewSQLCatch, TToolWindow::SQLCatch},   {&TfrmMain::actViewSQLCRUD, TToolWindow::SQLCRUD},
    {&TfrmMain::actToolIndexAdviser, TToolWindow::IndexAdviser}, {&TfrmMain::actToolDBTest, TToolWindow::DBTest},
};

namespace frmmain_cpp {

// The tool windows' commands of one place in the menus, in registration order
// (only those on a tool bar when toolBar is set); a row registered after the
// main window was built has no command.
QList<QAction *> toolActions(const QWidget *main, TToolPlace place, bool toolBar = false)
{
    // The action is found by its object name, which createActions sets to the row's Command. Only
    // direct children of the main window are searched, so an action of the same name deeper in the
    // window is not taken. A row without an action is passed over, and the result never holds a
    // null pointer.
    QList<QAction *> actions;
    for (const TToolWindowRow &row : ToolWindows())
        if (row.Place == place && (!toolBar || row.OnToolBar))
            if (auto *action = main->findChild<QAction *>(row.Command, Qt::FindDirectChildrenOnly))
                actions << action;
    return actions;
}

// createToolBars stores the type code on the button under this name. The click does not read it
// back: it carries its own copy of the code.
const char *const kTypeCodeProperty = "kxObjectType";


// The tool-bar background of the original design (blue F3, green E9, red DE).
const QColor ToolBarColor(0xDE, 0xE9, 0xF3);

// Gives the number by which a task-bar tab and an MDI window are matched. The two window classes
// are tried in turn, since each has its own FormID(). A null pointer fails both casts and gives 0,
// so callers may pass a frame's widget() untested.
qint32 formIdOf(QWidget *w)
{
    if (auto *f = qobject_cast<TkxForm *>(w))
        return f->FormID();
    if (auto *o = qobject_cast<TfrmObject *>(w))
        return o->FormID();
    return 0;
}

} // namespace frmmain_cpp

// The first argument is the program itself, so mid(1) leaves the switches. They are kept until
// StartLogonOwed hands them to the logon.
TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent), m_programParameters(QCoreApplication::arguments().mid(1))
{
    // The global is set before any other step, so code called from the steps below can already
    // reach the window through it.
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    // Creation handler, in the designed order.
    setWindowTitle(QApplication::applicationName());
    setWindowIcon(KxImage(kximg::App));
    mdiMain = new QMdiArea(this);
    mdiMain->setObjectName(QStringLiteral("mdiMain"));
    mdiMain->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdiMain);
    // The active window's own menu stands in the menu bar. While another top
    // level window (a dialog) is active the area reports no active window;
    // the current one keeps its menu then.
    connect(mdiMain, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *active) {
        if (!active)
            active = mdiMain->currentSubWindow();
        showChildMenu(active ? WindowMenu(active->widget()) : nullptr);
    });
    setProperty(kxHelpContextProperty, 100);
    hlpMain = new THTMLHelp(this);
    hlpMain->setObjectName(QStringLiteral("hlpMain"));
    prpEditor = new TkxMemoProp(this);
    prpEditor->setObjectName(QStringLiteral("prpEditor"));
    prtData = new TkxPrintdata(this);
    prtData->setObjectName(QStringLiteral("prtData"));
    InstallPrintData(prtData);
    HomePageTopAddress = QStringLiteral(KX_HOME_PAGE_URL);
    HomePageFAQAddress = QStringLiteral(KX_FAQ_PAGE_URL);
    // The order of these calls matters. The actions come first, because the bars and menus place
    // their members. The page addresses above are set before createMenus, because it calls
    // SetHomePage, which leaves out an entry whose address is empty.
    createActions();
    createToolBars();
    createMenus();
    actEditSelectMode->setCheckable(true);
    // The edit commands' states follow the focused control: at every focus
    // move, clipboard change and, as the program idles, on a short timer.
    connect(qApp, &QApplication::focusChanged, &m_editStateWatch, [this] { UpdateEditActions(); });
    // The context of both connections is the member m_editStateWatch and not the window. Members
    // are destroyed before the QMainWindow base deletes its child widgets, so a focus change
    // caused by that deletion no longer calls UpdateEditActions on a window whose members are
    // gone.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &m_editStateWatch, [this] { UpdateEditActions(); });
    auto *editStates = new QTimer(this);
    connect(editStates, &QTimer::timeout, this, [this] {
        UpdateEditActions();
        UpdateIdleActions();
    });
    // The states are refreshed about three times a second, so both update methods have to stay
    // cheap and must not wait for a server.
    editStates->start(300);
    createBottomArea();
    SetMainForm(this);
    InstallEditorServices(this);

    // Made after the menus and the bottom area, and owned through this global pointer. It is
    // deleted in one of two places: formClose on a normal close, or the destructor when the window
    // goes without one.
    ConnectionManager = new TkxConnectionManager;
    InstallMainWindow(this);
    // A new connection window copies the command and report menus and keys
    // once it stands in the open-window list as a connection.
    connect(&OpenWindows(), &QAbstractItemModel::rowsInserted, this, &TfrmMain::FillNewConnectionWindows);
    // Both signals lead to the same method, because a row may be inserted first and become a
    // connection only by a later change. Repeated calls do no harm, since FillNewConnectionWindows
    // remembers which windows it has filled.
    connect(&OpenWindows(), &QAbstractItemModel::dataChanged, this, &TfrmMain::FillNewConnectionWindows);

    // The only load of the options; a failure leaves the defaults in place.
    RunLoggingErrors("reading the settings", [] { ReadSettings(); });
    // This stands after the load, so the registered value replaces one that the load might bring.
    // The formats follow, since they are taken from the options just read.
    AppOption.OracleHome = RegisteredOracleHome;
    ApplyOptionFormats();

    // The SQL history index; a missing or unreadable file leaves it empty.
    LoadSqlLogList();
    // Copies of data that backups ended by a kill left beside the archive.
    RunLoggingErrors("removing the work files of ended backups", [] { kxdatamove::RemoveDeadBackupWorkFiles(); });
    // Work files that runs ended by a kill left in the program's own folders.
    RunLoggingErrors("removing the work files of ended runs", [] { RemoveDeadOwnWorkFiles(); });
    // The Tools menu's user commands and reports from their files.
    SetCommandList();
    SetReportList();

    // Workbooks are written by the program itself, so the modern format is always there.
    if (AppOption.ExcelExt.isEmpty())
        AppOption.ExcelExt = QStringLiteral(".xlsx");
    // The filter is caption and pattern parted by "|". Only the exact text ".xlsx" selects the
    // first one: an empty setting has become ".xlsx" just above, while ".xls" or any other stored
    // text gives the *.xls filter.
    ExcelFileFilter = AppOption.ExcelExt == QLatin1String(".xlsx")
                          ? QStringLiteral("Excelファイル(*.xlsx)|*.xlsx")
                          : QStringLiteral("Excelファイル(*.xls)|*.xls");

    // A widget that does not fill its own background would let the parent's colour through, so
    // autoFillBackground goes with the palette. Both roles are set so that the buttons do not
    // stand out from the bar.
    for (QToolBar *bar : {pnlAdmin, pnlDB, pnlEdit, pnlNewObj, pnlTool, pnlTool2}) {
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, frmmain_cpp::ToolBarColor);
        pal.setColor(QPalette::Button, frmmain_cpp::ToolBarColor);
        bar->setPalette(pal);
        bar->setAutoFillBackground(true);
    }
    QPalette taskPal = pnlTaskBar->palette();
    taskPal.setColor(QPalette::Window, frmmain_cpp::ToolBarColor);
    pnlTaskBar->setPalette(taskPal);
    pnlTaskBar->setAutoFillBackground(true);

    // Every connection-dependent command starts disabled.
    cmbDBNameChange();
    // This is the size the window starts with. The stored layout is read only after the first
    // show, in FirstShow.
    resize(852, 729);
}

TEditorProp *TfrmMain::SharedEditorProp()
{
    // The main window's own object, the same one the editor option dialog changes. The caller must
    // not delete it or keep it beyond the main window's life.
    return prpEditor;
}

TfrmMain::~TfrmMain()
{
    // The windows destroyed below change the open-window list; its handlers
    // here must not run on a half-destroyed main window.
    disconnect(&OpenWindows(), nullptr, this, nullptr);
    // Windows still open when the main window goes without closing (tests,
    // a failed start) are destroyed while it can still answer them, the
    // last opened first. A window takes others with it (a connection window
    // its own windows): each goes once.
    const QList<QMdiSubWindow *> subs = mdiMain->subWindowList(QMdiArea::CreationOrder);
    // The plain list is turned into guarded pointers before anything is deleted. With A, B and C
    // open, C goes first; if that also destroys B, B's entry becomes null, deleting it does
    // nothing, and the loop goes on to A.
    const QList<QPointer<QMdiSubWindow>> open(subs.cbegin(), subs.cend());
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        delete it->data();
    // Sessions of closed connection windows still ending (a rollback behind
    // another window's statement) close now: the program is going.
    TkxSession::CloseEnding();
    // m_closed tells whether formClose has run. If not, the connection manager still exists and
    // goes here, and nothing is saved. If so, it is gone already and the history list, left over
    // by formClose, is written now. std::exchange clears the global before the deletion, so code
    // run by the deletion finds null and not a half-destroyed object.
    if (!m_closed)
        delete std::exchange(ConnectionManager, nullptr);
    else
        saveHistoryListAfterClose();
    // Each registration is taken back only if it still names this window. Should another main
    // window have registered itself meanwhile, its entry stays.
    if (MainWindow() == this)
        InstallMainWindow(nullptr);
    if (MainForm() == this)
        SetMainForm(nullptr);
    if (EditorServices() == this)
        InstallEditorServices(nullptr);
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::actFileExitExecute()
{
    // Goes through closeEvent, so this command asks the same questions as the window's own close
    // button.
    close();
}

void TfrmMain::actToolOptionExecute()
{
    // The old value is kept because the dialog changes AppOption itself. Without the comparison,
    // each accepted dialog would send a COMMIT or BEGIN to the open connections, even when only
    // some other option was changed.
    const bool updateToCommit = AppOption.UpdateToCommit;
    if (TfrmOption::ShowWindow() && AppOption.UpdateToCommit != updateToCommit)
        UpdateToCommitChanged();
}

void TfrmMain::actHelpExecute()
{
    hlpMain->OnApplicationHelp(HELP_CONTENTS, 0);
}

void TfrmMain::actHelpSupportExecute()
{
    TfrmSupport::ShowWindow();
}

void TfrmMain::actToolEditorOptionExecute()
{
    // The dialog works on the shared prpEditor. The open windows take it over only when the dialog
    // answers true, so after a cancel they are left as they are.
    if (TfrmEditorOption::ShowWindow(prpEditor))
        ApplyEditorOptionsToWindows();
}

void TfrmMain::actToolScriptOptionExecute()
{
    TfrmScriptOption::ShowWindow();
}

void TfrmMain::actToolCommandSetupExecute()
{
    TfrmUserCommand::ShowWindow();
}

void TfrmMain::actToolReportSetupExecute()
{
    TfrmXLSSetup::ShowWindow();
}

void TfrmMain::actWindowCascadeExecute()
{
    mdiMain->cascadeSubWindows();
}

void TfrmMain::actWindowTileHExecute()
{
    TileMdiWindows(mdiMain, TMdiTiling::Stacked);
}

void TfrmMain::actWindowTileVExecute()
{
    TileMdiWindows(mdiMain, TMdiTiling::SideBySide);
}

void TfrmMain::actWindowArrangeExecute()
{
    mdiMain->tileSubWindows();
}

void TfrmMain::actWindowMinimizeAllExecute()
{
    // Minimising a maximised window activates another one, which the area
    // would maximise in its place.
    const bool dontMaximize = mdiMain->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    // Set for the length of the loop only: the former value is kept above and put back below, so
    // activating a window later behaves as it did before.
    mdiMain->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    const QList<QMdiSubWindow *> subs = mdiMain->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it)
        (*it)->showMinimized();
    mdiMain->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, dontMaximize);
}

void TfrmMain::FillWindowList()
{
    // The entries of the last opening go first, the separator included, since it is in the list
    // too. std::exchange empties the member before the deletions, so it never holds deleted
    // actions, not even when the method returns early for an empty window list.
    for (QAction *a : std::exchange(m_windowListActions, {}))
        delete a;
    const QList<QMdiSubWindow *> subs = mdiMain->subWindowList(QMdiArea::CreationOrder);
    if (subs.isEmpty())
        return;
    m_windowListActions << mnuWindow->addSeparator();
    // The current window and not the active one, so an entry stays checked while the area itself
    // reports no active window.
    QMdiSubWindow *active = mdiMain->currentSubWindow();
    for (int i = 0; i < subs.size(); ++i) {
        QMdiSubWindow *sub = subs.at(i);
        QString title = sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
        // A single & in a menu caption marks the access key and is not shown. "R&D" becomes "R&&D"
        // and is shown as "R&D" again.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The & before the number makes its first digit the access key: "&1 ...", "&2 ...". From
        // the tenth window on, "&10 ..." shares the key 1 with the first. Both values go into one
        // arg() call, which replaces in a single pass, so a title that itself contains "%1" is
        // left as it is.
        QAction *item = mnuWindow->addAction(QStringLiteral("&%1 %2").arg(QString::number(i + 1), title));
        item->setCheckable(true);
        item->setChecked(sub == active);
        // The entry outlives the opening of the menu, and its window may be closed before the
        // entry is chosen. The guarded pointer is null then and the click does nothing.
        connect(item, &QAction::triggered, this, [this, target = QPointer<QMdiSubWindow>(sub)] {
            if (target)
                ShowMdiChild(target->widget());
        });
        m_windowListActions << item;
    }
}

void TfrmMain::actWindowCloseExecute()
{
    if (QMdiSubWindow *sub = mdiMain->activeSubWindow())
        sub->close();
}

QList<QToolButton *> TfrmMain::NewObjectButtons() const
{
    // Reads the members that createToolBars fills, so it can only be used after that call.
    QList<QToolButton *> r;
    for (const auto &b : TTables::NewButtons)
        r << this->*(b.member);
    return r;
}

void TfrmMain::createToolBars()
{
    auto makeBar = [this](const char *name, const QString &caption) {
        auto *bar = new QToolBar(caption, this);
        bar->setObjectName(QLatin1String(name));
        bar->setIconSize(QSize(16, 16));
        addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    pnlDB = makeBar("pnlDB", QStringLiteral("データベース"));
    pnlDB->addAction(actDBLogon);
    pnlDB->addAction(actDBLogoff);
    cmbDBName = new QComboBox(pnlDB);
    cmbDBName->setObjectName(QStringLiteral("cmbDBName"));
    // The combo takes no focus by click or Tab, so choosing a connection does not take the focus
    // from the editor that the edit commands work on.
    cmbDBName->setFocusPolicy(Qt::NoFocus);
    cmbDBName->setToolTip(QStringLiteral("現行データベース"));
    cmbDBName->setFixedWidth(340);
    SetConnectionComboStyle(cmbDBName);
    cmbDBName->installEventFilter(this);
    BindConnectionSelector(cmbDBName);
    // Connected only after BindConnectionSelector, so an index change made by the binding does not
    // reach cmbDBNameChange. That method uses mnuCommandMenu, which createMenus makes later; the
    // constructor calls it once itself when everything stands.
    connect(cmbDBName, &QComboBox::currentIndexChanged, this, ShowingErrors([this](int) { cmbDBNameChange(); }));
    pnlDB->addWidget(cmbDBName);
    pnlDB->addAction(actDBCommit);
    pnlDB->addAction(actDBRollback);

    pnlEdit = makeBar("pnlEdit", QStringLiteral("編集"));
    pnlEdit->addAction(actEditUndo);
    pnlEdit->addSeparator();
    pnlEdit->addAction(actEditCut);
    pnlEdit->addAction(actEditCopy);
    pnlEdit->addAction(actEditPaste);

    pnlTool = makeBar("pnlTool", QStringLiteral("ツール"));
    pnlTool->addAction(actViewSQL);
    pnlTool->addAction(actViewScript);
    pnlTool->addAction(actViewField);

    pnlAdmin = makeBar("pnlAdmin", QStringLiteral("管理"));
    // With the last argument true, only the rows meant for a bar come. The menus call the same
    // function without it, so a command can stand in a menu and not on the bar.
    pnlAdmin->addActions(frmmain_cpp::toolActions(this, TToolPlace::Admin, true));

    pnlTool2 = makeBar("pnlTool2", QStringLiteral("ツール"));
    pnlTool2->addActions(frmmain_cpp::toolActions(this, TToolPlace::Tools, true));

    addToolBarBreak(Qt::TopToolBarArea);
    pnlNewObj = makeBar("pnlNewObj", QStringLiteral("新規オブジェクト"));
    // Each button also goes into its member at the end of the pass. cmbDBNameChange and
    // ApplyServerTools use those members without a null test, so they rely on this loop having run
    // for each row.
    for (const auto &b : TTables::NewButtons) {
        auto *button = new QToolButton(pnlNewObj);
        button->setObjectName(QLatin1String(b.name));
        button->setToolTip(QString::fromUtf8(b.hint));
        button->setAutoRaise(true);
        button->setIcon(KxImage(ObjectTypeImage(b.typeCode)));
        button->setProperty(frmmain_cpp::kTypeCodeProperty, b.typeCode);
        const int code = b.typeCode;
        connect(button, &QToolButton::clicked, this, [this, code] { btnNewClick(code); });
        pnlNewObj->addWidget(button);
        this->*(b.member) = button;
    }
}

void TfrmMain::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->addActions({actDBCommit, actDBRollback, actDBLogon, actDBLogoff});
    file->addSeparator();
    file->addAction(actFileExit);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    // The groups are laid out once for the menu and the editor's pop-up. Both hold the same action
    // objects, so one setEnabled or setChecked shows in both places.
    const QList<QList<QAction *>> editGroups = {
        {actEditUndo, actEditRedo},
        {actEditCut, actEditCopy, actEditPaste, actEditDelete, actEditSelectAll, actEditSelectMode},
        {actEditFind, actEditFindNext, actEditFindPrev, actEditReplace, actEditFindClear, actEditJump},
        {actEditUpperCase, actEditLowerCase, actEditHanToZen, actEditZenToHan},
        {actEditIndentF, actEditIndentR, actEditComment, actEditFormat},
        {actEditMacroRec, actEditMacroExec, actEditMacroSave, actEditMacroLoad},
        {actEditOpen},
    };
    popEditor = new QMenu(this);
    popEditor->setObjectName(QStringLiteral("popEditor"));
    for (QMenu *menu : {edit, popEditor})
        for (int i = 0; i < editGroups.size(); ++i) {
            // A separator stands before each group but the first: the seven groups get six, and
            // neither menu begins with one.
            if (i > 0)
                menu->addSeparator();
            menu->addActions(editGroups.at(i));
        }
    popEditor->addActions({actViewField, actViewTemplate});
    // The macro run also answers the menu's own key.
    actEditMacroExec->setShortcuts({actEditMacroExec->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M)});

    QMenu *view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    mnuDisplay = view;
    view->addActions({actViewSQL, actViewScript, actViewField, actViewTemplate});
    view->addSeparator();
    createToolBarMenu(view);
    mnuWorkSpace = view->addAction(QStringLiteral("ワークスペース"));
    mnuWorkSpace->setObjectName(QStringLiteral("mnuWorkSpace"));
    mnuWorkSpace->setCheckable(true);
    mnuWorkSpace->setChecked(true);
    // Connected after setChecked(true), and this order matters: the list, like the task bar and
    // status bar of the toggles below, is made only in createBottomArea. A toggle signal now would
    // reach a widget that does not exist yet.
    connect(mnuWorkSpace, &QAction::toggled, this, [this](bool on) {
        // The list is shown before the alignment is applied, because ApplyWorkSpaceAlign takes the
        // list's own size only when it is visible and falls back to a fixed one otherwise.
        lstWorkSpace->setVisible(on);
        if (on)
            ApplyWorkSpaceAlign(lstWorkSpace->Alignment());
    });
    mnuTaskBar = view->addAction(QStringLiteral("タスクバー"));
    mnuTaskBar->setCheckable(true);
    mnuTaskBar->setChecked(true);
    connect(mnuTaskBar, &QAction::toggled, this, [this](bool on) { pnlTaskBar->setVisible(on); });
    mnuStsbar = view->addAction(QStringLiteral("ステータスバー"));
    mnuStsbar->setCheckable(true);
    mnuStsbar->setChecked(true);
    connect(mnuStsbar, &QAction::toggled, this, [this](bool on) { stsMain->setVisible(on); });
    view->addSeparator();
    // The group is exclusive, as QActionGroup is by default, so checking one of the two display
    // modes unchecks the other. ObjectListReportStyle therefore needs to ask only one of them.
    auto *dispGroup = new QActionGroup(this);
    mnuDispList = view->addAction(QStringLiteral("一覧(&L)"));
    mnuDispReport = view->addAction(QStringLiteral("詳細(&D)"));
    for (QAction *a : {mnuDispList, mnuDispReport}) {
        a->setCheckable(true);
        dispGroup->addAction(a);
    }
    mnuDispReport->setChecked(true);
    // triggered comes from a user's choice or trigger(), not from setChecked. Code that merely
    // sets the check mark does not restyle the object lists through this connection.
    connect(mnuDispList, &QAction::triggered, this, [this] { SetObjectListStyle(false); });
    connect(mnuDispReport, &QAction::triggered, this, [this] { SetObjectListStyle(true); });
    view->addSeparator();
    mnuReload = view->addAction(QStringLiteral("最新の情報に更新(&R)"));
    mnuReload->setObjectName(QStringLiteral("mnuReload"));
    mnuReload->setShortcut(QKeySequence(Qt::Key_F5));
    connect(mnuReload, &QAction::triggered, this, ShowingErrors([this](bool) { mnuReloadClick(); }));
    addAction(mnuReload); // F5 works before the menu shows
    connect(view, &QMenu::aboutToShow, this, &TfrmMain::mnuDisplayClick);

    QMenu *admin = menuBar()->addMenu(QStringLiteral("管理(&A)"));
    admin->addActions(frmmain_cpp::toolActions(this, TToolPlace::Admin));
    admin->addSeparator();
    admin->addActions(frmmain_cpp::toolActions(this, TToolPlace::Backup));

    QMenu *tools = menuBar()->addMenu(QStringLiteral("ツール(&T)"));
    mnuCommandMenu = tools->addMenu(QStringLiteral("ユーザー定義コマンド"));
    mnuCommandMenu->setObjectName(QStringLiteral("mnuCommandMenu"));
    // This separator is a boundary in the code, too: the generated entries stand above it and the
    // fixed setup command below. clearGenerated, addGenerated and FillConnectionWindow all go by
    // it, so it must stay in the menu, and whatever is put above it is deleted at the next refill.
    // mnuTB2 does the same in the report menu.
    mnuTB1 = mnuCommandMenu->addSeparator();
    mnuCommandMenu->addAction(actToolCommandSetup);
    mnuReportMenu = tools->addMenu(QStringLiteral("レポート出力"));
    mnuReportMenu->setObjectName(QStringLiteral("mnuReportMenu"));
    mnuTB2 = mnuReportMenu->addSeparator();
    mnuReportMenu->addAction(actToolReportSetup);
    tools->addActions(frmmain_cpp::toolActions(this, TToolPlace::Tools));
    tools->addSeparator();
    tools->addActions({actToolOption, actToolEditorOption, actToolScriptOption});

    QMenu *window = menuBar()->addMenu(QStringLiteral("ウィンドウ(&W)"));
    mnuWindow = window;
    window->addActions({actWindowCascade, actWindowTileH, actWindowTileV, actWindowMinimizeAll});
    window->addSeparator();
    window->addAction(actWindowClose);
    // The open windows follow, numbered, the active one checked; the list is
    // rebuilt each time the menu opens.
    connect(window, &QMenu::aboutToShow, this, &TfrmMain::FillWindowList);

    QMenu *help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    help->addAction(actHelp);
    help->addSeparator();
    mnuHelpHomePage = help->addMenu(QStringLiteral("ホームページを開く"));
    mnuHelpHomePage->setObjectName(QStringLiteral("mnuHelpHomePage"));
    SetHomePage();
    help->addSeparator();
    help->addAction(actHelpSupport);

    mnuNewFeatures = menuBar()->addAction(QStringLiteral("新機能(&N)"));
    mnuNewFeatures->setObjectName(QStringLiteral("mnuNewFeatures"));
    connect(mnuNewFeatures, &QAction::triggered, this, ShowingErrors([](bool) { AppHelpContext(50); }));
    mnuKxInfo = menuBar()->addAction(QStringLiteral("活用のヒント(&I)"));
    mnuKxInfo->setObjectName(QStringLiteral("mnuKxInfo"));
    tipsCheck = new TkxTipsCheck(this);
    tipsCheck->InfoAddress = QStringLiteral(KX_TIPS_INFO_URL);
    tipsCheck->PageAddress = QStringLiteral(KX_TIPS_PAGE_URL);
    connect(mnuKxInfo, &QAction::triggered, this, ShowingErrors([this](bool) { tipsCheck->InfoItemClick(); }));
    // The picture stays on the menu item as long as the last signal said so; the empty icon takes
    // it away again.
    connect(tipsCheck, &TkxTipsCheck::MarkerChanged, this, [this](bool shown) {
        mnuKxInfo->setIcon(shown ? TkxImageList::Main()->Icon(131) : QIcon());
    });
}

void TfrmMain::createBottomArea()
{
    // The task bar sits in its own 24-pixel panel above the status bar.
    pnlTaskBar = new QWidget(this);
    pnlTaskBar->setObjectName(QStringLiteral("pnlTaskBar"));
    pnlTaskBar->setFixedHeight(24);
    auto *taskLayout = new QHBoxLayout(pnlTaskBar);
    taskLayout->setContentsMargins(0, 0, 0, 0);
    pagTaskBar = new TkxTaskBar(pnlTaskBar);
    pagTaskBar->setObjectName(QStringLiteral("pagTaskBar"));
    BindTaskBar(pagTaskBar);
    taskLayout->addWidget(pagTaskBar);
    taskLayout->addStretch();
    // Connected after BindTaskBar, so tab changes made while binding do not activate windows.
    connect(pagTaskBar, &QTabBar::currentChanged, this, &TfrmMain::pagTaskBarChange);

    popTask = new QMenu(this);
    popTask->setObjectName(QStringLiteral("popTask"));
    mnuCloseWindow = popTask->addAction(QStringLiteral("閉じる"));
    mnuCloseWindow->setObjectName(QStringLiteral("mnuCloseWindow"));
    mnuCloseWindow->setToolTip(QStringLiteral("閉じる"));
    mnuCloseWindow->setStatusTip(QStringLiteral("選択中のウィンドウを閉じます。"));
    connect(mnuCloseWindow, &QAction::triggered, this, &TfrmMain::mnuCloseWindowClick);
    pagTaskBar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes in the tab bar's own coordinates and the pop-up wants those of the
    // screen. popup() returns at once; the choice arrives later in mnuCloseWindowClick, which asks
    // the tab bar for the tab.
    connect(pagTaskBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popTask->popup(pagTaskBar->mapToGlobal(pos)); });

    stsMain = new TkxStatusBar(this);
    stsMain->setObjectName(QStringLiteral("stsMain"));
    // The panels are addressed by the order of these calls, from 0. SetStatusText writes to number
    // 2, the left-aligned one, so a panel put in before it would send the messages to the wrong
    // place.
    stsMain->AddPanel(100, Qt::AlignRight);
    stsMain->AddPanel(20, Qt::AlignHCenter);
    stsMain->AddPanel(50, Qt::AlignLeft);
    setStatusBar(stsMain);

    // The task-bar panel goes between the MDI area and the status bar.
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The workspace list shares a splitter with the MDI area; its side is
    // chosen in its pop-up menu.
    splWorkSpace = new QSplitter(Qt::Vertical, central);
    splWorkSpace->setObjectName(QStringLiteral("splWorkSpace"));
    splWorkSpace->setHandleWidth(3);
    // Dragging the handle cannot fold the list or the MDI area away completely. Hiding the list is
    // left to its menu entry, whose check mark would otherwise disagree with what is seen.
    splWorkSpace->setChildrenCollapsible(false);
    lstWorkSpace = new TkxWorkSpaceView(splWorkSpace);
    // A stored size of one pixel is kept: the list may be that small.
    lstWorkSpace->setMinimumSize(1, 1);
    // Adding mdiMain to the splitter also takes it out of the main window, where the constructor
    // had made it the central widget. This has to happen before setCentralWidget below, because
    // QMainWindow deletes the central widget it replaces.
    splWorkSpace->addWidget(mdiMain);
    splWorkSpace->addWidget(lstWorkSpace);
    connect(lstWorkSpace, &TkxWorkSpaceView::AlignRequested, this, &TfrmMain::ApplyWorkSpaceAlign);
    ApplyWorkSpaceAlign(Qt::BottomEdge);
    layout->addWidget(splWorkSpace, 1);
    layout->addWidget(pnlTaskBar);
    setCentralWidget(central);
}

TfrmObject *TfrmMain::CurrentForm() const
{
    // The leading :: names the free function. Without it the method would call itself without end.
    return ::CurrentForm();
}

QMdiSubWindow *TfrmMain::AddWindow(QWidget *window)
{
    return mdiMain->addSubWindow(window);
}

QList<QMdiSubWindow *> TfrmMain::WindowFrames()
{
    return mdiMain->subWindowList(QMdiArea::CreationOrder);
}

QMdiSubWindow *TfrmMain::ActiveFrame()
{
    return mdiMain->activeSubWindow();
}

void TfrmMain::cmbDBNameChange()
{
    TfrmObject *form = CurrentForm();
    // The rules are worked out from plain values: whether the combo has entries, whether a
    // connection window is current, its server version and its server kind. Without a window the
    // version is 0 and the kind false, so the call needs no null test on the other side.
    const TConnectionCommands c = ConnectionCommandsFor(cmbDBName->count() > 0, form != nullptr,
                                                        form ? form->Session().DBVer() : 0,
                                                        form ? form->Session().IsAdvancedServer() : false);
    for (QToolButton *b : NewObjectButtons())
        b->setEnabled(c.NewObjectButtons);
    for (QAction *a : QList<QAction *>{actDBCommit, actDBRollback, actDBLogoff, actViewSQL, actViewScript,
                                       actViewTemplate, actViewField}
                          + frmmain_cpp::toolActions(this, TToolPlace::Tools))
        a->setEnabled(c.ConnectionCommands);
    // The general rule for a whole menu comes first and the commands with a rule of their own
    // after it. Turned round, this loop would overwrite the special states of those commands that
    // stand in these menus.
    for (QAction *a : frmmain_cpp::toolActions(this, TToolPlace::Admin) + frmmain_cpp::toolActions(this, TToolPlace::Backup))
        a->setEnabled(c.AdminCommands);
    if (actAdminDBLink)
        actAdminDBLink->setEnabled(c.AdminDBLink);
    if (actAdminEventList)
        actAdminEventList->setEnabled(c.AdminEventList);
    actAdminDustBox->setEnabled(c.AdminDustBox);
    // This button was already set with the others in the first loop. Its own rule comes later and
    // is the one that stays.
    btnNewType->setEnabled(c.NewType);
    actToolCommandSetup->setEnabled(c.CommandSetup);
    for (QAction *a : mnuCommandMenu->actions())
        a->setEnabled(true);
    if (form) {
        // The tool bars and the status line follow the connection now selected.
        ApplyServerTools(form->ServerTools());
        ShowMdiChild(form);
        SetDefMessage();
    }
}

QStatusBar *TfrmMain::StatusBar()
{
    return stsMain;
}

void TfrmMain::SetStatusText(const QString &text)
{
    stsMain->setPanelText(2, text);
}

void TfrmMain::SetDefMessage()
{
    TfrmObject *form = CurrentForm();
    // Without a connection the line keeps its last text.
    if (!form)
        return;
    const TfrmObject::TListCounts counts = form->ListCounts();
    // The list read meanwhile (its statement may wait behind another
    // window's) has no count yet: the line goes on saying it is read.
    SetStatusText(counts.Reading ? LoopMessageText(counts.Items, 0) : DefMessageText(counts.Items, counts.Selected));
}

void TfrmMain::SetLoopMessage(int nowCount, int maxCount)
{
    SetStatusText(LoopMessageText(nowCount, maxCount));
    // The loop keeps the user-interface thread busy: show the text now.
    stsMain->repaint();
}

void TfrmMain::ShowWorkSpace(TfrmObject *excluded)
{
    lstWorkSpace->ShowWorkSpace(excluded);
}

void TfrmMain::ApplyWorkSpaceAlign(Qt::Edge edge)
{
    lstWorkSpace->setAlignment(edge);
    // The edge is split into two facts: whether the list runs across the window (top or bottom),
    // and whether it comes before the MDI area (top or left). The bottom edge is across and not
    // first, the left edge first and not across.
    const bool across = edge == Qt::TopEdge || edge == Qt::BottomEdge;
    const bool first = edge == Qt::TopEdge || edge == Qt::LeftEdge;
    // Measured in the direction of the new edge, before the splitter turns. A list at the left,
    // 120 wide and 600 high, that moves to the bottom counts as 600; SetWorkSpaceSize then cuts it
    // to half of the splitter's height, 300.
    const int current = across ? lstWorkSpace->height() : lstWorkSpace->width();
    // A hidden list, or one of at most one pixel, has no useful size to carry over and gets 46.
    // That is also what the first call gets, made while the window is still being built.
    const int size = lstWorkSpace->isVisible() && current > 1 ? current : 46;
    splWorkSpace->setOrientation(across ? Qt::Vertical : Qt::Horizontal);
    // insertWidget moves a widget that the splitter already holds, so no second entry comes about.
    // The stretch factors below go by position and must follow the move: the MDI area gets 1 and
    // the list 0, so when the window grows the area takes the room.
    splWorkSpace->insertWidget(first ? 0 : 1, lstWorkSpace);
    splWorkSpace->setStretchFactor(first ? 1 : 0, 1);
    splWorkSpace->setStretchFactor(first ? 0 : 1, 0);
    SetWorkSpaceSize(size);
    // The list is filled anew only when windows are open, so the call made from createBottomArea
    // leaves it empty.
    if (!mdiMain->subWindowList().isEmpty())
        ShowWorkSpace(nullptr);
}

void TfrmMain::SetWorkSpaceSize(int size)
{
    // At least one pixel, at most half the area.
    const bool across = splWorkSpace->orientation() == Qt::Vertical;
    int total = across ? splWorkSpace->height() : splWorkSpace->width();
    if (!splWorkSpace->isVisible() || total < 4)
        total = 1000; // not laid out yet: the sizes act as proportions
    // With a splitter of 400 pixels, a wish of 300 gives 200, a wish of 0 gives 1, and 46 stays
    // 46. Before the layout the total is taken as 1000, so 46 is set against 954 and the splitter
    // keeps that proportion when it gets its real size.
    const int list = qBound(1, size, qMax(1, total / 2));
    const bool first = splWorkSpace->indexOf(lstWorkSpace) == 0;
    // setSizes takes the sizes in the order of the widgets, so the pair is turned round when the
    // list stands first.
    splWorkSpace->setSizes(first ? QList<int>{list, qMax(1, total - list)} : QList<int>{qMax(1, total - list), list});
}

void TfrmMain::actViewScriptExecute()
{
    TfrmObject *form = CurrentForm();
    if (!form)
        return;
    FocusToolBarArea();
    OpenToolWindow(form, TToolWindow::ExecScript, {});
}

void TfrmMain::actViewTemplateExecute()
{
    // The search word is the selection of the focused editor, if any.
    TToolWindowArgs args;
    // Only a focused editor gives a word; with any other control, or none, the argument stays
    // empty. This has to be read before a new window opens and takes the focus.
    if (auto *memo = qobject_cast<TkxMemo *>(QApplication::focusWidget()))
        args.SearchWord = memo->SelText();
    OpenToolWindow(CurrentForm(), TToolWindow::Template, args);
}

void TfrmMain::actViewSQLExecute()
{
    TfrmObject *form = CurrentForm();
    if (!form)
        return;
    FocusToolBarArea();
    OpenSQLWindow(form);
}

void TfrmMain::FocusToolBarArea()
{
    // The control that had the focus gets its focus-out now, before the caller opens a window. The
    // change also reaches UpdateEditActions through focusChanged.
    if (QWidget *w = QApplication::focusWidget())
        w->clearFocus();
    pnlDB->setFocus();
}

void TfrmMain::WindowMenuChanged(QWidget *window)
{
    // A window in the background is passed over: its menu is read again when it is activated,
    // through the subWindowActivated handler of the constructor.
    if (QMdiSubWindow *active = mdiMain->currentSubWindow(); active && active->widget() == window)
        showChildMenu(WindowMenu(window));
}

void TfrmMain::showChildMenu(QMenu *menu)
{
    if (mnuChildMenu == menu)
        return;
    // The former menu is only taken off the bar and not deleted, since it belongs to its window.
    // The early return above keeps the bar from being rebuilt when the same menu is asked for
    // again.
    if (mnuChildMenu)
        menuBar()->removeAction(mnuChildMenu->menuAction());
    mnuChildMenu = menu;
    // The window's menu goes just before the view menu, so it stands in the same place whatever
    // window it comes from. A null menu leaves the bar with its fixed entries alone.
    if (menu)
        menuBar()->insertAction(mnuDisplay->menuAction(), menu->menuAction());
}

void TfrmMain::ApplyServerTools(const TKxServerTools &tools)
{
    const struct
    {
        QToolButton *button;
        bool visible;
    } buttons[] = {{btnNewMView, tools.NewMView}, {btnNewAgrg, tools.NewAgrg}, {btnNewProc, tools.NewProc},
                   {btnNewPack, tools.NewPack},   {btnNewSynonym, tools.NewSynonym}};
    // A tool bar wraps each added widget in an action, and the visibility has to be set on that
    // action; showing or hiding the button itself does not hold in a tool bar. The action is not
    // kept when the button is added, so it is searched for here by its widget.
    for (const auto &b : buttons)
        for (QAction *a : pnlNewObj->actions())
            if (pnlNewObj->widgetForAction(a) == b.button)
                a->setVisible(b.visible);
    // For a current connection, cmbDBNameChange calls this method after setting the same two
    // commands by its own rules, so the values given here are the ones that stay.
    if (actAdminDBLink)
        actAdminDBLink->setEnabled(tools.AdminDBLink);
    if (actAdminEventList)
        actAdminEventList->setEnabled(tools.AdminEventList);
}

bool TfrmMain::ObjectListReportStyle()
{
    return mnuDispReport->isChecked();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // The combo has a fixed width, so a long entry may be cut off; the tip then shows it in full.
    // It is set as the pointer enters, which keeps it in step with the selection. The event is not
    // used up and goes on to the base class.
    if (watched == cmbDBName && event->type() == QEvent::Enter)
        cmbDBName->setToolTip(cmbDBName->currentIndex() >= 0 ? cmbDBName->currentText() : QString());
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::btnNewClick(int objectType)
{
    TfrmObject *form = CurrentForm();
    if (!form)
        return;
    // The new-object command reports nothing of its own failures here.
    RunLoggingErrors("opening a new definition window", [&] { form->actNewExecute(objectType); });
}

void TfrmMain::pagTaskBarChange(int index)
{
    // A tab bar reports -1 when it has no current tab left, for example after the last one has
    // gone.
    if (index < 0)
        return;
    const qint32 id = pagTaskBar->TabFormID(index);
    const QList<QMdiSubWindow *> subs = mdiMain->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it)
        if (frmmain_cpp::formIdOf((*it)->widget()) == id) {
            ShowMdiChild((*it)->widget());
            return;
        }
}

void TfrmMain::mnuCloseWindowClick()
{
    const int over = pagTaskBar->MouseOverTab();
    // The tab under the mouse need not be the current one, so its window is looked up by number.
    // Without such a tab the active window is closed, at the end of the method.
    if (over >= 0 && over < pagTaskBar->count()) {
        const qint32 id = pagTaskBar->TabFormID(over);
        for (QMdiSubWindow *sub : mdiMain->subWindowList(QMdiArea::CreationOrder))
            if (frmmain_cpp::formIdOf(sub->widget()) == id) {
                sub->close();
                // The search ends right after the close, since the window may be gone and is not
                // looked at again.
                break;
            }
        if (QMdiSubWindow *active = mdiMain->activeSubWindow()) {
            const qint32 activeId = frmmain_cpp::formIdOf(active->widget());
            for (int i = 0; i < pagTaskBar->count(); ++i)
                if (pagTaskBar->TabFormID(i) == activeId) {
                    // The close may have left the tab bar on another tab than that of the active
                    // window, or the window may have refused to close. The tab is put right with
                    // the signals blocked, since pagTaskBarChange would otherwise answer by
                    // activating a window.
                    const QSignalBlocker block(pagTaskBar);
                    pagTaskBar->setCurrentIndex(i);
                    break;
                }
        }
        return;
    }
    if (QMdiSubWindow *active = mdiMain->activeSubWindow())
        active->close();
}

void TfrmMain::actDBLogonExecute()
{
    // Empty values and AutoPass false: the dialog is shown, and nothing is preset from here.
    TfrmLogon::ShowWindow(QString(), QString(), QString(), QString(), QString(), QString(), false);
}

void TfrmMain::actDBLogoffExecute()
{
    TfrmObject *form = CurrentForm();
    if (!form)
        return;
    RunLoggingErrors("closing a connection window", [&] {
        // Brought to the front first, so a question asked while closing appears with the window it
        // is about.
        ShowMdiChild(form);
        form->close();
    });
}

void TfrmMain::actDBCommitExecute()
{
    endTransaction(true);
}

void TfrmMain::actDBRollbackExecute()
{
    endTransaction(false);
}

void TfrmMain::endTransaction(bool commit)
{
    TfrmObject *form = CurrentForm();
    if (!form)
        return;
    TkxConnection &connection = *form->Session().Connection();
    // The text is made before anything is sent, because the answer comes later and the connection
    // window may show other values by then. For user scott on database db1 and a commit it reads
    // "現行データベース [ scott @ db1 ] のトランザクションを COMMIT しました。".
    const QString statusText = QStringLiteral("現行データベース [ ") + connection.Params().Values(QStringLiteral("User_Name"))
                               + QStringLiteral(" @ ") + form->Session().Database() + QStringLiteral(" ] のトランザクションを ")
                               + (commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"))
                               + QStringLiteral(" しました。");
    // A free session outside a transaction has nothing to end.
    if (!connection.Busy() && !connection.InTransactionAsAnswered()) {
        SetStatusText(statusText);
        return;
    }
    // Sent without a local wait, after what the session runs now. In
    // manual-commit mode the session always works in a transaction: the
    // next one begins also when ending this one failed (the server has
    // ended it then too).
    connection.sendAsync(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), {}, form,
                         [this, form, statusText](const TkxAsyncResult &ended) {
                             // The option is read when the answer arrives and not when the
                             // statement was sent, so a change made meanwhile counts. The BEGIN
                             // goes out before a failure of the first statement is shown.
                             if (!AppOption.UpdateToCommit)
                                 form->Session().Connection()->sendAsync(
                                     QStringLiteral("BEGIN"), {}, form, [failed = bool(ended.error)](const TkxAsyncResult &begun) {
                                         if (!begun.error)
                                             return;
                                         // If ending the transaction failed as well, the user is
                                         // told of that failure below. The failed BEGIN then only
                                         // goes to the log, so one cause does not bring two
                                         // messages.
                                         if (failed)
                                             RunLoggingErrors("beginning the next transaction", [&] { begun.rethrow(); });
                                         else
                                             ShowFailure(begun.error);
                                     });
                             // The text claims success, so it is set only when ShowFailure answers
                             // true for this result.
                             if (ShowFailure(ended.error))
                                 SetStatusText(statusText);
                         });
}

void TfrmMain::UpdateToCommitChanged()
{
    // Switching to automatic commits ends the transaction that manual mode kept open, with a
    // COMMIT, so pending changes are made permanent and not undone. Switching the other way opens
    // the first transaction with a BEGIN.
    const QString statement = AppOption.UpdateToCommit ? QStringLiteral("COMMIT") : QStringLiteral("BEGIN");
    // Every connection gets its statement, whatever another one answered.
    for (TfrmObject *form : OpenWindows().Sessions())
        form->Session().Connection()->sendAsync(statement, {}, form,
                                           [](const TkxAsyncResult &r) { ShowFailure(r.error); });
}

void TfrmMain::actViewFieldExecute()
{
    TfrmObject *form = CurrentForm();
    if (!form)
        return;
    TToolWindowArgs args;
    QWidget *focus = QApplication::focusWidget();
    if (auto *memo = qobject_cast<TkxMemo *>(focus)) {
        // The selection is cut at its first dot, in upper case. "hr.emp" gives schema HR and
        // object EMP; "emp" gives the connection's default schema and EMP; "a.b.c" gives A and
        // B.C. An empty selection gives the default schema and an empty object name.
        const QString text = QLocale().toUpper(memo->SelText());
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        args.Schema = dot < 0 ? form->DefaultSchema() : text.left(dot);
        args.ObjectName = dot < 0 ? text : text.mid(dot + 1);
    } else if (auto *list = qobject_cast<TkxListView *>(focus)) {
        const QModelIndex current = list->currentIndex();
        // The current row alone is not enough: it can remain after its selection has been taken
        // away, and would then name an object the user no longer sees marked. The schema is read
        // from the first sub-item, so a row without sub-items gives nothing.
        if (current.isValid() && list->IsSelected(current.row())) {
            const TkxListItem item = list->Item(current.row());
            if (!item.SubItems.isEmpty()) {
                args.Schema = item.SubItems.first();
                args.ObjectName = item.Caption;
            }
        }
    }
    OpenToolWindow(form, TToolWindow::Field, args);
}

void TfrmMain::SetHomePage()
{
    // clear() deletes only actions that belong to the menu. The two page actions are children of
    // the main window, so they survive and can be added again on the next call.
    mnuHelpHomePage->clear();
    if (!HomePageTopAddress.isEmpty())
        mnuHelpHomePage->addAction(actHelpHomePageTop);
    if (!HomePageFAQAddress.isEmpty())
        mnuHelpHomePage->addAction(actHelpHomePageFAQ);
}

namespace frmmain_cpp {
// Only a web page opens: an address of another scheme would start whatever
// program the desktop binds to it.
void openWebPage(const QString &address)
{
    // Strict mode refuses a malformed address where the default would try to mend it. An empty
    // address, one with http: or file:, or one without a host ends here without a message.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        QDesktopServices::openUrl(url);
}
} // namespace frmmain_cpp

void TfrmMain::actHelpHomePageTopExecute()
{
    frmmain_cpp::openWebPage(HomePageTopAddress);
}

void TfrmMain::actHelpHomePageFAQExecute()
{
    frmmain_cpp::openWebPage(HomePageFAQAddress);
}

namespace frmmain_cpp {
// Removes the generated items above the separator.
void clearGenerated(QMenu *menu, QAction *separator)
{
    // The loop works on a copy of the list, since it takes actions out of the menu as it goes. It
    // stops at the separator; if that were missing from the menu, the fixed setup command would be
    // deleted as well.
    const QList<QAction *> items = menu->actions();
    for (QAction *a : items) {
        if (a == separator)
            break;
        menu->removeAction(a);
        delete a;
    }
}

QString menuCaption(QString name)
{
    // The parameter is a copy, so the caller's name stays as it is. FillConnectionWindow undoes
    // the doubling to get the name back.
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace frmmain_cpp

namespace frmmain_cpp {
// A generated item above the separator: the name as caption, the data
// (sequence number or report tag) and the click.
QAction *addGenerated(QMenu *menu, QAction *separator, const QString &name, int data, std::function<void()> click)
{
    // The item belongs to the menu and goes with it, or earlier through clearGenerated. Each new
    // one is put directly before the separator, so the entries A and B, added in that order, stand
    // as A, B, separator.
    auto *item = new QAction(menuCaption(name), menu);
    item->setData(data);
    QObject::connect(item, &QAction::triggered, menu, std::move(click));
    menu->insertAction(separator, item);
    return item;
}
} // namespace frmmain_cpp

void TfrmMain::SetCommandList()
{
    // The old entries are removed before the folder is read, so a command whose file has gone
    // disappears and none stands twice. Each click keeps its own copy of the name, since the entry
    // read here does not outlive the loop.
    frmmain_cpp::clearGenerated(mnuCommandMenu, mnuTB1);
    for (const TUserCommandEntry &entry : ReadUserCommandList(UserCommandFolder()))
        frmmain_cpp::addGenerated(mnuCommandMenu, mnuTB1, entry.Name, entry.Seq,
                                  [this, name = entry.Name] { mnuUserCommandClick(name); })
            ->setShortcut(entry.Shortcut);
    // The connection windows hold copies of these entries, not the actions themselves. Without
    // this call they would go on offering the former list.
    RefillConnectionWindows();
}

void TfrmMain::SetReportList()
{
    frmmain_cpp::clearGenerated(mnuReportMenu, mnuTB2);
    for (const TReportMenuEntry &entry : ReadReportMenuList(ReportDefinitionFolder()))
        frmmain_cpp::addGenerated(mnuReportMenu, mnuTB2, entry.Name, entry.Tag,
                                  [this, name = entry.Name, tag = entry.Tag] { mnuReportClick(name, tag); });
    // Same reason as for the commands: the copies in the connection windows have to follow the
    // menu.
    RefillConnectionWindows();
}

void TfrmMain::RefillConnectionWindows()
{
    const QList<TfrmObject *> forms = OpenWindows().Sessions();
    for (auto it = forms.crbegin(); it != forms.crend(); ++it)
        FillConnectionWindow(*it);
}

void TfrmMain::SetShortCut()
{
    // The windows take the keys from the main window's actions, so this has to be called after
    // those have been changed.
    for (TfrmObject *form : OpenWindows().Sessions())
        form->SetShortCut(this);
}

void TfrmMain::FillConnectionWindow(TfrmObject *form)
{
    QList<TObjectMenuEntry> commands;
    QList<TObjectMenuEntry> reports;
    // The entries are stored in the form and call back into it. The guarded pointer turns a click
    // that arrives after the form has gone into nothing.
    const QPointer<TfrmObject> target(form);
    for (QAction *item : mnuCommandMenu->actions()) {
        if (item == mnuTB1)
            break;
        // Turns the caption back into the name the command is looked up by: "R&&D" gives "R&D". A
        // name that held "&&" itself had become "&&&&" and comes back as "&&".
        const QString name = item->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        commands << TObjectMenuEntry{item->text(), item->shortcut(), item->data().toInt(), [target, name](int) {
                                         if (target)
                                             target->UserCommandClick(name);
                                     }};
    }
    for (QAction *item : mnuReportMenu->actions()) {
        if (item == mnuTB2)
            break;
        const QString name = item->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        reports << TObjectMenuEntry{item->text(), item->shortcut(), item->data().toInt(), [target, name](int tag) {
                                        if (target)
                                            target->ReportClick(name, tag);
                                    }};
    }
    // Handed over even when a list is empty, so entries that no longer exist vanish from the form.
    // The keys come last, after both menus have their new entries.
    form->SetCommandList(commands);
    form->SetReportList(reports);
    form->SetShortCut(this);
}

void TfrmMain::FillNewConnectionWindows()
{
    // Entries of destroyed windows go first, so the list does not grow with each connection that
    // was opened and closed.
    m_filledForms.removeAll(nullptr);
    for (TfrmObject *form : OpenWindows().Sessions())
        if (!m_filledForms.contains(form)) {
            // Noted before it is filled: should the filling change the open-window list, this
            // method is called again and finds the window already done.
            m_filledForms << form;
            FillConnectionWindow(form);
        }
}

void TfrmMain::mnuUserCommandClick(const QString &name)
{
    if (TfrmObject *form = CurrentForm())
        RunLoggingErrors("running a user command", [&] { form->UserCommandClick(name); });
}

void TfrmMain::mnuReportClick(const QString &reportName, int tag)
{
    if (TfrmObject *form = CurrentForm())
        RunLoggingErrors("running a report", [&] { form->ReportClick(reportName, tag); });
}

void TfrmMain::UpdateIdleActions()
{
    // Called by the timer and not by an event of the list, so a changed selection shows here up to
    // 300 milliseconds later. Reports work on the selected objects; the setup command stands in
    // the same menu and is left out, since it needs neither a connection nor a selection.
    TfrmObject *form = CurrentForm();
    const bool selected = form && form->ListCounts().Selected > 0;
    for (QAction *a : mnuReportMenu->actions())
        if (a != actToolReportSetup)
            a->setEnabled(selected);
    // The comparison is strict: version 80106 itself leaves the command off, and so does having no
    // connection.
    actAdminStatsPack->setEnabled(form && form->Session().DBVer() > 80106);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_firstShown) {
        // A window gets a show event each time it is shown again, so the flag limits the start to
        // the first. The zero timer lets the current show finish before the layout is restored.
        m_firstShown = true;
        QTimer::singleShot(0, this, &TfrmMain::FirstShow);
    }
}

void TfrmMain::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // Tells FirstShow whether it still has to wait. Several paints may each queue a start before
    // one of them runs; StartLogonOwed lets only the first through.
    m_painted = true;
    if (m_logonOwed)
        QTimer::singleShot(0, this, &TfrmMain::StartLogonOwed);
}

void TfrmMain::FirstShow()
{
    if (!RunLoggingErrors("restoring the main window's layout", [this] { LoadLayout(); }))
        return;
    // The logon waits for the window's first paint, so the dialog opens over
    // a drawn window; a window that is never drawn (started minimised) gets
    // it after a moment all the same.
    m_logonOwed = true;
    // An early paint starts the logon as soon as the event loop is reached; otherwise the paint
    // event or this one-second timer does, whichever comes first.
    QTimer::singleShot(m_painted ? 0 : 1000, this, &TfrmMain::StartLogonOwed);
}

void TfrmMain::StartLogonOwed()
{
    if (!m_logonOwed)
        return;
    // Cleared before the work and not after it, because the logon lets events run. A paint or the
    // timer arriving then would otherwise start a second logon.
    m_logonOwed = false;
    prcCheckKXInfoUpdated();
    LogonFromCommandLine(m_programParameters);
}

void TfrmMain::prcCheckKXInfoUpdated()
{
    RunLoggingErrors("checking the tips file", [this] { tipsCheck->StartupCheck(); });
}

void TfrmMain::LogonFromCommandLine(const QStringList &params)
{
    const TLogonSwitches s = ParseLogonSwitches(params);
    // A user name on the command line is what decides: with one, the logon begins at once with
    // AutoPass; without one the dialog opens, even if host or database were given. The call to
    // processEvents lets waiting events, such as painting, run before the logon begins.
    if (!s.UserID.isEmpty()) {
        QCoreApplication::processEvents();
        TfrmLogon::ShowWindow(s.Host, s.Port, s.DBName, s.Schema, s.UserID, s.Password, true);
    } else {
        // Goes through the action and not straight to the handler, so the start takes the same way
        // as the menu command, with its handling of errors.
        actDBLogon->trigger();
    }
}

bool TfrmMain::closeQuery()
{
    // Long loops of the windows stop first; quitting goes on once they have ended.
    if (TkxEscapeWatch::StopLoopsIn({this}, [self = QPointer<TfrmMain>(this)] {
            if (self)
                self->close();
        }))
        return false;
    // Every window is asked first; one refusal cancels quitting. A window
    // that stops its work first (a client program's run) closes by itself,
    // and quitting goes on once it has gone.
    QList<QPointer<TkxForm>> agreed;
    QList<QPointer<TkxForm>> later;
    const QList<QMdiSubWindow *> subs = mdiMain->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it)
        if (auto *form = qobject_cast<TkxForm *>((*it)->widget())) {
            // There are three outcomes: the window agrees, it will close later by itself, or it
            // refuses. A refusal returns at once, before any window was marked unmodified, so
            // those that had agreed keep their edits and still know of them.
            if (form->CloseQuery())
                agreed << form;
            else if (form->ClosesLater())
                later << form;
            else
                return false;
        }
    // The user has agreed to lose the edits; the connection windows' own
    // question must not ask again.
    for (const QPointer<TkxForm> &form : agreed)
        if (form)
            form->SetModified(false);
    if (!later.isEmpty()) {
        // This attempt to quit ends with false. When the last of these windows has gone, close()
        // is called anew and the whole question runs again from the start.
        closeWhenGone(later);
        return false;
    }
    // Then the connection windows close, from the last to the first.
    const QList<QMdiSubWindow *> now = mdiMain->subWindowList(QMdiArea::CreationOrder);
    // Taken from a list read afresh, since the questions above may have let windows close. The
    // pointers are guarded because closing one connection window can take others with it.
    QList<QPointer<TfrmObject>> connections;
    for (auto it = now.crbegin(); it != now.crend(); ++it)
        if (auto *form = qobject_cast<TfrmObject *>((*it)->widget()))
            connections << form;
    for (const QPointer<TfrmObject> &form : connections)
        if (form)
            form->close();
    return true;
}

void TfrmMain::closeWhenGone(const QList<QPointer<TkxForm>> &windows)
{
    // One wait at a time; a window that gives its close up (its compile
    // failed) ends the wait and quitting with it.
    delete findChild<QObject *>(QStringLiteral("kxQuitWait"), Qt::FindDirectChildrenOnly);
    // The object does nothing itself: it is the context of the connections below. Deleting it
    // drops them all, which is how a new wait or a given-up close ends the old one. Its name is
    // what the next call finds it by.
    auto *wait = new QObject(this);
    wait->setObjectName(QStringLiteral("kxQuitWait"));
    // A wait that has ended is no longer the one a new wait replaces: it
    // goes once the call it ends in has returned.
    const auto end = [wait] {
        wait->setObjectName(QString());
        wait->deleteLater();
    };
    const auto check = [this, windows, end] {
        // Runs after each of the windows has gone. With two windows, the first call finds the
        // second still there and returns; only the second call goes on to quit.
        if (!std::all_of(windows.cbegin(), windows.cend(), [](const QPointer<TkxForm> &w) { return w.isNull(); }))
            return;
        // Ended before close(), because closing may come back into this method and delete the wait
        // found by name. With its name cleared, the one whose handler is still running is not
        // found.
        end();
        close();
    };
    for (const QPointer<TkxForm> &w : windows)
        if (w) {
            // destroyed is sent while the window is still being taken down, so the check is put
            // off until the event loop is reached again. The timer has wait as its context, so it
            // is dropped if the wait has been replaced by then.
            connect(w.data(), &QObject::destroyed, wait, [wait, check] { QTimer::singleShot(0, wait, check); });
            connect(w.data(), &TkxForm::CloseGivenUp, wait, end);
        }
}

void TfrmMain::formClose()
{
    // Set before the steps, so a close event that arrives while they run is accepted without
    // asking or saving again. The destructor also goes by it.
    m_closed = true;
    // The window goes at once: each step on its own (a failure skips no
    // other), the settings handed to their writer without waiting for the
    // file or another instance's lock on it. The statement history's list is
    // written once the window has gone (the destructor), and the program's
    // end waits for both and tells what was not written.
    RunLoggingErrors("closing the connection list", [] { delete std::exchange(ConnectionManager, nullptr); });
    RunLoggingErrors("saving the main window's layout", [this] { SaveLayout(); });
    RunLoggingErrors("saving the settings", [] { WriteSettings(TkxSettingsWrite::Final); });
}

void TfrmMain::saveHistoryListAfterClose()
{
    // Called from the destructor, and an exception that leaves a destructor ends the program at
    // once. That is why both kinds end here: the program's own with a message to the user, the
    // others in the log.
    try {
        SaveSqlLogList();
    } catch (const Exception &e) {
        AppMessageBox(QStringLiteral("SQL履歴を保存できませんでした。\r\n%1").arg(e.message()), MB_ICONERROR);
    } catch (const std::exception &e) {
        LogIgnoredException("saving the statement history list", e);
    }
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A second close after the first was carried out passes straight through. Without this the
    // questions would be asked and the settings written a second time.
    if (m_closed) {
        event->accept();
        return;
    }
    // False does not always mean that the user refused: quitting may only have been put off, and
    // closeQuery has then arranged for close() to be called again.
    if (!closeQuery()) {
        event->ignore();
        return;
    }
    formClose();
    event->accept();
}
void TfrmMain::createActions()
{
    TkxImageList *images = TkxImageList::Main();
    const auto make = [this, images](const QString &name, const QString &caption, const QString &hint,
                                     const QString &shortcut, int image) {
        auto *action = new QAction(this);
        action->setObjectName(name);
        action->setText(caption);
        // "COMMIT|text" has its bar at 6: the tool tip is "COMMIT" and the status line gets the
        // text after the bar. "元に戻す" has no bar and serves as both. "全文検索|" gives its tool tip and
        // an empty status text.
        const qsizetype bar = hint.indexOf(QLatin1Char('|'));
        action->setToolTip(bar < 0 ? hint : hint.left(bar));
        action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        action->setShortcut(TextToShortCut(shortcut));
        if (image != frmmain_cpp::NoImage)
            action->setIcon(images->Icon(image));
        return action;
    };
    for (const auto &row : TTables::Actions) {
        QAction *action = make(QLatin1String(row.name), QString::fromUtf8(row.caption), QString::fromUtf8(row.hint),
                               QLatin1String(row.shortcut), row.image);
        if (row.handler)
            connect(action, &QAction::triggered, this, ShowingErrors([this, handler = row.handler](bool) {
                        (this->*handler)();
                    }));
        // Keys work before any menu shows the action. An action without a
        // command only holds a key for the connection windows (the object
        // list's Delete, say): it takes no key, which stays with the
        // focused control.
        if (row.handler)
            addAction(action);
        this->*(row.member) = action;
    }
    // The tool windows' commands open their window on the selected
    // connection (a window not registered says so in the status line).
    for (const TToolWindowRow &row : ToolWindows()) {
        // Such a row gets no action, so toolActions does not find it and a member that names it
        // becomes null.
        if (row.Place == TToolPlace::None)
            continue;
        // The command name becomes the object name, which is the link to the action for
        // toolActions and the member table below. No key is given here.
        QAction *action = make(row.Command, row.Caption, row.Hint, QString(), row.Image);
        // The click keeps the command name and not the row, and looks the row up each time. The
        // reference from this loop need not outlive it, and a change of the registration is seen
        // at the next click.
        connect(action, &QAction::triggered, this, ShowingErrors([this, command = row.Command](bool) {
                    TfrmObject *form = CurrentForm();
                    const TToolWindowRow &tool = ToolWindowRowOfCommand(command);
                    if (form)
                        OpenToolWindow(form, tool, tool.Args ? tool.Args(form) : TToolWindowArgs{});
                }));
        addAction(action);
    }
    // A window whose library is not in the program has no command.
    for (const auto &tool : TTables::ToolWindowMembers) {
        // Runs after the loop above, which makes the actions it looks for. The empty name is
        // tested because findChild, given a null name, would answer with the first action of the
        // window, whatever that is.
        const QString command = ToolWindowRow(tool.window).Command;
        this->*(tool.member) = command.isEmpty() ? nullptr : findChild<QAction *>(command, Qt::FindDirectChildrenOnly);
    }
}
