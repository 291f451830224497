// One-line field for numbers: keeps digits, one decimal point and, when
// allowed, a leading minus sign; remembers its loaded value like TkxStrEdit.
#pragma once

#include "controls/kxdataentry.h"

class TkxNumEdit : public TkxEntryField<QLineEdit>
{
    Q_OBJECT
    Q_PROPERTY(bool AllowMinus READ AllowMinus WRITE setAllowMinus)
    Q_PROPERTY(double ValueFloat READ ValueFloat WRITE setValueFloat)
    Q_PROPERTY(int ValueInt READ ValueInt WRITE setValueInt)

public:
    explicit TkxNumEdit(QWidget *AOwner = nullptr);

    bool AllowMinus() const { return FAllowMinus; }
    void setAllowMinus(bool value) { FAllowMinus = value; }

    // The text as a number; 0 when it does not parse.
    double ValueFloat() const;
    // Writes the shortest decimal form; an empty field stays empty for 0.
    void setValueFloat(double value);
    // ValueFloat rounded to the nearest integer, halves to the even neighbour.
    int ValueInt() const;
    void setValueInt(int value);

    // The filter applied to every change: digits and the last decimal point
    // kept, one leading minus when the text held one and AllowMinus is on.
    static QString FilterText(const QString &text, bool allowMinus);

signals:
    // The change event: raised after the input filter has run, once per change.
    // Listen to this rather than textChanged, which also reports the raw text.
    void OnChange();

protected:
    void focusInEvent(QFocusEvent *e) override;

private:
    void FilterChange();
    void SetValueText(const QString &valueText);

    bool FAllowMinus = false;
    bool FFiltering = false;
};
