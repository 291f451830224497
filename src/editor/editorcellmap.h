// Display cells of a row: the cell map (one code per display cell), the
// tab-expanded text, and the cursor over a cell map that word wrap cuts with.
#pragma once

#include <QString>
#include <bitset>

using TCharSet = std::bitset<256>;

// Word delimiters over the code units 0..255 (75 members; letters, digits and
// the underscore are not among them).
TCharSet DefaultDelimiterSet();

// What the cells of a row depend on.
struct TCellMapOptions
{
    int TabSpaceCount = 8;
    TCharSet Delimiters = DefaultDelimiterSet();
    bool AmbiguousWide = false;
    bool WordWrap = false;
    int WrapByte = 80;
};

// Cell codes: '1' narrow, '2' narrow delimiter (also the second cell of a
// narrow character outside the BMP), '3' tab fill, '4'/'5' the two cells of a
// double-width character. Building stops at WrapByte + 3 cells with word wrap,
// at 10,001 cells without (so a row past the display limit shows as such).
QString CellMap(const QString &s, const TCellMapOptions &o);
// The display width of S (the length of its cell map).
int ExpandTabLength(const QString &s, const TCellMapOptions &o);
// S with every tab replaced by ESC fill characters up to the next tab stop.
QString ExpandTab(const QString &s, const TCellMapOptions &o);
// Whether a character counts one cell in the narrow test of tab expansion.
bool IsNarrowChar(QChar c);

// Cells 1..N that start no character (tab fill and second halves).
int NoCharCells(const QString &map, int n);
// 1-based position of the character that begins at or after cell N.
int CharPosAtOrAfter(const QString &map, int n);
// 1-based position of the character that covers cell N.
int CharPosAtOrBefore(const QString &map, int n);

// A cursor over a cell map and its source text.
class TEditorAttributeArray
{
public:
    TEditorAttributeArray(const QString &source, const QString &attributes) { NewData(source, attributes); }
    void NewData(const QString &source, const QString &attributes);
    void Next();
    void Prior();
    void SetPosition(int v);
    QString PositionString() const;
    QString NextPositionString();
    QChar Attribute() const { return m_attribute; }
    int Position() const { return m_position; }
    int SourcePos() const { return m_sourcePos; }
    int Size() const { return int(m_attributes.size()) - 1; }

private:
    QChar codeAt(int position) const { return m_attributes[position - 1]; }

    QChar m_attribute;
    QString m_attributes;
    int m_position = 1;
    QString m_source;
    int m_sourcePos = 1;
};
