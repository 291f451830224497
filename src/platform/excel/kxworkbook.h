// A workbook file (.xlsx) in memory: opened from a file or new, changed
// through its sheets, saved as a whole. Parts of the file that this layer does
// not change are written back byte for byte; the file itself is read once and
// neither locked nor changed until SaveAs replaces it.
#pragma once

#include "platform/excel/kxworksheet.h"

#include <QDomDocument>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class TkxWorkbook
{
public:
    // A new workbook with one empty sheet "Sheet1" whose standard font shows
    // Japanese.
    TkxWorkbook();
    ~TkxWorkbook();
    TkxWorkbook(const TkxWorkbook &) = delete;
    TkxWorkbook &operator=(const TkxWorkbook &) = delete;

    // Reads the whole file; raises EXlsxError with UnknownFormatText() when it
    // is not a workbook this layer reads, or with the reason it cannot be read.
    static std::unique_ptr<TkxWorkbook> Open(const QString &fileName);

    // Writes the workbook to a temporary file in the target's folder (made
    // when missing) and then puts it in place of the target, so that a failed
    // save leaves an existing file as it was. One tab, the active sheet's, is
    // selected in the saved file. A name ending in ".xls" is saved as
    // ".xlsx"; the result is the full name written.
    QString SaveAs(const QString &fileName);

    int SheetCount() const { return int(m_sheets.size()); }
    int IndexOf(const TkxWorksheet *sheet) const;
    TkxWorksheet *FindSheet(const QString &name) const;  // ignoring case
    QStringList SheetNames() const;

    TkxWorksheet *ActiveSheet() const { return m_active; }
    void SetActiveSheet(TkxWorksheet *sheet);

    // An empty sheet before the active one, which it becomes.
    TkxWorksheet *AddSheet(const QString &name);
    // A copy of the whole sheet before `before`; the copy is named like
    // "Name (2)" and becomes the active sheet.
    TkxWorksheet *CopySheet(TkxWorksheet *source, TkxWorksheet *before);
    // Raises EXlsxError for the only sheet.
    void DeleteSheet(TkxWorksheet *sheet);

    // SafeSheetName against this workbook's sheet names.
    QString SafeSheetName(const QString &wanted) const;

    // Style support for the sheets.
    QString NumberFormatOfStyle(int style) const;
    // The style like `style` but with the text number format "@".
    int TextStyleOf(int style);
    bool IsTextStyle(int style) const;

private:
    friend class TkxWorksheet;
    struct Rel
    {
        QString id, type, target, mode;
    };
    struct DefinedName
    {
        QDomElement element;
        TkxWorksheet *local = nullptr;
    };

    explicit TkxWorkbook(int);  // empty, for Open
    void Load(QHash<QString, QByteArray> parts, QStringList order);
    static QList<Rel> ReadRels(const QByteArray &xml);
    static QByteArray WriteRels(const QList<Rel> &rels);
    static QString RelsPathOf(const QString &part);
    static QString ResolveTarget(const QString &sourcePart, const QString &target);
    static QString RelativeTarget(const QString &sourcePart, const QString &targetPart);
    QString ContentTypeOf(const QString &part) const;
    QString UniquePartName(const QString &like) const;
    QString CopyPartTree(const QString &part, QHash<QString, QString> &copied);
    void LoadStyles() const;
    QByteArray WorkbookXml();
    QByteArray ContentTypesXml() const;
    void DropUnreachableParts();
    void CheckName(const QString &name, const TkxWorksheet *except) const;

    QHash<QString, QByteArray> m_parts;  // everything kept as read or made
    QStringList m_order;
    QMap<QString, QString> m_defaults;   // extension -> content type
    QList<QPair<QString, QString>> m_overrides;
    QString m_workbookPart;
    QDomDocument m_workbook;
    QList<Rel> m_workbookRels;  // except the sheets'
    std::vector<std::unique_ptr<TkxWorksheet>> m_sheets;
    TkxWorksheet *m_active = nullptr;
    QList<DefinedName> m_names;
    QStringList m_removedRoots;
    QString m_stylesPart;
    mutable QDomDocument m_styles;
    mutable bool m_stylesLoaded = false;
    bool m_stylesDirty = false;
    QHash<int, int> m_textStyles;
    mutable std::vector<qint8> m_isTextStyle;  // by style: -1 not known yet
    bool m_recalc = false;
};
