/*
 * Holds the drawing resources that editors share and makes most of them on demand.
 * EditorInitialize and EditorFinalize count their callers, so the first call sets things up and
 * the last matching one frees the glyphs and the dotted-line cache. Cursors start as makers that
 * ScreenCursor turns into real cursors when asked, and DrawDotLine tiles cached bitmaps that
 * PaintDotLine has painted.
 */
#include "editorutils.h"

#include <QFont>
#include <QBitmap>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <functional>

QString BoxClipboardFormat;
TCursor crRightArrow = crDefault;
TCursor crDragSelCopy = crDefault;
TDotLineCollection *DotLineCollection = nullptr;

namespace {

int g_initCount = 0;
QList<QPixmap> g_digitImages;
QList<QPixmap> g_markImages;

// Being local to the function, the table is built on first call and does not depend on the order
// in which static objects are initialized.
QHash<int, QCursor> &registeredCursors()
{
    static QHash<int, QCursor> cursors;
    return cursors;
}

// Cursors whose index is taken but whose picture is drawn when first asked
// for: the editor's own ones are not needed before an editor is shown.
QHash<int, std::function<QCursor()>> &cursorMakers()
{
    static QHash<int, std::function<QCursor()>> makers;
    return makers;
}

// crDefault, crArrow and any index without a cursor of its own end in the default arrow.
Qt::CursorShape builtInShape(TCursor index)
{
    switch (index) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crNoDrop: return Qt::ForbiddenCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

QImage cursorImage(bool copy)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    if (!copy) {
        // An arrow pointing up and to the right, for the left margin.
        p.drawPolygon(QPolygon({QPoint(15, 0), QPoint(15, 11), QPoint(12, 8), QPoint(5, 15),
                                QPoint(1, 11), QPoint(8, 4), QPoint(4, 0)}));
    } else {
        // The arrow with a drag box and a plus sign.
        p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(0, 15), QPoint(4, 11), QPoint(7, 17),
                                QPoint(9, 16), QPoint(6, 10), QPoint(11, 10)}));
        p.setBrush(Qt::NoBrush);
        p.drawRect(8, 19, 12, 8);
        // The white fill lets the second box cover the corner of the first where they overlap, and
        // the plus centred at (22, 26) stands on a plain ground.
        p.setBrush(Qt::white);
        p.drawRect(18, 22, 8, 8);
        p.drawLine(20, 26, 24, 26);
        p.drawLine(22, 24, 22, 28);
    }
    return img;
}

QPixmap digitImage(int digit)
{
    QImage img(8, 11, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 128));
    QPainter p(&img);
    p.setPen(QColor(128, 255, 255));
    QFont f;
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 8, 11), Qt::AlignCenter, QString::number(digit));
    return QPixmap::fromImage(img);
}

// DefaultMarkImages asks for 0 to 5, so the default branch draws the sixth mark.
QPixmap markImage(int n)
{
    QImage img(11, 11, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (n) {
    case 0:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 255));
        p.drawPolygon(QPolygon({QPoint(5, 1), QPoint(9, 5), QPoint(5, 9), QPoint(1, 5)}));
        break;
    case 1:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawEllipse(0, 0, 11, 11);
        p.setPen(QPen(Qt::yellow, 2));
        p.drawLine(3, 3, 7, 7);
        p.drawLine(7, 3, 3, 7);
        break;
    case 2:
        p.setPen(QColor(0, 128, 0));
        p.setBrush(Qt::yellow);
        p.drawPolygon(QPolygon({QPoint(0, 3), QPoint(5, 3), QPoint(5, 0), QPoint(10, 5),
                                QPoint(5, 10), QPoint(5, 7), QPoint(0, 7)}));
        break;
    case 3:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawEllipse(1, 1, 9, 9);
        break;
    case 4:
        p.setPen(QPen(Qt::gray, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(1, 1, 9, 9);
        break;
    default:
        p.setPen(Qt::black);
        p.setBrush(Qt::yellow);
        p.drawEllipse(0, 0, 10, 10);
        p.drawPoint(3, 4);
        p.drawPoint(7, 4);
        // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock: 200 to
        // 340 degrees is the lower part of the ellipse, a smile.
        p.drawArc(2, 3, 6, 5, 200 * 16, 140 * 16);
        break;
    }
    return QPixmap::fromImage(img);
}

}  // namespace

QCursor ScreenCursor(TCursor index)
{
    auto &reg = registeredCursors();
    auto it = reg.constFind(index);
    if (it == reg.constEnd()) {
        // take removes the maker and yields an empty function when there is none. A maker
        // therefore runs once, and its cursor is found in the table from then on.
        const std::function<QCursor()> make = cursorMakers().take(index);
        if (!make)
            return QCursor(builtInShape(index));
        it = reg.insert(index, make());
    }
    return *it;
}

