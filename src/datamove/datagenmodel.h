// The test-data generator's model without a widget: the rule of a column,
// its per-column settings, the type lists that decide which rules a column
// may take, and the catalog read of a table's columns, keys and parent table.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

class TkxConnection;
class TkxSession;

// The rule of a column. The ordinal is stored in settings files.
enum TSetType {
    stNone = 0,
    stSeqNum,
    stSeqDate,
    stSeqTime,
    stSeqDtTm,
    stRandNum,
    stRandStr,
    stRandDate,
    stRandTime,
    stRandDtTm,
    stIn,
    stVar,
    stTemplate,
    stLink,
    stMaster
};
constexpr int SetTypeCount = stMaster + 1;

// Display text of a rule (the column list and the rule combo).
QString SetTypeName(TSetType type);
// The rule of a stored ordinal; anything outside the enumeration is stNone.
TSetType SetTypeFromOrdinal(int ordinal);

// Kinds of random string, in the order of the kind combo.
enum TStrType { strLetters = 0, strDigits, strAlnum, strFullWidth, strUrl, strMail, strPhone, strPostal };

// One column of the generator's table with its rule and the rule's settings.
struct TColParams
{
    QString ColumnName;
    QString DataType;   // type name without modifier ("character varying")
    QString TypeText;   // type with modifier, as the column list shows it
    int Length = 0;     // declared length or precision; 0 when none
    bool CharUsed = false;
    int Scale = 0;
    bool NotNull = false;
    QString Default;    // default expression; empty when none
    bool ServerFilled = false;  // an identity column GENERATED ALWAYS or a generated column: the server fills it

    TSetType SetType = stNone;
    int NullPar = 0;      // NULL ratio in percent
    double NumFrom = 0;   // random: lower bound; sequence: start
    double NumTo = 0;     // random: upper bound; 0: none
    double Marume = 0;    // random: rounding unit; sequence: step
    int StrType = 0;
    bool StrFull = false;
    QString StrDigit;     // maximum length as text; empty: Length applies
    QString StrPrefix;
    bool FlgPrefix = false;
    QDateTime DateFrom;
    QDateTime DateTo;
    QStringList Variable;  // fixed expression lines, or the list values
    QString TemplateName1;
    QStringList Template1;
    QString TemplateName2;
    QStringList Template2;
    QString TemplateSep;
    QString LinkOwner;
    QString LinkTable;
    QString LinkColumn;    // link column, or the parent column
};

namespace datagen {

bool IsGenType(const QString &dataType);
bool IsCharType(const QString &dataType);
bool IsNumberType(const QString &dataType);
bool IsTypeModType(const QString &dataType);
bool IsNumericType(const QString &dataType);
bool IsDateTimeType(const QString &dataType);

// A table's columns in attribute order (dropped columns left out) with its
// keys: the primary key, the unique constraint last in name order, and the
// parent table of the first one-column foreign key in name order (own and
// referenced column; the parent may lie in another schema).
struct TGenTable
{
    QString Schema;
    QString Table;
    QVector<TColParams> ColParams;  // one element per column, in attribute order
    QStringList Primary;
    QStringList Unique;
    QStringList Foreign1;
    QStringList Foreign2;
    QString ParentSchema;
    QString ParentTable;

    bool HasParent() const { return !ParentTable.isEmpty(); }
    bool IsKey(const QString &column) const { return Primary.contains(column) || Unique.contains(column); }
};

// A date or time bound left blank (a rule the editor never stored, such as a
// default rule) is what the editor's picker shows for it: today at 00:00:00.
QDateTime BlankDateBound();
inline QDateTime DateBound(const QDateTime &bound, const QDateTime &blank)
{
    return bound.isValid() ? bound : blank;
}
// The server stores the bound in a column of the type: a date part before
// the year 1 or past the type's last year is refused.
bool DateBoundStorable(const QString &dataType, const QDateTime &bound);

// Reads the table; a name that matches no table gives no columns. The
// connection forms read through CatalogRead only (a window runs them with
// LoadCatalogAsync).
TGenTable LoadGenTable(TkxConnection *connection, const QString &schema, const QString &table);
// The column names of a table in attribute order (the parent column choice).
QStringList TableColumnNames(TkxConnection *connection, const QString &schema, const QString &table);

// Gives every column its default rule. parentColumns are the columns of the
// parent table when the parent mode is selected, else empty (no parent mode).
void SetDefaultRules(TGenTable &table, bool parentMode, const QStringList &parentColumns, const QDateTime &now);

// The rules a column may take, in enumeration order.
QVector<TSetType> AllowedRules(const TGenTable &table, const TColParams &column, bool parentMode, bool updateMode);

// The generation modes of the window.
enum TGenMode { gmNormal, gmMaster, gmUpdate };

// The rules after a switch to a mode: the parent-value rule exists only in
// the parent mode, a primary-key column is never set in the update mode, and
// a column left without a rule takes the first rule offered to it (a NOT
// NULL column its sequence rule outside the update mode).
void ApplyMode(TGenTable &table, TGenMode mode);

// A count field's value: a negative number becomes its absolute value.
QString AbsoluteCount(const QString &text);

// The database encoding stores a full-width character in two bytes: "SJIS"
// occurs after the name's first character.
bool IsSJISEncoding(const QString &encodingName);

// Template names (file names without ".txt") in a folder, sorted by name.
QStringList TemplateNames(const QString &folder);

} // namespace datagen
