// The support information: the labels' padding with Japanese labels, the
// PATH lines, the user group, and the window's save and copy commands.
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "shell/frmsupport.h"
#include "shell/supportinfo.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QtTest>

// Qt Test calls a slot once per row of its matching _data slot, or once if it has none. The
// padding, text and user group tests compare plain functions with fixed strings. The window tests
// trigger the real actions by object name, while a scripted presenter answers the file dialog and
// records the messages.
class tst_Support : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void labelsEndInColumn23_data();
    void labelsEndInColumn23();
    void textLines();
    void userGroup_data();
    void userGroup();
    void factsOfThisProcess();
    void saveNamesAndWrites_data();
    void saveNamesAndWrites();
    void saveFailureSaysWhyInTheProgramsWords();
    void copyToClipboard();

private:
    // Held by pointer so that its lifetime can enclose the core's: created before InitializeCore,
    // destroyed after FinalizeCore.
    std::unique_ptr<kxtest::TempSettings> m_home;
};

void tst_Support::initTestCase()
{
    m_home = std::make_unique<kxtest::TempSettings>();
    InitializeCore();
}

void tst_Support::cleanupTestCase()
{
    // The reverse of initTestCase, so the temporary settings still exist while the core shuts
    // down.
    FinalizeCore();
    m_home.reset();
}

// A full-width character takes two columns and an ASCII one takes one. The label has two blanks
// before it and is filled up to column 21, then ": " ends it at 23. The longest label, eight
// full-width characters, gives 2 + 16 + 3 blanks + 2 = 23; "OS" gives 2 + 2 + 17 + 2 = 23.
void tst_Support::labelsEndInColumn23_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("padded");
    QTest::newRow("full-width") << "バージョン" << "  バージョン         : ";
    QTest::newRow("mixed") << "libpq.soのパス" << "  libpq.soのパス     : ";
    QTest::newRow("ASCII") << "OS" << "  OS                 : ";
    QTest::newRow("longest") << "プログラムのパス" << "  プログラムのパス   : ";
}

void tst_Support::labelsEndInColumn23()
{
    QFETCH(QString, label);
    QFETCH(QString, padded);
    QCOMPARE(SupportLabel(label), padded);
}

void tst_Support::textLines()
{
    // LibpqPath stays unset here, so the expected text also shows that an empty value keeps its
    // label line.
    TSupportFacts f;
    f.Version = QStringLiteral("1.2 (x86_64)");
    f.ProgramPath = QStringLiteral("/opt/Kestrix/kestrix");
    f.OsName = QStringLiteral("Debian");
    f.OsVersion = QStringLiteral("6.1.0");
    f.UserGroup = QStringLiteral("Users");
    // Three entries split at the colons. The first follows the label, and the others begin after
    // 23 blanks, under the first. Mixed case and Japanese must come through unchanged.
    f.Path = QStringLiteral("/usr/bin:/home/利用者/ビン:/Opt/Bin");
    const QStringList lines = SupportText(f);
    const QStringList expected = {
        QStringLiteral("【Kestrix情報】"),
        QStringLiteral("  バージョン         : 1.2 (x86_64)"),
        QStringLiteral("  プログラムのパス   : /opt/Kestrix/kestrix"),
        QString(),
        QStringLiteral("【PostgreSQL情報】"),
        QStringLiteral("  libpq.soのパス     : "),
        QString(),
        QStringLiteral("【OS情報】"),
        QStringLiteral("  OS                 : Debian"),
        QStringLiteral("  OSバージョン       : 6.1.0"),
        QStringLiteral("  ユーザ権限         : Users"),
        QStringLiteral("  PATH環境変数       : /usr/bin"),
        QStringLiteral("                       /home/利用者/ビン"),
        QStringLiteral("                       /Opt/Bin"),
    };
    QCOMPARE(lines, expected);
}

// Uid 0 is enough without any group. Otherwise one of sudo, wheel or adm must match a whole group
// name, in any position of the list; "sudoers-x" merely contains one and stays with Users.
void tst_Support::userGroup_data()
{
    QTest::addColumn<unsigned>("uid");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("text");
    QTest::newRow("root") << 0u << QStringList() << "Administrator";
    QTest::newRow("sudo") << 1000u << QStringList{"users", "sudo"} << "Administrator";
    QTest::newRow("wheel") << 1000u << QStringList{"wheel"} << "Administrator";
    QTest::newRow("adm") << 1000u << QStringList{"adm", "users"} << "Administrator";
    QTest::newRow("plain user") << 1000u << QStringList{"users", "audio"} << "Users";
    QTest::newRow("name containing sudo") << 1000u << QStringList{"sudoers-x"} << "Users";
}

