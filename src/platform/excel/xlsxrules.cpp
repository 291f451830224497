/*
 * Holds the workbook rules that need no open workbook, as free functions that keep no state and
 * work on the strings and numbers passed in. Addresses are converted both ways between letters and
 * 1-based numbers, and ShiftFormula combines ReadRef and ColumnName to move references inside a
 * formula. The two formula functions scan from left to right and copy what they do not recognise,
 * so they need no full parser. Sheet names are either checked, with a reason returned, or repaired
 * until they are valid and unique.
 */
#include "platform/excel/xlsxrules.h"

#include <QSet>

namespace kxxlsx {

QString UnknownFormatText()
{
    return QStringLiteral("指定されたファイルの形式を認識できません。");
}

QString DecodeEscapes(const QString &s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    qsizetype i = 0;
    while (i < s.size()) {
        // An escape is seven units long. "_x005F_x0041_" becomes "_x0041_": the first escape
        // yields an underscore, and the scan goes on behind it, so the decoded underscore cannot
        // start a second escape. When the four units are not hexadecimal, just the underscore is
        // copied and the scan moves on by one.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(s).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 7;
                continue;
            }
        }
        out += s[i];
        ++i;
    }
    return out;
}

QString BuiltInNumberFormat(int id)
{
    switch (id) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 49: return QStringLiteral("@");
    // Other ids come back as a marker and not as a format code: 14 gives "#14".
    default: return QStringLiteral("#%1").arg(id);
    }
}

QString ColumnName(int column)
{
    if (column < 1 || column > MaxColumns)
        return {};
    QString name;
    while (column > 0) {
        // The letters are digits from 1 to 26 with no zero, hence the - 1 in both steps. Column
        // 28: 27 % 26 = 1 gives "B", 27 / 26 = 1 leaves column 1, which puts "A" in front: "AB".
        const int rest = (column - 1) % 26;
        name.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return name;
}

QString CellName(int row, int column)
{
    // The row is not checked, and a column out of range adds no letters, so column 0 with row 3
    // gives just "3".
    return ColumnName(column) + QString::number(row);
}

bool ParseCellName(QStringView text, int &row, int &column)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'$')
        ++i;
    int col = 0, letters = 0;
    // Up to four letters are read so that a fourth is noticed and refused below; col cannot
    // overflow at that length. "AB" gives 1 * 26 + 2 = 28, and "XFD" gives 16384, the last column
    // allowed.
    while (i < text.size() && letters < 4) {
        const char16_t c = text[i].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            break;
        col = col * 26 + (c - u'A' + 1);
        ++letters;
        ++i;
    }
    if (letters == 0 || letters > 3 || col > MaxColumns)
        return false;
    if (i < text.size() && text[i] == u'$')
        ++i;
    qint64 r = 0;
    int digits = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
        r = r * 10 + (text[i].unicode() - u'0');
        // Leaving as soon as the limit is passed keeps r small however many digits follow.
        if (r > MaxRows)
            return false;
        ++digits;
        ++i;
    }
    if (digits == 0 || i != text.size() || r < 1)
        return false;
    // The outputs are set only on success; after false the caller's row and column are unchanged.
    row = int(r);
    column = col;
    return true;
}

bool IsPlainNumber(QStringView text, double *value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n == 0 || n > 40)
        return false;
    if (text[0] == u'-')
        ++i;
    const qsizetype intStart = i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    const qsizetype intLen = i - intStart;
    // "0" and "0.5" pass, "007" and ".5" do not: the number would not be shown with the same
    // characters.
    if (intLen == 0 || (intLen > 1 && text[intStart] == u'0'))
        return false;
    qsizetype fracLen = 0;
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        fracLen = i - fracStart;
        // "1." and "1.50" are refused, because the stored number would lose the point or the last
        // zero.
        if (fracLen == 0 || text[i - 1] == u'0')
            return false;
    }
    if (i != n)
        return false;
    // Significant digits: the integer part without a lone 0, the fraction
    // without its leading zeros when the integer part is 0.
    qsizetype significant = 0;
    const bool zeroInt = text[intStart] == u'0';
    if (!zeroInt)
        significant = intLen + fracLen;
    else {
        // Skips the "0." and then the zeros after it: in "0.005" f goes from 2 to 4, leaving one
        // significant digit. For a lone "0" the count comes out negative, which passes the limit
        // below as intended.
        qsizetype f = intStart + 2;
        while (f < n && text[f] == u'0')
            ++f;
        significant = n - f;
    }
    // A double keeps 15 decimal digits exactly, so a 16-digit card or account number stays text
    // and does not lose its last digit.
    if (significant > 15)
        return false;
    if (zeroInt && fracLen == 0 && text[0] == u'-')
        return false;  // "-0"
    if (value)
        *value = text.toDouble();
    return true;
}