// Drops a pending maker too, so the index has one source only.
void SetScreenCursor(TCursor index, const QCursor &cursor)
{
    cursorMakers().remove(index);
    registeredCursors().insert(index, cursor);
}

// An index that has only a maker counts as taken. The search ends at 32767, the largest value
// TCursor can hold.
int FreeCursorIndex()
{
    for (int index = 1; index < 32768; ++index)
        if (!registeredCursors().contains(index) && !cursorMakers().contains(index))
            return index;
    return -1;
}

// The position in the list is the digit itself. EditorFinalize empties the list, and the next call
// draws it again.
const QList<QPixmap> &DefaultDigitImages()
{
    if (g_digitImages.isEmpty())
        for (int i = 0; i < 10; ++i)
            g_digitImages.append(digitImage(i));
    return g_digitImages;
}

const QList<QPixmap> &DefaultMarkImages()
{
    if (g_markImages.isEmpty())
        for (int i = 0; i < 6; ++i)
            g_markImages.append(markImage(i));
    return g_markImages;
}

void EnsureEditorFonts()
{
    static bool done = false;
    // Without a QGuiApplication the function returns before done is set, so a later call can still
    // register the substitutes.
    if (done || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    done = true;
    const QStringList mono = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK JP"),
                              QStringLiteral("Noto Mono"), QStringLiteral("monospace")};
    // A substitute is tried only after the family itself: no look-up first.
    QFont::insertSubstitutions(QStringLiteral("FixedSys"), mono);
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"),
                               {QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("monospace")});
}

void EditorInitialize()
{
    EnsureEditorFonts();
    // Only the call that raises the count from 0 goes on; later ones just add to it.
    if (g_initCount++ > 0)
        return;
    BoxClipboardFormat = QStringLiteral("TEditor Box Type");
    crRightArrow = TCursor(FreeCursorIndex());
    cursorMakers().insert(crRightArrow, [] { return QCursor(QPixmap::fromImage(cursorImage(false)), 15, 0); });
    // Must follow the insertion above: FreeCursorIndex sees the first index as taken only once its
    // maker is stored. With nothing registered the two get 1 and 2.
    crDragSelCopy = TCursor(FreeCursorIndex());
    cursorMakers().insert(crDragSelCopy, [] { return QCursor(QPixmap::fromImage(cursorImage(true)), 0, 0); });
    DotLineCollection = new TDotLineCollection;
}

void EditorFinalize()
{
    // A call without a matching EditorInitialize leaves the count at 0 instead of taking it below.
    if (g_initCount == 0 || --g_initCount > 0)
        return;
    g_digitImages.clear();
    g_markImages.clear();
    delete DotLineCollection;
    DotLineCollection = nullptr;
}

void PaintDotLine(QPainter &painter, int x, int y, int width, TColor color, TColor bkColor)
{
    painter.save();
    // Source mode replaces the pixels below instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(x, y, width, 1), ColorToQColor(bkColor));
    painter.setPen(ColorToQColor(color));
    for (int i = 0; i < width; i += 2)
        painter.drawPoint(x + i, y);
    painter.restore();
}

// The reference points into m_items, so use it before asking for another colour pair: an append
// may move the items.
const QImage &TDotLineCollection::LineBitmap(TColor color, TColor bkColor)
{
    for (const Item &item : m_items)
        if (item.color == color && item.bkColor == bkColor)
            return item.line;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // At least 4096, rounded up to even: 4096 stays as it is, while a screen of 5121 gives 5122.
    const int width = (std::max(screen ? screen->geometry().width() : 0, 4096) + 1) & ~1;
    QImage line(width, 1, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is copied into the cache.
        QPainter p(&line);
        PaintDotLine(p, 0, 0, width, color, bkColor);
    }
    m_items.append({color, bkColor, line});
    return m_items.last().line;
}

void DrawDotLine(QPainter &painter, int x1, int y, int x2, TColor color, TColor bkColor)
{
    if (x2 < x1)
        return;
    if (!DotLineCollection) {
        // With no cache the line is painted directly; the + 1 is there because x2 is included.
        PaintDotLine(painter, x1, y, x2 - x1 + 1, color, bkColor);
        return;
    }
    const QImage &line = DotLineCollection->LineBitmap(color, bkColor);
    // The last copy is cut to what remains. With a bitmap 4096 wide, a line from 10 to 5009 takes
    // a full copy at 10 and 904 pixels at 4106, where the dots go on in step.
    for (int x = x1; x <= x2; x += int(line.width()))
        painter.drawImage(QPoint(x, y), line, QRect(0, 0, std::min(x2 - x + 1, int(line.width())), 1));
}
