#pragma once

#include <QString>
#include <Qt>

class QPainter;
class QRect;
class QSize;

// Single-line text of grid cells. DrawCellText looks exactly like
// QPainter::drawText(rect, alignment | Qt::AlignVCenter | Qt::TextSingleLine,
// text). Plain text (printable ASCII in a font that has those glyphs) is drawn
// as the font's glyphs at their own advances, without a text layout and
// shaping per call, where the font is known not to kern, ligate or substitute
// between the neighbouring characters; every other text goes through
// drawText. What a font does between two characters is learnt once per font
// and character, shortly after the first paint that meets them, so that a
// first paint never waits for it.
namespace kxcelltext {

// Draws `text` in `rect` with the painter's font and pen; the horizontal part
// of `alignment` applies. Returns true when the text went the glyph way.
bool DrawCellText(QPainter *painter, const QRect &rect, Qt::Alignment alignment, const QString &text);

// The same, looking as if the painter were clipped to `bounds` (the cell,
// which holds `rect`) as well. Text that goes the glyph way and whose ink
// cannot reach past `bounds` is drawn without that clip: a clip costs the
// raster engine more per text than the glyphs of a short one.
bool DrawCellText(QPainter *painter, const QRect &rect, Qt::Alignment alignment, const QString &text,
                  const QRect &bounds);

// The style's check box, and its place centred in a cell (integer halves that
// drop the remainder toward zero, also when the cell is smaller than the box).
QSize CheckBoxSize();
QRect CheckBoxRect(const QRect &cell);

} // namespace kxcelltext
