#include "editorclasses.h"

void TPersistent::Assign(const TPersistent &source)
{
    AssignError(source);
}

void TPersistent::AssignError(const TPersistent &source) const
{
    throw EConvertError(QStringLiteral("%1 を %2 に代入できません").arg(source.ClassName(), ClassName()));
}

void TNotifyPersistent::Changed()
{
    if (m_updateCount == 0 && m_onChange)
        m_onChange(this);
}

void TCollectionItem::Changed()
{
    if (m_collection)
        m_collection->Changed();
}

TCollectionItem *TCollection::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError(QStringLiteral("リストのインデックスが範囲を超えています"));
    return m_items[size_t(index)].get();
}

TCollectionItem *TCollection::Add()
{
    m_items.push_back(NewItem());
    TCollectionItem *item = m_items.back().get();
    Changed();
    return item;
}

void TCollection::Clear()
{
    if (m_items.empty())
        return;
    BeginUpdate();
    m_items.clear();
    EndUpdate();
}

void TCollection::EndUpdate()
{
    --m_updateCount;
    Changed();
}

void TCollection::Changed()
{
    if (m_updateCount == 0)
        Update(nullptr);
}

void TMethodList::Remove(const TNotifyEvent &method)
{
    for (size_t i = m_list.size(); i-- > 0;) {
        if (m_list[i].SameAs(method)) {
            m_list.erase(m_list.begin() + long(i));
            return;
        }
    }
}

void TNotifyEventList::Changed()
{
    if (m_updateCount != 0)
        return;
    // A listener may remove itself while being told.
    const TMethodList copy = m_list;
    for (int i = 0; i < copy.Count(); ++i)
        copy.Items(i)(m_owner);
}

std::unique_ptr<TStringList> NewSortedStringList()
{
    auto list = std::make_unique<TStringList>();
    list->SetSorted(true);
    list->SetDuplicates(dupIgnore);
    return list;
}

TFileExtComponent::TFileExtComponent(QObject *owner) : QObject(owner)
{
    m_fileExtList = CreateFileExtList();
    InitFileExtList();
}

std::unique_ptr<TStringList> TFileExtComponent::CreateFileExtList()
{
    return NewSortedStringList();
}

bool TFileExtComponent::HasExt(const QString &fileExt) const
{
    int index;
    return m_fileExtList->Find(fileExt, index);
}