QString CellText(const QString &text)
{
    QString s = text;
    // Done before the length is measured, so a line break counts as one unit towards the limit. A
    // CR without LF stays.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (s.size() > MaxCellText) {
        qsizetype cut = MaxCellText;
        if (s[cut - 1].isHighSurrogate())
            --cut;
        s.truncate(cut);
    }
    return s;
}

namespace {

bool IsNameChar(QChar c)
{
    // Letters and digits of any script count, so a name in Japanese is kept whole as well.
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\' || c == u'?';
}

// Reads a cell reference at `pos` ([$]letters[$]digits); fills the parts.
bool ReadRef(const QString &f, qsizetype pos, qsizetype &end, bool &colAbs, int &col, bool &rowAbs, int &row)
{
    qsizetype i = pos;
    colAbs = i < f.size() && f[i] == u'$';
    if (colAbs)
        ++i;
    int letters = 0;
    col = 0;
    while (i < f.size() && f[i].unicode() < 128 && f[i].isLetter()) {
        col = col * 26 + (f[i].toUpper().unicode() - u'A' + 1);
        ++letters;
        ++i;
        // Stops a long word early: "Sheet1" fails at its fourth letter, which also keeps col from
        // overflowing.
        if (letters > 3)
            return false;
    }
    if (letters == 0 || col > MaxColumns)
        return false;
    rowAbs = i < f.size() && f[i] == u'$';
    if (rowAbs)
        ++i;
    qint64 r = 0;
    int digits = 0;
    while (i < f.size() && f[i].unicode() < 128 && f[i].isDigit()) {
        r = r * 10 + (f[i].unicode() - u'0');
        ++digits;
        ++i;
        // Bounds r while digits are still being read; the exact limit is tested after the loop.
        if (r > MaxRows * 10LL)
            return false;
    }
    if (digits == 0 || r < 1 || r > MaxRows)
        return false;
    // A function name such as LOG10( or a longer name is not a reference.
    if (i < f.size() && (IsNameChar(f[i]) || f[i] == u'(' || f[i] == u'!'))
        return false;
    row = int(r);
    end = i;
    return true;
}

} // namespace

