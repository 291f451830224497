// The parser's result list: (name, alias) pairs in order, duplicates allowed,
// with the growth steps and index errors of the platform's own lists so that
// callers written against them behave the same.
#pragma once

#include <QString>
#include <vector>

struct TkxParseItem
{
    QString FObjectName;
    QString FAlias;
};

class TkxParseList
{
public:
    TkxParseList() = default;
    ~TkxParseList() { Clear(); }
    TkxParseList(const TkxParseList &) = delete;
    TkxParseList &operator=(const TkxParseList &) = delete;

    int Add(const QString &AObjectName, const QString &AAlias);
    // Index must lie in 0..Count(); the caller ensures it.
    void Insert(int Index, const QString &AObjectName, const QString &AAlias);
    // Takes one pair out; the storage is kept.
    void Delete(int Index);
    void Clear();
    // The first pair whose name and alias both match (case-sensitive); -1 when none.
    int IndexOf(const QString &AObjectName, const QString &AAlias) const;

    QString GetObjectName(int Index) const;
    QString GetAlias(int Index) const;
    void SetObjectName(int Index, const QString &Value);
    void SetAlias(int Index, const QString &Value);
    QString ObjectName(int Index) const { return GetObjectName(Index); }
    QString Alias(int Index) const { return GetAlias(Index); }

    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    void SetCapacity(int NewCapacity);

private:
    void Grow();
    void checkIndex(int Index) const;

    std::vector<TkxParseItem> FList;
    int FCount = 0;
    int FCapacity = 0;
};
