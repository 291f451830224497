// The windows' saves run their write, sync and rename off the UI thread and
// tell their end on it; a window that goes mid-save leaves the file written
// and hears nothing more.
#include "support/kxtestsupport.h"
#include "support/twinpresenter.h"

#include "core/backgroundrun.h"
#include "core/encodings.h"
#include "core/kxoption.h"
#include "frames/flob.h"
#include "frames/framesupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A window with a save, as its command starts it.
struct SavingWindow
{
    QPointer<QWidget> window;
    std::function<void()> save;
};

SavingWindow makeWindow(const QString &kind, const QString &path)
{
    if (kind == QLatin1String("value editor")) {
        auto *lob = new TfrmLob(nullptr, QByteArray("plain\0bytes", 11), false);
        return {lob, [lob, path] { lob->SaveToFile(path); }};
    }
    auto *window = new QWidget;
    return {window, [window] {
                kxframes::SaveObjectScript(window, QStringLiteral("s.t"),
                                           [] { return QStringList{QStringLiteral("CREATE TABLE 表 (x int)")}; });
            }};
}

} // namespace

class TestFileSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_settings = std::make_unique<kxtest::TempSettings>(); }

    // The window is off, with the busy cursor, until the save's end comes
    // back through the event loop; then the message, the file, the window on
    // with the keyboard where it was.
    void savesOffTheUiThread_data() { cases(); }
    void savesOffTheUiThread()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        presenter.answerFile(path);
        AppOption.Encoding = 2; // UTF-8

        SavingWindow w = makeWindow(kind, path);
        const auto gone = qScopeGuard([&] { delete w.window; });
        auto *field = new QLineEdit(w.window);
        w.window->show();
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        w.save();
        QVERIFY(!w.window->isEnabled());
        QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                 Qt::BusyCursor);
        QVERIFY(presenter.messages.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), qsizetype(1), 30000);
        QCOMPARE(presenter.messages.first().text, message);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        QVERIFY(w.window->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(QApplication::focusWidget(), field); // the keyboard is back where it was
    }

    // The window goes before its save's end has come back: the file is
    // written all the same and nothing more is told.
    void windowGoneMidSaveKeepsTheFile_data() { cases(); }
    void windowGoneMidSaveKeepsTheFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        presenter.answerFile(path);
        AppOption.Encoding = 2;

        SavingWindow w = makeWindow(kind, path);
        w.save();
        // A second save of the window meanwhile is refused.
        QVERIFY(!SaveFileInBackground(w.window, {dir.filePath(QStringLiteral("second")), "x", {}},
                                      [](const TkxFileSaved &) {}));
        delete w.window;
        QVERIFY(!QApplication::overrideCursor());
        WaitForFileSaves();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        QCoreApplication::processEvents();
        QVERIFY(presenter.messages.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("second"))));
    }

private:
    static void cases()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("value editor") << QStringLiteral("value editor") << QStringLiteral("value.bin")
                                      << QByteArray("plain\0bytes", 11) << QStringLiteral("ファイルに出力しました。");
        QTest::newRow("object script") << QStringLiteral("object script") << QStringLiteral("script.sql")
                                       << QByteArray("CREATE TABLE \xE8\xA1\xA8 (x int)\r\n")
                                       << QStringLiteral("スクリプトが出力されました。");
    }

    std::unique_ptr<kxtest::TempSettings> m_settings;
};

QTEST_MAIN(TestFileSave)
#include "tst_filesave.moc"
