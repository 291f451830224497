// The data pump windows on the test cluster, which has no data pump
// dictionary: on a plain server both are refused, saying which server they
// need, before anything is read; taken for the server variant that has the
// programs, both open, report the failing dictionary read once and stay
// usable; a run writes its parameter file for a stub program standing for
// the export and import programs and reports its exit code, in the
// foreground and in the background; a program that cannot start is reported,
// also by the dump's contents list; the contents list's choices.
#include "support/kxtestsupport.h"

#include "support/twinmodal.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/tooloptions.h"
#include "datamove/datamovewindows.h"
#include "datamove/datapump.h"
#include "datamove/fexpdp.h"
#include "datamove/fimpdp.h"
#include "datamove/fimpdplist.h"
#include "editor/editorutils.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Each row starts from a fresh logon, scratch folder and option set made by init, and cleanup
// takes them down. The tests work the windows as a user would, through child widgets found by
// object name, and then read the presenter's messages and the files left by the stub.
class tst_DataPumpWindows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around every test row.
    void initTestCase();
    void init();
    void cleanup();

    void otherServersAreRefusedBeforeAnyRead_data();
    void otherServersAreRefusedBeforeAnyRead();
    void windowsOpenWithTheDictionaryErrorOnce();
    void passwordFollowsTheUserChoice();
    void foregroundRun_data();
    void foregroundRun();
    void backgroundRun();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void contentsListStopsWhenTheProgramFails_data();
    void contentsListStopsWhenTheProgramFails();
    void contentsReadWhileTheWindowsStayFree_data();
    void contentsReadWhileTheWindowsStayFree();
    void contentsListChoices_data();
    void contentsListChoices();

private:
    // A window of another class than T makes the cast give null, which is why callers check the
    // result with QVERIFY before using it.
    template <class T>
    T *open(TToolWindow kind, const TToolWindowArgs &args = {})
    {
        return kxtest::waitLoaded(qobject_cast<T *>(OpenToolWindow(m_fx->form, kind, args)));
    }
    // Gives null when no child has this name and type. Most callers use the result directly, so
    // renaming a widget in a window means renaming it here too.
    template <class T>
    static T *child(QWidget *w, const char *name)
    {
        return w->findChild<T *>(QLatin1String(name));
    }
    // A program that records its arguments, NLS_LANG and parameter file
    // (with its mode) in the test folder and exits with the code.
    QString stub(int exitCode)
    {
        const QString path = m_dir->filePath(QStringLiteral("stub"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The two %1 and %2 marks are filled with the folder and the exit code; the %s and %a of
        // the shell commands are not numbered, so arg leaves them alone. The parameter file is
        // copied while the stub runs because it is expected to be gone afterwards.
        f.write(QStringLiteral("#!/bin/sh\nout='%1'\nprintf '%s\\n' \"$@\" > \"$out/args\"\n"
                               "printf '%s' \"$NLS_LANG\" > \"$out/nls\"\nfile=${1#PARFILE=}\n"
                               "stat -c %a \"$file\" > \"$out/mode\"\ncat \"$file\" > \"$out/par\"\nexit %2\n")
                    .arg(m_dir->path())
                    .arg(exitCode)
                    .toUtf8());
        // The file must be closed before a window starts it, since Linux does not execute a file
        // open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Gives an empty string when the stub has not written the file, so a program that never ran
    // fails the comparisons that expect text.
    QString recorded(const char *name) const
    {
        QFile f(m_dir->filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The fixture holds the main form and the presenter that collects messages and gives prepared
    // answers.
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_runtime;
    // The value of XDG_RUNTIME_DIR from before init, put back by cleanup.
    QByteArray m_oldRuntime;
    // The parameter files left in the runtime folder.
    QStringList parameterFiles() const
    {
        // Hidden files are listed as well, so a leftover cannot go unnoticed because of a leading
        // dot.
        return QDir(m_runtime + QStringLiteral("/kestrix")).entryList(QDir::Files | QDir::Hidden);
    }
};

// Registration has to come before the first OpenToolWindow call.
void tst_DataPumpWindows::initTestCase()
{
    EditorInitialize();
    RegisterDatamoveWindows();
}

void tst_DataPumpWindows::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    m_dir = std::make_unique<QTemporaryDir>();
    // These options are global: the windows take their starting values from them and a run writes
    // back to them. Resetting them keeps one row's choices out of the next. The log names are
    // cleared so that no LOGFILE line turns up in the recorded parameters.
    ExpdpOption = TExpdpOption();
    ExpdpOption.LogFile.clear();
    ImpdpOption = TImpdpOption();
    ImpdpOption.LogFile.clear();
    // The parameter files go to the session's private runtime folder.
    m_runtime = m_dir->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(m_runtime));
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Set before any window opens, so that parameter files land under this row's scratch folder,
    // where they can be counted.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    AppOption.NLS_LANG.clear();
    m_fx->superLogon();
    QVERIFY(m_fx->form);
    // The cluster stands for a server of the variant whose dictionary this
    // user cannot read.
    m_fx->form->Session().SetAdvancedServer(true);
}

void tst_DataPumpWindows::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    SetModalRunner({});
    // The fixture with its windows goes before the folder that their runs write to.
    m_fx.reset();
    m_dir.reset();
}

void tst_DataPumpWindows::otherServersAreRefusedBeforeAnyRead_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("function");
    QTest::newRow("export") << int(TToolWindow::ExportDP) << QStringLiteral("DataPumpエクスポート");
    QTest::newRow("import") << int(TToolWindow::ImportDP) << QStringLiteral("DataPumpインポート");
}

