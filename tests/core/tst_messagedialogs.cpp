/*
 * Checks the message and input dialogs mostly without showing them, by looking at the request each
 * call makes and at what it returns. A scope object puts a scripted presenter in place; the
 * presenter records the request and gives the answer queued for it, or the default button when
 * none is queued. Answers therefore have to be queued before the call, and the presenter is
 * declared before its scope so that it outlives it. The filter and format functions are also
 * called directly, and one test builds a real message box to measure it.
 */
#include "core/kxwidgetpresenter.h"
#include "core/messagedialogs.h"
#include "support/twinpresenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QtTest>

class tst_MessageDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Message boxes called without a caption show this name, which the cleaning test expects in
    // the request.
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestrix for Postgres")); }

    void cleaning_data();
    void cleaning();
    void flags_data();
    void flags();
    void checkBoxesWrittenBackWhateverTheAnswer();
    void checkDialogOtherCloseGives8();
    void unansweredQuestionFailsTheTest();
    void messageBoxFitsItsCaption_data();
    void messageBoxFitsItsCaption();
    void inputQueryAnswer_data();
    void inputQueryAnswer();
    void inputKinds_data();
    void inputKinds();
    void numericFilter_data();
    void numericFilter();
    void format_data();
    void format();
};

// The driver prefix is removed wherever it occurs, but only in this exact letter case.
void tst_MessageDialogs::cleaning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString p = QStringLiteral("[FireDAC][Phys][PG][libpq] ");
    QTest::newRow("prefix") << p + "ERROR: relation \"x\" does not exist" << "ERROR: relation \"x\" does not exist";
    QTest::newRow("prefix twice") << p + "a " + p + "b" << "a b";
    // Removing the prefix leaves just ": ", and a text that consists of nothing else is replaced
    // by a general syntax error message. So this row and the next end up the same.
    QTest::newRow("prefix and colon") << p + ": " << QStringLiteral("ERROR: SQL構文エラー");
    QTest::newRow("colon alone") << ": " << QStringLiteral("ERROR: SQL構文エラー");
    QTest::newRow("prefix other case kept") << "[firedac][phys][pg][libpq] x" << "[firedac][phys][pg][libpq] x";
    QTest::newRow("plain") << QStringLiteral("テーブルを削除しますか？") << QStringLiteral("テーブルを削除しますか？");
}

void tst_MessageDialogs::cleaning()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    TkxScriptedPresenter p;
    TkxPresenterScope scope(&p);
    // No answer is queued, so the presenter gives the default button, here the only one.
    QCOMPARE(AppMessageBox(text, MB_OK), IDOK);
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text, shown);
    QCOMPARE(p.messages[0].caption, QStringLiteral("Kestrix for Postgres"));
    // The second scope lies inside the first and takes over from it, so this request lands in p2
    // and its index starts at 0 again.
    TkxScriptedPresenter p2;
    TkxPresenterScope scope2(&p2);
    AppMessageBoxCheck(text, MB_OK, {});
    QCOMPARE(p2.messages[0].text, shown);
}

// The flags are those of the Windows message box: the lowest hex digit picks the buttons, the next
// the icon, the third the default button. 0x124 is thus 4 for Yes and No, 0x20 for the question
// icon and 0x100 for the second button, which makes IDNO the default.
void tst_MessageDialogs::flags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("dialogType");
    using I = TkxMessageIcon;
    QTest::newRow("ok") << 0 << QList<int>{IDOK} << IDOK << int(I::None) << int(mtInformation);
    QTest::newRow("okcancel stop") << (MB_OKCANCEL | MB_ICONSTOP) << QList<int>{IDOK, IDCANCEL} << IDOK << int(I::Stop) << int(mtError);
    QTest::newRow("abort retry ignore") << MB_ABORTRETRYIGNORE << QList<int>{IDABORT, IDRETRY, IDIGNORE} << IDABORT << int(I::None) << int(mtInformation);
    QTest::newRow("yesnocancel third default") << (MB_YESNOCANCEL | MB_DEFBUTTON3) << QList<int>{IDYES, IDNO, IDCANCEL} << IDCANCEL << int(I::None) << int(mtInformation);
    QTest::newRow("yesno question") << 0x24 << QList<int>{IDYES, IDNO} << IDYES << int(I::Question) << int(mtConfirmation);
    QTest::newRow("yesno second default") << 0x124 << QList<int>{IDYES, IDNO} << IDNO << int(I::Question) << int(mtConfirmation);
    QTest::newRow("retrycancel warning") << (MB_RETRYCANCEL | 0x30) << QList<int>{IDRETRY, IDCANCEL} << IDRETRY << int(I::Exclamation) << int(mtWarning);
    QTest::newRow("information") << 0x40 << QList<int>{IDOK} << IDOK << int(I::Information) << int(mtInformation);
    // The fourth button is asked for but there is only one, so the default falls back to the
    // first.
    QTest::newRow("default beyond buttons") << (MB_OK | MB_DEFBUTTON4) << QList<int>{IDOK} << IDOK << int(I::None) << int(mtInformation);
}

