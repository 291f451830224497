// Cell placement of the connection window's object list: which statement
// field goes to which sub-item, and the cells computed on the client (sizes,
// argument lists, trigger timing and events, sequence values). Several
// positions are read by later commands whatever the layout: sub-item 8 the
// OID of a routine or type, 11 the table of a trigger, rule or constraint,
// 12 a routine's drop-argument list, 13 a type's kind letter.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// One list item: caption, image index (the object-type code) and sub-items.
struct TObjectListItem
{
    QString Caption;
    int ImageIndex = -1;
    QStringList SubItems;
};

// Argument type oids to names, read once per refresh for lists that can hold
// routines (ObjectListTypeCatalogSQL).
class TObjectListTypeCatalog
{
public:
    void Add(const QString &Oid, const QString &Name, const QString &Schema);
    bool IsEmpty() const { return m_types.isEmpty(); }

    // The type as the argument list shows it: the bare name for pg_catalog
    // and the login schema, else schema "." name.
    QString DisplayName(const QString &Oid, const QString &LoginSchema) const;
    // The type as a DROP statement needs it, both parts quoted.
    QString DropName(const QString &Oid, const QString &LoginSchema) const;

private:
    struct Type
    {
        QString name;
        QString schema;
    };
    QHash<QString, Type> m_types;
};

class TObjectListCells
{
public:
    // Reads the six values of a sequence; returns an empty list when they
    // cannot be read (error or no row).
    using SequenceReader = std::function<QStringList(const QString &Schema, const QString &Name)>;

    // Kind is the kind of the list ("%" for all kinds), TreeData whether the
    // detail layouts are on, LoginSchema the connection's default schema.
    TObjectListCells(const QString &Kind, bool TreeData, const QString &LoginSchema,
                     const TObjectListTypeCatalog *Types = nullptr, SequenceReader Sequences = {});

    // The item of one statement row (field texts, a NULL as an empty text).
    TObjectListItem Item(const QStringList &Fields) const;

private:
    // What the cells of one row depend on in its kind, found once per row.
    struct RowKind
    {
        bool routine = false;
        bool trigger = false;
        bool sequence = false;
        bool type = false;
        bool constraintOrRule = false; // trigger, constraint or rule
    };
    static RowKind rowKindOf(const QString &rowKind);
    void addCells(const QStringList &fields, int n, const RowKind &row, QStringList &cells) const;
    QString argumentList(const QString &oids, const QString &modes) const;
    QString dropArgumentList(const QString &oids, const QString &modes) const;
    QString argumentTypes(const QString &oids, const QString &modes, bool forDrop) const;

    bool m_treeData;
    bool m_all;
    bool m_routineList;
    bool m_sizeColumn; // the detail layout of tables or indexes: a size column
    QString m_loginSchema;
    const TObjectListTypeCatalog *m_types;
    SequenceReader m_sequences;
    // The kind of the row before and what it implies.
    mutable QString m_lastKind;
    mutable int m_lastKindCode = -1;
    mutable RowKind m_lastRowKind;
    // The size cell of the row before, kept while the next row brings the
    // same text.
    mutable QString m_lastSize;
    mutable QString m_lastSizeText;
};

// Cell texts computed on the client, also used on their own.
QString ObjectListSizeText(const QString &Bytes);
QString ObjectListTriggerTiming(const QString &Definition);
QString ObjectListTriggerEvents(const QString &Definition);
