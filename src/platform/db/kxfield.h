// One column of a data set: its name, kind, size and precision, the table and
// column it comes from, and the value of the data set's current record (or
// of the record being edited) with conversions and NULL.
#pragma once

#include "kxfieldtype.h"
#include "kxrowimage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

class TkxDataSet;

// The record a data set's fields read: the current record's row image while
// the data set browses it as stored, null otherwise (no record, or the record
// is being edited or inserted: the fields then take the general path), the
// image's column count, and whether its text is UTF-8 as the session sends
// it. The data set keeps it.
struct TkxFieldCursor
{
    const char *image = nullptr;
    int ncols = 0;
    bool utf8 = false;
};

class TkxField
{
public:
    TkxField(TkxDataSet *dataSet, int index);

    TkxDataSet *DataSet() const { return m_dataSet; }
    int Index() const { return m_index; }          // position in the field list, from 0
    int FieldNo() const { return m_index + 1; }
    const QString &FieldName() const { return m_name; }
    QString FullName() const { return m_name; }
    // Title shown by grids; the field name until set.
    QString DisplayLabel() const { return m_displayLabel.isNull() ? m_name : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    QString DisplayName() const { return DisplayLabel(); }

    TFieldType DataType() const { return m_type; }
    int Size() const { return m_size; }             // characters for strings, bytes for fixed binaries
    int Precision() const { return m_precision; }   // digits of numeric values
    int NumericScale() const { return m_scale; }
    unsigned TypeOid() const { return m_typeOid; }
    int TypeModifier() const { return m_typeMod; }

    // Origin of the column: the table's oid and the column's number (0 when
    // the column is computed), and their names (empty when unknown).
    unsigned OriginTableOid() const { return m_originOid; }
    int OriginColumnNo() const { return m_originCol; }
    const QString &OriginSchema() const { return m_originSchema; }
    const QString &OriginTable() const { return m_originTable; }
    const QString &OriginColumn() const { return m_originColumn; }
    bool InPrimaryKey() const { return m_inKey; }

    bool Visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    bool Required() const { return m_required; }
    // A value can be written: the data set can be modified and this field maps
    // to a column of the table being edited.
    bool CanModify() const;
    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment a) { m_alignment = a; }
    int DisplayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int w) { m_displayWidth = w; }

    // Value of the current record. IsNull and AsString are inline: every
    // value a caller reads field by field goes through them.
    bool IsNull() const;
    QVariant Value() const;
    QVariant AsVariant() const { return Value(); }
    // The stored value as text; NULL gives "". Binary values give one
    // character per byte.
    QString AsString() const;
    QString AsWideString() const { return AsString(); }
    // Text for an editor (the value as text).
    QString Text() const { return AsString(); }
    int AsInteger() const;
    qint64 AsLargeInt() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QDate AsDate() const { return AsDateTime().date(); }
    QByteArray AsBytes() const;
    // The value in the server's text form, undecoded.
    QByteArray RawText() const;

    // Writing puts the data set into edit state when it is browsing.
    void setValue(const QVariant &value);
    void setAsString(const QString &value);
    void setText(const QString &value);   // through OnSetText when set
    void setAsInteger(int value) { setValue(value); }
    void setAsLargeInt(qint64 value) { setValue(value); }
    void setAsFloat(double value) { setValue(value); }
    void setAsBoolean(bool value) { setValue(value); }
    void setAsDateTime(const QDateTime &value) { setValue(value); }
    void setAsBytes(const QByteArray &value);
    void Clear();                         // sets NULL

    std::function<void(TkxField &, const QString &)> OnSetText;

private:
    friend class TkxDataSet;
    friend class TkxQuery;
    // The same conversions for any record (0-based index); the general path
    // of the current record's.
    bool isNullAt(int record) const;
    QByteArray rawAt(int record) const;
    QVariant valueAt(int record) const;
    QString asStringAt(int record) const;
    QString displayTextAt(int record) const;
    int current() const;
    TkxDataSet *m_dataSet;
    const TkxFieldCursor *m_cursor;
    int m_index;
    bool m_plainText = false; // the text reads as it is (no trimming, no bytea, not boolean)
    QString m_name, m_displayLabel;
    TFieldType m_type = ftUnknown;
    int m_size = 0, m_precision = 0, m_scale = 0;
    unsigned m_typeOid = 0;
    int m_typeMod = -1;
    unsigned m_originOid = 0;
    int m_originCol = 0;
    QString m_originSchema, m_originTable, m_originColumn;
    bool m_inKey = false;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
    bool m_writable = false; // maps to a column of the edited table
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_displayWidth = 0;
};

inline bool TkxField::IsNull() const
{
    if (const char *image = m_cursor->image)
        return kxdb::imageCellIsNull(image, m_cursor->ncols, m_index);
    return isNullAt(current());
}

inline QString TkxField::AsString() const
{
    const char *image = m_cursor->image;
    if (image && m_plainText && m_cursor->utf8) {
        namespace ri = kxdb::rowimage;
        const char *p;
        int len;
        const unsigned form = ri::heldCell(image, m_cursor->ncols, m_index, &p, &len);
        if (Q_LIKELY(form == ri::AsText))
            return QString::fromUtf8(p, qsizetype(len));
        if (form == ri::Null)
            return QString();
        QString s(ri::unpackedLength(form, p, len), Qt::Uninitialized);
        ri::unpack(form, p, len, reinterpret_cast<char16_t *>(s.data()));
        return s;
    }
    return asStringAt(current());
}

// Converts between the server's text form of a value and Qt values.
namespace kxdb {
QByteArray variantToText(TFieldType type, const QVariant &value, bool *binary = nullptr);
QByteArray decodeBytea(const QByteArray &text);
QByteArray encodeBytea(const QByteArray &bytes);
// Reads a typed boolean as the server would; false when it reads none.
bool parseBoolean(const QString &text, bool *value);
}
