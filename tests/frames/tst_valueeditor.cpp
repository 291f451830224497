// The value editor: which page a value opens on, the hexadecimal dump and its
// size question, text decodings, OK on the text page, NULL, the file round
// trip with the kind's extension, dropped files and the read-only state.
#include "support/child.h"
#include "support/kxtestsupport.h"

#include "controls/kxmemo.h"
#include "support/twinpresenter.h"
#include "frames/flob.h"

#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

using kxtest::child;

// Encodes a red 4 by 3 image entirely in memory, so the cases need no sample file and kinds() can
// cut the bytes short.
QByteArray png()
{
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// Pages are told apart by object name, which keeps the checks independent of tab captions and tab
// order.
QString page(TfrmLob &lob)
{
    return child<QTabWidget>(lob, "pagData")->currentWidget()->objectName();
}

// Reads the tab's own flag, which does not depend on the dialog being on screen. indexOf gives -1
// for a page that is not in the tab widget, and that counts as hidden too.
bool tabShown(TfrmLob &lob, const char *name)
{
    auto *tabs = child<QTabWidget>(lob, "pagData");
    return tabs->isTabVisible(tabs->indexOf(child<QWidget>(lob, name)));
}

QString memoText(TfrmLob &lob, const char *name)
{
    return child<TkxMemo>(lob, name)->Lines()->GetTextStr();
}

} // namespace

// The cases build the dialog directly and call its handlers instead of opening it. Where a
// question, message or file choice is expected, a scripted presenter is installed first, answers
// are queued on it and the texts it received are read back.
class TestValueEditor : public QObject
{
    Q_OBJECT
    std::unique_ptr<kxtest::TempSettings> m_settings;

private slots:
    // Qt Test runs this before the first case, so the settings object exists before a dialog is
    // built and lasts as long as the test object.
    void initTestCase() { m_settings = std::make_unique<kxtest::TempSettings>(); }

    void kinds()
    {
        QCOMPARE(TfrmLob::GetImageKind(QByteArray()), QStringLiteral("UNKNOWN"));
        QCOMPARE(TfrmLob::GetImageKind("plain text"), QStringLiteral("UNKNOWN"));
        QCOMPARE(TfrmLob::GetImageKind(png()), QStringLiteral("PNG"));
        QImage img(2, 2, QImage::Format_RGB32);
        img.fill(Qt::blue);
        // The left name selects Qt's writer, the right one is the kind expected from the bytes.
        // They differ for TIFF, which is reported as TIF.
        for (const auto &[format, kind] : {std::pair{"BMP", "BMP"}, std::pair{"JPG", "JPG"}, std::pair{"TIFF", "TIF"}}) {
            QByteArray bytes;
            QBuffer b(&bytes);
            b.open(QIODevice::WriteOnly);
            // Some formats are written by Qt image plugins; if one is absent the case stops here
            // and not at a misleading kind comparison.
            QVERIFY(img.save(&b, format));
            QCOMPARE(TfrmLob::GetImageKind(bytes), QString::fromLatin1(kind));
        }
        // A PNG signature with a broken body is not an image.
        QCOMPARE(TfrmLob::GetImageKind(png().left(20)), QStringLiteral("UNKNOWN"));
    }

    void hexDump()
    {
        // A line feed is dumped like other bytes, as 0A, and no blank follows the last pair.
        QCOMPARE(TfrmLob::HexDump("AB\n"), QStringLiteral("41 42 0A"));
        const QByteArray sixteen(16, '\xff');
        // Sixteen bytes fill one line exactly. 0xff is negative where char is signed, so this also
        // catches a sign-extended byte.
        QCOMPARE(TfrmLob::HexDump(sixteen), QStringLiteral("FF ").repeated(15) + QStringLiteral("FF"));
        // The seventeenth byte opens a second line, hence two parts after the split.
        QCOMPARE(TfrmLob::HexDump(QByteArray(17, 'a')).split(QLatin1Char('\n')).size(), 2);
        QCOMPARE(TfrmLob::HexDump(QByteArray()), QString());
    }