void tst_MessageDialogs::flags()
{
    QFETCH(int, flags);
    QFETCH(QList<int>, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, icon);
    QFETCH(int, dialogType);
    TkxScriptedPresenter p;
    TkxPresenterScope scope(&p);
    QCOMPARE(AppMessageBox(QStringLiteral("x"), flags), defaultButton);
    // The same flags go through the dialog with check boxes, which takes them as 16 bits. Both
    // requests must agree on flags, buttons and default.
    AppMessageBoxCheck(QStringLiteral("x"), quint16(flags), {});
    QCOMPARE(p.messages.size(), 2);
    for (const TkxMessageRequest &r : p.messages) {
        QCOMPARE(r.flags, flags);
        QCOMPARE(r.buttons, buttons);
        QCOMPARE(r.defaultButton, defaultButton);
    }
    // The requests lie in call order, the plain box first. The icon is checked on that one and the
    // dialog type on the other. No icon and the information icon both give mtInformation.
    QCOMPARE(int(p.messages[0].icon), icon);
    QCOMPARE(p.messages[0].kind, TkxMessageRequest::MessageBox);
    QCOMPARE(p.messages[1].kind, TkxMessageRequest::CheckDialog);
    QCOMPARE(int(p.messages[1].dialogType), dialogType);
}

void tst_MessageDialogs::checkBoxesWrittenBackWhateverTheAnswer()
{
    bool compDel = true;
    bool errStop = false;
    const TkxCheckList checks{{QStringLiteral("正常終了したスクリプトをリストから削除する"), &compDel},
                              {QStringLiteral("エラーが発生した時点で処理を中断する"), &errStop}};
    TkxScriptedPresenter p;
    TkxPresenterScope scope(&p);
    // Both states are the reverse of the initial ones, so each variable must change although the
    // answer is No.
    p.answer(IDNO, {false, true});
    QCOMPARE(AppMessageBoxCheck(QStringLiteral("スクリプトを実行しますか？"), 0x24, checks), IDNO);
    QCOMPARE(p.messages[0].checkCaptions, QStringList({checks[0].caption, checks[1].caption}));
    QCOMPARE(p.messages[0].checkStates, QList<bool>({true, false})); // shown from the caller's values
    QCOMPARE(compDel, false);
    QCOMPARE(errStop, true);
}

void tst_MessageDialogs::checkDialogOtherCloseGives8()
{
    bool b = false;
    TkxScriptedPresenter p;
    TkxPresenterScope scope(&p);
    // 0 is none of the buttons and stands for closing the dialog some other way. The caller gets
    // IDCLOSE, which is 8, and the check box is still written back.
    p.answer(0, {true});
    QCOMPARE(AppMessageBoxCheck(QStringLiteral("x"), MB_YESNO, {{QStringLiteral("c"), &b}}), IDCLOSE);
    QCOMPARE(b, true);
}

// A question that no presenter of the test answers fails the test at once
// (here expected) and is answered with its default, instead of waiting in a
// real dialog until the suite's time limit.
void tst_MessageDialogs::unansweredQuestionFailsTheTest()
{
    // The expected failure is the one raised while the argument of the comparison is evaluated,
    // that is, inside the call. The comparison itself must then pass: MB_DEFBUTTON2 makes No the
    // default.
    QEXPECT_FAIL("", "no presenter of this test answers the question", Continue);
    QCOMPARE(AppMessageBox(QStringLiteral("前回の設定値を読み込みますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
             IDNO);
}

void tst_MessageDialogs::inputQueryAnswer_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value"); // afterwards
    QTest::addColumn<bool>("flag");     // afterwards
    QTest::newRow("OK writes back") << true << "new" << "new" << true;
    QTest::newRow("Cancel keeps the value") << false << "typed" << "old" << false;
}

// The dialog shows the caption, the prompt and the value; OK writes the
// typed text and the check boxes back, Cancel neither.
void tst_MessageDialogs::inputQueryAnswer()
{
    QFETCH(bool, ok);
    QFETCH(QString, typed);
    QString value = QStringLiteral("old");
    bool flag = false;
    TkxScriptedPresenter p;
    TkxPresenterScope scope(&p);
    // The box is ticked in both rows, so in the Cancel row a flag that stays false shows that the
    // tick was dropped. The message dialog with check boxes differs: it writes them back on any
    // answer.
    p.answerInput({ok, typed, {true}});
    QCOMPARE(AppInputQuery(QStringLiteral("名前の変更"), QStringLiteral("新しい名前"), value,
                           {{QStringLiteral("c"), &flag}}),
             ok);
    QTEST(value, "value");
    QTEST(flag, "flag");
    QCOMPARE(p.inputs[0].caption, QStringLiteral("名前の変更"));
    QCOMPARE(p.inputs[0].prompt, QStringLiteral("新しい名前"));
    // The request keeps the value as it was shown, even after OK has changed the variable.
    QCOMPARE(p.inputs[0].value, QStringLiteral("old"));
}

// Numbers are limited to nine characters; even 999999999 stays below 2147483647, the largest 32
// bit int.
void tst_MessageDialogs::inputKinds_data()
{
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<bool>("allowMinus");
    QTest::addColumn<int>("maxLength");
    QTest::newRow("text") << false << false << 255;
    QTest::newRow("number") << true << false << 9;
    QTest::newRow("signed number") << true << true << 9;
}

void tst_MessageDialogs::inputKinds()
{
    QFETCH(bool, numeric);
    QFETCH(bool, allowMinus);
    QFETCH(int, maxLength);
    QString value;
    TkxScriptedPresenter p;
    TkxPresenterScope scope(&p);
    AppInputQuery(QStringLiteral("c"), QStringLiteral("p"), value, {}, {numeric, allowMinus});
    QCOMPARE(p.inputs[0].numeric, numeric);
    QCOMPARE(p.inputs[0].allowMinus, allowMinus);
    QCOMPARE(p.inputs[0].maxLength, maxLength);
}

void tst_MessageDialogs::numericFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("allowMinus");
    QTest::addColumn<QString>("shown");
    // The last point wins and earlier ones vanish, while the digits around them stay: "1.2.3"
    // gives "12.3".
    QTest::newRow("two points keep last") << "1.2.3" << false << "12.3";
    // A minus typed anywhere moves to the front, and of several just one is kept.
    QTest::newRow("minus allowed goes in front") << "5-" << true << "-5";
    QTest::newRow("minus refused") << "-5" << false << "5";
    QTest::newRow("two minus one kept") << "--7" << true << "-7";
    QTest::newRow("letters vanish") << "a1b2" << false << "12";
}

