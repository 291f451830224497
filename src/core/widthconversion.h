// Full- and half-width conversion of Japanese text, with the Windows mapping
// of the Japanese locale: ASCII and the blank to the full-width forms, the
// half-width katakana (a voiced or semi-voiced mark joining the letter before
// it) to the full-width katakana, and the signs that have both widths.
#pragma once

#include <QString>

QString ToFullWidth(const QString &text);
QString ToHalfWidth(const QString &text);
// Display width in half-width cells: 1 for printable ASCII and half-width
// katakana, 2 for every other UTF-16 unit (tab and line breaks included).
int GetHalfWidthCount(const QString &text);
