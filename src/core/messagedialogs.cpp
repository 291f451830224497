/*
 * Builds message and input requests and hands them to DialogPresenter, which answers with a button
 * or the entered value. For messages, makeRequest cleans the text and derives icon, dialog type,
 * buttons and default button from the one flags value. The functions with check boxes copy the
 * caller's Booleans into the request and copy them back by index after the dialog. FormatText is a
 * printf-like formatter of its own, which AppMessageBoxFmt puts in front of AppMessageBox.
 */
#include "core/messagedialogs.h"
#include "core/kxoption.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>

namespace messagedialogs {

const QString driverPrefix = QStringLiteral("[FireDAC][Phys][PG][libpq] ");

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

TkxMessageIcon iconOf(int flags)
{
    switch (flags & 0x70) {
    case MB_ICONHAND: return TkxMessageIcon::Stop;
    case MB_ICONQUESTION: return TkxMessageIcon::Question;
    case MB_ICONEXCLAMATION: return TkxMessageIcon::Exclamation;
    case MB_ICONASTERISK: return TkxMessageIcon::Information;
    default: return TkxMessageIcon::None;
    }
}

// The order of a list is the position defaultButtonOf counts by, so reordering one moves its
// default button. Plain MB_OK and any type not listed get the single OK.
QList<int> buttonsOf(int flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

// With MB_YESNO, MB_DEFBUTTON2 picks IDNO, while MB_DEFBUTTON3 finds only two buttons and falls
// back to IDYES.
int defaultButtonOf(int flags, const QList<int> &buttons)
{
    int n = 1;
    switch (flags & 0x300) {
    case MB_DEFBUTTON2: n = 2; break;
    case MB_DEFBUTTON3: n = 3; break;
    case MB_DEFBUTTON4: n = 4; break;
    default: break;
    }
    // A default beyond the last button leaves the first one as the default.
    return n <= buttons.size() ? buttons.at(n - 1) : buttons.value(0);
}

TMsgDlgType dialogTypeOf(int flags)
{
    // The icon values share bits: 0x30 contains both 0x20 and 0x10, so it must be tested first, or
    // a warning would come out as a confirmation.
    if ((flags & 0x30) == 0x30)
        return mtWarning;
    if (flags & 0x20)
        return mtConfirmation;
    if (flags & 0x10)
        return mtError;
    return mtInformation;
}

TkxMessageRequest makeRequest(TkxMessageRequest::Kind kind, const QString &text, int flags)
{
    TkxMessageRequest r;
    r.kind = kind;
    r.text = CleanMessageText(text);
    r.caption = applicationTitle();
    r.flags = flags;
    r.icon = iconOf(flags);
    r.dialogType = dialogTypeOf(flags);
    r.buttons = buttonsOf(flags);
    // Reads r.buttons, so the button list has to be filled before this.
    r.defaultButton = defaultButtonOf(flags, r.buttons);
    return r;
}

// One conversion of FormatText: the argument written by the type letter.
QString formatOne(QChar type, const QVariant &arg, int precision)
{
    const QLocale locale;
    switch (type.toLower().unicode()) {
    case 'd': {
        const qlonglong v = arg.toLongLong();
        QString digits = QString::number(v < 0 ? -v : v);
        // Precision is the least number of digits, and the sign goes on after the padding: -5 with
        // precision 3 gives -005.
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        return v < 0 ? QLatin1Char('-') + digits : digits;
    }
    case 'u': {
        QString digits = QString::number(arg.toULongLong());
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        return digits;
    }
    case 'x': {
        QString digits = QString::number(arg.toULongLong(), 16).toUpper();
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        return digits;
    }
    case 'e':
        // Precision counts significant digits here but decimals in QString::number, hence one
        // less: 1234.5 with precision 3 gives 1.23E+03.
        return QString::number(arg.toDouble(), 'E', precision < 0 ? 15 : qMax(precision - 1, 0));
    case 'f':
        return QString::number(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
    case 'g':
        return QString::number(arg.toDouble(), 'g', precision < 0 ? 15 : precision);
    case 'n':
    case 'm': {
        QLocale grouped = locale;
        // Clearing the number options brings the group separators in even where the default locale
        // is set to omit them.
        grouped.setNumberOptions({});
        return grouped.toString(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
    }
    case 'p':
        return QString::number(arg.toULongLong(), 16).toUpper().rightJustified(16, QLatin1Char('0'));
    case 's': {
        const QString s = arg.toString();
        // For text, precision is an upper limit: a longer string is cut to it, and a negative
        // value means no limit.
        return precision >= 0 ? s.left(precision) : s;
    }
    default:
        return QString();
    }
}

} // namespace messagedialogs

QString CleanMessageText(const QString &text)
{
    QString t = text;
    // Removes the prefix wherever it occurs, not just at the start. The prefix followed by ": "
    // leaves exactly ": " and so reaches the replacement below.
    t.remove(messagedialogs::driverPrefix);
    if (t == QLatin1String(": "))
        t = QStringLiteral("ERROR: SQL構文エラー");
    return t;
}

QString FormatText(const QString &format, const QVariantList &args)
{
    QString out;
    // Position of the next argument. Reading past the end of args yields an invalid QVariant,
    // which prints as empty text or as 0, depending on the type letter.
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        auto readNumber = [&](int &value) {
            if (j < n && format.at(j) == QLatin1Char('*')) {
                value = args.value(next++).toInt();
                ++j;
                return true;
            }
            bool any = false;
            // Without digits the value becomes 0, so "%.f" asks for no decimals and not for the
            // default two.
            value = 0;
            while (j < n && format.at(j).isDigit()) {
                value = value * 10 + format.at(j).digitValue();
                ++j;
                any = true;
            }
            return any;
        };
        int number = 0;
        const qsizetype start = j;
        // Digits are an argument index only when a colon follows; otherwise they are read again as
        // the width. The index counts from 0 and moves the running position, so "%1:s %s" takes
        // the second and the third argument.
        if (readNumber(number) && j < n && format.at(j) == QLatin1Char(':')) {
            next = number;
            ++j;
        } else {
            j = start;
        }
        bool left = false;
        if (j < n && format.at(j) == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        int width = 0;
        readNumber(width);
        int precision = -1;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            readNumber(precision);
        }
        // The format ended inside a specifier, so the text from its % on is kept as written: "50%"
        // stays "50%".
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        // An unknown type letter gives empty text but still uses up an argument.
        QString piece = messagedialogs::formatOne(format.at(j), args.value(next++), precision);
        if (piece.size() < width)
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
        i = j;
    }
    return out;
}

int AppMessageBox(const QString &text, int flags)
{
    TkxMessageRequest r = messagedialogs::makeRequest(TkxMessageRequest::MessageBox, text, flags);
    // Other handlers can run inside this call. The request is built before it, so its text and
    // caption are already settled.
    QCoreApplication::processEvents();
    return DialogPresenter().showMessage(r);
}

int AppMessageBoxFmt(const QString &format, const QVariantList &args, int flags)
{
    return AppMessageBox(FormatText(format, args), flags);
}

int AppMessageBoxCheck(const QString &text, quint16 flags, const TkxCheckList &checks)
{
    // Here pending events run before the request is built, so the boxes start from the Booleans as
    // those handlers left them.
    QCoreApplication::processEvents();
    TkxMessageRequest r = messagedialogs::makeRequest(TkxMessageRequest::CheckDialog, text, flags);
    for (const TkxCheckItem &item : checks) {
        r.checkCaptions.append(item.caption);
        // An item without a Boolean starts unticked and is skipped when the states are written
        // back.
        r.checkStates.append(item.value && *item.value);
    }
    int result = DialogPresenter().showMessage(r);
    if (result < IDOK || result > IDNO)
        result = IDCLOSE;
    for (qsizetype i = 0; i < checks.size(); ++i)
        if (checks[i].value)
            *checks[i].value = r.checkStates.value(i);
    return result;
}

bool AppInputQuery(const QString &caption, const QString &prompt, QString &value,
                   const TkxCheckList &checks, TInputQueryEdit editKind)
{
    TkxInputRequest r;
    r.caption = caption;
    r.prompt = prompt;
    r.value = value;
    r.numeric = editKind.Numeric;
    r.allowMinus = editKind.AllowMinus;
    // Nine digits reach at most 999999999, which fits a 32-bit int, so AskTopRecordCount can
    // convert the answer without overflow.
    r.maxLength = editKind.Numeric ? 9 : 255;
    for (const TkxCheckItem &item : checks) {
        r.checkCaptions.append(item.caption);
        r.checkStates.append(item.value && *item.value);
    }
    if (!DialogPresenter().inputQuery(r))
        return false;
    value = r.value;
    for (qsizetype i = 0; i < checks.size(); ++i)
        if (checks[i].value)
            *checks[i].value = r.checkStates.value(i);
    return true;
}

int AskTopRecordCount(const QString &caption)
{
    QString value = QString::number(AppOption.DefTopRecord);
    bool makeDefault = false;
    TInputQueryEdit edit;
    edit.Numeric = true;
    if (!AppInputQuery(caption.isEmpty() ? messagedialogs::applicationTitle() : caption, QStringLiteral("レコード件数"), value,
                       {TkxCheckItem{QStringLiteral("既定値にする"), &makeDefault}}, edit))
        return -1;
    if (value.isEmpty())
        value = QStringLiteral("0");
    bool ok = false;
    const int count = value.toInt(&ok);
    if (!ok)
        return 0;
    // A ticked box with the answer 0 leaves the old default in place.
    if (makeDefault && count > 0)
        AppOption.DefTopRecord = count;
    return count;
}

QSize GetAverageCharSize(const QFont &font)
{
    const QFontMetrics fm(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QSize size = fm.size(Qt::TextSingleLine, letters);
    // Integer division drops the fraction: a run 389 pixels wide gives a width of 7.
    return QSize(size.width() / 52, size.height());
}