    void decodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString jp = QStringLiteral("日本語");
        QTest::newRow("utf-8") << jp.toUtf8() << jp;
        // Three characters of two bytes. 0x93 cannot start a UTF-8 character, so the UTF-8 reading
        // fails and CP932 gets its turn.
        QByteArray sjis("\x93\xfa\x96\x7b\x8c\xea", 6); // 日本語 in CP932
        QTest::newRow("cp932") << sjis << jp;
        // "ØA" in either byte order is no UTF-8, no CP932, and as the other
        // byte order a lone surrogate.
        QTest::newRow("utf-16 le only") << QByteArray("\xd8\x00\x41\x00", 4) << QStringLiteral("ØA");
        // The length is passed because a plain C string ends at its first zero byte, which here
        // would leave nothing. Read big-endian the bytes are U+00D8 and U+0041; little-endian they
        // would start with U+D800.
        QTest::newRow("utf-16 be") << QByteArray("\x00\xd8\x00\x41", 4) << QStringLiteral("ØA");
        QTest::newRow("ascii") << QByteArray("abc") << QStringLiteral("abc");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void decodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(TfrmLob::DecodeText(bytes), text);
    }

    void pageChoice()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        {
            // An empty value opens on the text page, ready for typing, with the image page hidden.
            TfrmLob lob(nullptr, QByteArray(), false);
            QCOMPARE(page(lob), QStringLiteral("tabText"));
            QVERIFY(!tabShown(lob, "tabImage"));
            QCOMPARE(memoText(lob, "txtData"), QString());
        }
        {
            TfrmLob lob(nullptr, png(), false);
            QCOMPARE(page(lob), QStringLiteral("tabImage"));
            QVERIFY(!tabShown(lob, "tabText"));
            QVERIFY(tabShown(lob, "tabBinary"));
            QVERIFY(tabShown(lob, "tabOther"));
            QVERIFY(lob.acceptDrops());
        }
        {
            // Sixteen letters would read well as text, yet a value that is neither empty nor an
            // image opens on the hexadecimal page, and there the dialog refuses drops.
            TfrmLob lob(nullptr, QByteArray(16, 'x'), false);
            QCOMPARE(page(lob), QStringLiteral("tabBinary"));
            QCOMPARE(memoText(lob, "txtBinary"), QStringLiteral("78 ").repeated(15) + QStringLiteral("78"));
            QVERIFY(!lob.acceptDrops());
        }
        // 6000 bytes: the size question; No leaves the page empty.
        presenter.answer(IDNO);
        {
            // The answer had to be queued before this line, since the question is asked while the
            // constructor fills the page.
            TfrmLob lob(nullptr, QByteArray(6000, 'x'), false);
            QCOMPARE(page(lob), QStringLiteral("tabBinary"));
            QCOMPARE(presenter.messages.last().text, QStringLiteral("5000バイト以上ありますが表示しますか？"));
            QCOMPARE(presenter.messages.last().defaultButton, IDNO);
            QCOMPARE(memoText(lob, "txtBinary"), QString());
        }
    }

    // OK on the text page writes the text only when it was edited.
    void okOnTheTextPage()
    {
        // Decoding these bytes and encoding them again could not give them back, so an OK that
        // always wrote the memo would change the value.
        const QByteArray raw("\xff\xfe\x41", 3); // not valid UTF-8
        {
            TfrmLob lob(nullptr, raw, false);
            // The value does not open on this page, and OK is to be tested with the text page
            // current.
            child<QTabWidget>(lob, "pagData")->setCurrentWidget(child<QWidget>(lob, "tabText"));
            lob.btnOkClick();
            QCOMPARE(lob.result(), int(QDialog::Accepted));
            QCOMPARE(lob.Value(), raw);
        }
        {
            TfrmLob lob(nullptr, "abc", false);
            child<QTabWidget>(lob, "pagData")->setCurrentWidget(child<QWidget>(lob, "tabText"));
            // Setting the memo's text counts as an edit, so OK stores the two characters as six
            // bytes of UTF-8.
            child<TkxMemo>(lob, "txtData")->Lines()->SetTextStr(QStringLiteral("日本"));
            lob.btnOkClick();
            QCOMPARE(lob.Value(), QStringLiteral("日本").toUtf8());
            QVERIFY(!lob.NullRequested());
        }
    }

    void deleteAsksAndGivesNull()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        TfrmLob lob(nullptr, "abc", false);
        // With No the handler must leave the value alone; the same dialog is then asked again with
        // Yes.
        presenter.answer(IDNO);
        lob.btnDataDeleteClick();
        QCOMPARE(lob.Value(), QByteArray("abc"));
        presenter.answer(IDYES);
        lob.btnDataDeleteClick();
        QCOMPARE(presenter.messages.last().text, QStringLiteral("列値に null をセットしますか？"));
        // The flag is what tells NULL from an empty value, because Value() is empty in both cases.
        // Yes also closes the dialog as accepted, without a click on OK.
        QVERIFY(lob.NullRequested());
        QVERIFY(lob.Value().isEmpty());
        QCOMPARE(lob.result(), int(QDialog::Accepted));
    }

    void fileRoundTrip()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        QTemporaryDir dir;
        const QByteArray image = png();
        // The name in.bin says nothing about the content, so the image page and the later .png can
        // come only from the bytes.
        QFile in(dir.filePath(QStringLiteral("in.bin")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(image);
        in.close();
        TfrmLob lob(nullptr, "text", false);
        presenter.answerFile(in.fileName());
        lob.btnLoadFromFileClick();
        QCOMPARE(presenter.messages.last().text, QStringLiteral("ファイルからデータを読込みました。"));
        QCOMPARE(lob.Value(), image);
        QCOMPARE(page(lob), QStringLiteral("tabImage"));
        // Saved under a name without extension: the kind's extension is added.
        presenter.answerFile(dir.filePath(QStringLiteral("out")));
        lob.btnSaveToFileClick();
        // The message may arrive after the handler has returned, so it is awaited before the file
        // is opened. The previous message has another text and cannot satisfy the wait early.
        QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.last().text, QStringLiteral("ファイルに出力しました。"), 30000);
        QFile out(dir.filePath(QStringLiteral("out.png")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), image);
        // A value that is no image gets no ".unknown".
        TfrmLob text(nullptr, "plain", false);
        presenter.answerFile(dir.filePath(QStringLiteral("plain")));
        // A second save may end with the same text as the first, so the number of messages, not
        // the last text, shows that it has finished.
        const qsizetype shown = presenter.messages.size();
        text.btnSaveToFileClick();
        QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), shown + 1, 30000);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("plain"))));
        // Dropping two files changes nothing.
        lob.DropFiles({in.fileName(), out.fileName()});
        QCOMPARE(presenter.messages.last().text, QStringLiteral("ドロップするファイルは１個にしてください。"));
        QCOMPARE(lob.Value(), image);
        // A file that cannot be read keeps the value.
        QVERIFY_THROWS_EXCEPTION(std::exception, lob.LoadFromFile(dir.filePath(QStringLiteral("missing"))));
        QCOMPARE(lob.Value(), image);
    }

    void readOnly()
    {
        // The third argument makes the dialog read-only: controls that would change the value are
        // disabled, while saving to a file and copying stay available.
        TfrmLob lob(nullptr, "abc", true);
        QVERIFY(!child<QPushButton>(lob, "btnOk")->isEnabled());
        QVERIFY(!child<QPushButton>(lob, "btnLoadFromFile")->isEnabled());
        QVERIFY(!child<QPushButton>(lob, "btnDataDelete")->isEnabled());
        QVERIFY(!child<QToolButton>(lob, "btnImageOpen")->isEnabled());
        QVERIFY(child<QPushButton>(lob, "btnSaveToFile")->isEnabled());
        QVERIFY(child<QToolButton>(lob, "btnClipCopy")->isEnabled());
        QVERIFY(child<TkxMemo>(lob, "txtData")->ReadOnly());
    }
};

// Creates the application object that widgets need; the moc include follows because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestValueEditor)
#include "tst_valueeditor.moc"
