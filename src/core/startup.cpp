#include "startup.h"

#include "backgroundrun.h"
#include "exceptiondisplay.h"
#include "kxregistry.h"
#include "kxoption.h"
#include "messagedialogs.h"
#include "reservewords.h"
#include "sqlhistory.h"
#include "tooloptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTranslator>
#include <QWidget>

QString ExeDir;
QString DocumentDir;
QString AppDataDir;
QString RegisteredOracleHome;
QString OracleHomeDir;
QString PgHomeDir;
QString ExcelFileFilter;
TStringList ReserveWordList;
TStringList SQLLogList;
std::shared_ptr<TkxMacroList> MacroList;
TkxWindowsVersion WindowsVersionInfo;

namespace startup_cpp {

int initCount = 0;
bool finalized = false;
QPointer<QWidget> mainForm;

QString withSlash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// The folder the system names, ending with "/", or the fallback; created when missing.
QString systemFolder(QStandardPaths::StandardLocation location, const QString &sub, const QString &fallback)
{
    QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty()) {
        folder = fallback;
    } else {
        folder = withSlash(folder);
        if (!sub.isEmpty())
            folder += sub + QLatin1Char('/');
    }
    QDir().mkpath(folder);
    return folder;
}

QRect virtualDesktop()
{
    QRect r;
    for (QScreen *s : QGuiApplication::screens())
        r = r.united(s->geometry());
    return r;
}

} // namespace startup_cpp

void InitializeCore()
{
    if (startup_cpp::initCount++ > 0)
        return;
    startup_cpp::finalized = false;
    SQLLogList.Clear();
    ReserveWordList.Clear();
    AppOption.AlertLogPas.clear();

    ExeDir = startup_cpp::withSlash(QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()));
    DocumentDir = startup_cpp::systemFolder(QStandardPaths::DocumentsLocation, QString(), ExeDir);
    // Per-user, not machine-wide: a shared writable folder would let one local
    // user plant command or report files that another user then runs.
    AppDataDir = startup_cpp::systemFolder(QStandardPaths::GenericDataLocation, QStringLiteral("KXP24R"), ExeDir);
    RegisteredOracleHome = qEnvironmentVariable("ORACLE_HOME");
    OracleHomeDir = RegisteredOracleHome;
    WindowsVersionInfo = TkxWindowsVersion();
    FillReportHeadings();
    RegisterToolOptionAreas();
    // The stored default font names a Windows font; where it is missing, Qt's
    // substitution shows an installed Japanese monospace font instead. Qt tries
    // a substitute only after the family itself, so no look-up is needed first.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"),
                                   {QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("Noto Sans CJK JP"),
                                    QStringLiteral("monospace")});
    TkxSettingsStore::setProblemHandler(
        [](const QString &message) { AppMessageBox(message, MB_OK | MB_ICONWARNING); });
}

void FinalizeCore()
{
    if (startup_cpp::initCount == 0 || startup_cpp::finalized)
        return;
    startup_cpp::finalized = true;
    startup_cpp::initCount = 0;
    // History entries stored after the main window saved the index land
    // while the options still name their folder.
    RunLoggingErrors("writing the statement history", [] { FinishSqlLogWrites(); });
    AppRegistry.CloseKey();
    SQLLogList.Clear();
    ReserveWordList.Clear();
    MacroList.reset();
    ExeDir.clear();
    DocumentDir.clear();
    AppDataDir.clear();
    RegisteredOracleHome.clear();
    OracleHomeDir.clear();
    PgHomeDir.clear();
    ExcelFileFilter.clear();
    AppOption = TkxOption();
    ClearReportHeadings();
    // The program's end: what is pending is written before it goes, and what
    // could not be written is told now (no event loop would tell it).
    WaitForFileSaves();
    const auto store = AppRegistry.Store();
    if (store)
        store->flushIfIdle();
    TkxSettingsStore::WaitForAllWrites();
    if (store)
        store->TellProblems();
    // No store is left to the static destructors, which run after main.
    TkxSettingsStore::closeUserStore();
}

bool IsWindowsNT6(bool OrLater)
{
    if (OrLater)
        return WindowsVersionInfo.majorVersion >= 6;
    return WindowsVersionInfo.majorVersion == 6;
}

QWidget *MainForm()
{
    return startup_cpp::mainForm.data();
}

void SetMainForm(QWidget *form)
{
    startup_cpp::mainForm = form;
}

QPoint FormOffMenuBar(const QRect &form, const QRect &menuBar)
{
    if (menuBar.isEmpty() || !form.intersects(menuBar))
        return form.topLeft();
    return QPoint(form.left(), menuBar.bottom() + 1);
}

void SetFormPosition(QWidget *form, int Top, int Left)
{
    if (!form)
        return;
    const QRect desk = startup_cpp::virtualDesktop();
    QWidget *main = MainForm();
    const QRect fg = form->frameGeometry();
    if (!main || main == form) {
        if (!(Top == -1 && Left == -1) && desk.top() <= Top && Top <= desk.bottom() + 1 && desk.left() <= Left
            && Left <= desk.right() + 1)
            form->move(Left, Top);
        else
            form->move((desk.width() - fg.width()) / 2, (desk.height() - fg.height()) / 2);
        return;
    }
    QPoint place;
    if (!(Top == -1 && Left == -1) && desk.top() <= Top && Top <= desk.bottom() + 1 && desk.left() <= Left
        && Left <= desk.right() + 1) {
        place = QPoint(Left, Top);
    } else {
        const QRect mg = main->frameGeometry();
        place = QPoint(mg.left() + int(mg.width() / 2.0 - fg.width() / 2.0),
                       mg.top() + int(mg.height() / 2.0 - fg.height() / 2.0));
    }
    // Never over the main window's menu bar: a click meant for its menus
    // would land on the form's own controls.
    QRect menuBar;
    if (auto *mainWindow = qobject_cast<QMainWindow *>(main))
        if (QWidget *bar = mainWindow->menuWidget(); bar && bar->isVisible())
            menuBar = QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    form->move(FormOffMenuBar(QRect(place, fg.size()), menuBar));
}

bool InstallQtTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
