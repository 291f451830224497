/*
 * Stores query parameters and finds them by name or position. The list owns each through a
 * unique_ptr, so references handed out survive further additions, until Clear. A parameter keeps
 * its values in a vector that starts with one NULL and grows on demand.
 */
#include "kxparams.h"

#include "kxdberror.h"

TkxParam::TkxParam(const QString &name) : m_name(name) {}

QVariant TkxParam::Value(int index) const
{
    if (index < 0 || size_t(index) >= m_values.size())
        return QVariant();
    return m_values[size_t(index)];
}

void TkxParam::setValue(const QVariant &value, int index)
{
    if (index < 0)
        return;
    // Rows skipped on the way are NULL: writing row 3 of a one-row parameter makes four rows, with
    // 1 and 2 null.
    if (size_t(index) >= m_values.size())
        m_values.resize(size_t(index) + 1);
    m_values[size_t(index)] = value;
}

void TkxParam::setTyped(const QVariant &v, TFieldType type)
{
    m_dataType = type;
    setValue(v, 0);
}

void TkxParam::setArraySize(int size)
{
    m_values.resize(size_t(qMax(1, size)));
}

void TkxParam::Assign(const TkxParam &other)
{
    // Name and quoting stay, so lookups are unchanged.
    m_dataType = other.m_dataType;
    m_paramType = other.m_paramType;
    m_size = other.m_size;
    m_values = other.m_values;
}

TkxParam &TkxParams::Add(const QString &name)
{
    m_items.push_back(std::make_unique<TkxParam>(name));
    return *m_items.back();
}

TkxParam *TkxParams::FindParam(const QString &name) const
{
    for (const auto &p : m_items) {
        if (p->Name() == name)
            return p.get();
    }
    // An exact match wins first, so with Id and id both present each is found by its own spelling.
    for (const auto &p : m_items) {
        if (!p->Quoted() && p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    return nullptr;
}

TkxParam &TkxParams::ParamByName(const QString &name) const
{
    TkxParam *p = FindParam(name);
    if (!p)
        throw EkxDBError(TkxDBErrorKind::ekClient,
                         QStringLiteral("パラメータ %1 が見つかりません。").arg(name));
    return *p;
}

int TkxParams::ArraySize() const
{
    int n = 1;
    for (const auto &p : m_items)
        n = qMax(n, p->ArraySize());
    return n;
}

void TkxParams::setArraySize(int size)
{
    for (auto &p : m_items)
        p->setArraySize(size);
}

void TkxParams::AssignValues(const TkxParams &other)
{
    for (int i = 0; i < Count() && i < other.Count(); ++i)
        (*this)[i].Assign(other[i]);
}
