/*
 * Answers requests for the tool bar extension arrows from its own small cache and passes other
 * icons on to the wrapped style. An arrow is read from Qt's resources on first request and kept in
 * one of three slots: horizontal, horizontal for right-to-left, vertical.
 */
#include "controls/kxappstyle.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QStyleOption>

namespace {

// The arrows as the common style ships them, at the sizes it offers.
QIcon readExtensionIcon(const char *name, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int size : sizes) {
        QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                .arg(QLatin1String(name))
                                .arg(size));
        // A named format with detection off reaches the built-in decoder directly.
        reader.setAutoDetectImageFormat(false);
        reader.setFormat("png");
        const QImage image = reader.read();
        // One size that cannot be read gives up the whole icon, so the caller falls back instead
        // of using an incomplete set.
        if (image.isNull())
            return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

TkxAppStyle::TkxAppStyle(const QString &baseStyleName) : QProxyStyle(baseStyleName) {}

QIcon TkxAppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    int slot = -1;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton) {
        // Without an option the application's own direction decides.
        const bool rtl = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        slot = rtl ? 1 : 0;
    } else if (standardIcon == SP_ToolBarVerticalExtensionButton) {
        slot = 2;
    }
    if (slot < 0)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The slots are mutable because this method is const. A failed read leaves the slot empty and
    // is tried again at the next request.
    QIcon &icon = m_extensionIcons[slot];
    if (icon.isNull()) {
        icon = slot == 0   ? readExtensionIcon("toolbar-ext-h", {8, 16, 32})
               : slot == 1 ? readExtensionIcon("toolbar-ext-h-rtl", {8, 16, 32})
                           : readExtensionIcon("toolbar-ext-v", {5, 10, 20});
        // Another Qt may name them otherwise: then its own way.
        if (icon.isNull())
            return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    return icon;
}
