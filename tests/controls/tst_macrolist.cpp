// The keyboard macro: recording what reaches an editor (keys and
// input-method text), replaying it into another editor, and the macro file.
#include "controls/kxmacrolist.h"
#include "editor/editorcontrol.h"
#include "editor/editorscreenstrings.h"
#include "editor/editorutils.h"
#include "support/kxtestsupport.h"

#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

void typeIme(QWidget *w, const QString &text)
{
    QInputMethodEvent pre;
    pre.setCommitString(QString());
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(w, &commit);
}

// Sees the key presses that reach a widget.
class KeySpy : public QObject
{
public:
    explicit KeySpy(QWidget *w) { w->installEventFilter(this); }
    QList<QPair<int, Qt::KeyboardModifiers>> keys;
    std::function<void()> onKey;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            keys.append({k->key(), k->modifiers()});
            if (onKey)
                onKey();
        }
        return false;
    }
};

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("m.kxmcr"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

} // namespace

class tst_macrolist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { EditorInitialize(); }
    void recordedInputReplaysIdentically();
    void inputMethodTextIsRecordedAsItsCharacters();
    void recordedModifiersReplayWhateverIsHeld();
    void replayCanBeCancelledAndRecordingWaits();
    void statesFollowTheRules();
    void saveWritesSixQuotedFieldsPerRecord();
    void load_data();
    void load();
    void unreadableFileThrowsAfterEndingTheRecording();
    void virtualKeysMapBothWays_data();
    void virtualKeysMapBothWays();
};

