#include "frmmain.h"

#include "core/kxoption.h"
#include "core/settings.h"
#include "core/startup.h"
#include "editor/editorprop.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/shortcuts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMdiArea>

TfrmMain *frmMain = nullptr;

namespace frmmain_cpp {

struct ActionText
{
    const char *name;
    const char *caption;
    const char *hint;      // short hint before "|", long hint after it
    const char *shortcut;  // the built-in key in the settings' text form
};

const ActionText kActions[] = {
    {"actDBCommit", "コミット(&C)", "COMMIT|現在継続中のトランザクション操作を確定します。", ""},
    {"actDBRollback", "ロールバック(&R)", "ROLLBACK|現在継続中のトランザクション操作を取り消します。", ""},
    {"actDBLogon", "データベース接続(&L)", "データベース接続|データベースに接続します。", ""},
    {"actDBLogoff", "データベース切断(&D)", "データベース切断|データベースから切断します。", ""},
    {"actFileExit", "終了(&X)", "終了|アプリケーションを終了します。", ""},
    {"actEditUndo", "元に戻す(&U)", "元に戻す", "Ctrl+Z"},
    {"actEditRedo", "やり直し(&R)", "やり直し", "Ctrl+Y"},
    {"actEditCut", "切り取り(&T)", "切り取り", "Ctrl+X"},
    {"actEditCopy", "コピー(&C)", "コピー", "Ctrl+C"},
    {"actEditPaste", "貼り付け(&P)", "貼り付け", "Ctrl+V"},
    {"actEditDelete", "削除(&D)", "削除", ""},
    {"actEditRename", "名前の変更(&H)", "名前の変更|選択中のオブジェクト名を変更します。", ""},
    {"actEditSelectAll", "すべて選択(&L)", "すべて選択", "Ctrl+A"},
    {"actEditSelectMode", "矩形選択モード(&B)", "矩形選択モード|エディタの文字列選択方式を、通常の方式または矩形選択方式に切り替えます。", ""},
    {"actEditFind", "検索(&F)", "検索", "Ctrl+F"},
    {"actEditFindNext", "次を検索(&S)", "次を検索", "F3"},
    {"actEditFindPrev", "前を検索(&P)", "前を検索", "Shift+F3"},
    {"actEditFindClear", "検索クリア", "検索クリア", ""},
    {"actEditReplace", "置換(&E)...", "置換", "Ctrl+R"},
    {"actEditJump", "行ジャンプ(&J)...", "行ジャンプ", "Ctrl+G"},
    {"actEditFormat", "SQL整形(&O)", "SQL整形", ""},
    {"actEditComment", "コメント挿入/削除", "コメント挿入/削除", "Ctrl+-"},
    {"actEditUpperCase", "大文字に変更", "大文字に変更", ""},
    {"actEditLowerCase", "小文字に変更", "小文字に変更", ""},
    {"actEditHanToZen", "全角に変換", "全角に変換", ""},
    {"actEditZenToHan", "半角に変換", "半角に変換", ""},
    {"actEditIndentF", "インデント", "インデント", "Ctrl+Shift+I"},
    {"actEditIndentR", "逆インデント", "逆インデント", "Ctrl+Shift+U"},
    {"actEditMacroRec", "ｷｰマクロ記録開始", "キーマクロ記録開始|キーボードマクロの記録を開始します。", "Ctrl+Shift+M"},
    {"actEditMacroExec", "キーマクロ実行", "キーマクロ実行|キーボードマクロを実行します。", "Ctrl+Shift+L"},
    {"actEditMacroSave", "キーマクロの保存", "キーマクロの保存|キーボードマクロを保存します。", ""},
    {"actEditMacroLoad", "キーマクロを開く", "キーマクロを開く|キーボードマクロをファイルから開きます。", ""},
    {"actEditOpen", "定義情報ジャンプ", "定義情報|選択中の文字列を元にオブジェクト定義画面を開きます。", "Ctrl+O"},
    {"actNew", "新規作成(&N)", "新規作成|新しいオブジェクトを作成します。", ""},
    {"actOpen", "開く(&O)", "開く|選択中のオブジェクトを開きます。", ""},
    {"actOpenDefine", "定義情報を開く", "定義情報を開く|選択中したオブジェクトの定義情報を表示します。", ""},
    {"actOpenSource", "ソースを開く", "ソースを開く|選択中したオブジェクトのソースを表示します。", ""},
    {"actOpenData", "データを開く", "データを開く|選択したオブジェクトのデータを表示します。", ""},
    {"actOpenDataTop", "データを開く(件数指定)", "データを開く(件数指定)|選択したオブジェクトのデータを表示します。", ""},
    {"actExec", "実行(&E)", "実行|選択中のストアドプログラムを実行します。", ""},
    {"actScript", "スクリプト出力(&S)", "スクリプト出力|選択したオブジェクトのスクリプトを出力します。", ""},
    {"actPrint", "印刷(&P)", "印刷|選択したオブジェクトの情報を印刷します。", ""},
    {"actCross", "クロスリファレンス(&F)", "クロスリファレンス|選択したオブジェクトの、他オブジェクトとの関連性を表示します。", ""},
    {"actMatrix", "マトリックス表(&M)", "マトリックス表|選択したオブジェクトの、他オブジェクトとの関連性を一覧表示します。", ""},
    {"actGrant", "権限(&G)", "権限|選択中のオブジェクトに権限を付与します。", ""},
    {"actAnalyze", "統計情報(&A)", "統計情報|選択したオブジェクトの統計情報を求めます。", ""},
    {"actDelete", "削除(&D)", "削除|選択中のオブジェクトを削除します。", "Del"},
    {"actGrep", "全文検索", "全文検索|", ""},
    {"actExport", "バックアップ(&R)", "エクスポート|選択中のオブジェクトをエクスポートします。", ""},
    {"actLoad", "ロード(&L)", "ロード|選択したテーブルオブジェクトを対象に SQL*Loader を実行します。", ""},
    {"actViewSQL", "SQL実行(&S)", "SQL実行|SQL実行画面を開きます。", "Ctrl+S"},
    {"actViewScript", "スクリプト実行", "スクリプト実行|スクリプト実行画面を開きます。", ""},
    {"actViewField", "表・列", "表・列|表・列選択画面を開きます。", "Ctrl+T"},
    {"actViewTemplate", "SQLテンプレート", "SQLテンプレート|SQLテンプレートを開きます。", "Ctrl+J"},
    {"actViewSQLCatch", "SQLキャッチ(&T)", "SQLキャッチ|データベースで実行されているSQL文を監視します。", ""},
    {"actViewSQLCRUD", "テーブルアクセス表(&A)", "テーブルアクセス表", ""},
    {"actAdminUser", "ユーザー情報(&U)", "ユーザー情報|ユーザー情報を表示します。", ""},
    {"actAdminStorage", "テーブルスペース情報(&T)", "テーブルスペース情報|テーブルスペース情報を表示します。", ""},
    {"actAdminSession", "セッション情報(&S)", "セッション情報|セッション情報を表示します。", ""},
    {"actAdminLock", "ロック情報(&L)", "ロック情報|ロック情報を表示します。", ""},
    {"actAdminDatabase", "サーバ情報(&D)", "サーバ情報|サーバの設定情報を表示します。", ""},
    {"actAdminPerform", "パフォーマンス情報(&Q)", "パフォーマンス情報|データベースの状態を表示します。", ""},
    {"actAdminExport", "バックアップ(&B)", "バックアップ|バックアップ操作画面を開きます。", ""},
    {"actAdminImport", "リストア(&E)", "リストア|リストア操作画面を開きます。", ""},
    {"actAdminLoad", "ロード(&O)", "ロード|SQL*Loader操作画面を開きます。", ""},
    {"actToolCommandSetup", "ユーザー定義コマンドの登録(&M)", "ユーザー定義コマンドの登録|ユーザー定義コマンドの登録画面を開きます。", ""},
    {"actToolReportSetup", "レポート定義の登録(&R)", "レポート定義の登録|レポート定義の登録画面を開きます。", ""},
    {"actToolOption", "オプション(&P)...", "オプション|アプリケーションの環境設定を行います。", ""},
    {"actViewComp", "オブジェクト比較(&C)", "オブジェクト比較|オブジェクト比較画面を開きます。", ""},
    {"actToolIndexAdviser", "インデックスアドバイザ(&I)", "", ""},
    {"actToolEditorOption", "エディタオプション(&E)...", "エディタオプション|エディタの環境設定を行います。", ""},
    {"actToolScriptOption", "スクリプト出力オプション(&S)...", "スクリプト出力オプション|スクリプト出力の設定を行います。", ""},
};

} // namespace frmmain_cpp

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QApplication::applicationName());
    mdiMain = new QMdiArea(this);
    mdiMain->setObjectName(QStringLiteral("mdiMain"));
    setCentralWidget(mdiMain);
    prpEditor = new TEditorProp(this);
    prpEditor->setObjectName(QStringLiteral("prpEditor"));
    createActions();
    SetMainForm(this);

    // The only load of the options; a failure leaves the defaults in place.
    try {
        ReadSettings();
    } catch (const std::exception &) {
    }
    AppOption.OracleHome = OracleHomeDir;
    TFormatSettings &fs = FormatSettings();
    fs.ShortDateFormat = AppOption.DateFormat;
    fs.LongDateFormat = AppOption.DateFormat;
    fs.ShortTimeFormat = AppOption.TimeFormat;
    fs.LongTimeFormat = AppOption.TimeFormat;
    // Workbooks are written by the program itself, so the modern format is always there.
    if (AppOption.ExcelExt.isEmpty())
        AppOption.ExcelExt = QStringLiteral(".xlsx");
    ExcelFileFilter = AppOption.ExcelExt == QLatin1String(".xlsx")
                          ? QStringLiteral("Excelファイル(*.xlsx)|*.xlsx")
                          : QStringLiteral("Excelファイル(*.xls)|*.xls");
    resize(1024, 720);
}

