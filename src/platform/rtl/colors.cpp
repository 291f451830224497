/*
 * Turns stored colour numbers into Qt colours and back. The top byte of the number picks the path:
 * when all its bits are set, the low byte is looked up in the application palette, otherwise the
 * low three bytes are the colour itself. The two special values are tested ahead of both paths,
 * because they would otherwise pass for plain colours.
 */
#include "colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace colors_cpp {

QColor systemColor(int index)
{
    // The application palette is read only when a QGuiApplication exists; without one, a palette
    // built from the light grey 0xF0F0F0 answers instead. It is fetched on each call, so a palette
    // change shows at the next lookup.
    const QPalette pal = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                             ? QGuiApplication::palette()
                             : QPalette(QColor(0xF0, 0xF0, 0xF0));
    switch (index) {
    case 0: return pal.color(QPalette::Button);                 // scroll bar
    case 1: return pal.color(QPalette::Dark);                   // desktop
    case 2: return pal.color(QPalette::Active, QPalette::Highlight);
    case 3: return pal.color(QPalette::Inactive, QPalette::Highlight);
    case 4: return pal.color(QPalette::Window);                 // menu
    case 5: return pal.color(QPalette::Base);                   // window
    case 6: return pal.color(QPalette::Shadow);                 // window frame
    case 7: return pal.color(QPalette::WindowText);             // menu text
    case 8: return pal.color(QPalette::Text);                   // window text
    case 9: return pal.color(QPalette::Active, QPalette::HighlightedText);
    case 10: return pal.color(QPalette::Window);
    case 11: return pal.color(QPalette::Window);
    case 12: return pal.color(QPalette::Dark);                  // MDI background
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);                // button face
    case 16: return pal.color(QPalette::Mid);
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: return pal.color(QPalette::ButtonText);
    case 19: return pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: return pal.color(QPalette::Light);
    case 21: return pal.color(QPalette::Shadow);
    case 22: return pal.color(QPalette::Midlight);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    case 26: return pal.color(QPalette::Link);
    case 27: return pal.color(QPalette::Active, QPalette::Highlight).lighter(150);
    case 28: return pal.color(QPalette::Inactive, QPalette::Highlight).lighter(150);
    case 29: return pal.color(QPalette::Highlight);
    case 30: return pal.color(QPalette::Window);
    // Index 25 and anything above 30 ends here.
    default: return QColor(Qt::black);
    }
}

} // namespace colors_cpp

TColor ColorToRGB(TColor color)
{
    // Without this test the mask at the end would make clNone (0x1FFFFFFF) white and clDefault
    // (0x20000000) black.
    if (color == clNone || color == clDefault)
        return color;
    if ((quint32(color) & 0xFF000000u) == 0xFF000000u)
        return QColorToColor(colors_cpp::systemColor(color & 0xFF));
    return color & 0x00FFFFFF;
}

QColor ColorToQColor(TColor color)
{
    if (color == clNone || color == clDefault)
        return {};
    if ((quint32(color) & 0xFF000000u) == 0xFF000000u)
        return colors_cpp::systemColor(color & 0xFF);
    // Red sits in the lowest byte: 0xF0CAA6 gives red 0xA6, green 0xCA, blue 0xF0.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor QColorToColor(const QColor &color)
{
    // Since clDefault also becomes an invalid QColor, a round trip turns it into clNone.
    if (!color.isValid())
        return clNone;
    return RGB(color.red(), color.green(), color.blue());
}
