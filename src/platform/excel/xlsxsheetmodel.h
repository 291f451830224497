// Inside of the workbook layer: a sheet's cells in memory and the reader that
// hands a changed sheet's XML to the zip writer piece by piece.
#pragma once

#include "platform/excel/kxworksheet.h"
#include "platform/excel/xlsxdeflate.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryFile>
#include <map>
#include <memory>
#include <string>

struct TkxXlAttr
{
    QString name, value;
};
using TkxXlAttrs = QList<TkxXlAttr>;

QString XlAttr(const TkxXlAttrs &attrs, const QString &name);
void SetXlAttr(TkxXlAttrs &attrs, const QString &name, const QString &value);
void RemoveXlAttr(TkxXlAttrs &attrs, const QString &name);

struct TkxXlCellData
{
    QString t;         // the cell's type attribute
    int s = 0;         // style
    QString v;         // stored value; the text of an inline string
    bool hasF = false;
    QString f;
    TkxXlAttrs fAttrs;
};

struct TkxXlRowData
{
    TkxXlAttrs attrs;  // without r and spans
    std::map<int, TkxXlCellData> cells;
};

struct TkxSheetModel
{
    QDomDocument doc;  // the worksheet with an empty sheetData
    QString prefix;    // element prefix of the worksheet ("" or "x:")
    std::map<int, TkxXlRowData> rows;
    std::map<int, TkxXlAttrs> cols;  // one entry per column, without min and max
    QList<QRect> merges;

    // Rows streamed (first..last) are final: their XML is compressed by
    // `deflater` into `stream` as it is written.
    std::unique_ptr<QTemporaryFile> stream;
    std::unique_ptr<kxxlsx::TPieceDeflater> deflater;
    std::string streamBuffer;
    int streamFirst = 0;
    int streamLast = 0;
    int streamMaxColumn = 0;
    std::vector<int> columnStyleCache;  // 0-based, filled on demand

    std::unique_ptr<TkxSheetModel> Clone() const;
    QDomElement Child(const QString &localName) const;
};

// Produces the XML of a changed sheet in pieces for the zip writer.
class TkxSheetXmlSource
{
public:
    explicit TkxSheetXmlSource(TkxWorksheet *sheet);
    // A sheet with streamed rows hands over its XML compressed already (raw
    // deflate); Prepare compresses the parts around the streamed rows and
    // gives the entry's CRC-32 and uncompressed size. Raises EXlsxError.
    bool Precompressed() const;
    const kxxlsx::TDeflated &Prepare();
    qint64 CompressedSize() const { return m_compressed; }
    void Open();
    qint64 Read(char *data, qint64 size);
    QString error;

private:
    bool Fill();
    bool FillCompressed();
    // Appends the next piece of the streamed rows' file to the buffer
    // (opening it first); `ended` once it has none left. False when it
    // cannot be opened (error says why).
    bool appendStreamPiece(bool &ended);
    bool m_prepared = false;
    std::string m_headZ, m_tailZ;
    kxxlsx::TDeflated m_total;
    qint64 m_compressed = 0;
    TkxWorksheet *m_sheet;
    TkxSheetModel *m_model;
    std::string m_prefix, m_suffix;
    std::string m_buffer;
    qsizetype m_pos = 0;
    int m_phase = 0;
    std::map<int, TkxXlRowData>::const_iterator m_row;
    QFile m_streamReader;
};

void AppendRowXml(std::string &out, const QString &prefix, int row, const TkxXlRowData &data);
