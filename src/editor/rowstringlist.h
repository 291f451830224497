// String lists of the editor: the abstract TStrings, TheStringList whose items
// carry extra packed values, and TRowAttributeStringList, which keeps per screen
// row how the row ends, the scanner's start state and the row marks.
#pragma once

#include "editorclasses.h"

#include <QString>
#include <memory>
#include <vector>

[[noreturn]] void RaiseListIndexError();

// A list of texts with an update bracket: SetUpdateState(true) runs when the
// outermost BeginUpdate starts and SetUpdateState(false) when it ends.
class TStrings : public TPersistent
{
public:
    virtual QString Get(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual void Put(int index, const QString &s) = 0;
    virtual int Add(const QString &s) = 0;
    virtual void Insert(int index, const QString &s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    // Lines joined with CR LF after each one.
    virtual QString GetTextStr() const = 0;
    virtual void SetTextStr(const QString &text);

    int Count() const { return GetCount(); }
    QString Strings(int index) const { return Get(index); }
    QString Text() const { return GetTextStr(); }
    void SetText(const QString &text) { SetTextStr(text); }
    QStringList ToStringList() const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

protected:
    virtual void SetUpdateState(bool) {}

private:
    int m_updateCount = 0;
};

// Holds a list's update bracket for a scope (closed also when an exception passes).
class TStringsUpdate
{
public:
    explicit TStringsUpdate(TStrings &list) : m_list(list) { m_list.BeginUpdate(); }
    ~TStringsUpdate() { m_list.EndUpdate(); }
    TStringsUpdate(const TStringsUpdate &) = delete;
    TStringsUpdate &operator=(const TStringsUpdate &) = delete;

private:
    TStrings &m_list;
};

// An item's extra text: one pointer while it is null (as it is for nearly
// every row of an editor), the text on the heap once one is set, so that a
// list of millions of rows does not carry an empty string in each.
class TheItemDataStr
{
public:
    TheItemDataStr() = default;
    TheItemDataStr(const TheItemDataStr &o) : m_text(o.m_text ? std::make_unique<QString>(*o.m_text) : nullptr) {}
    TheItemDataStr(TheItemDataStr &&) noexcept = default;
    TheItemDataStr &operator=(const TheItemDataStr &o)
    {
        if (this != &o)
            *this = QString(o);
        return *this;
    }
    TheItemDataStr &operator=(TheItemDataStr &&) noexcept = default;
    TheItemDataStr &operator=(const QString &text)
    {
        if (text.isNull())
            m_text.reset();
        else if (m_text)
            *m_text = text;
        else
            m_text = std::make_unique<QString>(text);
        return *this;
    }
    operator QString() const { return m_text ? *m_text : QString(); }
    bool isNull() const { return !m_text; }

private:
    std::unique_ptr<QString> m_text;
};

struct TheStringItem
{
    QString FString;
    TheItemDataStr FDataStr;
    quintptr FData = 0;
    quint32 FItem = 0;
    quint32 FItem2 = 0;
};

class TheStringList : public TStrings
{
public:
    ~TheStringList() override;
    QString ClassName() const override { return QStringLiteral("TheStringList"); }

    QString Get(int index) const override;
    int GetCount() const override { return int(m_items.size()); }
    void Put(int index, const QString &s) override;
    int Add(const QString &s) override;
    void Insert(int index, const QString &s) override;
    void Delete(int index) override;
    virtual void Exchange(int index1, int index2);
    void Clear() override;
    QString GetTextStr() const override;

    quintptr GetData(int index) const { return at(index).FData; }
    void PutData(int index, quintptr v) { at(index).FData = v; }
    QString GetDataStr(int index) const { return at(index).FDataStr; }
    void PutDataStr(int index, const QString &v) { at(index).FDataStr = v; }
    quint32 GetItem(int index) const { return at(index).FItem; }
    void PutItem(int index, quint32 v) { at(index).FItem = v; }
    quint32 GetItem2(int index) const { return at(index).FItem2; }
    void PutItem2(int index, quint32 v) { at(index).FItem2 = v; }
    // The text of a row without a copy (the index must be valid).
    const QString &RowText(int index) const { return at(index).FString; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool updating) override;
    virtual void Changed();
    virtual void Changing();
    void InsertItem(int index, const QString &s);
    TheStringItem &at(int index);
    const TheStringItem &at(int index) const;

    std::vector<TheStringItem> m_items;
    int m_listUpdateCount = 0;
};

enum TRowAttribute : quint8 { raCrlf = 0, raWrapped = 1, raEof = 2, raInvalid = 3 };

// Row marks rm0..rm15 as a 16-bit set (bit n = rmn).
using TRowMarks = quint16;
enum TRowMark : int { rm0 = 0, rm1, rm2, rm3, rm4, rm5, rm6, rm7, rm8, rm9, rm10, rm11, rm12, rm13, rm14, rm15 };
constexpr TRowMarks RowMark(TRowMark m) { return TRowMarks(1u << m); }

class TRowAttributeStringList : public TheStringList
{
public:
    QString ClassName() const override { return QStringLiteral("TRowAttributeStringList"); }

    TRowAttribute GetRows(int i) const { return TRowAttribute(GetItem(i) & 3u); }
    void SetRows(int i, TRowAttribute v) { setBits1(i, 0, 2, v); }
    TRowAttribute GetPrevRows(int i) const { return TRowAttribute((GetItem(i) >> 2) & 3u); }
    void SetPrevRows(int i, TRowAttribute v) { setBits1(i, 2, 2, v); }
    int GetBrackets(int i) const { return int((GetItem(i) >> 4) & 0xFu) - 2; }
    void SetBrackets(int i, int v) { setBits1(i, 4, 4, quint32(v + 2)); }
    int GetElements(int i) const { return int((GetItem(i) >> 8) & 0xFFu); }
    void SetElements(int i, int v) { setBits1(i, 8, 8, quint32(v)); }
    int GetWrappedBytes(int i) const { return int((GetItem(i) >> 16) & 0xFFu); }
    void SetWrappedBytes(int i, int v) { setBits1(i, 16, 8, quint32(v)); }
    int GetRemains(int i) const { return int(GetItem(i) >> 24); }
    void SetRemains(int i, int v) { setBits1(i, 24, 8, quint32(v)); }
    QChar GetTokens(int i) const { return QChar(ushort(GetItem2(i) & 0xFFu)); }
    void SetTokens(int i, QChar v) { setBits2(i, 0, 8, v.unicode()); }
    QChar GetPrevTokens(int i) const { return QChar(ushort((GetItem2(i) >> 8) & 0xFFu)); }
    void SetPrevTokens(int i, QChar v) { setBits2(i, 8, 8, v.unicode()); }
    TRowMarks GetRowMarks(int i) const { return TRowMarks(GetItem2(i) >> 16); }
    void SetRowMarks(int i, TRowMarks v) { setBits2(i, 16, 16, v); }

private:
    static quint32 put(quint32 word, int shift, int bits, quint32 v)
    {
        const quint32 mask = ((bits == 32 ? 0u : (1u << bits)) - 1u) << shift;
        return (word & ~mask) | ((v << shift) & mask);
    }
    void setBits1(int i, int shift, int bits, quint32 v) { PutItem(i, put(GetItem(i), shift, bits, v)); }
    void setBits2(int i, int shift, int bits, quint32 v) { PutItem2(i, put(GetItem2(i), shift, bits, v)); }
};

// The class of the editor's row lists (also the temporary lists of replacement rows).
class TEditorStringList : public TRowAttributeStringList
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorStringList"); }
};