void tst_DataPumpWindows::otherServersAreRefusedBeforeAnyRead()
{
    QFETCH(int, kind);
    QFETCH(QString, function);
    // Undoes the setting made by init, so the session counts as a plain server again.
    m_fx->form->Session().SetAdvancedServer(false);
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_fx->form, TToolWindow(kind), {}));
    // The whole message list is compared: a dictionary read before the refusal would have added
    // its own error.
    QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("接続中のサーバでは%1を使用できません。\r\n"
                                                          "この機能はEDB Postgres Advanced Serverでのみ使用できます。")
                                               .arg(function)});
    // The refusal must not leave a half-made window behind, not even a hidden one, so every widget
    // of the application is looked at.
    for (QWidget *w : QApplication::allWidgets())
        QVERIFY(!qobject_cast<TkxDataPumpForm *>(w));
}

void tst_DataPumpWindows::windowsOpenWithTheDictionaryErrorOnce()
{
    // Mode 1 asks for the user mode, and the radio button checked below shows that the argument
    // reached the window.
    auto *exp = open<TfrmExpdp>(TToolWindow::ExportDP, {.Mode = 1});
    QVERIFY(exp);
    QCOMPARE(m_fx->messages().size(), 1);
    QVERIFY(m_fx->messages().first().contains(QStringLiteral("dba_directories"), Qt::CaseInsensitive));
    QVERIFY(child<QRadioButton>(exp, "rdoModeUser")->isChecked());
    // While an export window is open, asking for a second one ends in EAbort; the import window
    // behaves in the same way.
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_fx->form, TToolWindow::ExportDP, {}));

    // Emptied so that the count below covers the import window alone.
    m_fx->presenter.messages.clear();
    auto *imp = open<TfrmImpdp>(TToolWindow::ImportDP);
    QVERIFY(imp);
    QCOMPARE(m_fx->messages().size(), 1);
    QVERIFY(m_fx->messages().first().contains(QStringLiteral("dba_directories"), Qt::CaseInsensitive));
    // The target users come from this server.
    QVERIFY(child<QComboBox>(imp, "cmbToUser")->findText(QStringLiteral("public")) >= 0);
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_fx->form, TToolWindow::ImportDP, {}));

    // A later list read fails the same way and leaves the lists empty.
    m_fx->presenter.messages.clear();
    child<QRadioButton>(exp, "rdoModeTable")->click();
    // The list is read after the click has returned, so the test waits for the error message
    // instead of checking at once.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->messages().size(), 1, 30000);
    QVERIFY(m_fx->messages().first().contains(QStringLiteral("all_objects"), Qt::CaseInsensitive));
    QCOMPARE(exp->SelectedObjects(), QStringList());

    // A QPointer becomes null when its object is deleted. Closing the main form must delete both
    // windows, and that may happen later, hence the wait.
    QPointer<TfrmExpdp> e(exp);
    QPointer<TfrmImpdp> i(imp);
    m_fx->form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!e && !i, 30000);
}

