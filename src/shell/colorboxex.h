// A colour combo box whose custom-colour entry opens the program's colour
// dialog (with the custom colours kept in the settings store).
#pragma once

#include "platform/rtl/colors.h"

#include <QComboBox>

class TColorBoxEx : public QComboBox
{
    Q_OBJECT
public:
    explicit TColorBoxEx(QWidget *parent = nullptr);

    // Adds a named colour entry.
    void AddColor(const QString &name, TColor color);
    // Removes every entry after the custom-colour entry.
    void KeepCustomEntryOnly();

    TColor Selected() const;
    // Selects the entry of the colour; a colour without an entry becomes the
    // custom entry's colour.
    void SetSelected(TColor color);

    TColor DefaultColor = clBtnFace;
    TColor NoneColor = clBtnFace;

    // Draws a colour swatch: filled with the colour, framed in black.
    static QIcon SwatchIcon(TColor color, const QSize &size);

signals:
    void ColorChanged();

private:
    void PickCustomColor();
    void Activated(int index);
    int m_previous = -1;
};
