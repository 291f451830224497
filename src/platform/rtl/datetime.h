// Date-time values as the settings store and the format options know them:
// TDateTime counts days since 1899-12-30 in a double (the fraction is the time
// of day), and format patterns use the platform's letters ("yyyy/MM/dd",
// "hh:nn:ss", "ampm"), where "/" and ":" stand for the process's separators.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

using TDateTime = double;

// The process's format settings. The main window copies the configured date and
// time formats into the short and long forms after loading the options; nothing
// refreshes them from the system while the program runs.
struct TFormatSettings
{
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("yyyy/MM/dd");
    QString LongDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
    QString ShortTimeFormat = QStringLiteral("H:mm");
    QString LongTimeFormat = QStringLiteral("H:mm:ss");
    QString TimeAMString = QStringLiteral("午前");
    QString TimePMString = QStringLiteral("午後");
    QStringList ShortMonthNames;  // 12 names, "1月" … "12月"
    QStringList LongMonthNames;
    QStringList ShortDayNames;    // 7 names from Sunday, "日" … "土"
    QStringList LongDayNames;     // "日曜日" … "土曜日"

    TFormatSettings();
};

// The process-wide settings used when no other settings are passed.
TFormatSettings &FormatSettings();

// 1899-12-30 00:00 is 0. Negative values keep the platform's rule: the integer
// part counts days backwards, the fraction is the time of day regardless of sign.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime &value);
TDateTime EncodeDate(int year, int month, int day);
TDateTime Now();

// Formats with the platform's pattern letters (case-insensitive): d dd ddd dddd
// ddddd dddddd, m mm mmm mmmm (minutes right after h or hh), yy yyyy, h hh,
// n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" ":", text in '…' or "…".
QString FormatDateTime(const QString &format, TDateTime value,
                       const TFormatSettings &settings = FormatSettings());
QString FormatDateTime(const QString &format, const QDateTime &value,
                       const TFormatSettings &settings = FormatSettings());
