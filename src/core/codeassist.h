// Code assist without a widget: reading the dotted word before the caret,
// finding out what each of its qualifiers names in the catalog (a schema, a
// table or view, an alias of the statement being edited, another object) and
// collecting the candidates that complete it. Every probe and listing query
// binds the names as parameters; the texts come from BuildCodeAssistQuery.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TkxConnection;

// The texts of BuildCodeAssistQuery.
namespace caq {
inline constexpr int Table = 0;
inline constexpr int View = 1;
inline constexpr int Schema = 2;
inline constexpr int Index = 3;
inline constexpr int Function = 4;
inline constexpr int Type = 5;
inline constexpr int Trigger = 6;
inline constexpr int Sequence = 7;
inline constexpr int Constraint = 8;
inline constexpr int Rule = 9;
inline constexpr int MaterializedView = 10;
inline constexpr int Aggregate = 11;
inline constexpr int Procedure = 12;
inline constexpr int Package = 13;
inline constexpr int Synonym = 14;
inline constexpr int DatabaseLink = 15;
inline constexpr int ObjectList = 16;
inline constexpr int ColumnList = 17;
inline constexpr int PrimaryKey = 18;
} // namespace caq

// What a part of the dotted word names. A part naming an object of another
// kind takes the number of the probe that found it (caq::Index, caq::Function
// and the rest; a materialized view is a Relation).
namespace cak {
inline constexpr int Schema = 0;
inline constexpr int Relation = 1; // table, view or materialized view
inline constexpr int Alias = 2;    // alias of a table in the statement
inline constexpr int Prefix = 16;  // the part being typed, not resolved
} // namespace cak

// One SQL text of code assist on one line: the probes (parameter :OWNER, then
// the kind's name parameter; the schema probe only :SCHNM), the object list
// (:OWNER) and the column and key lists (:OWNER, :TBLNM). Empty for a kind the
// server does not have (procedures before 11, packages, synonyms and links
// off Advanced Server) and for numbers outside 0..18.
QString BuildCodeAssistQuery(int Kind, int ServerVersion, bool IsEDB);

// A name taken from statement text in the form the catalog stores it: a
// trailing ";" dropped, a quoted name dequoted, any other lower-cased.
QString NormalizeSQLName(const QString &Name);

// The dotted word that ends at the caret. Parts are names as the catalog
// stores them when typed in double quotes (dequoted), as typed otherwise.
struct TCodeAssistWord
{
    bool Valid = false;      // false: nothing to complete here
    QStringList Parts;       // 1 to 4 parts; an empty word is one empty part
    bool PrefixMode = true;  // the last part is being typed (the word ends without ".")
};

// Reads the word before character index Caret of a text (the editor's text up
// to the caret's row, so that a comment or literal begun on an earlier line
// counts): names and quoted names joined by dots, read with the SQL
// tokeniser. Not valid inside a literal or comment, after a "." that follows
// no name, after a number, and for words of five or more parts. Inside a
// routine body left open before the caret (a dollar quote after AS or DO)
// the body is read as SQL.
TCodeAssistWord ReadCodeAssistWord(const QString &RowText, int Caret);

// Gives each part its kind (cak), probing the catalog in the fixed order;
// Parts[0] may be replaced by the table an alias of the statement stands for.
// False as soon as a part does not resolve. Database errors are thrown.
// Every read goes through CatalogRead, so the Connection form can run without
// a local wait (RunCatalogLoad).
bool ResolveNameParts(QStringList &Parts, QList<int> &Kinds, bool PrefixMode, const QStringList &StatementLines,
                      TkxConnection *Connection, const QString &DefaultSchema, int ServerVersion, bool IsEDB);

// The candidates of one request, in the order the pop-up shows them.
struct TCodeAssistList
{
    enum TMode { None, Objects, Columns };
    TMode Mode = None;
    QStringList Captions;
    QStringList SubItems;
    QList<int> Images; // picture index of the program's image list, -1 for none
    QString Prefix;    // the part being typed, upper-cased; empty outside prefix mode
    bool PrefixMode = false;
};

// The picture of a keyword candidate in the program's image list.
inline constexpr int CodeAssistKeywordImage = 10;

// The picture of an object candidate by the kind text of the object list.
int CodeAssistObjectImage(const QString &KindText);

// Resolves Word and reads the matching list: a schema's objects (with the
// Keywords after them for a plain word), or "*" and a relation's columns with
// their types and key pictures. Mode None when there is nothing to show.
// Reads through CatalogRead on Connection, so it can run without a local wait
// (LoadCatalogAsync); database errors are thrown.
TCodeAssistList CollectCodeAssist(const TCodeAssistWord &Word, const QStringList &StatementLines,
                                  TkxConnection *Connection, const QString &DefaultSchema, int ServerVersion,
                                  bool IsEDB, const QStringList &Keywords);
