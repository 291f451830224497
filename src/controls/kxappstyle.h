#pragma once
// The program's application style: the platform's style with the tool bars'
// extension arrows read without probing every image format plug-in. Qt's own
// style decodes those arrows from its resources through an image reader that
// loads all installed image plug-ins (and their libraries) first, which cost
// start-up more than anything the main window itself draws.

#include <QProxyStyle>

class TkxAppStyle : public QProxyStyle
{
public:
    // Wraps a new instance of the style named (the application's style).
    explicit TkxAppStyle(const QString &baseStyleName);
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    mutable QIcon m_extensionIcons[3];
};
