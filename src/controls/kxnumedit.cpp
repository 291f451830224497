/*
 * Filters what is typed into or set on a number field and converts between its text and double or
 * int values. A textChanged signal runs FilterChange, which rewrites the text when FilterText
 * alters it and then emits OnChange. The setters build plain decimal text and pass it to
 * SetValueText, so values set from code go through the same filter. ValueInt rounds what
 * ValueFloat parses.
 */
#include "controls/kxnumedit.h"

#include "core/kxwidgetpresenter.h"

#include <QKeyEvent>
#include <QLocale>
#include <cmath>
#include <limits>

TkxNumEdit::TkxNumEdit(QWidget *AOwner) : TkxEntryField(AOwner)
{
    kxdataentry::ApplyDisabledColour(this);
    connect(this, &QLineEdit::textChanged, this, &TkxNumEdit::FilterChange);
}

QString TkxNumEdit::FilterText(const QString &text, bool allowMinus)
{
    // One rule for every number field: the input dialog of the core library
    // filters its numbers with the same routine.
    return FilterNumericInput(text, allowMinus);
}

void TkxNumEdit::FilterChange()
{
    // The setText below raises textChanged again; the flag ends that inner call, so one change
    // gives one OnChange.
    if (FFiltering)
        return;
    const QString raw = text();
    const QString filtered = FilterText(raw, FAllowMinus);
    if (filtered != raw) {
        // Keep the caret after the same kept characters it followed before.
        const int caret = cursorPosition();
        // The prefix is filtered without its minus, which is then counted separately. With
        // AllowMinus on, "-1a2" and the caret after the "a" give 1 + 1 = 2, the place after "-1"
        // in "-12".
        const int newCaret = FilterText(raw.left(caret), false).size()
            + ((filtered.startsWith(u'-') && caret > 0) ? 1 : 0);
        FFiltering = true;
        setText(filtered);
        setCursorPosition(qMin(newCaret, int(filtered.size())));
        FFiltering = false;
    }
    emit OnChange();
}

double TkxNumEdit::ValueFloat() const
{
    bool ok = false;
    const double v = QLocale::c().toDouble(kxdataentry::TrimControl(text()), &ok);
    return ok ? v : 0.0;
}

void TkxNumEdit::SetValueText(const QString &valueText)
{
    if (!text().isEmpty())
        setText(valueText);
    else if (valueText != QLatin1String("0"))
        setText(valueText);
}

void TkxNumEdit::setValueFloat(double value)
{
    // Plain decimal notation: an exponent would not survive the input filter.
    QString valueText = std::isfinite(value)
        ? QString::number(value, 'f', QLocale::FloatingPointShortest)
        : QStringLiteral("0");
    if (valueText == QLatin1String("-0"))
        valueText = QStringLiteral("0");
    SetValueText(valueText);
}

int TkxNumEdit::ValueInt() const
{
    const double rounded = std::nearbyint(ValueFloat());
    // Clamped before the cast, because converting a double outside the int range is undefined; 3e9
    // gives 2147483647.
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}

void TkxNumEdit::setValueInt(int value)
{
    SetValueText(QString::number(value));
}

void TkxNumEdit::focusInEvent(QFocusEvent *e)
{
    TkxEntryField::focusInEvent(e);
    selectAll();
}
