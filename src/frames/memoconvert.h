// The conversion between SQL and program text of the editor frame: SQL lines
// wrapped into statements that build the same text in an application's source
// code, and such lines turned back into SQL. How a line is wrapped is a rule:
// eleven fixed presets and up to 30 user rules kept in the settings store.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The presets in the order of the rule box.
enum TRuleType {
    rtJAVA,
    rtJAVA_BUILDER,
    rtVB,
    rtVB_BUILDER,
    rtC,
    rtC_BUILDER,
    rtDELPHI,
    rtDELPHI_BUILDER,
    rtRUBY,
    rtPERL,
    rtPHP
};

inline constexpr int PresetRuleCount = 11;
inline constexpr int UserRuleMax = 30;

// One rule: a preset or a user rule slot.
struct TRuleDetails
{
    QString sRuleNm;   // name (a preset's box text)
    QString sRowSt;    // text put before each line
    QString sRowEd;    // text put after each line
    QString sStrChar;  // the string symbol that encloses the line
    bool bHdSpaceOn = false; // one blank after the opening symbol
    QString sBefore1, sAfter1, sBefore2, sAfter2, sBefore3, sAfter3;

    // A slot is free when its name, trimmed of blanks, is empty.
    bool IsFree() const { return sRuleNm.trimmed().isEmpty(); }
    bool operator==(const TRuleDetails &) const = default;
};

struct TRuleInf
{
    int iItemIndex = -1; // selected entry of the rule box; -1 for none
    std::array<TRuleDetails, UserRuleMax> wRuleDtl;
};

// A preset by its entry (0 to 10); replacement pairs it does not name are empty.
const TRuleDetails &PresetRule(int index);
// The box texts of the presets, in box order.
QStringList PresetRuleCaptions();

// The lines a conversion works on, taken from a text whose lines end in CR LF
// or LF, and whether the converted text gets a final line break.
struct TConvertLines
{
    QStringList Lines;
    bool TrailingBreak = false;
};
TConvertLines SplitConvertLines(const QString &text);

// The selection [start, start + length) of text grown to whole lines: the
// start moves back to the beginning of its line, the end forward to the end
// of the line holding the last selected character (a selection whose last
// character is a line break keeps its end). Offsets count characters, a
// CR LF two.
void GrowSelectionToLines(const QString &text, int &start, int &length);

// SQL lines into program text (joined by CR LF, one more CR LF when
// TrailingBreak is set).
QString ConvertToSource(const TConvertLines &lines, const TRuleDetails &rule);
// Program text back into SQL lines, the same way joined.
QString ConvertToSQL(const TConvertLines &lines, const TRuleDetails &rule);

// The user rules in the settings store: EDITOR\USER_RULE0 to USER_RULE29.
// Loading creates missing slot keys; a missing text reads as empty, a
// missing HdSpaceOn as false.
void LoadUserRules(std::array<TRuleDetails, UserRuleMax> &rules);
void SaveUserRules(const std::array<TRuleDetails, UserRuleMax> &rules);