TfrmMain::~TfrmMain()
{
    if (MainForm() == this)
        SetMainForm(nullptr);
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::createActions()
{
    QHash<QString, const frmmain_cpp::ActionText *> texts;
    for (const auto &a : frmmain_cpp::kActions)
        texts.insert(QLatin1String(a.name), &a);
    auto make = [this, &texts](const char *name) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        if (const frmmain_cpp::ActionText *t = texts.value(QLatin1String(name))) {
            action->setText(QString::fromUtf8(t->caption));
            const QString hint = QString::fromUtf8(t->hint);
            const qsizetype bar = hint.indexOf(QLatin1Char('|'));
            action->setToolTip(bar < 0 ? hint : hint.left(bar));
            action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
            action->setShortcut(TextToShortCut(QLatin1String(t->shortcut)));
        }
        addAction(action);  // keys work before any menu shows the action
        return action;
    };
    actDBCommit = make("actDBCommit");
    actDBRollback = make("actDBRollback");
    actDBLogon = make("actDBLogon");
    actDBLogoff = make("actDBLogoff");
    actFileExit = make("actFileExit");
    actEditUndo = make("actEditUndo");
    actEditRedo = make("actEditRedo");
    actEditCut = make("actEditCut");
    actEditCopy = make("actEditCopy");
    actEditPaste = make("actEditPaste");
    actEditDelete = make("actEditDelete");
    actEditRename = make("actEditRename");
    actEditSelectAll = make("actEditSelectAll");
    actEditSelectMode = make("actEditSelectMode");
    actEditFind = make("actEditFind");
    actEditFindNext = make("actEditFindNext");
    actEditFindPrev = make("actEditFindPrev");
    actEditFindClear = make("actEditFindClear");
    actEditReplace = make("actEditReplace");
    actEditJump = make("actEditJump");
    actEditFormat = make("actEditFormat");
    actEditComment = make("actEditComment");
    actEditUpperCase = make("actEditUpperCase");
    actEditLowerCase = make("actEditLowerCase");
    actEditHanToZen = make("actEditHanToZen");
    actEditZenToHan = make("actEditZenToHan");
    actEditIndentF = make("actEditIndentF");
    actEditIndentR = make("actEditIndentR");
    actEditMacroRec = make("actEditMacroRec");
    actEditMacroExec = make("actEditMacroExec");
    actEditMacroSave = make("actEditMacroSave");
    actEditMacroLoad = make("actEditMacroLoad");
    actEditOpen = make("actEditOpen");
    actNew = make("actNew");
    actOpen = make("actOpen");
    actOpenDefine = make("actOpenDefine");
    actOpenSource = make("actOpenSource");
    actOpenData = make("actOpenData");
    actOpenDataTop = make("actOpenDataTop");
    actExec = make("actExec");
    actScript = make("actScript");
    actPrint = make("actPrint");
    actCross = make("actCross");
    actMatrix = make("actMatrix");
    actGrant = make("actGrant");
    actAnalyze = make("actAnalyze");
    actDelete = make("actDelete");
    actGrep = make("actGrep");
    actExport = make("actExport");
    actLoad = make("actLoad");
    actViewSQL = make("actViewSQL");
    actViewScript = make("actViewScript");
    actViewField = make("actViewField");
    actViewTemplate = make("actViewTemplate");
    actViewSQLCatch = make("actViewSQLCatch");
    actViewSQLCRUD = make("actViewSQLCRUD");
    actAdminUser = make("actAdminUser");
    actAdminStorage = make("actAdminStorage");
    actAdminSession = make("actAdminSession");
    actAdminLock = make("actAdminLock");
    actAdminDatabase = make("actAdminDatabase");
    actAdminPerform = make("actAdminPerform");
    actAdminExport = make("actAdminExport");
    actAdminImport = make("actAdminImport");
    actAdminLoad = make("actAdminLoad");
    actToolCommandSetup = make("actToolCommandSetup");
    actToolReportSetup = make("actToolReportSetup");
    actToolOption = make("actToolOption");
    actViewComp = make("actViewComp");
    actToolIndexAdviser = make("actToolIndexAdviser");
    actToolEditorOption = make("actToolEditorOption");
    actToolScriptOption = make("actToolScriptOption");
    connect(actFileExit, &QAction::triggered, this, &QWidget::close);
}

void TfrmMain::saveSettings()
{
    if (m_settingsSaved)
        return;
    m_settingsSaved = true;
    // The only save of the options; an error skips the steps after it.
    try {
        WriteSettings();
        QDir().mkpath(AppOption.TempDir);
    } catch (const std::exception &) {
    }
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    mdiMain->closeAllSubWindows();
    saveSettings();
    event->accept();
}