// The password goes with the user choice: a stored user brings its stored
// password; the connection's own user shuts the password and empties it; a
// typed user opens it again.
void tst_DataPumpWindows::passwordFollowsTheUserChoice()
{
    // Set before the window opens, because it takes the stored user and password while it is being
    // built.
    ExpdpOption.UserID = QStringLiteral("scott");
    ExpdpOption.Pass = QStringLiteral("tiger");
    auto *w = open<TfrmExpdp>(TToolWindow::ExportDP, {.Mode = 0});
    QVERIFY(w);
    auto *password = child<QLineEdit>(w, "txtPass");
    auto *label = child<QWidget>(w, "lblPass");
    QVERIFY(child<QRadioButton>(w, "rdoUserSpecified")->isChecked());
    QCOMPARE(password->text(), QStringLiteral("tiger"));
    QVERIFY(password->isEnabled() && label->isEnabled());

    child<QRadioButton>(w, "rdoUserCurrent")->click();
    QVERIFY(!password->isEnabled() && !label->isEnabled());
    QCOMPARE(password->text(), QString());

    // Going back to a specified user enables the field again; its text is not checked here.
    child<QRadioButton>(w, "rdoUserSpecified")->click();
    QVERIFY(password->isEnabled() && label->isEnabled());
}

// Exit code 0 is reported as completed; any other code as a failure that names the code, as with 1
// here.
void tst_DataPumpWindows::foregroundRun_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("result");
    QTest::newRow("exit 0") << 0 << QStringLiteral("エクスポートを完了しました。");
    QTest::newRow("exit 1") << 1 << QStringLiteral("エクスポートに失敗しました。(終了コード 1)");
}

void tst_DataPumpWindows::foregroundRun()
{
    QFETCH(int, exitCode);
    QFETCH(QString, result);
    const QByteArray nlsBefore = qgetenv("NLS_LANG");
    auto *w = open<TfrmExpdp>(TToolWindow::ExportDP, {.Mode = 0});
    QVERIFY(w);
    m_fx->presenter.messages.clear();
    child<QRadioButton>(w, "rdoModeFull")->click();
    child<QComboBox>(w, "cmbExpdpDirObj")->setEditText(QStringLiteral("DPDIR"));
    child<QLineEdit>(w, "txtExpdpPgm")->setText(stub(exitCode));
    child<QLineEdit>(w, "txtNLSLANG")->setText(QStringLiteral("JAPANESE_JAPAN.AL32UTF8"));
    // The answer has to be ready before the trigger, which asks its question at once.
    m_fx->presenter.answer(IDYES);
    child<QAction>(w, "btnExec")->trigger();
    // Two messages make a full run: the question first, then the result at index 1.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->messages().size(), 2, 30000);
    QCOMPARE(m_fx->messages().at(1), result);

    const QString par = recorded("par");
    const QString password = kxtest::dbParams().superPassword;
    QVERIFY(par.startsWith(QStringLiteral("USERID=")));
    QVERIFY(par.contains(password));
    // Just the end is compared, because the USERID line before it depends on the test cluster's
    // login. The mode chosen in the window shows as FULL=Y, and the directory typed into the box
    // stands before the default file name.
    QVERIFY(par.endsWith(QStringLiteral("DUMPFILE=\"DPDIR:EXPDPDAT.DMP\"\nCONTENT=ALL\nFULL=Y\n")));
    const QString args = recorded("args");
    QVERIFY(args.startsWith(QStringLiteral("PARFILE=") + m_runtime + QStringLiteral("/kestrix/")));
    QVERIFY(!args.contains(password));
    QCOMPARE(recorded("mode"), QStringLiteral("600\n"));
    // "PARFILE=" is eight characters long, so mid(8) leaves the path, and trimmed takes off the
    // line feed written by the stub. The file must be gone once the run has been reported.
    QVERIFY(!QFile::exists(args.mid(8).trimmed()));
    QCOMPARE(recorded("nls"), QStringLiteral("JAPANESE_JAPAN.AL32UTF8"));
    // The value typed in the window is meant for the started program; this process keeps its own.
    QCOMPARE(qgetenv("NLS_LANG"), nlsBefore);
    // The run also stores the window's choices in the global options.
    QCOMPARE(ExpdpOption.ExpdpDirObj, QStringLiteral("DPDIR"));
}

