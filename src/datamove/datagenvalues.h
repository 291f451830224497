// The generator's values without a widget: one column's rule turned into a
// text in the server's input form (ISO dates, "." decimals), or a NULL.
#pragma once

#include "datamove/datagenmodel.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>

// A text of a list, link or parent row, or a number, that does not fit the
// column's type; it ends the run.
class EGenConvertError : public std::runtime_error
{
public:
    explicit EGenConvertError(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// The pseudo-random source of one run: seeded once, passed to everything that
// draws, so a test can fix the seed.
class TGenRandom
{
public:
    explicit TGenRandom(std::uint64_t seed) : m_engine(seed) {}
    // Uniform from 0 to n - 1; 0 when n is 0 or less.
    qint64 Random(qint64 n);

private:
    std::mt19937_64 m_engine;
};

using TGenValue = std::optional<QString>;

namespace datagen {

// Display names of the random-string kinds, in the order of the kind combo.
QStringList StrTypeNames();

// The summary of a column's rule in the column list's パラメータ cell, in the
// configured date and time formats, with the NULL ratio at its end.
QString ParamSummary(const TColParams &c, const QString &dateFormat, const QString &timeFormat);

} // namespace datagen

class TGenValueMaker
{
public:
    // dateFormat and timeFormat are the configured formats, tried after ISO
    // when a list, link or parent text is read as a date or time.
    TGenValueMaker(TGenRandom &random, bool isSJIS, const QString &dateFormat, const QString &timeFormat);

    // The value of column c for row rowNo (the row's number in the run, or
    // within its parent row), NULL ratio included. external is the current
    // link or parent text of an stLink or stMaster column (none: NULL).
    // stNone and stVar columns take no value: the caller leaves them out.
    TGenValue Value(const TColParams &c, qint64 rowNo, const TGenValue &external = std::nullopt);

    // The same without the NULL draw.
    TGenValue RuleValue(const TColParams &c, qint64 rowNo, const TGenValue &external);

    // A text read as the column's type and written in the server's form.
    QString TypedValue(const TColParams &c, const QString &text) const;

    // A date-time in the server's form for the column's type.
    static QString DateTimeText(const QString &dataType, const QDateTime &value);
    // A number as the server reads it: integral without a point, else the
    // shortest text that reads back the same.
    static QString NumberText(double value);

private:
    QString SequenceNumber(const TColParams &c, qint64 rowNo) const;
    QString RandomNumber(const TColParams &c);
    QString RandomString(const TColParams &c);
    QString Template(const TColParams &c);

    TGenRandom &m_random;
    bool m_isSJIS;
    QString m_dateFormat;
    QString m_timeFormat;
    // A blank date or time bound, as wall-clock time (no zone lookup per value).
    QDateTime m_blankBound;
};