QString ShiftFormula(const QString &formula, int rows, int columns)
{
    QString out;
    out.reserve(formula.size() + 8);
    qsizetype i = 0;
    const qsizetype n = formula.size();
    while (i < n) {
        const QChar c = formula[i];
        if (c == u'"' || c == u'\'') {
            // Text literal or quoted sheet name: copied as is.
            const QChar quote = c;
            qsizetype j = i + 1;
            while (j < n) {
                if (formula[j] == quote) {
                    // A doubled quote is part of the text, so the literal goes on. Without a
                    // closing quote the rest of the formula is copied unchanged.
                    if (j + 1 < n && formula[j + 1] == quote) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(formula).mid(i, qMin(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        // Bracketed text, such as a workbook or table column name, is copied up to the first "]",
        // or to the end if there is none.
        if (c == u'[') {
            const qsizetype j = formula.indexOf(u']', i);
            const qsizetype stop = j < 0 ? n : j + 1;
            out += QStringView(formula).mid(i, stop - i);
            i = stop;
            continue;
        }
        // In "1E5" the E follows a name character, so E5 is not taken for a cell.
        const bool boundary = i == 0 || !IsNameChar(formula[i - 1]);
        if (boundary && (c == u'$' || (c.unicode() < 128 && c.isLetter()))) {
            qsizetype end = 0;
            bool colAbs = false, rowAbs = false;
            int col = 0, row = 0;
            if (ReadRef(formula, i, end, colAbs, col, rowAbs, row)) {
                // Moved by 1 row and 2 columns, "A1+$B$2" becomes "C2+$B$2". The ends of a range
                // are read as two separate references.
                const int newCol = colAbs ? col : col + columns;
                const int newRow = rowAbs ? row : row + rows;
                // A1 moved up by one would be row 0, so the whole reference, dollars included, is
                // replaced.
                if (newCol < 1 || newCol > MaxColumns || newRow < 1 || newRow > MaxRows) {
                    out += QLatin1String("#REF!");
                } else {
                    if (colAbs)
                        out += u'$';
                    out += ColumnName(newCol);
                    if (rowAbs)
                        out += u'$';
                    out += QString::number(newRow);
                }
                i = end;
                continue;
            }
            // A name: copy the whole word so that its tail is not read as a reference.
            qsizetype j = i + 1;
            while (j < n && IsNameChar(formula[j]))
                ++j;
            out += QStringView(formula).mid(i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString RenameSheetInFormula(const QString &formula, const QString &from, const QString &to)
{
    QString quotedTo = to;
    quotedTo.replace(u'\'', QLatin1String("''"));
    // The new name is written in quotes even where it could do without, so spaces and other
    // special characters in it need no test.
    quotedTo = u'\'' + quotedTo + QLatin1String("'!");
    QString quotedFrom = from;
    quotedFrom.replace(u'\'', QLatin1String("''"));
    const QString pattern1 = u'\'' + quotedFrom + QLatin1String("'!");
    const QString pattern2 = from + u'!';

    QString out;
    qsizetype i = 0;
    const qsizetype n = formula.size();
    // Copies a quoted run (a doubled quote stays inside it) as it stands.
    auto copyQuoted = [&](QChar quote) {
        qsizetype j = i + 1;
        // Steps over a doubled quote as a pair and stops at a single one; i then moves behind the
        // closing quote.
        while (j < n && !(formula[j] == quote && (j + 1 >= n || formula[j + 1] != quote)))
            j += formula[j] == quote ? 2 : 1;
        out += QStringView(formula).mid(i, qMin(j + 1, n) - i);
        i = j + 1;
    };
    while (i < n) {
        // Text literals come first, so "Data!" inside a string is not renamed.
        if (formula[i] == u'"') {
            copyQuoted(u'"');
            continue;
        }
        if (QStringView(formula).mid(i).startsWith(pattern1, Qt::CaseInsensitive)) {
            out += quotedTo;
            i += pattern1.size();
            continue;
        }
        // The check before the match keeps MyData!A1 as it is when the sheet Data is renamed.
        if ((i == 0 || !IsNameChar(formula[i - 1]))
            && QStringView(formula).mid(i).startsWith(pattern2, Qt::CaseInsensitive)) {
            out += quotedTo;
            i += pattern2.size();
            continue;
        }
        if (formula[i] == u'\'') {
            // Another quoted sheet name.
            copyQuoted(u'\'');
            continue;
        }
        out += formula[i];
        ++i;
    }
    return out;
}

namespace {
const QString kForbiddenSheetChars = QStringLiteral("[]:*?/\\");
}

QString SheetNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("シート名が空です。");
    // Counts UTF-16 units, so a character outside the basic plane takes two of the 31.
    if (name.size() > MaxSheetName)
        return QStringLiteral("シート名は 31 文字以内で指定して下さい。");
    for (QChar c : name)
        if (kForbiddenSheetChars.contains(c))
            return QStringLiteral("シート名に次の文字は使用できません: [ ] : * ? / \\");
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        return QStringLiteral("シート名の先頭と末尾にアポストロフィは使用できません。");
    return {};
}

QString SafeSheetName(const QString &wanted, const QStringList &taken)
{
    QString base;
    // Control characters are dropped too. Apostrophes are trimmed after this, since removing a
    // bracket can bring one to the front: "['A" gives "'A", then "A".
    for (QChar c : wanted)
        if (!kForbiddenSheetChars.contains(c) && c.unicode() >= 0x20)
            base += c;
    while (base.startsWith(u'\''))
        base.remove(0, 1);
    auto cut = [](QString s, qsizetype size) {
        if (s.size() > size) {
            if (s[size - 1].isHighSurrogate())
                --size;
            s.truncate(size);
        }
        // Runs after the cut, because shortening can leave an apostrophe at the end.
        while (s.endsWith(u'\''))
            s.chop(1);
        return s;
    };
    base = cut(base, MaxSheetName);
    if (base.isEmpty())
        base = QStringLiteral("Sheet");

    QSet<QString> used;
    for (const QString &t : taken)
        used.insert(t.toCaseFolded());
    if (!used.contains(base.toCaseFolded()))
        return base;
    for (int k = 2;; ++k) {
        const QString suffix = QStringLiteral(" (%1)").arg(k);
        // The base is shortened to make room for the suffix: with " (2)" it keeps 27 units, with "
        // (10)" 26, so the total stays within 31. The loop ends because `taken` is finite and the
        // suffix differs each time.
        const QString candidate = cut(base, MaxSheetName - suffix.size()) + suffix;
        if (!used.contains(candidate.toCaseFolded()))
            return candidate;
    }
}

QString XlsxFileName(const QString &path)
{
    // "Report.XLS" becomes "Report.xlsx"; a name that already ends in ".xlsx" does not match and
    // is returned as it is, like one without an extension.
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return path.chopped(4) + XlsxExt();
    return path;
}

} // namespace kxxlsx