void tst_Support::userGroup()
{
    QFETCH(unsigned, uid);
    QFETCH(QStringList, groups);
    QFETCH(QString, text);
    QCOMPARE(SupportUserGroup(uid, groups), text);
}

void tst_Support::factsOfThisProcess()
{
    // These values depend on the machine, so the version is checked only for its form, such as
    // "1.2 (x86_64)", and the group only for being one of the two possible words.
    const TSupportFacts f = CollectSupportFacts();
    QVERIFY2(f.Version.endsWith(QLatin1Char(')')) && f.Version.contains(QStringLiteral(" (")), qPrintable(f.Version));
    QCOMPARE(f.ProgramPath, QCoreApplication::applicationFilePath()); // case kept
    QCOMPARE(f.Path, qEnvironmentVariable("PATH"));
    QVERIFY2(QFile::exists(f.LibpqPath) && f.LibpqPath.contains(QStringLiteral("libpq")), qPrintable(f.LibpqPath));
    QVERIFY(f.UserGroup == QLatin1String("Administrator") || f.UserGroup == QLatin1String("Users"));
}

void tst_Support::saveNamesAndWrites_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("closedAtOnce"); // the dialog goes right after the save begins
    QTest::newRow("no extension") << "support" << "support.txt" << false;
    QTest::newRow("known extension kept") << "support.log" << "support.log" << false;
    QTest::newRow("dialog closed while saving") << "support" << "support.txt" << true;
}

void tst_Support::saveNamesAndWrites()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(bool, closedAtOnce);
    // Declared first and so destroyed last, after the window and the presenter, because the save
    // writes the chosen folder to the global AppOption.FileDir.
    const kxtest::SavedOptions saved;
    QTemporaryDir dir;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answerFile(dir.filePath(typed));
    // Owned by pointer so that the closedAtOnce row can destroy the window while its save is still
    // pending. The file and the message must appear all the same.
    auto window = std::make_unique<TfrmSupport>(nullptr);
    window->SetText({QStringLiteral("【OS情報】"), QStringLiteral("  OS                 : Debian")});
    window->findChild<QAction *>(QStringLiteral("actSaveFile"))->trigger();
    // The save ends on the event loop, which has not run yet.
    if (closedAtOnce)
        window.reset();
    // The message marks the end of the save. Reading the file before it arrives could find it
    // missing or incomplete.
    QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), 1, 30000);
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Lines are joined by CRLF with none after the last one, and the text is UTF-8.
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("【OS情報】\r\n  OS                 : Debian"));
    QCOMPARE(presenter.files.size(), 1);
    QCOMPARE(presenter.files.first().title, QStringLiteral("名前を付けて保存"));
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("ファイルに出力しました。"));
    // The remembered folder ends in a slash, which QTemporaryDir::path() does not supply.
    QCOMPARE(AppOption.FileDir, dir.path() + QLatin1Char('/'));
}

// A folder that is a file: the message gives the reason as the program
// words it, not the system's English.
void tst_Support::saveFailureSaysWhyInTheProgramsWords()
{
    const kxtest::SavedOptions saved;
    QTemporaryDir dir;
    {
        // The inner block closes the file before the save is tried; it only has to exist as a
        // regular file.
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    // A path that runs through a regular file cannot be created even by root, whereas a folder
    // without write permission would not stop root.
    const QString target = dir.filePath(QStringLiteral("plain/support.txt"));
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answerFile(target);
    TfrmSupport window(nullptr);
    window.SetText({QStringLiteral("a")});
    window.findChild<QAction *>(QStringLiteral("actSaveFile"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), 1, 30000);
    QCOMPARE(presenter.messages.first().text,
             target + QStringLiteral(" を作成できません。パスの途中にフォルダーではないファイルがあります。"));
}

void tst_Support::copyToClipboard()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    TfrmSupport window(nullptr);
    window.SetText({QStringLiteral("a"), QStringLiteral("b")});
    window.findChild<QAction *>(QStringLiteral("actCopy"))->trigger();
    // The clipboard joins the lines with a plain line feed, unlike the CRLF of the saved file. The
    // copy is finished when trigger() returns, so nothing is waited for.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("クリップボードに出力しました。"));
}

// Supplies main() with an application object, which the windows and the clipboard need. The moc
// include below must follow the class, because the class is declared in this source file.
QTEST_MAIN(tst_Support)
#include "tst_support.moc"