void tst_macrolist::recordedInputReplaysIdentically()
{
    TkxMacroList macro;
    TEditor source;
    source.resize(400, 200);
    SetEditorMacroList(&source, &macro);
    QCOMPARE(EditorMacroList(&source), &macro);

    macro.BeginMacroRec();
    QTest::keyClicks(&source, QStringLiteral("select "));
    typeIme(&source, QStringLiteral("日本語"));
    QTest::keyClick(&source, Qt::Key_Return);
    QTest::keyClicks(&source, QStringLiteral("from t;"));
    QTest::keyClick(&source, Qt::Key_Backspace);
    QTest::keyClick(&source, Qt::Key_Left);
    QTest::keyClicks(&source, QStringLiteral("x"));
    typeIme(&source, QStringLiteral("\U0001F600")); // two UTF-16 units
    macro.EndMacroRec();
    QCOMPARE(macro.Status(), msWaiting);
    const QString typed = source.Lines()->Text();
    QCOMPARE(typed, QStringLiteral("select 日本語\r\nfrom x\U0001F600t"));

    TEditor target;
    target.resize(400, 200);
    macro.ExecuteMacro(&target);
    QCOMPARE(macro.Status(), msWaiting);
    QCOMPARE(target.Lines()->Text(), typed);
    QCOMPARE(source.Lines()->Text(), typed); // replay went to the target only

    // Through a file and back, the same records and the same text; a work
    // file left beside it by a killed run goes with the save.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.kxmcr"));
    const QString dead = dir.filePath(QStringLiteral(".keys.kxmcr.kx%1.4711-a1b2c3").arg(kxtest::endedProcessId()));
    QVERIFY(QFile(dead).open(QIODevice::WriteOnly));
    QVERIFY(macro.SaveMacroFile(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keys.kxmcr")});
    TkxMacroList loaded;
    QVERIFY(loaded.LoadMacroFile(path));
    QCOMPARE(loaded.Status(), msWaiting);
    QCOMPARE(loaded.Count(), macro.Count());
    for (int i = 0; i < macro.Count(); ++i)
        QVERIFY2(loaded.Items(i) == macro.Items(i), qPrintable(QString::number(i)));
    TEditor third;
    third.resize(400, 200);
    loaded.ExecuteMacro(&third);
    QCOMPARE(third.Lines()->Text(), typed);
}

void tst_macrolist::inputMethodTextIsRecordedAsItsCharacters()
{
    TkxMacroList macro;
    TEditor editor;
    SetEditorMacroList(&editor, &macro);
    macro.BeginMacroRec();
    typeIme(&editor, QStringLiteral("漢字"));
    QTest::keyClicks(&editor, QStringLiteral("a"));
    macro.EndMacroRec();
    QCOMPARE(macro.Count(), 4);
    QCOMPARE(macro.Items(0).Msg, kxmacro::WM_IME_CHAR);
    QCOMPARE(macro.Items(0).CharCode, quint16(u'漢'));
    QCOMPARE(macro.Items(1).CharCode, quint16(u'字'));
    // The key typed after the input method is recorded in full.
    QCOMPARE(macro.Items(2).Msg, kxmacro::CN_KEYDOWN);
    QCOMPARE(macro.Items(2).CharCode, quint16(0x41));
    QCOMPARE(macro.Items(3).Msg, kxmacro::CN_CHAR);
    QCOMPARE(macro.Items(3).CharCode, quint16('a'));
    QCOMPARE(editor.Lines()->Text(), QStringLiteral("漢字a"));
}

void tst_macrolist::recordedModifiersReplayWhateverIsHeld()
{
    TkxMacroList macro;
    TEditor editor;
    SetEditorMacroList(&editor, &macro);
    macro.BeginMacroRec();
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Home, Qt::ShiftModifier);
    macro.EndMacroRec();
    // The modifier keys themselves are recorded too, as the keyboard sends them.
    int c = -1;
    for (int i = 0; i < macro.Count(); ++i)
        if (macro.Items(i).Msg == kxmacro::CN_KEYDOWN && macro.Items(i).CharCode == 0x43)
            c = i;
    QVERIFY(c >= 0);
    QCOMPARE(macro.Items(c).Ctrl, quint8(128));
    QCOMPARE(macro.Items(c).Shift, quint8(0));

    TEditor target;
    KeySpy spy(&target);
    macro.ExecuteMacro(&target);
    spy.keys.removeIf([](const auto &k) { return k.first == Qt::Key_Control || k.first == Qt::Key_Shift; });
    QCOMPARE(spy.keys.size(), 2);
    QCOMPARE(spy.keys.at(0).first, int(Qt::Key_C));
    QCOMPARE(spy.keys.at(0).second, Qt::ControlModifier);
    QCOMPARE(spy.keys.at(1).first, int(Qt::Key_Home));
    QCOMPARE(spy.keys.at(1).second, Qt::ShiftModifier);
}

void tst_macrolist::replayCanBeCancelledAndRecordingWaits()
{
    TkxMacroList macro;
    TEditor editor;
    SetEditorMacroList(&editor, &macro);
    macro.BeginMacroRec();
    QTest::keyClicks(&editor, QStringLiteral("abcdef"));
    macro.EndMacroRec();

    TEditor target;
    SetEditorMacroList(&target, &macro);
    KeySpy spy(&target);
    spy.onKey = [&] {
        macro.BeginMacroRec(); // ignored while the replay runs
        QCOMPARE(macro.Status(), msRunning);
        if (spy.keys.size() == 3)
            macro.CancelMacroExec();
    };
    macro.ExecuteMacro(&target);
    QCOMPARE(macro.Status(), msWaiting);
    QCOMPARE(target.Lines()->Text(), QStringLiteral("abc"));
    QCOMPARE(macro.Count(), 12); // nothing was recorded during the replay
}

void tst_macrolist::statesFollowTheRules()
{
    TkxMacroList macro;
    QCOMPARE(macro.Status(), msNone);
    macro.EndMacroRec();
    QCOMPARE(macro.Status(), msNone);
    TEditor editor;
    macro.ExecuteMacro(&editor); // nothing to replay
    QCOMPARE(macro.Status(), msNone);
    macro.BeginMacroRec();
    macro.Add(TKeyMacroData{kxmacro::CN_CHAR, 'a', 1, 0, 0, 0});
    macro.CancelMacroRec();
    QCOMPARE(macro.Status(), msNone);
    QCOMPARE(macro.Count(), 0);

    // Destroying an editor ends the recording it was part of.
    macro.BeginMacroRec();
    {
        TEditor recorded;
        SetEditorMacroList(&recorded, &macro);
    }
    QCOMPARE(macro.Status(), msWaiting);
    macro.ExecuteMacro(&editor); // an empty list is not replayed
    QCOMPARE(editor.Lines()->Text(), QString());
}

void tst_macrolist::saveWritesSixQuotedFieldsPerRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.kxmcr"));
    TkxMacroList macro;
    QVERIFY(!macro.SaveMacroFile(path)); // nothing recorded: no file
    QVERIFY(!QFile::exists(path));
    macro.BeginMacroRec();
    macro.Add(TKeyMacroData{kxmacro::CN_KEYDOWN, 65, -2147418111, 0, 128, 1});
    macro.Add(TKeyMacroData{kxmacro::WM_IME_CHAR, 0x65E5, 1, 129, 0, 0});
    QVERIFY(macro.SaveMacroFile(path));
    QCOMPARE(macro.Status(), msWaiting); // saving ends the recording
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("\"48384\",\"65\",\"-2147418111\",\"0\",\"128\",\"1\"\r\n"
                                     "\"646\",\"26085\",\"1\",\"129\",\"0\",\"0\"\r\n"));
}