void tst_MessageDialogs::numericFilter()
{
    QFETCH(QString, typed);
    QFETCH(bool, allowMinus);
    QFETCH(QString, shown);
    QCOMPARE(FilterNumericInput(typed, allowMinus), shown);
}

void tst_MessageDialogs::format_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("s and d") << "%s は %d 件です" << QVariantList{QStringLiteral("表"), 12} << QStringLiteral("表 は 12 件です");
    QTest::newRow("percent") << "100%%" << QVariantList{} << "100%";
    QTest::newRow("width") << "[%5d][%-3s]" << QVariantList{42, QStringLiteral("a")} << "[   42][a  ]";
    // Precision means something different for each type: zeros fill an integer up to three digits,
    // a fraction is rounded, a text is cut. 1.005 gives 1.00 because the nearest double lies
    // slightly below it.
    QTest::newRow("precision") << "%.3d %.2f %.2s" << QVariantList{7, 1.005, QStringLiteral("abc")} << "007 1.00 ab";
    // The number before the colon picks the argument, counted from 0.
    QTest::newRow("index") << "%1:s %0:s" << QVariantList{QStringLiteral("a"), QStringLiteral("b")} << "b a";
    // Hex digits come out in capitals although the letter in the format is small.
    QTest::newRow("hex") << "%x" << QVariantList{255} << "FF";
}

void tst_MessageDialogs::format()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, args);
    QFETCH(QString, text);
    QCOMPARE(FormatText(format, args), text);
    TkxScriptedPresenter p;
    TkxPresenterScope scope(&p);
    // The message box variant must show exactly what FormatText gives for the same arguments.
    AppMessageBoxFmt(format, args, MB_OK);
    QCOMPARE(p.messages[0].text, text);
}

// Both texts are very short, so the width they need cannot hide a caption that is cut off.
void tst_MessageDialogs::messageBoxFitsItsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("application title, short text") << "Kestrix for Postgres" << "OK?";
    QTest::newRow("long caption") << "Kestrix for Postgres - データベース接続の確認メッセージ" << "x";
}

// The title bar shows the caption whole beside the window's icon and its
// three buttons, whatever the length of the text.
void tst_MessageDialogs::messageBoxFitsItsCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);
    TkxMessageRequest r;
    r.caption = caption;
    r.text = text;
    r.icon = TkxMessageIcon::Question;
    r.buttons = {IDYES, IDNO};
    r.defaultButton = IDYES;
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(r);
    // The box is shown without a modal loop, so the test goes on and can measure it instead of
    // waiting for an answer.
    box->setWindowModality(Qt::NonModal);
    box->show();
    // The width is read only once the window is on screen, when its layout has settled.
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    // The caption is measured in bold, as the title bar draws it. Three buttons of 32 pixels and
    // 24 for the icon add 120 to its width.
    const int needed = QFontMetrics(title).horizontalAdvance(caption) + 3 * 32 + 24;
    QVERIFY2(box->width() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(needed)));
}

QTEST_MAIN(tst_MessageDialogs)
#include "tst_messagedialogs.moc"