void tst_DataPumpWindows::backgroundRun()
{
    auto *w = open<TfrmImpdp>(TToolWindow::ImportDP);
    QVERIFY(w);
    m_fx->presenter.messages.clear();
    child<QRadioButton>(w, "rdoModeFull")->click();
    child<QLineEdit>(w, "txtImpdpPgm")->setText(stub(3));
    child<QCheckBox>(w, "chkBackground")->setChecked(true);
    // The spy is attached before the run starts, so the signal cannot be missed however fast the
    // stub ends.
    QSignalSpy ended(w, &TkxDataPumpForm::BackgroundEnded);
    m_fx->presenter.answer(IDYES);
    child<QAction>(w, "btnExec")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    // In the background the second message tells of the start, not the result; the exit code goes
    // to the status text. value(1) gives an empty string if there is no second message, so a
    // failure shows as a plain difference.
    QCOMPARE(m_fx->messages().value(1),
             QStringLiteral("インポートを開始しました。\r\n終了確認はセッション情報画面で行って下さい。"));
    QCOMPARE(m_fx->main.statusText, QStringLiteral("インポートが終了しました。(終了コード 3)"));
    QVERIFY(recorded("par").contains(QStringLiteral("FULL=Y\n")));
    // The parameter file must also go when nobody waits for the program in the foreground.
    QVERIFY(!QFile::exists(recorded("args").mid(8).trimmed()));
}

void tst_DataPumpWindows::programThatCannotStart_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("foreground") << false;
    QTest::newRow("background") << true;
}

void tst_DataPumpWindows::programThatCannotStart()
{
    QFETCH(bool, background);
    auto *w = open<TfrmExpdp>(TToolWindow::ExportDP, {.Mode = 0});
    QVERIFY(w);
    m_fx->presenter.messages.clear();
    child<QRadioButton>(w, "rdoModeFull")->click();
    child<QComboBox>(w, "cmbExpdpDirObj")->setEditText(QStringLiteral("D"));
    // Nothing is created at this path, and the space in the name shows that the path is reported
    // whole.
    const QString missing = m_dir->filePath(QStringLiteral("no expdp"));
    child<QLineEdit>(w, "txtExpdpPgm")->setText(missing);
    child<QCheckBox>(w, "chkBackground")->setChecked(background);
    m_fx->presenter.answer(IDYES);
    child<QAction>(w, "btnExec")->trigger();
    // The message is searched for in the list and not taken from a position, so the same check
    // serves both rows.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->messages().contains(missing + QStringLiteral(" の実行に失敗しました。")), 30000);
    // A failed start must leave no parameter file behind, as it would hold the password.
    QCOMPARE(parameterFiles(), QStringList());
}

void tst_DataPumpWindows::contentsListStopsWhenTheProgramFails_data()
{
    QTest::addColumn<int>("exitCode"); // -1: no program
    QTest::addColumn<QString>("message");
    // The text expected here contains a path in the scratch folder, which exists just while the
    // row runs, so the test fills it in.
    QTest::newRow("cannot start") << -1 << QString();
    QTest::newRow("exit 1") << 1 << QStringLiteral("インポートに失敗しました。(終了コード 1)");
}

void tst_DataPumpWindows::contentsReadWhileTheWindowsStayFree_data()
{
    QTest::addColumn<QString>("how"); // read to its end, Escape, window closed
    QTest::newRow("read") << "read";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window closed") << "close";
}

