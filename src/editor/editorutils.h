// Shared resources of every editor: the box-selection clipboard format, the two
// extra mouse cursors, the row-mark glyphs of the image bar and the cache of
// dotted lines. EditorInitialize makes them once; EditorFinalize frees them.
#pragma once

#include "platform/rtl/colors.h"

#include <QCursor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

class QPainter;

// Screen cursor indexes: negative for the built-in shapes, positive for the
// cursors the program registers.
using TCursor = qint16;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// The shape behind a cursor index (the default arrow for an unassigned one).
QCursor ScreenCursor(TCursor index);
void SetScreenCursor(TCursor index, const QCursor &cursor);
// The first index from 1 up that has no cursor of its own; -1 when none is free.
int FreeCursorIndex();

// MIME type of a box selection on the clipboard.
extern QString BoxClipboardFormat;
extern TCursor crRightArrow;
extern TCursor crDragSelCopy;
// Digits 0..9 (8 x 11) and six marks (11 x 11) of the image bar, drawn on
// first use (the digits need a bold font that nothing else loads at start).
const QList<QPixmap> &DefaultDigitImages();
const QList<QPixmap> &DefaultMarkImages();

// Maps the editor's Windows font names to installed monospace fonts when absent.
void EnsureEditorFonts();
void EditorInitialize();
void EditorFinalize();

// One pixel row: BkColor, then every second pixel from X on in Color.
void PaintDotLine(QPainter &painter, int x, int y, int width, TColor color, TColor bkColor);
// A dotted line from X1 to X2 (both included) that starts with a dot at X1.
void DrawDotLine(QPainter &painter, int x1, int y, int x2, TColor color, TColor bkColor);

// The cache of dotted-line bitmaps, one per colour pair, kept until
// EditorFinalize.
class TDotLineCollection
{
public:
    // The line of this colour pair, painted on first use; its width is even,
    // so copies laid end to end keep the alternation.
    const QImage &LineBitmap(TColor color, TColor bkColor);
    int Count() const { return int(m_items.size()); }

private:
    struct Item
    {
        TColor color;
        TColor bkColor;
        QImage line;
    };
    QList<Item> m_items;
};

extern TDotLineCollection *DotLineCollection;