void tst_macrolist::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shift");
    const QByteArray good = "\"48386\",\"97\",\"1\",\"0\",\"0\",\"0\"\r\n";
    QTest::newRow("one record") << good << true << 1 << 0;
    QTest::newRow("without a final line break") << good.trimmed() << true << 1 << 0;
    QTest::newRow("unquoted fields") << QByteArray("48386,97,1,0,0,0\r\n") << true << 1 << 0;
    QTest::newRow("value wider than its field") << QByteArray("\"48386\",\"97\",\"1\",\"300\",\"0\",\"0\"\r\n")
                                                << true << 1 << 44;
    QTest::newRow("five fields") << good + "\"48386\",\"97\",\"1\",\"0\",\"0\"\r\n" << false << 0 << 0;
    QTest::newRow("seven fields") << QByteArray("\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\"\r\n") << false << 0 << 0;
    QTest::newRow("empty field") << QByteArray("\"48386\",\"\",\"1\",\"0\",\"0\",\"0\"\r\n") << false << 0 << 0;
    QTest::newRow("not a number") << QByteArray("\"48386\",\"a\",\"1\",\"0\",\"0\",\"0\"\r\n") << false << 0 << 0;
    QTest::newRow("blank line in between") << good + "\r\n" + good << false << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0;
}

void tst_macrolist::load()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(int, count);
    QFETCH(int, shift);
    QTemporaryDir dir;
    TkxMacroList macro;
    macro.BeginMacroRec();
    macro.Add(TKeyMacroData{kxmacro::CN_CHAR, 'z', 1, 0, 0, 0});
    macro.Add(TKeyMacroData{kxmacro::CN_CHAR, 'y', 1, 0, 0, 0});
    macro.EndMacroRec();
    QCOMPARE(macro.LoadMacroFile(writeFile(dir, content)), accepted);
    QCOMPARE(macro.Status(), msWaiting);
    if (accepted) {
        QCOMPARE(macro.Count(), count);
        QCOMPARE(int(macro.Items(0).Shift), shift);
    } else {
        // A rejected file leaves the previous macro in place.
        QCOMPARE(macro.Count(), 2);
        QCOMPARE(macro.Items(1).CharCode, quint16('y'));
    }
}

void tst_macrolist::unreadableFileThrowsAfterEndingTheRecording()
{
    TkxMacroList macro;
    macro.BeginMacroRec();
    QVERIFY_THROWS_EXCEPTION(Exception, macro.LoadMacroFile(QStringLiteral("/nonexistent/dir/m.kxmcr")));
    QCOMPARE(macro.Status(), msWaiting);
}

void tst_macrolist::virtualKeysMapBothWays_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("vk");
    QTest::newRow("letter") << int(Qt::Key_Q) << 0x51;
    QTest::newRow("digit") << int(Qt::Key_7) << 0x37;
    QTest::newRow("F12") << int(Qt::Key_F12) << 0x7B;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0x2E;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0x0D;
    QTest::newRow("Period") << int(Qt::Key_Period) << 0xBE;
    QTest::newRow("Kanji") << int(Qt::Key_Kanji) << 0x19;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0x22;
}

void tst_macrolist::virtualKeysMapBothWays()
{
    QFETCH(int, qtKey);
    QFETCH(int, vk);
    QCOMPARE(kxmacro::VirtualKeyOfQtKey(qtKey), vk);
    QCOMPARE(kxmacro::QtKeyOfVirtualKey(vk), qtKey);
}

QTEST_MAIN(tst_macrolist)
#include "tst_macrolist.moc"