// The SQL file the program wrote is read on a thread: here it is a pipe
// whose writer is the test, so the reading waits until the test writes.
// Meanwhile other windows take typing; the contents then show in the list.
// Escape or closing the window ends the reading with nothing kept and the
// busy look gone.
void tst_DataPumpWindows::contentsReadWhileTheWindowsStayFree()
{
    QFETCH(QString, how);
    QPointer<TfrmImpdp> w = open<TfrmImpdp>(TToolWindow::ImportDP);
    QVERIFY(w);
    m_fx->presenter.messages.clear();
    child<QLineEdit>(w, "txtImpdpPgm")->setText(stub(0));
    // No directory is chosen, so the SQL file is looked for in the current folder, under the
    // dump's name with the extension SQL: KXPIPESCAN.DMP gives KXPIPESCAN.SQL.
    const QString pipe = QDir::current().filePath(QStringLiteral("KXPIPESCAN.SQL"));
    // mkfifo fails if the name exists, so a pipe left by an interrupted run is removed first.
    QFile::remove(pipe);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Guards are used because a failed check returns from the test at once, and the pipe would
    // stay in the current folder.
    const auto removePipe = qScopeGuard([&pipe] { QFile::remove(pipe); });
    child<QLineEdit>(w, "txtImpdpFile")->setText(QStringLiteral("KXPIPESCAN.DMP"));
    QStringList shown;
    kxtest::SetDialogAnswer<TfrmImpdpList>([&](TfrmImpdpList &) {
        // The dialog is answered in code: it notes the tables on offer and rejects. If it never
        // opens, shown stays empty.
        shown = w->FTableList;
        return int(QDialog::Rejected);
    });
    QLineEdit elsewhere;
    elsewhere.show();
    m_fx->presenter.answer(IDYES);
    w->btnListClick();
    // The reader waits at the pipe once the program has ended.
    int fd = -1;
    // Opening a pipe for writing without blocking fails until somebody has it open for reading, so
    // success proves that the reader is there. The test on fd comes first because the condition is
    // evaluated again after it has become true, and a second open would lose the first descriptor.
    QTRY_VERIFY_WITH_TIMEOUT(fd >= 0 || (fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK)) >= 0,
                             30000);
    QCOMPARE(m_fx->messages().size(), 1); // the question before the reading
    m_fx->presenter.messages.clear();
    const auto closeWriter = qScopeGuard([&fd] {
        if (fd >= 0)
            ::close(fd);
    });
    // The busy cursor is on while the reading waits, yet another window still accepts typing.
    QVERIFY(QApplication::overrideCursor());
    QTest::keyClicks(&elsewhere, QStringLiteral("typed"));
    QCOMPARE(elsewhere.text(), QStringLiteral("typed"));
    if (how == QLatin1String("escape")) {
        QTest::keyClick(w, Qt::Key_Escape);
    } else if (how == QLatin1String("close")) {
        w->FrameWidget()->close();
        // Runs the pending deletion now, so that the window is really gone while its reader still
        // waits at the pipe.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        QVERIFY(!QApplication::overrideCursor());
    }
    const QByteArray text = "CREATE TABLE \"HR\".\"EMP\" (X);\nCREATE TABLE \"SCOTT\".\"BONUS\" (Y);\n";
    // Done in all three rows, since the waiting reader needs data or the end of the pipe to go on.
    // The 63 bytes fit into a pipe at once. Closing then marks the end of the text, and exchange
    // sets fd to -1 so that the guard does not close it a second time.
    QCOMPARE(::write(fd, text.constData(), size_t(text.size())), ssize_t(text.size()));
    ::close(std::exchange(fd, -1));
    if (how == QLatin1String("read")) {
        QTRY_COMPARE_WITH_TIMEOUT(shown, (QStringList{"HR.EMP", "SCOTT.BONUS"}), 30000);
        QCOMPARE(w->FUserList, (QStringList{"HR", "SCOTT"}));
    } else if (w) {
        // Reached just in the Escape row, as the window is null after closing. The lists and the
        // note of the dump last read must be empty, or the next request would show contents that
        // were never fully read.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 30000);
        QVERIFY(w->FUserList.isEmpty());
        QVERIFY(w->FImpdpBack.isEmpty());
    }
    QCOMPARE(m_fx->messages(), QStringList());
    QVERIFY(how == QLatin1String("read") || shown.isEmpty());
}

