// Parameters of a query. A parameter holds a typed value (or an
// array of values for array execution) that is always sent to the server
// through the extended protocol, never pasted into the SQL text.
#pragma once

#include "kxfieldtype.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TkxParam
{
public:
    explicit TkxParam(const QString &name = QString());

    const QString &Name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    TFieldType DataType() const { return m_dataType; }
    void setDataType(TFieldType type) { m_dataType = type; }
    TParamType ParamType() const { return m_paramType; }
    void setParamType(TParamType type) { m_paramType = type; }
    int Size() const { return m_size; }
    void setSize(int size) { m_size = size; }
    // Set when the name was written in double quotes in the SQL text.
    bool Quoted() const { return m_quoted; }
    void setQuoted(bool quoted) { m_quoted = quoted; }

    // Value of array row `index` (0 for a plain parameter). A null QVariant is NULL.
    QVariant Value(int index = 0) const;
    void setValue(const QVariant &value, int index = 0);
    bool IsNull(int index = 0) const { return Value(index).isNull(); }
    void Clear(int index = 0) { setValue(QVariant(), index); }

    QString AsString() const { return Value().toString(); }
    void setAsString(const QString &v) { setTyped(v, ftWideString); }
    void setAsWideString(const QString &v) { setTyped(v, ftWideString); }
    void setAsInteger(int v) { setTyped(v, ftInteger); }
    void setAsLargeInt(qint64 v) { setTyped(v, ftLargeint); }
    void setAsFloat(double v) { setTyped(v, ftFloat); }
    void setAsBoolean(bool v) { setTyped(v, ftBoolean); }
    void setAsDate(const QDate &v) { setTyped(v, ftDate); }
    void setAsDateTime(const QDateTime &v) { setTyped(v, ftDateTime); }
    void setAsBytes(const QByteArray &v) { setTyped(v, ftBlob); }
    int AsInteger() const { return Value().toInt(); }

    // Number of array rows the parameter holds (array execution).
    int ArraySize() const { return int(m_values.size()); }
    void setArraySize(int size);

    void Assign(const TkxParam &other);

private:
    void setTyped(const QVariant &v, TFieldType type);

    QString m_name;
    TFieldType m_dataType = ftUnknown;
    TParamType m_paramType = ptInput;
    int m_size = 0;
    bool m_quoted = false;
    std::vector<QVariant> m_values{QVariant()};
};

class TkxParams
{
public:
    TkxParams() = default;
    TkxParams(const TkxParams &) = delete;
    TkxParams &operator=(const TkxParams &) = delete;

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    TkxParam &operator[](int index) { return *m_items.at(size_t(index)); }
    const TkxParam &operator[](int index) const { return *m_items.at(size_t(index)); }
    TkxParam &Items(int index) { return (*this)[index]; }

    TkxParam &Add(const QString &name);
    // Unquoted names compare without case, as the name reader folds them.
    TkxParam *FindParam(const QString &name) const;
    // Raises EkxDBError when there is no such parameter.
    TkxParam &ParamByName(const QString &name) const;
    void Clear() { m_items.clear(); }

    // Sets the array size of every parameter.
    int ArraySize() const;
    void setArraySize(int size);

    void AssignValues(const TkxParams &other);

private:
    std::vector<std::unique_ptr<TkxParam>> m_items;
};

