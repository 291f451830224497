// Writing a whole result out from the result frame over the test cluster: the
// value rules of every output in one table, the clipboard text, CSV files by
// rule, encoding and line end, the proposed names and the two dialogs, the
// workbook from a start cell down and across, into a template, the sheet's
// limits, a stop by Escape, and a failed write that leaves the old file.
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowfixture.h"

#include "browser/kxforms.h"
#include "core/encodings.h"
#include "core/helpcontext.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "frames/frmcsvsql.h"
#include "frames/frmxlssql.h"
#include "frames/rdata.h"
#include "frames/resultoutput.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/excel/kxworkbook.h"
#include "support/xlsxfile.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace kxoutput;

namespace {

using kxtest::child;

// A window playing the owner of the frame.
struct Host
{
    // The frame is built with this window as parent and laid out in it, so Qt deletes it along
    // with the window when a Host leaves its test. The raw frame pointer below therefore needs no
    // delete and must not outlive the Host.
    TkxForm form{nullptr};
    TfraData *frame;
    // The connection is set before a statement is given. The table name is more than a label: the
    // CSV dialog builds its proposed file name from it, so "SQL(1)" leads to SQL(1).csv in the CSV
    // folder.
    Host(TkxConnection *conn, const QString &tableName, TDataOwnerKind kind = dokSQL)
    {
        frame = new TfraData(&form, kind, &form);
        auto *layout = new QVBoxLayout(&form);
        layout->addWidget(frame);
        frame->Query()->setConnection(conn);
        frame->SetTableName(tableName);
        form.resize(640, 300);
        form.show();
    }
    // Runs a statement the way an owner does, by text, Prepare and Open, then turns the event loop
    // until the frame stops being busy. The end of Busy does not mean that the whole result is
    // here: a long result may still have rows to fetch, and an output started then has to read
    // them.
    void open(const QString &sql)
    {
        frame->SetSQL(sql);
        frame->Prepare();
        frame->Open();
        // A timeout gives a warning and no test failure at this point, because a QVERIFY in a
        // helper would leave just the helper. The comparisons in the test that follow then show
        // what is wrong.
        if (!kxtest::waitWhile(frame, &TfraData::Busy))
            qWarning("the frame's statement has not ended");
    }
    // Goes through the frame's real tool button, found by its object name. Where the button opens
    // a dialog, a TkxModalRunnerScope must be alive at the moment of the click, since the dialog
    // is answered from inside it.
    void click(const char *button) { child<QToolButton>(*frame, button)->click(); }
};

using kxtest::messageTexts;

// An owner window that reads its result again when asked to reload.
struct ReloadingForm : TkxForm
{
    ReloadingForm() : TkxForm(nullptr) {}
    // An empty function is allowed and makes Reload do nothing, so the form can be shown and the
    // first result opened before a test decides what a reload means.
    std::function<void()> reload;
    void Reload() override
    {
        if (reload)
            reload();
    }
};

// An active window in which the user presses Escape once an output has shown
// the progress `when` picks in the status line (a stand-in main window's):
// at the next turn of events that no wait for the server on `conn` runs (such
// a wait drops the key, as it does for the user), which is the output's own
// poll. An output started meanwhile watches this window.
struct EscapeAtProgress
{
    BrowserTestWindow main;
    QWidget window;
    TkxConnection *conn;
    // Counts the keys really delivered, not those scheduled. Tests compare it with the number of
    // outputs, which proves that an early end came from Escape and that no second key slipped into
    // the next output.
    int pressed = 0;
    // The progress handler captures this object, so the object must stay where it was built while
    // outputs run. Activation is up to the window system and comes later: a caller has to wait for
    // the window to be active before starting an output, or the output would watch some other
    // window.
    EscapeAtProgress(TkxConnection *connection, std::function<bool(int now, int max)> when) : conn(connection)
    {
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        // The handler runs for each progress report and schedules a key whenever the test says
        // yes, with no memory of earlier keys. The condition given must therefore match one report
        // per output, or more than one Escape is sent.
        main.onLoopMessage = [this, when = std::move(when)](int now, int max) {
            if (when(now, max))
                pressOutsideWaits();
        };
    }
    // Schedules the key for a later turn of the event loop and looks at the connection just when
    // that turn comes. If a wait for the server is what runs the loop, the same function is
    // scheduled again, and so on until a turn outside such a wait is found.
    void pressOutsideWaits()
    {
        // The window is the timer's context object, so a turn still pending when this struct goes
        // is dropped by Qt and does not touch a destroyed object.
        QTimer::singleShot(0, &window, [this] {
            if (conn->Waiting()) {
                pressOutsideWaits();
                return;
            }
            ++pressed;
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Sent directly, so the key has been handled by the time the call returns and does not
            // depend on which widget has the keyboard focus.
            QCoreApplication::sendEvent(&window, &key);
        });
    }
};

// The 3,000 rows of tst_output.many in order, of which the server sends
// those before `at` and then waits at the gate.
QString manyBehindGate(const kxtest::ServerGate &gate, int at)
{
    // OFFSET 0 keeps PostgreSQL from merging the subquery into the outer query, so the condition
    // is tested on rows already in id order. With at = 2900 the first half is true for ids 1 to
    // 2899, and the gate's condition matters for row 2900. The condition is filled in last, so a
    // percent sign inside it is not taken for a place marker.
    return QStringLiteral("SELECT id, name FROM (SELECT id, name FROM tst_output.many ORDER BY id OFFSET 0) s"
                          " WHERE id <> %1 OR %2")
        .arg(at)
        .arg(gate.condition());
}

// Chooses each file of `chosen` with the output dialog's file button; the
// dialog's file box shows the name of `shown` at the same place.
template <class Dialog>
void chooseFiles(Dialog &dialog, TkxScriptedPresenter &presenter, const QStringList &chosen, const QStringList &shown)
{
    // Both lists must have the same length, as they are read by one index. A failed comparison
    // returns from this helper alone; the test is marked as failed but goes on with its next
    // statement.
    auto *box = child<QLineEdit>(dialog, "txtSaveFile");
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        // The answer is queued before the button is pressed, because the dialog asks the presenter
        // for a file during the call.
        presenter.answerFile(chosen[i]);
        dialog.btnSaveFileClick();
        QCOMPARE(box->text(), shown[i]);
    }
}

// A file that cannot be opened gives the text <missing>, so a comparison can tell it from an empty
// file. This also lets a retrying comparison start before the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A runner that fills the CSV dialog and presses 開始.
struct CsvAnswer
{
    QString file;          // empty: keep the proposal
    // Index in the encoding box: 0 is CP932, 1 UTF-7, 2 UTF-8 without a mark, 3 UTF-16 LE and 4
    // UTF-16 BE, as the table of csvEncodings shows.
    int encoding = 2;
    // Index in the line end box: 0 writes CR LF, 1 writes LF.
    int lineBreak = 0;
    // Number of the quoting radio button, from rdoQuotation0 to rdoQuotation2: 0 quotes all
    // values, 1 the strings, 2 those that need it.
    int rule = 0;
    bool header = true;
    bool refresh = false;
};

// The answer is captured by value, so the runner may outlive the struct it was made from; the
// target of proposal is captured as a pointer and must stay alive until the dialog has run. The
// result is read after the press of 開始: if the dialog refuses its input, it stays at Rejected and
// no output follows.
TkxModalRunner csvRunner(const CsvAnswer &a, QString *proposal = nullptr)
{
    return [a, proposal](QDialog &d) {
        auto *file = child<QLineEdit>(d, "txtSaveFile");
        // Read before the box is filled, as the dialog's own proposal would otherwise be
        // overwritten.
        if (proposal)
            *proposal = file->text();
        if (!a.file.isEmpty())
            file->setText(a.file);
        // The fields are set outright in each run, because the dialog's choices are remembered in
        // AppOption and a test must not inherit those of the one before.
        child<QComboBox>(d, "cmbEncoding")->setCurrentIndex(a.encoding);
        child<QComboBox>(d, "cmbLineBreak")->setCurrentIndex(a.lineBreak);
        child<QRadioButton>(d, QStringLiteral("rdoQuotation%1").arg(a.rule).toLatin1().constData())->setChecked(true);
        child<QCheckBox>(d, "chkCSVHeader")->setChecked(a.header);
        child<QCheckBox>(d, "chkRefresh")->setChecked(a.refresh);
        child<QPushButton>(d, "btnOk")->click();
        return d.result();
    };
}

// A runner that fills the workbook dialog and presses 開始.
struct XlsAnswer
{
    QString file;
    QString sheet;
    QString form;
    // Counted from 0 as an index in the column box, so 1 is column B. The row below is the number
    // a user types and counts from 1: column 1 with row 3 means cell B3.
    int column = 0;
    int row = 1;
    // 0 puts the records below one another, 1 puts them side by side.
    int direction = 0;
    bool header = true;
};

// Works like csvRunner: the answer is copied into the runner, the widgets are found by object
// name, and the dialog's own result decides whether an output starts. An empty sheet or template
// name is written into its box too, which clears a remembered one.
TkxModalRunner xlsRunner(const XlsAnswer &a)
{
    return [a](QDialog &d) {
        child<QLineEdit>(d, "txtSaveFile")->setText(a.file);
        child<QLineEdit>(d, "txtSheet")->setText(a.sheet);
        child<QLineEdit>(d, "txtFormFile")->setText(a.form);
        child<QComboBox>(d, "cmbColumn")->setCurrentIndex(a.column);
        child<QLineEdit>(d, "txtRow")->setText(QString::number(a.row));
        child<QRadioButton>(d, a.direction ? "rdoExcel1" : "rdoExcel0")->setChecked(true);
        child<QCheckBox>(d, "chkExcelHeader")->setChecked(a.header);
        child<QPushButton>(d, "btnOk")->click();
        return d.result();
    };
}