// A stale SQL file of the dump's name is not read when the program failed.
void tst_DataPumpWindows::contentsListStopsWhenTheProgramFails()
{
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    auto *w = open<TfrmImpdp>(TToolWindow::ImportDP);
    QVERIFY(w);
    m_fx->presenter.messages.clear();
    const QString program = exitCode < 0 ? m_dir->filePath(QStringLiteral("no impdp")) : stub(exitCode);
    if (message.isEmpty())
        message = program + QStringLiteral(" の実行に失敗しました。");
    child<QLineEdit>(w, "txtImpdpPgm")->setText(program);
    // If this file were read, OLD would appear in the lists. Its name is the one derived from
    // KXSTALE.DMP below.
    QFile stale(QDir::current().filePath(QStringLiteral("KXSTALE.SQL")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("CREATE TABLE \"OLD\".\"T\" (X);\n");
    stale.close();
    child<QLineEdit>(w, "txtImpdpFile")->setText(QStringLiteral("KXSTALE.DMP"));
    bool shown = false;
    kxtest::SetDialogAnswer<TfrmImpdpList>([&](TfrmImpdpList &) {
        shown = true;
        return int(QDialog::Rejected);
    });
    m_fx->presenter.answer(IDYES);
    w->btnListClick();
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->messages().contains(message), 30000);
    stale.remove();
    QVERIFY(!shown);
    QVERIFY(w->FUserList.isEmpty());
    // FImpdpBack names the dump whose contents are held. Left empty, it makes the next request run
    // the program again.
    QVERIFY(w->FImpdpBack.isEmpty());
}

void tst_DataPumpWindows::contentsListChoices_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("tables");
    using kxdatamove::RemapLine;
    const QStringList before{RemapLine("OLD", "OLD")};
    // The choice is given as SCOTT, HR, but the result follows the order of the list, HR first.
    // Choosing users leaves the table lines alone, so KEEP stays.
    QTest::newRow("users") << 1 << QStringList{"SCOTT", "HR"} << true
                           << QStringList{RemapLine("HR", "HR"), RemapLine("SCOTT", "SCOTT")} << QStringList{"KEEP"};
    // Two tables of one owner give a single remap line for HR, and the old lines of both boxes are
    // replaced.
    QTest::newRow("tables") << 2 << QStringList{"HR.EMP", "HR.DEPT"} << true << QStringList{RemapLine("HR", "HR")}
                            << QStringList{"DEPT", "EMP"};
    QTest::newRow("cancel changes nothing") << 2 << QStringList{"HR.EMP"} << false << before
                                            << QStringList{"KEEP"};
}

// The lists hold the dump's contents already: the list opens without the
// question and the choice replaces the window's lines.
void tst_DataPumpWindows::contentsListChoices()
{
    QFETCH(int, mode);
    QFETCH(QStringList, chosen);
    QFETCH(bool, accept);
    QFETCH(QStringList, users);
    QFETCH(QStringList, tables);
    auto *w = open<TfrmImpdp>(TToolWindow::ImportDP);
    QVERIFY(w);
    m_fx->presenter.messages.clear();
    // The mode decides whether the list offers users or tables, so it is chosen before the list
    // opens.
    child<QRadioButton>(w, mode == 1 ? "rdoModeUser" : "rdoModeTable")->click();
    w->SetUserLines({kxdatamove::RemapLine("OLD", "OLD")});
    w->SetTableLines({"KEEP"});
    w->FUserList = QStringList{"HR", "SCOTT"};
    w->FTableList = QStringList{"HR.DEPT", "HR.EMP", "SCOTT.BONUS"};
    // Path and file name together must equal what the window holds for the current dump; then the
    // contents count as read and the program is not started.
    w->FImpdpBack = w->ImpdpFilePath + child<QLineEdit>(w, "txtImpdpFile")->text();
    kxtest::SetDialogAnswer<TfrmImpdpList>([&](TfrmImpdpList &list) {
        // Selects by text the entries named in the row and clears the others, then closes the
        // dialog with the row's answer.
        auto *objects = list.findChild<QListWidget *>(QStringLiteral("lstObject"));
        for (int i = 0; i < objects->count(); ++i)
            objects->item(i)->setSelected(chosen.contains(objects->item(i)->text()));
        return int(accept ? QDialog::Accepted : QDialog::Rejected);
    });
    w->btnListClick();
    // An empty list shows that the question before a program run was not asked.
    QCOMPARE(m_fx->messages(), QStringList());
    QCOMPARE(w->UserLines(), users);
    QCOMPARE(w->TableLines(), tables);
}

QTEST_MAIN(tst_DataPumpWindows)
#include "tst_datapumpwindows.moc"
