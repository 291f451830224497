// The grids' scroll bar: the pixels of the style's own drawing in every
// state, and a resting state the style has drawn once is copied afterwards
// (a pressed bar is drawn by the style every time).
#include "controls/kxscrollbar.h"

#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QtTest>

namespace {

// Counts the scroll bars the style draws.
class CountingStyle : public QProxyStyle
{
public:
    // The base style is made from the name of the application's current style, so what this style
    // draws is the application's own drawing and only the count is added.
    CountingStyle() : QProxyStyle(QApplication::style()->name()) {}
    // Mutable because drawComplexControl() is const and still has to count.
    mutable int drawn = 0;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        // Other complex controls pass through uncounted, so the count stands for scroll bars only.
        if (control == CC_ScrollBar)
            ++drawn;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

void setUp(QScrollBar &bar, const QSize &size, int value, bool enabled, Qt::LayoutDirection direction)
{
    // The range comes before the value: QScrollBar clamps the value to its range, and the default
    // maximum of 99 would turn 480 into 99.
    bar.setRange(0, 1000);
    bar.setPageStep(30);
    bar.setValue(value);
    bar.setEnabled(enabled);
    bar.setLayoutDirection(direction);
    bar.resize(size);
}

} // namespace

class TestScrollBar : public QObject
{
    Q_OBJECT

private slots:
    void looksAsTheStyleDrawsIt_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("vertical, top") << Qt::Vertical << QSize(16, 300) << 0 << true << Qt::LeftToRight;
        QTest::newRow("vertical, middle") << Qt::Vertical << QSize(16, 300) << 480 << true << Qt::LeftToRight;
        QTest::newRow("vertical, end, short") << Qt::Vertical << QSize(16, 40) << 1000 << true << Qt::LeftToRight;
        QTest::newRow("horizontal, middle") << Qt::Horizontal << QSize(420, 16) << 333 << true << Qt::LeftToRight;
        QTest::newRow("horizontal, right to left") << Qt::Horizontal << QSize(420, 16) << 100 << true << Qt::RightToLeft;
        QTest::newRow("disabled") << Qt::Vertical << QSize(16, 300) << 200 << false << Qt::LeftToRight;
    }

    void looksAsTheStyleDrawsIt()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(QSize, size);
        QFETCH(int, value);
        QFETCH(bool, enabled);
        QFETCH(Qt::LayoutDirection, direction);
        QScrollBar plain(orientation);
        TkxScrollBar bar(orientation), again(orientation);
        // All three bars get the same state, so any difference in the pixels comes from how a bar
        // paints. The casts give the braced list a single element type.
        for (QScrollBar *b : {&plain, static_cast<QScrollBar *>(&bar), static_cast<QScrollBar *>(&again)})
            setUp(*b, size, value, enabled, direction);
        // The order matters for the two cases below: `bar` has to be grabbed before `again`, so
        // that the state is already drawn when `again` paints.
        const QImage expected = plain.grab().toImage();
        QCOMPARE(bar.grab().toImage(), expected);   // drawn for the first time
        QCOMPARE(again.grab().toImage(), expected); // copied
    }

    void restingStateDrawnOnce()
    {
        CountingStyle style;
        TkxScrollBar first(Qt::Vertical), second(Qt::Vertical);
        for (TkxScrollBar *b : {&first, &second}) {
            b->setStyle(&style);
            // No data row above uses this size and value, so a copy left by that test cannot
            // answer the first grab.
            setUp(*b, QSize(16, 257), 77, true, Qt::LeftToRight);
        }
        first.grab();
        QCOMPARE(style.drawn, 1);
        second.grab();
        first.grab();
        QCOMPARE(style.drawn, 1);
        // One step of the value is a new state, so the style must draw again and the count goes
        // from 1 to 2.
        second.setValue(78);
        second.grab();
        QCOMPARE(style.drawn, 2);

        // Pressed, the style lights a part of the bar: drawn as usual.
        second.show();
        QTest::mousePress(&second, Qt::LeftButton, Qt::NoModifier, QPoint(8, 250));
        // The second bar is on screen by now, so showing and pressing it may already have painted
        // it. The count is therefore read after the press, and only the grab that follows is
        // measured.
        const int pressed = style.drawn;
        second.grab();
        QCOMPARE(style.drawn, pressed + 1);
        QTest::mouseRelease(&second, Qt::LeftButton, Qt::NoModifier, QPoint(8, 250));
        // setStyle() takes no ownership, so both bars go back to the application style before the
        // local one is destroyed.
        first.setStyle(nullptr);
        second.setStyle(nullptr);
    }
};

QTEST_MAIN(TestScrollBar)
#include "tst_scrollbar.moc"