// Gives an empty string when neither program name is on the search path; the caller then leaves
// out its check with a second program.
QString Soffice()
{
    QString exe = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    return exe.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("soffice")) : exe;
}

} // namespace

// The tests share one connection, one temporary folder and the program's global AppOption. An
// output stores the choices of its dialog in AppOption, so tests put back the values that would
// change a later one, such as the refresh box, the encoding and the workbook direction.
class TestResultOutput : public QObject
{
    Q_OBJECT

    std::unique_ptr<TkxConnection> m_conn;
    std::unique_ptr<kxtest::TempSettings> m_settings;
    // Holds the files of the whole run, so names must not collide by accident: an existing target
    // brings up an overwrite question. In particular, csvNamesAndDialogChecks needs SQL(1).csv to
    // be absent when it starts.
    QTemporaryDir m_temp;

    QString path(const QString &name) const { return m_temp.filePath(name); }

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
        m_settings = std::make_unique<kxtest::TempSettings>();
        // The rows cover one special case after another: text like a formula, a comma with quotes,
        // NULL, the empty string, a CR LF inside a value, and a text that looks like a number. The
        // scale of price makes the server send -5 as "-5.00", and the 20 digits of big are more
        // than a double can hold exactly.
        kxtest::execAsSuper(QStringLiteral(
            "DROP SCHEMA IF EXISTS tst_output CASCADE; CREATE SCHEMA tst_output;"
            "CREATE TABLE tst_output.t (id int PRIMARY KEY, name text, price numeric(10,2), big numeric, b bytea);"
            "INSERT INTO tst_output.t VALUES (1, 'Tanaka', 1.50, 12345678901234567890, '\\x00ff'),"
            " (2, '=1+1', -5, NULL, NULL), (3, 'a,b \"c\"', NULL, 1, NULL), (4, NULL, 0, NULL, NULL),"
            " (5, '', 2.25, NULL, NULL), (6, E'x\\r\\ny', 3, NULL, NULL), (7, '-5', 4, NULL, NULL);"
            "CREATE TABLE tst_output.many AS SELECT g AS id, 'n' || g AS name FROM generate_series(1, 3000) g;"));
        m_conn = kxtest::openSuperConnection();
        // The folder options end in a separator; csvFileByRule compares CSVDir with this exact
        // form after an output has stored its folder.
        AppOption.TempDir = m_temp.path() + QLatin1Char('/');
        AppOption.UpdateMode = false;
        AppOption.CSVDir = m_temp.path() + QLatin1Char('/');
        AppOption.ExcelDir = m_temp.path() + QLatin1Char('/');
        AppOption.ExcelExt = QStringLiteral(".xlsx");
        AppOption.ExcelDialog = false;
    }

    void cleanupTestCase()
    {
        // The session is closed before the schema is dropped, so that a lock it might still hold
        // on the tables cannot make the DROP wait.
        m_conn.reset();
        if (kxtest::haveDatabase())
            kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_output CASCADE"));
    }

    // ------------------------------------------------------------ value rules

    // One value through every output: clipboard (tab and comma mode), CSV
    // under each quoting rule, and the workbook cell.
    void valueRules_data()
    {
        // The fields of each row below must follow the order of these columns: the input first,
        // then the two clipboard modes, the three quoting rules, and the cell as kind, text and
        // number. A numeric cell has an empty text, and the other kinds have 0 as number.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clipTab");
        QTest::addColumn<QString>("clipComma");
        QTest::addColumn<QString>("csvAll");
        QTest::addColumn<QString>("csvStrings");
        QTest::addColumn<QString>("csvNeeded");
        QTest::addColumn<int>("cellKind");
        QTest::addColumn<QString>("cellText");
        QTest::addColumn<double>("cellNumber");
        const int S = TkxXlValue::String, N = TkxXlValue::Number, E = TkxXlValue::Empty, T = TkxXlValue::TypedText;
        // clang-format off
        QTest::newRow("CR LF")          << int(ftWideMemo) << false << "a\r\nb" << "\"a\nb\"" << "\"a\nb\"" << "\"a\r\nb\"" << "\"a\r\nb\"" << "\"a\r\nb\"" << S << "a\nb" << 0.0;
        // The clipboard and the workbook turn both CR LF and a lone CR into LF, while the CSV
        // outputs keep the characters as they came and just quote them.
        QTest::newRow("lone CR")        << int(ftWideMemo) << false << "a\rb" << "\"a\nb\"" << "\"a\nb\"" << "\"a\rb\"" << "\"a\rb\"" << "\"a\rb\"" << S << "a\nb" << 0.0;
        // A tab brings quotes in both clipboard modes, even where the comma is the separator.
        QTest::newRow("TAB")            << int(ftWideMemo) << false << "a\tb" << "\"a\tb\"" << "\"a\tb\"" << "\"a\tb\"" << "\"a\tb\"" << "\"a\tb\"" << S << "a\tb" << 0.0;
        QTest::newRow("quote")          << int(ftWideString) << false << "q\"q" << "\"q\"\"q\"" << "\"q\"\"q\"" << "\"q\"\"q\"" << "\"q\"\"q\"" << "\"q\"\"q\"" << S << "q\"q" << 0.0;
        // The tab mode of the clipboard leaves a comma bare; it needs quotes just where the comma
        // separates the fields.
        QTest::newRow("comma")          << int(ftWideMemo) << false << "a,b" << "a,b" << "\"a,b\"" << "\"a,b\"" << "\"a,b\"" << "\"a,b\"" << S << "a,b" << 0.0;
        // The comma also forces quotes under the strings and needed rules, although this is a
        // money field. In the workbook the value stays a string, since its text is not a plain
        // number.
        QTest::newRow("comma in money") << int(ftCurrency) << false << "$1,234.00" << "$1,234.00" << "\"$1,234.00\"" << "\"$1,234.00\"" << "\"$1,234.00\"" << "\"$1,234.00\"" << S << "$1,234.00" << 0.0;
        // The full-width blank U+3000 and the plain blank of the next row need quotes in a CSV
        // file under the needed rule but not on the clipboard.
        QTest::newRow("U+3000")         << int(ftWideMemo) << false << QStringLiteral("あ\u3000い") << QStringLiteral("あ\u3000い") << QStringLiteral("あ\u3000い") << QStringLiteral("\"あ\u3000い\"") << QStringLiteral("\"あ\u3000い\"") << QStringLiteral("\"あ\u3000い\"") << S << QStringLiteral("あ\u3000い") << 0.0;
        QTest::newRow("blank")          << int(ftWideMemo) << false << "a b" << "a b" << "a b" << "\"a b\"" << "\"a b\"" << "\"a b\"" << S << "a b" << 0.0;
        QTest::newRow("plain text")     << int(ftWideMemo) << false << "abc" << "abc" << "abc" << "\"abc\"" << "\"abc\"" << "abc" << S << "abc" << 0.0;
        // NULL and the empty text of the next row come out alike: two quotes under the rules for
        // all values and for strings, nothing under the needed rule, and an empty cell in the
        // workbook.
        QTest::newRow("NULL text")      << int(ftWideMemo) << true << "" << "" << "" << "\"\"" << "\"\"" << "" << E << "" << 0.0;
        QTest::newRow("empty text")     << int(ftWideMemo) << false << "" << "" << "" << "\"\"" << "\"\"" << "" << E << "" << 0.0;
        // Under the strings rule the field's kind decides even for NULL: a number leaves nothing,
        // whereas a text leaves two quotes.
        QTest::newRow("NULL number")    << int(ftInteger) << true << "" << "" << "" << "\"\"" << "" << "" << E << "" << 0.0;
        // The length is given because the value begins with a zero byte, which would end a C
        // string at once. Bytes are shown as capital hex digits, so 00 FF becomes 00FF.
        QTest::newRow("bytes")          << int(ftVarBytes) << false << QString::fromLatin1("\x00\xff", 2) << "00FF" << "00FF" << "\"00FF\"" << "00FF" << "00FF" << S << "00FF" << 0.0;
        // The content of a blob field is not written at all: the value counts as empty in each
        // output, and just the rule for all values leaves its two quotes.
        QTest::newRow("blob")           << int(ftBlob) << false << "\x01\x02" << "" << "" << "\"\"" << "" << "" << E << "" << 0.0;
        // The value stays a string in the workbook, so a spreadsheet shows the characters and does
        // not calculate 2.
        QTest::newRow("=1+1 as text")   << int(ftWideMemo) << false << "=1+1" << "=1+1" << "=1+1" << "\"=1+1\"" << "\"=1+1\"" << "=1+1" << S << "=1+1" << 0.0;
        QTest::newRow("-5 as text")     << int(ftWideString) << false << "-5" << "-5" << "-5" << "\"-5\"" << "\"-5\"" << "-5" << S << "-5" << 0.0;
        QTest::newRow("@ as text")      << int(ftWideMemo) << false << "@x" << "@x" << "@x" << "\"@x\"" << "\"@x\"" << "@x" << S << "@x" << 0.0;
        // The same characters as two rows above, with another result: here the field is an
        // integer, so the strings rule leaves it bare and the cell holds the number -5.
        QTest::newRow("-5 as integer")  << int(ftInteger) << false << "-5" << "-5" << "-5" << "\"-5\"" << "-5" << "-5" << N << "" << -5.0;
        // The text outputs keep the trailing zero sent by the server, while the cell holds the
        // number 1.5.
        QTest::newRow("1.50 numeric")   << int(ftBCD) << false << "1.50" << "1.50" << "1.50" << "\"1.50\"" << "1.50" << "1.50" << N << "" << 1.5;
        // A double keeps about 15 to 17 significant digits, so the 20 digits would change as a
        // number; the cell holds them as a string.
        QTest::newRow("20-digit numeric") << int(ftFMTBcd) << false << "12345678901234567890" << "12345678901234567890" << "12345678901234567890" << "\"12345678901234567890\"" << "12345678901234567890" << "12345678901234567890" << S << "12345678901234567890" << 0.0;
        QTest::newRow("NaN numeric")    << int(ftFMTBcd) << false << "NaN" << "NaN" << "NaN" << "\"NaN\"" << "NaN" << "NaN" << S << "NaN" << 0.0;
        // The blank inside brings quotes under the needed rule but not under the strings rule,
        // where a timestamp does not count as a string. The comma of the money row does bring
        // quotes there, so the two characters are treated differently.
        QTest::newRow("timestamp")      << int(ftDateTime) << false << "2024-01-02 03:04:05" << "2024-01-02 03:04:05" << "2024-01-02 03:04:05" << "\"2024-01-02 03:04:05\"" << "2024-01-02 03:04:05" << "\"2024-01-02 03:04:05\"" << T << "2024-01-02 03:04:05" << 0.0;
        // clang-format on
    }
    void valueRules()
    {
        QFETCH(int, kind);
        QFETCH(bool, isNull);
        QFETCH(QString, text);
        // The text outputs take two steps: ValueText makes the common text from kind, null flag
        // and raw text, and the append functions add quotes for their format. WorkbookValue starts
        // from the raw field instead, as it has to choose a cell kind.
        const QString value = ValueText(kind, isNull, text);
        const auto clipboard = [&value](bool commaMode) {
            QString out;
            AppendClipboardValue(out, value, commaMode);
            return out;
        };
        const auto csv = [&value, kind](int rule) {
            QString out;
            AppendCsvValue(out, value, rule, IsCsvStringKind(kind));
            return out;
        };
        QTEST(clipboard(false), "clipTab");
        QTEST(clipboard(true), "clipComma");
        QTEST(csv(cqAll), "csvAll");
        QTEST(csv(cqStrings), "csvStrings");
        QTEST(csv(cqNeeded), "csvNeeded");
        const TkxXlValue cell = WorkbookValue(kind, isNull, text);
        QTEST(int(cell.kind), "cellKind");
        QTEST(cell.text, "cellText");
        QTEST(cell.number, "cellNumber");
    }

    // ------------------------------------------------------------ clipboard

    void clipboardHoldsTheResult()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        h.open(QStringLiteral("SELECT 1 AS id, 'a\"b'::text AS note UNION ALL SELECT 2, NULL"));
        AppOption.PasteDialog = false;
        AppOption.PasteHeader = true;
        AppOption.PasteColumn = 0;
        h.click("btnCopy");
        // The quote in a"b is doubled and the value enclosed, and the NULL of the second record
        // leaves nothing after the tab. The last record ends in CR LF like the others.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("id\tnote\r\n1\t\"a\"\"b\"\r\n2\t\r\n"));
        QCOMPARE(messageTexts(presenter), QStringList{QStringLiteral("クリップボードに出力しました。")});

        // Asked first: the comma choice becomes the default, the title choice does not.
        AppOption.PasteDialog = true;
        presenter.messages.clear();
        // The two flags answer the check boxes in the order of their captions: no column titles,
        // and commas instead of tabs.
        presenter.answer(IDYES, {false, true});
        h.click("btnCopy");
        QCOMPARE(presenter.messages.value(0).text, QStringLiteral("結果をクリップボードにコピーしますか？"));
        QCOMPARE(presenter.messages.value(0).checkCaptions,
                 (QStringList{QStringLiteral("列タイトルを出力する"), QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)")}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1,\"a\"\"b\"\r\n2,\r\n"));
        QCOMPARE(AppOption.PasteColumn, 1);
        QVERIFY(AppOption.PasteHeader);

        // No leaves the clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        // A known text is put on the clipboard first, so an output that ran in spite of the answer
        // would show.
        presenter.answer(IDNO);
        h.click("btnCopy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        AppOption.PasteDialog = false;
        AppOption.PasteColumn = 0;
    }

    // ------------------------------------------------------------ CSV

    void csvFileByRule_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("lineBreak");
        QTest::addColumn<QByteArray>("expected");
        // The price column has two decimals, so 0 appears as 0.00. The NULL name of record 4 and
        // the empty one of record 5 both become two quotes.
        QTest::newRow("all, CR LF") << 0 << 0
            << QByteArray("\"id\",\"name\",\"price\"\r\n\"1\",\"Tanaka\",\"1.50\"\r\n\"2\",\"=1+1\",\"-5.00\"\r\n"
                          "\"3\",\"a,b \"\"c\"\"\",\"\"\r\n\"4\",\"\",\"0.00\"\r\n\"5\",\"\",\"2.25\"\r\n"
                          "\"6\",\"x\r\ny\",\"3.00\"\r\n\"7\",\"-5\",\"4.00\"\r\n");
        // The chosen LF ends the records but does not touch the value of record 6, which keeps its
        // own CR LF. The NULL price of record 3 is a number field and leaves nothing after the
        // comma.
        QTest::newRow("strings, LF") << 1 << 1
            << QByteArray("\"id\",\"name\",\"price\"\n1,\"Tanaka\",1.50\n2,\"=1+1\",-5.00\n3,\"a,b \"\"c\"\"\",\n"
                          "4,\"\",0.00\n5,\"\",2.25\n6,\"x\r\ny\",3.00\n7,\"-5\",4.00\n");
        // The titles keep their quotes under this rule too, although id would not need them. The
        // texts =1+1 and -5 stand bare, as they hold no character that calls for quotes.
        QTest::newRow("needed, CR LF") << 2 << 0
            << QByteArray("\"id\",\"name\",\"price\"\r\n1,Tanaka,1.50\r\n2,=1+1,-5.00\r\n3,\"a,b \"\"c\"\"\",\r\n"
                          "4,,0.00\r\n5,,2.25\r\n6,\"x\r\ny\",3.00\r\n7,-5,4.00\r\n");
    }
    void csvFileByRule()
    {
        QFETCH(int, rule);
        QFETCH(int, lineBreak);
        QFETCH(QByteArray, expected);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("tst_output.t"), dokTable);
        h.open(QStringLiteral("SELECT id, name, price FROM tst_output.t ORDER BY id"));
        // One name per rule, so that no row of the table meets a file of an earlier one and gets
        // the overwrite question.
        const QString file = path(QStringLiteral("rule%1.csv").arg(rule));
        CsvAnswer a;
        a.file = file;
        a.rule = rule;
        a.lineBreak = lineBreak;
        TkxModalRunnerScope runner(csvRunner(a));
        h.click("btnCSV");
        QCOMPARE(readFile(file), expected);
        QCOMPARE(messageTexts(presenter), QStringList{QStringLiteral("CSVを出力しました。")});
        // The rule and line end picked in the dialog have become the program's defaults for the
        // next output.
        QCOMPARE(AppOption.CSVQuotation, rule);
        QCOMPARE(AppOption.CSVLineBreak, lineBreak);
        QCOMPARE(AppOption.CSVDir, m_temp.path() + QLatin1Char('/'));
    }

    // Each encoding of the dialog, and the choice becomes the program's
    // text-file encoding.
    void csvEncodings_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("expected");
        // The character あ is the byte pair 82 A0 in CP932.
        QTest::newRow("SHIFT-JIS as CP932") << 0 << QByteArray("\"c\"\r\n\x82\xa0\r\n");
        // The quote is written as +ACI in UTF-7. A closing minus is needed before the c, which
        // could itself belong to the coded run, but not before CR, which cannot.
        QTest::newRow("UTF-7") << 1 << QByteArray("+ACI-c+ACI\r\n+MEI\r\n");
        QTest::newRow("UTF-8 without mark") << 2 << QByteArray("\"c\"\r\n\xe3\x81\x82\r\n");
        // The length is given because the text holds zero bytes. It counts 2 bytes for the mark, 6
        // for the title with its quotes, 4 for the line end, 2 for あ and 4 for the last line end,
        // 18 in all.
        QTest::newRow("UTF-16 LE") << 3 << QByteArray("\xff\xfe\"\0c\0\"\0\r\0\n\0\x42\x30\r\0\n\0", 18);
        QTest::newRow("UTF-16 BE") << 4 << QByteArray("\xfe\xff\0\"\0c\0\"\0\r\0\n\x30\x42\0\r\0\n", 18);
    }
    void csvEncodings()
    {
        QFETCH(int, encoding);
        QFETCH(QByteArray, expected);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        h.open(QStringLiteral("SELECT 'あ'::text AS c"));
        const QString file = path(QStringLiteral("enc%1.csv").arg(encoding));
        CsvAnswer a;
        a.file = file;
        a.encoding = encoding;
        a.rule = cqNeeded;
        TkxModalRunnerScope runner(csvRunner(a));
        h.click("btnCSV");
        QCOMPARE(readFile(file), expected);
        QCOMPARE(AppOption.Encoding, encoding);
        // Back to UTF-8, the value the dialog helper uses too, because the choice is kept in the
        // global options.
        AppOption.Encoding = 2;
    }

    // The UTF-8 outputs copy the server's text when the session speaks UTF-8;
    // they must write what the character path writes for every kind of
    // value, and the same again when the session speaks another encoding.
    void utf8BytesMatchTheText_data()
    {
        QTest::addColumn<QString>("clientEncoding");
        QTest::addColumn<bool>("trimFixed");
        QTest::newRow("UTF8 session") << QStringLiteral("UTF8") << false;
        // A char(12) value arrives padded with blanks. Trimming changes the text between the
        // server and the output, so the copied bytes have to follow that setting as well.
        QTest::newRow("UTF8 session, fixed strings trimmed") << QStringLiteral("UTF8") << true;
        QTest::newRow("EUC_JP session") << QStringLiteral("EUC_JP") << false;
    }
    void utf8BytesMatchTheText()
    {
        QFETCH(QString, clientEncoding);
        QFETCH(bool, trimFixed);
        const QString values = QStringLiteral(
            "('plain'), ('日本語のテキスト'), (E'CR LF\r\nin'), (E'lone\rCR'), (E'tab\there'), ('a,b'), ('say \"hi\"'),"
            " (E'\"\r\n\"'), ('全角　空白'), (' lead'), (''), (NULL), ('=1+1'), ('-5'), ('@x'), ('最後,\"')");
        // Each value of the list also appears as a fixed string and as bytes, beside a number, a
        // flag, money and a timestamp. The second title holds a comma and quotes itself, so titles
        // are tested for quoting too. The percent sign of the modulo is followed by a blank, so
        // arg fills in just the %1.
        const QString sql = QStringLiteral(
            "SELECT row_number() OVER () AS \"番号\", v AS \"値, \"\"名\"\"\", (row_number() OVER ()) % 3 = 0 AS flag,"
            " v::char(12) AS fixed, (row_number() OVER () * 1234.5)::money AS m, v::bytea AS b,"
            " timestamp '2024-01-02 03:04:05' + row_number() OVER () * interval '1 day' AS t,"
            " CASE WHEN v IS NULL THEN NULL ELSE 12345678901234567890.5 END AS n FROM (VALUES %1) x(v)").arg(values);
        m_conn->ExecSQL(QStringLiteral("SET client_encoding TO '%1'").arg(clientEncoding));
        // The connection is shared, and a failed comparison returns early, so the guard sets the
        // session's encoding back on every way out of the test.
        auto restore = qScopeGuard([this] { m_conn->ExecSQL(QStringLiteral("SET client_encoding TO 'UTF8'")); });
        TkxQuery q;
        q.setConnection(m_conn.get());
        q.FormatOptions().StrsTrim = trimFixed;
        q.Open(sql);
        // Shows that the row really runs the path it is named for: copied bytes in a UTF8 session,
        // converted characters in an EUC_JP one.
        QCOMPARE(q.RawTextIsUtf8(), clientEncoding == QLatin1String("UTF8"));
        TOutputStop never; // nobody presses Escape
        for (const bool comma : {false, true}) {
            const QString text = ClipboardText(q, true, comma, never);
            // Makes sure the reference holds real content, as two empty outputs would also be
            // equal.
            QVERIFY(text.contains(QStringLiteral("日本語のテキスト")));
            const QByteArray utf8 = ClipboardUtf8(q, true, comma, never);
            QCOMPARE(utf8, text.toUtf8());
            // Reading the clipboard back as text shows that the UTF-8 bytes arrive there as the
            // same characters, line ends included.
            PutOnClipboard(utf8);
            QCOMPARE(QGuiApplication::clipboard()->text(), text);
        }
        for (const int rule : {int(cqAll), int(cqStrings), int(cqNeeded)}) {
            for (const bool lf : {false, true}) {
                TCsvFormat f;
                f.quotation = rule;
                f.lf = lf;
                const QString utf8File = path(QStringLiteral("bytes.csv"));
                const QString utf16File = path(QStringLiteral("chars.csv"));
                f.encoding = TkxEncoding(TkxEncodingKind::Utf8);
                WriteCsvFile(q, utf8File, f, never);
                // A UTF-16 file cannot be a copy of UTF-8 bytes, so it serves as the reference
                // written by way of characters. The two files differ in encoding alone; quoting
                // and line ends are the same.
                f.encoding = TkxEncoding(TkxEncodingKind::Utf16LE);
                WriteCsvFile(q, utf16File, f, never);
                // The first two bytes are the byte order mark FF FE and do not belong to the text.
                const QString chars = f.encoding.decode(readFile(utf16File).mid(2));
                QVERIFY(chars.contains(QStringLiteral("全角　空白")));
                QCOMPARE(readFile(utf8File), chars.toUtf8());
            }
        }
    }

    // An output started while rows are still arriving reads the rest first:
    // the bytes must be those of the same output over the whole fetched
    // result, for every value kind and rule.
    void writingWhileFetchingMatches()
    {
        // The sixteen texts repeat by g % 16 + 1, so record 1 gets the second one, 日本語. Record 7
        // alone carries a value of 140,000 characters. The last entries are awkward for the XML of
        // a workbook: markup characters, a text shaped like an escape, a control character, a
        // character beyond 16 bits and U+FFFE.
        const QString sql = QStringLiteral(
            "SELECT g AS id, v AS \"値\", g % 3 = 0 AS flag, v::char(12) AS fixed, v::bytea AS b,"
            " (g * 1.25)::numeric(12,2) AS price, CASE WHEN g % 5 = 0 THEN NULL ELSE g END AS maybe,"
            " CASE WHEN g = 7 THEN repeat('長い', 70000) END AS big"
            " FROM generate_series(1, 2600) g, LATERAL (SELECT (ARRAY['plain', '日本語', E'CR LF\\r\\nin',"
            " E'lone\\rCR', E'tab\\there', 'a,b', 'say \"hi\"', '全角　空白', ' lead', '', NULL, '<a&b>', '_x0041_',"
            " E'\\x01ctl', '😀 trail ', E'\\uFFFE'])[g % 16 + 1] AS v) x"
            " ORDER BY g");
        TOutputStop never; // nobody presses Escape
        for (const bool trim : {false, true}) {
            TkxQuery q;
            q.setConnection(m_conn.get());
            q.FormatOptions().StrsTrim = trim;
            // With 100 rows per fetch, the 2,600 rows need 26 fetches, so most of the result is
            // still on the server when an output starts.
            q.FetchOptions().RowsetSize = 100;
            const auto reopen = [&] {
                q.Close();
                q.Open(sql);
                // Without this check the test could pass while comparing two outputs over a
                // complete result. In a lambda a failure returns from the lambda only, but the
                // test still counts as failed.
                QVERIFY(!q.FetchedAll());
            };
            for (const bool comma : {false, true}) {
                reopen();
                int records = 0;
                const QByteArray whileFetching = ClipboardUtf8(q, true, comma, never, &records);
                QCOMPARE(records, 2600);
                QVERIFY(q.FetchedAll());
                // The output leaves the data set on the last record it has written.
                QCOMPARE(q.RecNo(), 2600);
                // The first call has fetched the rest, so this second one walks over a complete
                // result. The line after it compares with the text made from characters, which
                // checks the bytes by another path.
                QCOMPARE(whileFetching, ClipboardUtf8(q, true, comma, never));
                QCOMPARE(whileFetching, ClipboardText(q, true, comma, never).toUtf8());
            }
            for (const int rule : {int(cqAll), int(cqStrings), int(cqNeeded)}) {
                TCsvFormat f;
                f.quotation = rule;
                // LF goes with one of the rules, so both line ends are met without doubling the
                // runs.
                f.lf = rule == cqNeeded;
                reopen();
                // The order matters: the first write does the fetching, and the second finds all
                // the rows in memory.
                QCOMPARE(WriteCsvFile(q, path(QStringLiteral("fetching.csv")), f, never), 2600);
                QCOMPARE(WriteCsvFile(q, path(QStringLiteral("fetched.csv")), f, never), 2600);
                QCOMPARE(readFile(path(QStringLiteral("fetching.csv"))), readFile(path(QStringLiteral("fetched.csv"))));
            }
            // The workbook from B2 down: every cell as the same output over the fetched result makes it.
            TWorkbookLayout layout;
            layout.row = 2;
            layout.column = 2;
            reopen();
            int records = 0;
            // WriteWorkbookFile returns the path of the file it saved, and that file is what gets
            // opened.
            auto fetching = kxtest::XlsxFile::Open(WriteWorkbookFile(q, path(QStringLiteral("fetching.xlsx")), layout, never, &records));
            QCOMPARE(records, 2600);
            QCOMPARE(q.RecNo(), 2600);
            auto fetched = kxtest::XlsxFile::Open(WriteWorkbookFile(q, path(QStringLiteral("fetched.xlsx")), layout, never));
            const kxtest::XlsxSheet *a = fetching->ActiveSheet(), *b = fetched->ActiveSheet();
            // The titles are in row 2 and record n is in row 2 + n, so the last of 2,600 records
            // is in row 2602.
            QCOMPARE(a->LastRow(), 2 + 2600);
            for (int r = 2; r <= 2 + 2600; ++r) {
                for (int c = 2; c < 2 + q.FieldCount(); ++c) {
                    const kxtest::XlCell x = a->Cell(r, c), y = b->Cell(r, c);
                    const QString where = QStringLiteral("row %1 column %2").arg(r).arg(c);
                    QVERIFY2(x.kind == y.kind && x.text == y.text && x.number == y.number, qPrintable(where));
                }
            }
            // The loop above would accept two workbooks that are wrong in the same way. This fixed
            // value is the second field of record 1, found in row 3 and column 3 as the output
            // starts at B2.
            QCOMPARE(a->Cell(3, 3).text, QStringLiteral("日本語"));
        }
    }

    // Escape while an output reads the rest: what was written is a whole
    // first part of the output, its records counted and the data set left on
    // the last of them. The rows from the 2900th on wait at a gate that stays
    // closed: an output that did not stop would wait there.
    void escapeWhileFetchingWritesAFirstPart()
    {
        kxtest::ServerGate gate;
        const QString sql = manyBehindGate(gate, 2900);
        TkxQuery q;
        q.setConnection(m_conn.get());
        q.FetchOptions().RowsetSize = 50;
        TOutputStop never; // nobody presses Escape
        // The same rows without a gate give the complete reference outputs, against which the
        // stopped ones are compared as beginnings.
        q.Open(QStringLiteral("SELECT id, name FROM tst_output.many ORDER BY id"));
        const QByteArray whole = ClipboardUtf8(q, false, false, never);
        TCsvFormat f;
        f.quotation = cqNeeded;
        const QString wholeFile = path(QStringLiteral("whole.csv"));
        WriteCsvFile(q, wholeFile, f, never);
        const QByteArray wholeCsv = readFile(wholeFile);
        // Pressed once the status line has said the rest is being read.
        EscapeAtProgress escape(m_conn.get(), [](int now, int max) { return now == 0 && max == 0; });
        QVERIFY(QTest::qWaitForWindowActive(&escape.window));
        enum { Clipboard, Csv, Workbook };
        for (const int output : {Clipboard, Csv, Workbook}) {
            q.Close();
            // Opened afresh for each kind of output, because the one before has already fetched
            // some of the rows.
            q.Open(sql);
            escape.pressed = 0;
            TOutputStop stop;
            int records = 0;
            QByteArray written;
            if (output == Workbook) {
                TWorkbookLayout l;
                auto book = kxtest::XlsxFile::Open(WriteWorkbookFile(q, path(QStringLiteral("part.xlsx")), l, stop, &records));
                const kxtest::XlsxSheet *s = book->ActiveSheet();
                // The titles take row 1, so record n stands in row n + 1 and nothing may follow
                // the last one counted.
                QCOMPARE(s->LastRow(), records + 1);
                QCOMPARE(s->Cell(records + 1, 2).text, QStringLiteral("n%1").arg(records));
            } else if (output == Csv) {
                const QString file = path(QStringLiteral("part.csv"));
                records = WriteCsvFile(q, file, f, stop);
                written = readFile(file);
                QVERIFY(wholeCsv.startsWith(written));
                // Neither ids nor names hold a line break, so the line ends count the records,
                // plus one for the titles. Together with the comparison above, this shows that the
                // file ends after a whole record.
                QCOMPARE(written.count("\r\n"), records + 1); // the titles
            } else {
                written = ClipboardUtf8(q, false, false, stop, &records);
                QVERIFY(whole.startsWith(written));
                QCOMPARE(written.count("\r\n"), records);
            }
            QCOMPARE(escape.pressed, 1);
            QVERIFY(stop.Stopped());
            QVERIFY(records < 2900);
            // More rows may have been fetched than were written, but a record cannot be written
            // before it has arrived.
            QVERIFY(records <= q.RecordCount());
            if (records > 0)
                QCOMPARE(q.RecNo(), records);
        }
    }

    // Numbers go into the workbook from the server's text: every cell must be
    // what the value rule makes of the field's text, number or string.
    void workbookNumbersFollowTheValueRule()
    {
        TkxQuery q;
        q.setConnection(m_conn.get());
        // The cases lie around the border between number and string: 15, 16 and 20 digits, a
        // negative zero-led fraction, an exponent, NaN and NULL. Each one is also read as float8,
        // and the other columns add 64-bit integers and money.
        q.Open(QStringLiteral(
            "SELECT n, n::float8 AS f, i, m FROM (VALUES"
            " (1.50::numeric, 7::int8, '1.5'::money), (-5, '-9223372036854775808', '-2'), (0, 0, '0'), (0.1, 1, NULL),"
            " (123456789012345, 2, '1,234.5'), (1234567890123456, 3, '4'), (12345678901234567890, 4, '5'),"
            " ('NaN', 5, '6'), (NULL, NULL, '7'), (1e-300, 6, '8'), (-0.000001230, 7, '9'), (+3.0, 8, '10')) v(n, i, m)"));
        TOutputStop never; // nobody presses Escape
        TWorkbookLayout layout;
        // Without titles, record r of the data set, counted from 0, is in row r + 1 of the sheet.
        layout.header = false;
        auto book = kxtest::XlsxFile::Open(WriteWorkbookFile(q, path(QStringLiteral("numbers.xlsx")), layout, never));
        const kxtest::XlsxSheet *sheet = book->ActiveSheet();
        for (int r = 0; r < q.RecordCount(); ++r) {
            for (int f = 0; f < q.FieldCount(); ++f) {
                const int kind = q.Fields(f).DataType();
                const TkxXlValue expected = WorkbookValue(kind, q.IsNullAt(r, f), q.TextAt(r, f));
                const kxtest::XlCell got = sheet->Cell(r + 1, f + 1);
                const QString where = QStringLiteral("record %1 field %2: %3").arg(r).arg(f).arg(q.TextAt(r, f));
                // The expected kinds that are not numbers are treated as one group here; it is
                // enough that the cell did not become a number, and its text is compared below.
                QVERIFY2(expected.kind == TkxXlValue::Number ? got.kind == kxtest::XlCell::Number : got.kind != kxtest::XlCell::Number,
                         qPrintable(where));
                if (expected.kind == TkxXlValue::Number)
                    QVERIFY2(got.number == expected.number, qPrintable(where));
                else
                    QVERIFY2(got.text == expected.text, qPrintable(where));
            }
        }
        // The loop takes its expectations from the program's own rule. These two cells are fixed
        // by hand: record 1 is 1.50, and record 7 is the number with 20 digits.
        QCOMPARE(sheet->Cell(1, 1).number, 1.5);
        QCOMPARE(sheet->Cell(7, 1).text, QStringLiteral("12345678901234567890"));
    }

    // The proposal is the result's name in the CSV folder, made unique; the
    // file button adds ".csv" to any other extension.
    void csvNamesAndDialogChecks()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        h.open(QStringLiteral("SELECT 1 AS a"));
        // The name the dialog proposes, left with Cancel.
        const auto proposed = [&] {
            // The runner answers Rejected, so no file is written and the next call starts from the
            // same state.
            QString proposal;
            TkxModalRunnerScope runner([&](QDialog &d) {
                proposal = child<QLineEdit>(d, "txtSaveFile")->text();
                return int(QDialog::Rejected);
            });
            h.click("btnCSV");
            return proposal;
        };
        const QString first = proposed();
        QCOMPARE(first, path(QStringLiteral("SQL(1).csv")));
        // An empty file under the proposed name is enough to make it taken; the next proposal then
        // adds 01 before the extension.
        QFile(first).open(QIODevice::WriteOnly);
        QCOMPARE(proposed(), path(QStringLiteral("SQL(1)01.csv")));

        TfrmCSVSQL dialog;
        auto *box = child<QLineEdit>(dialog, "txtSaveFile");
        // Another extension is kept and .csv added behind it, so data.txt becomes data.txt.csv.
        // The test for the extension ignores case, which is why d.CSV stays as it is.
        chooseFiles(dialog, presenter,
                    {path(QStringLiteral("data.txt")), path(QStringLiteral("data")), path(QStringLiteral("d.CSV"))},
                    {path(QStringLiteral("data.txt.csv")), path(QStringLiteral("data.csv")), path(QStringLiteral("d.CSV"))});
        QCOMPARE(presenter.files.value(0).title, QStringLiteral("名前を付けて保存"));
        QCOMPARE(presenter.files.value(0).filter, QStringLiteral("CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*"));

        // 開始 refuses an empty name, a missing folder, and keeps the dialog on No.
        presenter.messages.clear();
        // A path with nothing before the extension counts as an empty name.
        box->setText(path(QStringLiteral(".csv")));
        dialog.btnOkClick();
        box->setText(path(QStringLiteral("nowhere/x.csv")));
        dialog.btnOkClick();
        box->setText(path(QStringLiteral("SQL(1).csv")));
        presenter.answer(IDNO);
        dialog.btnOkClick();
        // None of the three attempts may accept the dialog; the result is still the one a QDialog
        // starts with.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(messageTexts(presenter),
                 (QStringList{QStringLiteral("ファイル名を入力して下さい。"), QStringLiteral("指定されたフォルダは存在しないか、無効です。"),
                              path(QStringLiteral("SQL(1).csv")) + QStringLiteral(" はすでに存在します。\r\n上書きしますか？")}));
        // The second button is the default, so pressing Enter at once answers No and keeps the
        // file.
        QCOMPARE(presenter.messages.value(2).flags, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
    }

    // The refresh box runs the owner's statement again, and the output waits
    // for its rows; a statement that gives no result is reported.
    void csvRefreshRunsTheStatementAgain()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        h.open(QStringLiteral("SELECT 1 AS a"));
        int reloads = 0;
        // The frame hands over a continuation that starts the output. It is copied into the
        // callback of Open, because Open returns before the statement has ended; the output runs
        // when the new rows are there.
        h.frame->ReloadResult = [&](std::function<void()> then) {
            ++reloads;
            h.frame->SetSQL(QStringLiteral("SELECT 2 AS a"));
            h.frame->Prepare();
            h.frame->Open([then](std::exception_ptr) { then(); });
        };
        CsvAnswer a;
        a.file = path(QStringLiteral("refresh.csv"));
        a.refresh = true;
        a.rule = cqNeeded;
        {
            TkxModalRunnerScope runner(csvRunner(a));
            h.click("btnCSV");
        }
        QCOMPARE(reloads, 1);
        // The file is written in a later turn of the event loop, so the comparison is repeated
        // until it holds. A result of 1 would mean that the old rows were written.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(a.file), QByteArray("\"a\"\r\n2\r\n"), 30000);

        // This reload closes the data set and continues at once, which is how a statement without
        // a result looks to the output.
        h.frame->ReloadResult = [&](std::function<void()> then) {
            h.frame->Query()->Close();
            then();
        };
        presenter.messages.clear();
        {
            TkxModalRunnerScope runner(csvRunner(a));
            // The file of the first run is still there, so the dialog asks before replacing it.
            presenter.answer(IDYES); // overwrite
            h.click("btnCSV");
        }
        QCOMPARE(messageTexts(presenter).last(), QStringLiteral("SQL が結果を返しませんでした。"));
        AppOption.CSVRefresh = false;
    }

    // Without a reload of its own the frame asks its owner window to reload,
    // and the owner's open goes without a local wait (one would open the
    // gate of the other window's statement): the output is written once the
    // rows have come; Escape cancels only the open, and the output then has
    // no result.
    void csvRefreshThroughTheOwnerWithoutALocalWait()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        ReloadingForm form;
        auto *frame = new TfraData(&form, dokSQL, &form);
        (new QVBoxLayout(&form))->addWidget(frame);
        frame->Query()->setConnection(m_conn.get());
        frame->SetTableName(QStringLiteral("SQL(1)"));
        form.show();
        // Brings the frame back to a finished result of 1. The check below gets it as its last
        // argument, so that a new pass can start from the same state.
        const auto showFirst = [frame] {
            frame->SetSQL(QStringLiteral("SELECT 1 AS a"));
            frame->Prepare();
            frame->Open();
            QVERIFY(kxtest::waitWhile(frame, &TfraData::Busy));
        };
        showFirst();
        // Starts the statement and returns without waiting, so the output has to notice by itself
        // when the rows have come.
        form.reload = [frame] {
            frame->SetSQL(QStringLiteral("SELECT 2 AS a"));
            frame->Prepare();
            frame->Open();
        };
        QLineEdit other;
        other.show();
        CsvAnswer a;
        a.file = path(QStringLiteral("owner.csv"));
        a.refresh = true;
        a.rule = cqNeeded;
        kxtest::CheckLoadBehindHeldSession(
            *m_conn,
            [&] {
                // Cleared at the start of each load, so the checks afterwards see the messages of
                // that load alone.
                presenter.messages.clear();
                TkxModalRunnerScope runner(csvRunner(a));
                child<QToolButton>(*frame, "btnCSV")->click();
            },
            [frame] { return frame->Busy(); }, frame, {&other},
            [&] {
                // After the cancelled open there is one message and no file. This holds while no
                // completed pass has written to the same path before.
                QCOMPARE(messageTexts(presenter), QStringList{QStringLiteral("SQL が結果を返しませんでした。")});
                QVERIFY(!QFile::exists(a.file));
            },
            [&] {
                // The value 2 shows that the output used the reloaded rows and not the 1 shown
                // before.
                QCOMPARE(messageTexts(presenter), QStringList{QStringLiteral("CSVを出力しました。")});
                QCOMPARE(readFile(a.file), QByteArray("\"a\"\r\n2\r\n"));
            },
            showFirst);
        AppOption.CSVRefresh = false;
    }

    // A write that fails says so and leaves the file that was there.
    void csvFailureKeepsTheOldFile()
    {
        const QString folder = kxtest::unwritableFolder(m_temp.path());
        if (folder.isEmpty())
            QSKIP("no unwritable folder on this machine");
        TkxConnection &c = *m_conn;
        TkxQuery q;
        q.setConnection(&c);
        q.Open(QStringLiteral("SELECT 1 AS a"));
        TOutputStop stop;
        TCsvFormat f;
        QVERIFY_THROWS_EXCEPTION(ECsvWriteError, WriteCsvFile(q, QDir(folder).filePath(QStringLiteral("x.csv")), f, stop));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("x.csv"))));

        // An existing file is replaced only by a complete one.
        const QString file = path(QStringLiteral("kept.csv"));
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // Without write permission on the folder, no new file can be created beside the old one.
        QFile::setPermissions(m_temp.path(), QFile::ReadOwner | QFile::ExeOwner);
        // Permission bits do not bind a superuser, so a probe file shows whether they work here.
        // If they do not, the failing write is left out and just the old content is checked.
        const bool blocked = !QFile(path(QStringLiteral("probe"))).open(QIODevice::WriteOnly);
        if (blocked)
            QVERIFY_THROWS_EXCEPTION(ECsvWriteError, WriteCsvFile(q, file, f, stop));
        // Given back so that later tests can create files here and the folder can be removed at
        // the end.
        QFile::setPermissions(m_temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(path(QStringLiteral("probe")));
        QCOMPARE(readFile(file), QByteArray("old"));
    }

    // A disk that takes only part of a write (here the process's file size
    // limit standing for a full disk): the reason is the system's, in the
    // program's words, never an empty "Unknown error".
    void csvWriteCutShortSaysWhy()
    {
        TkxQuery q;
        q.setConnection(m_conn.get());
        q.Open(QStringLiteral("SELECT id, name FROM tst_output.many ORDER BY id"));
        q.FetchAll();
        TOutputStop stop;
        TCsvFormat f;
        QString reason;
        {
            // The default action of this signal ends the process. When it is ignored, the write
            // itself fails with an error, which is the case under test.
            const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit small = old;
            // Only the soft limit is lowered to 1,000 bytes, so it can be raised again afterwards.
            // The 3,000 records need at least 6 bytes each, far more than that.
            small.rlim_cur = 1000;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            // The limit holds for every file the process writes, the test log included, so it is
            // lifted at the end of this block, before the comparisons that might report something.
            const auto restore = qScopeGuard([&] {
                setrlimit(RLIMIT_FSIZE, &old);
                std::signal(SIGXFSZ, oldSignal);
            });
            try {
                WriteCsvFile(q, path(QStringLiteral("cut.csv")), f, stop);
            } catch (const ECsvWriteError &e) {
                // If no exception comes, the reason stays empty and the comparison below fails.
                reason = e.message();
            }
        }
        QCOMPARE(reason, QStringLiteral("ファイルのサイズが上限を超えています。"));
        QVERIFY(!QFile::exists(path(QStringLiteral("cut.csv"))));
    }

    // Escape stops a walk at its next poll (one every 1,024 records): what
    // was gathered is still written, and the message still says it is done.
    void escapeWritesWhatWasGathered()
    {
        TkxQuery q;
        q.setConnection(m_conn.get());
        q.Open(QStringLiteral("SELECT id, name FROM tst_output.many ORDER BY id"));
        // With all rows fetched there is no reading phase, so the records are counted by the polls
        // of the walk alone and the result is exact.
        q.FetchAll();
        {
            // Pressed once the walk has shown its first record, after the
            // poll there: the poll at record 1,024 ends it.
            EscapeAtProgress escape(m_conn.get(), [](int now, int max) { return now == 0 && max > 0; });
            QVERIFY(QTest::qWaitForWindowActive(&escape.window));
            QByteArray csv = "\"id\",\"name\"\r\n";
            QString text;
            // The expected outputs are built by hand for records 1 to 1024; the poll at that
            // record ends the walk after it has been written.
            for (int id = 1; id <= 1024; ++id) {
                csv += QByteArray::number(id) + ",n" + QByteArray::number(id) + "\r\n";
                text += QStringLiteral("%1\tn%1\r\n").arg(id);
            }
            {
                // Every output gets a stop of its own, since one that has been stopped says so
                // from then on.
                TOutputStop stop;
                const QString file = path(QStringLiteral("stopped.csv"));
                TCsvFormat f;
                f.quotation = cqNeeded;
                QCOMPARE(WriteCsvFile(q, file, f, stop), 1024);
                QCOMPARE(readFile(file), csv);
            }
            {
                TOutputStop stop;
                int records = 0;
                QCOMPARE(ClipboardText(q, false, false, stop, &records), text);
                QCOMPARE(records, 1024);
            }
            {
                TOutputStop stop;
                int records = 0;
                QCOMPARE(ClipboardUtf8(q, false, false, stop, &records), text.toUtf8());
                QCOMPARE(records, 1024);
            }
            {
                TOutputStop stop;
                TWorkbookLayout l;
                int records = 0;
                const QString saved = WriteWorkbookFile(q, path(QStringLiteral("stopped.xlsx")), l, stop, &records);
                QCOMPARE(records, 1024);
                auto book = kxtest::XlsxFile::Open(saved);
                // Row 1 holds the titles, so record 1024 is in row 1025 and the row after it must
                // be empty.
                QCOMPARE(book->ActiveSheet()->Cell(1025, 2).text, QStringLiteral("n1024"));
                QCOMPARE(book->ActiveSheet()->Cell(1026, 1).kind, kxtest::XlCell::Empty);
            }
            // Four outputs with one key each: none of them was ended by a key left over from the
            // one before.
            QCOMPARE(escape.pressed, 4);
        }

        // From the frame: Escape pressed as the output starts stops the read
        // of the rest; the titles and the records read until then are
        // written, and completion is reported.
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        h.open(QStringLiteral("SELECT id FROM tst_output.many ORDER BY id"));
        h.form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.form));
        CsvAnswer a;
        a.file = path(QStringLiteral("escape.csv"));
        TkxModalRunnerScope runner([&](QDialog &d) {
            const int r = csvRunner(a)(d);
            // Posted, not sent: the key waits in the queue until the output turns the event loop.
            // Qt takes over the event and deletes it after delivery.
            QCoreApplication::postEvent(h.frame, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            return r;
        });
        h.click("btnCSV");
        QTRY_COMPARE_WITH_TIMEOUT(messageTexts(presenter), QStringList{QStringLiteral("CSVを出力しました。")}, 30000);
        // Splitting at LF leaves the CR on each line and an empty piece after the last line end;
        // an empty last piece therefore shows that the file ends with a whole record.
        const QList<QByteArray> lines = readFile(a.file).split('\n');
        QCOMPARE(lines.first(), QByteArray("\"id\"\r"));
        QCOMPARE(lines.last(), QByteArray());
        // How many records came before the stop depends on timing, so the count is left open. The
        // ids must run 1, 2, 3 without a gap, whatever their number.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            QCOMPARE(QByteArray(lines[i]).replace('"', "").trimmed(), QByteArray::number(i));
    }

    // ------------------------------------------------------------ workbook

    void workbookDownFromB3()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("tst_output.t"), dokTable);
        h.open(QStringLiteral("SELECT id, name, price, big, b FROM tst_output.t ORDER BY id"));
        XlsAnswer a;
        a.file = path(QStringLiteral("down.xlsx"));
        a.column = 1; // B
        a.row = 3;
        {
            TkxModalRunnerScope runner(xlsRunner(a));
            h.click("btnExcel");
        }
        QCOMPARE(messageTexts(presenter), QStringList{QStringLiteral("ファイルに出力しました。")});
        // The start cell is remembered counting from 0: row 3 is stored as 2 and column B as 1.
        QCOMPARE(AppOption.ExcelTop, 2);
        QCOMPARE(AppOption.ExcelLeft, 1);
        auto book = kxtest::XlsxFile::Open(a.file);
        const kxtest::XlsxSheet *s = book->ActiveSheet();
        // The five titles fill B3 to F3, and the record with id n follows in row 3 + n. Record 2
        // is thus in row 5, record 6 in row 9 and record 7 in row 10, with row 11 empty.
        QCOMPARE(s->Cell(3, 2).text, QStringLiteral("id"));
        QCOMPARE(s->Cell(3, 6).text, QStringLiteral("b"));
        QCOMPARE(s->Cell(2, 2).kind, kxtest::XlCell::Empty);
        QCOMPARE(s->Cell(4, 2).kind, kxtest::XlCell::Number);
        QCOMPARE(s->Cell(4, 2).number, 1.0);
        QCOMPARE(s->Cell(4, 3).text, QStringLiteral("Tanaka"));
        QCOMPARE(s->Cell(4, 4).number, 1.5);
        QCOMPARE(s->Cell(4, 5).kind, kxtest::XlCell::String); // 20 digits kept as text
        QCOMPARE(s->Cell(4, 5).text, QStringLiteral("12345678901234567890"));
        QCOMPARE(s->Cell(4, 6).kind, kxtest::XlCell::Empty);  // bytea is a large value
        QCOMPARE(s->Cell(5, 3).kind, kxtest::XlCell::String);
        QCOMPARE(s->Cell(5, 3).text, QStringLiteral("=1+1"));
        QVERIFY(s->Cell(5, 3).formula.isEmpty());
        QCOMPARE(s->Cell(5, 4).number, -5.0);
        QCOMPARE(s->Cell(9, 3).text, QStringLiteral("x\ny"));
        QCOMPARE(s->Cell(10, 3).kind, kxtest::XlCell::String);
        QCOMPARE(s->Cell(10, 3).text, QStringLiteral("-5"));
        QCOMPARE(s->Cell(11, 2).kind, kxtest::XlCell::Empty);
        // Text columns get the format @, which makes a spreadsheet keep later input there as text;
        // the id column must not have it.
        QCOMPARE(s->NumberFormat(4, 3), QStringLiteral("@"));
        QVERIFY(s->NumberFormat(4, 2) != QStringLiteral("@"));
        // Each column as wide as its field shows (the grid keeps the field's display width).
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s->ColumnWidth(2 + i), double(qBound(1, h.frame->Query()->Fields(i).DisplayWidth(), 255)));
        QCOMPARE(s->ActiveCell(), QStringLiteral("A1"));

        if (!Soffice().isEmpty()) {
            // A spreadsheet program reads the same values.
            QProcess p;
            const QString out = path(QStringLiteral("lo"));
            // A profile folder of its own keeps this run apart from a LibreOffice that is open on
            // the same machine and from the user's settings.
            p.start(Soffice(), {QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("lo-profile")),
                                QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                                QStringLiteral("--outdir"), out, a.file});
            QVERIFY(p.waitForFinished(180000));
            const QString csv = QString::fromUtf8(readFile(QDir(out).filePath(QStringLiteral("down.csv"))));
            // The lines begin with a comma because the output starts in column B and leaves column
            // A empty.
            QVERIFY2(csv.contains(QStringLiteral(",id,name,price,big,b")), qPrintable(csv));
            QVERIFY2(csv.contains(QStringLiteral(",1,Tanaka,1.5,12345678901234567890,")), qPrintable(csv));
            QVERIFY2(csv.contains(QStringLiteral(",2,=1+1,-5,,")), qPrintable(csv));
            QVERIFY2(csv.contains(QStringLiteral(",7,-5,4,,")), qPrintable(csv));
        }
    }

    void workbookAcrossFromB3()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        // A record's values of one field stay apart while the row of the
        // sheet is built (dates and hashes are held packed in the data set).
        h.open(QStringLiteral("SELECT id, name, date '2020-01-01' + id AS day, md5(id::text) AS hash "
                              "FROM tst_output.t WHERE id <= 2 ORDER BY id"));
        for (bool header : {true, false}) {
            XlsAnswer a;
            a.file = path(header ? QStringLiteral("across.xlsx") : QStringLiteral("across-plain.xlsx"));
            a.column = 1;
            a.row = 3;
            a.direction = 1;
            a.header = header;
            TkxModalRunnerScope runner(xlsRunner(a));
            h.click("btnExcel");
            auto book = kxtest::XlsxFile::Open(a.file);
            const kxtest::XlsxSheet *s = book->ActiveSheet();
            // The titles take column B when they are written, and the first record then starts in
            // C; without them it starts in B.
            const int first = header ? 3 : 2; // the first record's column
            if (header) {
                QCOMPARE(s->Cell(3, 2).text, QStringLiteral("id"));
                QCOMPARE(s->Cell(4, 2).text, QStringLiteral("name"));
            }
            // Each field has a row of its own here: id in 3, name in 4, day in 5 and hash in 6.
            // Two records side by side show that the value of the second did not replace that of
            // the first.
            QCOMPARE(s->Cell(3, first).number, 1.0);
            QCOMPARE(s->Cell(4, first).text, QStringLiteral("Tanaka"));
            QCOMPARE(s->Cell(3, first + 1).number, 2.0);
            QCOMPARE(s->Cell(4, first + 1).text, QStringLiteral("=1+1"));
            QCOMPARE(s->Cell(5, first).text, QStringLiteral("2020-01-02"));
            QCOMPARE(s->Cell(5, first + 1).text, QStringLiteral("2020-01-03"));
            QCOMPARE(s->Cell(6, first).text, QStringLiteral("c4ca4238a0b923820dcc509a6f75849b"));
            QCOMPARE(s->Cell(6, first + 1).text, QStringLiteral("c81e728d9d4c2f636f067f89cc14862c"));
            QCOMPARE(s->Cell(7, first).kind, kxtest::XlCell::Empty);
            // Column 30 lies far past the two records, so the text format belongs to the whole row
            // and not just to the cells written.
            QCOMPARE(s->NumberFormat(4, 30), QStringLiteral("@"));
            QVERIFY(s->NumberFormat(3, 30) != QStringLiteral("@"));
            QCOMPARE(s->ColumnWidth(2), 20.0);
        }
        // The dialog has stored the direction; later outputs are to go down again.
        AppOption.ExcelMode = 0;
    }

    // A template keeps its sheets; a sheet name it lacks is added.
    void workbookIntoTemplate()
    {
        const QString tpl = path(QStringLiteral("template.xlsx"));
        {
            TkxWorkbook book;
            book.ActiveSheet()->SetName(QStringLiteral("Cover"));
            book.ActiveSheet()->SetString(1, 1, QStringLiteral("表紙"));
            book.AddSheet(QStringLiteral("Other"));
            book.SaveAs(tpl);
        }
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        h.open(QStringLiteral("SELECT id FROM tst_output.t WHERE id = 1"));
        XlsAnswer a;
        a.file = path(QStringLiteral("fromtemplate.xlsx"));
        a.form = tpl;
        a.sheet = QStringLiteral("DATA");
        {
            TkxModalRunnerScope runner(xlsRunner(a));
            h.click("btnExcel");
        }
        auto book = kxtest::XlsxFile::Open(a.file);
        QStringList names = book->SheetNames();
        // Sorted because the test is about which sheets exist, not about their order.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Cover"), QStringLiteral("DATA"), QStringLiteral("Other")}));
        QCOMPARE(book->FindSheet(QStringLiteral("Cover"))->Cell(1, 1).text, QStringLiteral("表紙"));
        // The titles are in row 1, so the single id is in A2.
        QCOMPARE(book->FindSheet(QStringLiteral("DATA"))->Cell(2, 1).number, 1.0);
        QCOMPARE(book->ActiveSheet()->Name(), QStringLiteral("DATA"));
        QCOMPARE(readFile(tpl).isEmpty(), false);

        // Without a template a new workbook's sheet takes the name.
        a.form.clear();
        a.file = path(QStringLiteral("named.xlsx"));
        {
            TkxModalRunnerScope runner(xlsRunner(a));
            h.click("btnExcel");
        }
        QCOMPARE(kxtest::XlsxFile::Open(a.file)->SheetNames(), QStringList{QStringLiteral("DATA")});
        AppOption.ExcelSheet.clear();
        AppOption.ExcelForm.clear();
    }

    void workbookDialogChecks()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        TfrmXlsSQL dialog;
        auto *combo = child<QComboBox>(dialog, "cmbColumn");
        QCOMPARE(combo->count(), 256);
        // The entries 0 to 25 are A to Z, so 26 is AA. The last one, 255, is IV: nine times 26
        // plus 22 makes column 256.
        QCOMPARE(combo->itemText(26), QStringLiteral("AA"));
        QCOMPARE(combo->itemText(255), QStringLiteral("IV"));
        auto *row = child<QLineEdit>(dialog, "txtRow");
        child<QLineEdit>(dialog, "txtSaveFile")->setText(path(QStringLiteral("ok.xlsx")));
        // One past the highest row the dialog accepts, and then one below the lowest: both bring
        // the same message.
        row->setText(QStringLiteral("65537"));
        dialog.btnOkClick();
        row->setText(QStringLiteral("0"));
        dialog.btnOkClick();
        row->setText(QStringLiteral("1"));
        child<QLineEdit>(dialog, "txtFormFile")->setText(path(QStringLiteral("missing.xlsx")));
        dialog.btnOkClick();
        QCOMPARE(messageTexts(presenter),
                 (QStringList{QStringLiteral("行は 1 ～ 65536 の範囲で指定して下さい。"), QStringLiteral("行は 1 ～ 65536 の範囲で指定して下さい。"),
                              path(QStringLiteral("missing.xlsx")) + QStringLiteral(" が存在しません。")}));
        child<QLineEdit>(dialog, "txtFormFile")->clear();
        dialog.btnOkClick();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Row 1 is stored as 0, as the start cell is remembered counting from 0.
        QCOMPARE(AppOption.ExcelTop, 0);

        // The file button adds the workbook extension to any other one.
        chooseFiles(dialog, presenter,
                    {path(QStringLiteral("report.txt")), path(QStringLiteral("report.xls")), path(QStringLiteral("report"))},
                    {path(QStringLiteral("report.txt.xlsx")), path(QStringLiteral("report.xls")),
                     path(QStringLiteral("report.xlsx"))});

        // The template button opens an existing workbook, starting from the
        // box's text less a trailing separator, and puts the choice in the box.
        auto *form = child<QLineEdit>(dialog, "txtFormFile");
        form->setText(path(QStringLiteral("forms/")));
        presenter.files.clear();
        presenter.answerFile(path(QStringLiteral("form.xlsx")));
        dialog.btnFormFileClick();
        QCOMPARE(form->text(), path(QStringLiteral("form.xlsx")));
        QCOMPARE(presenter.files.value(0).mode, TkxFileRequest::Open);
        QCOMPARE(presenter.files.value(0).fileName, path(QStringLiteral("forms")));
        // An existing file is to be opened here, so a question about overwriting would make no
        // sense.
        QVERIFY(!presenter.files.value(0).overwritePrompt);
    }

    // The title bar's help button opens each output dialog's help page
    // instead of the "What's This?" pointer.
    void helpButtonOpensTheDialogsPage()
    {
        QList<int> contexts;
        SetHelpHandler([&](int context) { contexts << context; });
        // The handler is global and refers to the local list above. The guard is declared after
        // the list and so runs before the list goes.
        const auto restore = qScopeGuard([] { SetHelpHandler(nullptr); });
        TfrmCSVSQL csv;
        TfrmXlsSQL xls;
        for (QDialog *dialog : {static_cast<QDialog *>(&csv), static_cast<QDialog *>(&xls)}) {
            QEvent help(QEvent::EnterWhatsThisMode);
            QVERIFY(QCoreApplication::sendEvent(dialog, &help));
        }
        QCOMPARE(contexts, (QList<int>{51700, 21400}));
    }

    // The sheet's limits from the start cell, checked before writing.
    void workbookLimits_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("problem");
        const QString columns = QStringLiteral("Excelの最大列数を超えているため、出力できません。");
        const QString rows = QStringLiteral("Excelの出力に失敗しました。");
        QTest::newRow("300 fields down fit") << 1 << 1 << 0 << 300 << 10 << QString();
        // Going down, the last column used is the start column plus the fields less one: 16384 + 1
        // - 1 fits, and the second field of the next row would need column 16385.
        QTest::newRow("last column down fits") << 1 << 16384 << 0 << 1 << 10 << QString();
        QTest::newRow("one column too many down") << 1 << 16384 << 0 << 2 << 10 << columns;
        // Titles in row 1048575 and one record in row 1048576 just fill the sheet; starting one
        // row lower leaves no room for the record.
        QTest::newRow("last row down fits") << 1048575 << 1 << 0 << 1 << 1 << QString();
        QTest::newRow("one row too many down") << 1048576 << 1 << 0 << 1 << 1 << rows;
        // Going across, the titles use column 1 and 16,383 records reach column 16384. One more
        // record is refused with the message about columns.
        QTest::newRow("records across fit") << 1 << 1 << 1 << 3 << 16383 << QString();
        QTest::newRow("one record too many across") << 1 << 1 << 1 << 3 << 16384 << columns;
        // Going across, the fields run down the sheet, so the second one would need a row after
        // the last.
        QTest::newRow("fields across past the last row") << 1048576 << 1 << 1 << 2 << 1 << rows;
    }
    void workbookLimits()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, direction);
        QFETCH(int, fields);
        QFETCH(int, records);
        TWorkbookLayout l;
        l.row = row;
        l.column = column;
        l.direction = direction;
        l.header = true;
        QTEST(WorkbookLimitProblem(l, fields, records), "problem");
    }

    // A result that outgrows the sheet from the start cell is refused at the
    // first record past the limit, whether the rows were fetched already or
    // still arrive: the fetch stops there (rows far past the limit wait at a
    // gate that stays closed), and no file is written or changed.
    void workbookRefusedAtTheFirstRecordPastTheLimit_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("fit");  // records that fit after the titles
        QTest::addColumn<QString>("problem");
        const QString columns = QStringLiteral("Excelの最大列数を超えているため、出力できません。");
        const QString rows = QStringLiteral("Excelの出力に失敗しました。");
        // The result has 3,000 records. With room for 3,000 the titles go to row 1045576 and the
        // last record to row 1048576, the end of the sheet; with room for 2,999 it is record 3,000
        // that does not fit.
        QTest::newRow("down: every record fits") << 0 << 3000 << QString();
        QTest::newRow("down: one record too many") << 0 << 2999 << rows;
        QTest::newRow("down: room for 120") << 0 << 120 << rows;
        QTest::newRow("across: every record fits") << 1 << 3000 << QString();
        QTest::newRow("across: room for 120") << 1 << 120 << columns;
    }
    void workbookRefusedAtTheFirstRecordPastTheLimit()
    {
        QFETCH(int, direction);
        QFETCH(int, fit);
        QFETCH(QString, problem);
        TWorkbookLayout l;
        l.direction = direction;
        if (direction == wdRows)
            l.row = kxxlsx::MaxRows - fit; // the titles, then `fit` rows
        else
            l.column = kxxlsx::MaxColumns - fit;
        TOutputStop never; // nobody presses Escape
        for (const bool fetchedFirst : {false, true}) {
            // A folder of its own for each run lets the check at the end list its files and notice
            // a temporary one left behind.
            QTemporaryDir dir(path(QStringLiteral("limit-XXXXXX")));
            const QString file = dir.filePath(QStringLiteral("out.xlsx"));
            {
                QFile old(file);
                QVERIFY(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            kxtest::ServerGate gate;
            // The gate stays closed just where the limit of 120 ends the reading long before row
            // 2900. With room for 2,999 or 3,000 the output needs the rows behind the gate and
            // would wait for them, so it is opened first.
            const bool gated = !fetchedFirst && fit < 1000;
            if (!gated)
                gate.open();
            TkxQuery q;
            q.setConnection(m_conn.get());
            // Fetching 50 rows at a time, record 121 comes with the third fetch, far from the
            // gate.
            q.FetchOptions().RowsetSize = 50;
            q.Open(manyBehindGate(gate, 2900));
            if (fetchedFirst)
                q.FetchAll();
            const QString where = QStringLiteral("fetched first: %1").arg(fetchedFirst);
            if (problem.isEmpty()) {
                int records = 0;
                QCOMPARE(WriteWorkbookFile(q, file, l, never, &records), file);
                QCOMPARE(records, 3000);
                auto book = kxtest::XlsxFile::Open(file);
                // The name of the last record, its second field, lies in column 2 of the last row
                // going down, and in row 2 of the last column going across.
                const kxtest::XlCell last = direction == wdRows ? book->ActiveSheet()->Cell(kxxlsx::MaxRows, 2)
                                                           : book->ActiveSheet()->Cell(2, kxxlsx::MaxColumns);
                QCOMPARE(last.text, QStringLiteral("n3000"));
                continue;
            }
            try {
                WriteWorkbookFile(q, file, l, never);
                QFAIL(qPrintable(where + QStringLiteral(": not refused")));
            } catch (const EWorkbookLimit &e) {
                QCOMPARE(e.message(), problem);
            }
            QCOMPARE(readFile(file), QByteArray("old"));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.xlsx")});
            // Fewer rows than the gate lets through show that the rest was not asked for after the
            // limit was passed.
            if (gated)
                QVERIFY2(q.RecordCount() < 2900, qPrintable(where)); // stopped at the limit
        }
    }

    // Too many records across is refused before anything is written, and an
    // existing file stays.
    void workbookRefusedBeforeWriting()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), QStringLiteral("SQL(1)"));
        // The titles and 16,400 records need 16,401 columns, more than the 16,384 of a sheet.
        h.open(QStringLiteral("SELECT g FROM generate_series(1, 16400) g"));
        const QString file = path(QStringLiteral("refused.xlsx"));
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        XlsAnswer a;
        a.file = file;
        a.direction = 1;
        presenter.answer(IDYES); // overwrite
        TkxModalRunnerScope runner(xlsRunner(a));
        h.click("btnExcel");
        QTRY_VERIFY_WITH_TIMEOUT(!h.frame->Busy(), 30000); // the rest is read first
        // The overwrite question comes first in the list, so the refusal is looked for at its end.
        QCOMPARE(messageTexts(presenter).last(), QStringLiteral("Excelの最大列数を超えているため、出力できません。"));
        QCOMPARE(readFile(file), QByteArray("old"));
        AppOption.ExcelMode = 0;
    }
};

QTEST_MAIN(TestResultOutput)
#include "tst_resultoutput.moc"
