/*
 * Keeps an ordered list of name and alias pairs in a vector whose size is the capacity, while
 * FCount says how many leading slots are in use. Insert and Delete shift the pairs by moving them,
 * and Insert calls Grow once the slots run out. Delete and the accessors check the index against
 * FCount, not against the vector's size.
 */
#include "kxparselist.h"

#include "platform/rtl/stringlist.h"

int TkxParseList::Add(const QString &AObjectName, const QString &AAlias)
{
    const int index = FCount;
    Insert(index, AObjectName, AAlias);
    return index;
}

void TkxParseList::Insert(int Index, const QString &AObjectName, const QString &AAlias)
{
    if (FCount == FCapacity)
        Grow();
    // Runs from the end down so that no pair is overwritten before it has moved.
    for (int i = FCount; i > Index; --i)
        FList[size_t(i)] = std::move(FList[size_t(i - 1)]);
    FList[size_t(Index)] = TkxParseItem{AObjectName, AAlias};
    ++FCount;
}

void TkxParseList::Delete(int Index)
{
    checkIndex(Index);
    for (int i = Index; i < FCount - 1; ++i)
        FList[size_t(i)] = std::move(FList[size_t(i + 1)]);
    --FCount;
    // The freed slot is blanked, so the kept storage holds no old text.
    FList[size_t(FCount)] = TkxParseItem{};
}

void TkxParseList::Clear()
{
    // An empty list keeps its storage here.
    if (FCount > 0) {
        FCount = 0;
        SetCapacity(0);
    }
}

int TkxParseList::IndexOf(const QString &AObjectName, const QString &AAlias) const
{
    for (int i = 0; i < FCount; ++i) {
        const TkxParseItem &item = FList[size_t(i)];
        if (item.FObjectName == AObjectName && item.FAlias == AAlias)
            return i;
    }
    return -1;
}

QString TkxParseList::GetObjectName(int Index) const
{
    checkIndex(Index);
    return FList[size_t(Index)].FObjectName;
}

QString TkxParseList::GetAlias(int Index) const
{
    checkIndex(Index);
    return FList[size_t(Index)].FAlias;
}

void TkxParseList::SetObjectName(int Index, const QString &Value)
{
    checkIndex(Index);
    FList[size_t(Index)].FObjectName = Value;
}

void TkxParseList::SetAlias(int Index, const QString &Value)
{
    checkIndex(Index);
    FList[size_t(Index)].FAlias = Value;
}

void TkxParseList::SetCapacity(int NewCapacity)
{
    if (NewCapacity < 0)
        NewCapacity = 0;
    FList.resize(size_t(NewCapacity));
    FCapacity = NewCapacity;
    // Storage shorter than the items in use would leave Count pointing past it.
    if (FCount > FCapacity)
        FCount = FCapacity;
}

void TkxParseList::Grow()
{
    // From an empty list the capacity goes 4, 8, 12, 28, 44, 60, 76 and then grows by a quarter,
    // to 95.
    int delta = 4;
    if (FCapacity > 64)
        delta = FCapacity / 4;
    else if (FCapacity > 8)
        delta = 16;
    SetCapacity(FCapacity + delta);
}

void TkxParseList::checkIndex(int Index) const
{
    if (Index < 0 || Index >= FCount)
        throw EStringListError(QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(Index));
}
