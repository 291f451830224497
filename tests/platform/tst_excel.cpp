// Workbook layer: workbooks built through each operation are saved, the saved
// files read back as they are (support/xlsxfile.h), and a sample is opened by
// a real spreadsheet program (LibreOffice, when it is on PATH) to prove the
// files are sound.
#include "platform/excel/kxworkbook.h"
#include "platform/excel/xlsxrules.h"
#include "support/xlsxfile.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>
#include <zip.h>

namespace {

using Parts = QList<QPair<QString, QByteArray>>;

// Returns the uncompressed bytes of the archive's entries keyed by their full entry name, such as
// "xl/styles.xml". A file that cannot be opened as a zip gives an empty hash, and looking up a
// name that is not there gives an empty byte array, so a contains check on such a part simply
// fails.
QHash<QString, QByteArray> ReadZip(const QString &path)
{
    QHash<QString, QByteArray> parts;
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z)
        return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        // The entry's uncompressed size comes from the stat call, so the buffer is made to fit and
        // a single read fills it.
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        parts.insert(QString::fromUtf8(st.name), data);
    }
    // Closes the archive without writing anything, which is all a reader needs.
    zip_discard(z);
    return parts;
}

// Reads every entry to its end, which makes the zip reader check the entry's
// CRC-32 and size.
bool EntriesReadWhole(const QString &path)
{
    int error = 0;
    // ZIP_CHECKCONS makes the open itself fail when the zip's directory and its local headers
    // disagree, so some damage is caught before an entry is read.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z)
        return false;
    bool ok = true;
    for (zip_int64_t i = 0; ok && i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) {
            ok = false;
            break;
        }
        std::vector<char> buffer(1 << 16);
        zip_uint64_t total = 0;
        zip_int64_t n = 0;
        // The loop ends on zero at the end of the entry and on a negative number for an error. The
        // value left in n therefore tells the two apart afterwards.
        while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0)
            total += zip_uint64_t(n);
        // An entry passes when the reading ended without an error, the byte count equals the size
        // in the zip's directory, and closing reports no late error. The first entry that fails
        // stops the outer loop through its ok condition.
        ok = n == 0 && total == st.size && zip_fclose(f) == 0;
    }
    zip_discard(z);
    return ok;
}

// Builds a zip with the parts in list order. The checks in here return from this helper only: a
// failure marks the running test as failed, but the caller goes on with its next line.
void WriteZip(const QString &path, const Parts &parts)
{
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(z);
    for (const auto &[name, data] : parts) {
        // The last argument 0 leaves the bytes with the caller: libzip keeps the pointer and reads
        // from it when the archive is closed. The parts must stay alive and unchanged until
        // zip_close below, which they do because the loop variable refers into the list and is no
        // copy.
        zip_source_t *s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        QVERIFY(zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) >= 0);
    }
    // The file is written here and not in the calls above, so this result covers compression and
    // disk errors too.
    QCOMPARE(zip_close(z), 0);
}

// A file that cannot be opened gives the same empty result as an empty file. Tests compare the
// result with known content, so the two cases do not get mixed up there.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A template as a spreadsheet program writes one: styles, shared strings,
// merges, widths, heights, shared formulas, a print area, a page set-up, a
// header, a drawing, a second sheet and parts the layer knows nothing of.
Parts TemplateParts()
{
    // Shared start of the content type names. It ends in a dot so that the tails can be appended
    // directly.
    const QByteArray ct = "application/vnd.openxmlformats-officedocument.";
    Parts p;
    // Keeps the parts in the order they are added, which is also their order in the zip.
    auto add = [&p](const char *name, const QByteArray &bytes) { p.append(qMakePair(QString::fromUtf8(name), bytes)); };
    // customXml/item1.xml has no Override and is covered by the Default entry for "xml". The
    // sheets and the drawing do have Overrides, so deleting a sheet has to remove entries here and
    // copying one has to add them.
    add("[Content_Types].xml",
              kDecl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "spreadsheetml.sheet.main+xml\"/>"
                      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "spreadsheetml.worksheet+xml\"/>"
                      "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + ct + "spreadsheetml.worksheet+xml\"/>"
                      "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "spreadsheetml.styles+xml\"/>"
                      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "spreadsheetml.sharedStrings+xml\"/>"
                      "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"" + ct + "drawing+xml\"/>"
                      "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                      "</Types>");
    add("_rels/.rels",
              kDecl + "<Relationships xmlns=\"" + kPkgRel + "\">"
                      "<Relationship Id=\"rId1\" Type=\"" + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
                      "</Relationships>");
    add("docProps/core.xml",
              kDecl + "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>テンプレート作成者</dc:creator></cp:coreProperties>");
    // The sheets refer to their files through the r:id values resolved in workbook.xml.rels.
    // localSheetId is the zero-based position of a sheet in this list, not its sheetId, so a sheet
    // inserted in front of "Template" changes the number its print area needs.
    add("xl/workbook.xml",
              kDecl + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\">"
                      "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
                      "<sheets><sheet name=\"Template\" sheetId=\"1\" r:id=\"rId1\"/>"
                      "<sheet name=\"Notes\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                      "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Template!$A$1:$D$10</definedName></definedNames>"
                      "</workbook>");
    // Targets are relative to the xl folder, which is why the custom part is reached with "../".
    // That link is the one thing tying customXml/item1.xml to the workbook, and it has to come
    // through a save as well as the part itself.
    add("xl/_rels/workbook.xml.rels",
              kDecl + "<Relationships xmlns=\"" + kPkgRel + "\">"
                      "<Relationship Id=\"rId1\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                      "<Relationship Id=\"rId2\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                      "<Relationship Id=\"rId3\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/>"
                      "<Relationship Id=\"rId4\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                      "<Relationship Id=\"rId5\" Type=\"" + kRel + "/customXml\" Target=\"../customXml/item1.xml\"/>"
                      "</Relationships>");
    // The double blank, the blank before the break and the CR LF would not all come through
    // parsing and writing the XML again, since a parser turns CR LF into LF. Comparing this part
    // byte for byte therefore shows that it was carried over raw.
    add("customXml/item1.xml", "<keep>  bytes as they were \r\n</keep>");
    // Cells point into cellXfs by zero-based index. Index 0 is the plain style, 1 is bold in size
    // 14, and 2 has the solid fill. The tests compare these indexes directly, so reordering the
    // entries means changing the expected numbers too.
    add("xl/styles.xml",
              kDecl + "<styleSheet xmlns=\"" + kMain + "\">"
                      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Arial\"/></font>"
                      "<font><b/><sz val=\"14\"/><name val=\"Arial\"/></font></fonts>"
                      "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
                      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
                      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                      "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
                      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/></cellXfs>"
                      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                      "</styleSheet>");
    // Index 0 is a plain string. Index 1 is rich text in two runs, "Ri" and "ch", which must read
    // as "Rich". The rPh element holds a phonetic reading that is not part of the cell's text, so
    // a reader that gathers every t element would return too much.
    add("xl/sharedStrings.xml",
              kDecl + "<sst xmlns=\"" + kMain + "\" count=\"2\" uniqueCount=\"2\"><si><t>見出し</t></si>"
                      "<si><r><rPr><b/></rPr><t>Ri</t></r><r><t>ch</t></r><rPh sb=\"0\" eb=\"1\"><t>リッチ</t></rPh></si></sst>");
    // Column widths include cell padding: with digits 7 pixels wide and 5 pixels of padding, 20
    // characters give 145/7, cut to 256ths as 20.7109375, so the tests expect 20 and 12. C3 holds
    // the shared formula for C3:C4 and C4 just refers to it by si, so its text has to be worked
    // out as B4+1. The cached result in E2 is an escaped carriage return. Columns 2 to 4 carry
    // style 2 for cells that do not exist yet.
    add("xl/worksheets/sheet1.xml",
              kDecl + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\">"
                      "<dimension ref=\"A1:D4\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                      "<selection activeCell=\"C3\" sqref=\"C3\"/></sheetView></sheetViews>"
                      "<sheetFormatPr defaultRowHeight=\"15\"/>"
                      "<cols><col min=\"1\" max=\"1\" width=\"20.7109375\" customWidth=\"1\"/>"
                      "<col min=\"2\" max=\"4\" width=\"12.7109375\" customWidth=\"1\" style=\"2\"/></cols><sheetData>"
                      "<row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"/></row>"
                      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>10</v></c>"
                      "<c r=\"C2\"><f>B2*2</f><v>20</v></c><c r=\"D2\"><f>$B$2+B2</f><v>20</v></c>"
            "<c r=\"E2\" t=\"str\"><f>\"a\"&amp;CHAR(13)</f><v>a_x000D_</v></c></row>"
                      "<row r=\"3\"><c r=\"B3\" s=\"2\"><v>5</v></c><c r=\"C3\"><f t=\"shared\" ref=\"C3:C4\" si=\"0\">B3+1</f><v>6</v></c></row>"
                      "<row r=\"4\"><c r=\"C4\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
                      "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"
                      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
                      "<pageSetup orientation=\"landscape\"/><headerFooter><oddHeader>&amp;C&amp;A</oddHeader></headerFooter>"
                      "<drawing r:id=\"rId1\"/></worksheet>");
    // The rId1 in the sheet's drawing element is resolved through this part. A copied sheet needs
    // a relationship part of its own, and a deleted sheet has to take this one with it.
    add("xl/worksheets/_rels/sheet1.xml.rels",
              kDecl + "<Relationships xmlns=\"" + kPkgRel + "\">"
                      "<Relationship Id=\"rId1\" Type=\"" + kRel + "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>");
    // One plain rectangle. The drawing has no relationships of its own, so a copy of it can be the
    // same bytes under a new name.
    add("xl/drawings/drawing1.xml",
              kDecl + "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor>"
                      "<xdr:from><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
                      "<xdr:to><xdr:col>7</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
                      "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Rectangle 1\"/><xdr:cNvSpPr/></xdr:nvSpPr>"
                      "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1000000\" cy=\"500000\"/></a:xfrm>"
                      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/>"
                      "</xdr:twoCellAnchor></xdr:wsDr>");
    // Holds its text inline and uses neither the shared strings nor a style. The tests leave this
    // sheet alone, so that its part can be expected back byte for byte.
    add("xl/worksheets/sheet2.xml",
              kDecl + "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>notes</t></is></c>"
                      "</row></sheetData></worksheet>");
    return p;
}

// Some systems install the program under one name, some under the other. The result is empty when
// neither is on PATH, and the caller must check that before it starts a conversion.
QString Soffice()
{
    QString exe = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (exe.isEmpty())
        exe = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    return exe;
}

// Every sheet of the workbook as CSV rows, converted by LibreOffice.
QHash<QString, QList<QStringList>> ConvertToCsv(const QString &xlsx, const QTemporaryDir &dir)
{
    QHash<QString, QList<QStringList>> sheets;
    // The folder is named after the workbook, so converting plain.xlsx and tplout.xlsx with the
    // same temporary directory keeps their CSV files apart.
    const QString out = dir.filePath(QStringLiteral("csv-") + QFileInfo(xlsx).baseName());
    QDir().mkpath(out);
    QProcess p;
    // A profile inside the temporary directory keeps the run apart from the user's own settings
    // and from an instance that is already open, which could otherwise take over the request. The
    // filter has to write one file per sheet, because the loop below takes the sheet names from
    // the file names.
    p.start(Soffice(), {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo-profile")),
                        QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                        QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
                        QStringLiteral("--outdir"), out, xlsx});
    // Waits up to three minutes, as the first start also has to create the profile. If the
    // conversion fails, no CSV files turn up, the hash stays empty, and the callers' comparisons
    // fail on empty cells.
    p.waitForFinished(180000);
    for (const QFileInfo &f : QDir(out).entryInfoList({QStringLiteral("*.csv")})) {
        QFile file(f.filePath());
        file.open(QIODevice::ReadOnly);
        // The files are named workbook, hyphen, sheet. For plain-Sheet1.csv the prefix is
        // "plain-", six characters, and the rest is "Sheet1". completeBaseName cuts just the last
        // suffix, so a dot inside a sheet name is kept.
        const QString base = QFileInfo(xlsx).baseName() + u'-';
        const QString sheet = f.completeBaseName().mid(base.size());
        QList<QStringList> rows;
        // Simple CSV reading: quoted fields may hold commas, quotes and breaks.
        const QString text = QString::fromUtf8(file.readAll());
        QStringList row;
        QString field;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (quoted) {
                // Inside quotes a doubled quote stands for one quote character, and the second one
                // is skipped. The field "a,""b""" is read as a,"b": its comma is plain text, both
                // pairs shrink to one quote, and the last single quote ends the quoted part.
                if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else if (c == u'"')
                    quoted = false;
                else
                    field += c;
            } else if (c == u'"')
                quoted = true;
            else if (c == u',') {
                row.append(field);
                field.clear();
            } else if (c == u'\n') {
                // A row is stored when its line feed arrives, so the reader relies on the last
                // line ending with one as well. A CR outside quotes is dropped, which makes CR LF
                // and LF read alike.
                row.append(field);
                rows.append(row);
                row.clear();
                field.clear();
            } else if (c != u'\r')
                field += c;
        }
        sheets.insert(sheet, rows);
    }
    return sheets;
}

// Row and column count from 1, as in the sheet. QList::value returns a default for an index out of
// range, so a row, column or whole sheet that is not there reads as an empty string and does not
// crash the test.
QString CsvCell(const QList<QStringList> &rows, int row, int column)
{
    return rows.value(row - 1).value(column - 1);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// made by the function of the same name ending in _data. The tests build their own workbooks and
// share just the folder in m_dir, so the file names should stay distinct or be rewritten before
// they are read.
class tst_Excel : public QObject
{
    Q_OBJECT

private slots:
    void newWorkbookHasOneJapaneseSheet();
    void typedTextRule_data();
    void typedTextRule();
    void stringsStayAsWritten_data();
    void stringsStayAsWritten();
    void notAWorkbookIsRefused_data();
    void notAWorkbookIsRefused();
    void openLeavesTheFileAlone();
    void sheetNameRules_data();
    void sheetNameRules();
    void safeSheetNames_data();
    void safeSheetNames();
    void sheetOperations();
    void deletedSheetTakesItsParts();
    void newCellsTakeRowOrColumnStyle();
    void textFormatOnRowAndColumn();
    void shiftFormula_data();
    void shiftFormula();
    void renameSheetInFormula_data();
    void renameSheetInFormula();
    void copyRangeCarriesEverything();
    void templateSurvivesCopiesAndSave();
    void streamedRowsMergeWithTheTemplate();
    void streamedRowsSurviveSavingTwice();
    void failedSaveKeepsTheOldFile();
    void killedSavesLeaveNothingBehind();
    void xlsNameSavedAsXlsx();
    void spreadsheetProgramReadsTheFiles();

private:
    // Lives as long as the test object and is deleted with everything in it. Files from earlier
    // tests are still there when failedSaveKeepsTheOldFile lists the folder.
    QTemporaryDir m_dir;
    // Joins the name to the folder and creates nothing, so a path such as "sub/dir/report.XLS" can
    // point into folders that do not exist yet.
    QString Path(const QString &name) const { return m_dir.filePath(name); }
};

// Checks the workbook a caller gets without a template: its one sheet, its default font, its
// selected tab, and one text and one number read back from the file.
void tst_Excel::newWorkbookHasOneJapaneseSheet()
{
    TkxWorkbook book;
    QCOMPARE(book.SheetNames(), QStringList{"Sheet1"});
    book.ActiveSheet()->SetString(1, 1, QStringLiteral("日本語"));
    book.ActiveSheet()->SetValue(2, 1, TkxXlValue::Num(1.25));
    const QString file = book.SaveAs(Path("new.xlsx"));

    const auto parts = ReadZip(file);
    // The font and the selected tab are looked up in the raw XML, next to the cell values that go
    // through the test reader.
    QVERIFY(parts.value("xl/styles.xml").contains("游ゴシック"));
    QVERIFY(parts.value("xl/worksheets/sheet1.xml").contains("tabSelected=\"1\""));
    auto back = kxtest::XlsxFile::Open(file);
    QCOMPARE(back->SheetNames(), QStringList{"Sheet1"});
    QCOMPARE(back->ActiveSheet()->Cell(1, 1).text, QStringLiteral("日本語"));
    QCOMPARE(back->ActiveSheet()->Cell(2, 1).kind, kxtest::XlCell::Number);
    QCOMPARE(back->ActiveSheet()->Cell(2, 1).number, 1.25);
}

// The rule behind the rows: typed text becomes a number when the number would show as exactly the
// same text. "1.50" would come back as 1.5, "007" as 7 and "-0" as 0, so they stay text and codes
// or versions are not damaged.
void tst_Excel::typedTextRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("integer") << "42" << true;
    QTest::newRow("negative decimal") << "-3.25" << true;
    QTest::newRow("zero point") << "0.5" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("15 digits") << "123456789012345" << true;
    // A double could hold this value, but spreadsheet programs keep 15 significant digits and
    // would turn the last digit into a zero.
    QTest::newRow("16 digits lose precision") << "1234567890123456" << false;
    // Has many digits after the point but a single significant one. The limit must count from the
    // first digit that is not zero, or this would be taken for text.
    QTest::newRow("small fraction counts significant digits") << "0.000000000000001" << true;
    QTest::newRow("leading zero code") << "007" << false;
    QTest::newRow("trailing fraction zero") << "1.50" << false;
    QTest::newRow("plus sign") << "+1" << false;
    QTest::newRow("minus zero") << "-0" << false;
    QTest::newRow("exponent") << "1e5" << false;
    QTest::newRow("blank around") << " 12" << false;
    QTest::newRow("thousands") << "1,000" << false;
    QTest::newRow("date") << "2024-01-02" << false;
    QTest::newRow("formula text") << "=1+2" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("full-width digits") << "１２" << false;
}

// Tests the rule twice: directly through IsPlainNumber, then through a saved file, so that the
// writer cannot follow a different rule from the function.
void tst_Excel::typedTextRule()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QCOMPARE(kxxlsx::IsPlainNumber(text), number);

    TkxWorkbook book;
    book.ActiveSheet()->SetValue(1, 1, TkxXlValue::Typed(text));
    auto back = kxtest::XlsxFile::Open(book.SaveAs(Path("typed.xlsx")));
    const kxtest::XlCell cell = back->ActiveSheet()->Cell(1, 1);
    // Typed empty text must leave the cell empty, which is not the same as a cell holding an empty
    // string.
    if (text.isEmpty())
        QCOMPARE(cell.kind, kxtest::XlCell::Empty);
    else if (number) {
        QCOMPARE(cell.kind, kxtest::XlCell::Number);
        QCOMPARE(cell.number, text.toDouble());
    } else {
        QCOMPARE(cell.kind, kxtest::XlCell::String);
        QCOMPARE(cell.text, text);
    }
    // Holds for the row "=1+2" as well: typed text that looks like a formula must be stored as
    // text and not be calculated.
    QVERIFY(cell.formula.isEmpty());
}

// "stored" is the text expected back from the file. It differs from "text" where line ends are
// unified, where a string is over the length limit, and where a character cannot be kept.
void tst_Excel::stringsStayAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("markup characters") << "<a href=\"x\">&amp;</a>" << "<a href=\"x\">&amp;</a>";
    QTest::newRow("formula is text") << "=SUM(A1:A3)" << "=SUM(A1:A3)";
    QTest::newRow("CR LF becomes LF") << "a\r\nb\r\n" << "a\nb\n";
    QTest::newRow("blanks kept") << "  x  " << "  x  ";
    // XML 1.0 does not allow U+0001 even as a character reference, so the file has to hold it in
    // the _xHHHH_ escape form and the reader has to undo that.
    QTest::newRow("control character") << QString("a") + QChar(1) + "b" << QString("a") + QChar(1) + "b";
    // Text that already looks like such an escape has to be escaped itself. Written as it stands,
    // it would be read back as the letter A, which is U+0041.
    QTest::newRow("escape-like text") << "_x0041_" << "_x0041_";
    QTest::newRow("surrogate pair") << QString::fromUtf8("😀漢") << QString::fromUtf8("😀漢");
    QTest::newRow("capped at 32767") << QString(40000, u'x') << QString(32767, u'x');
    // 32766 characters and a surrogate pair make 32768 units, one over the cap. Cutting at 32767
    // would leave half a pair, so the cut moves back to 32766 and the emoji goes as a whole.
    QTest::newRow("cap keeps a pair whole") << QString(32766, u'x') + QString::fromUtf8("😀")
                                            << QString(32766, u'x');
    QTest::newRow("plain") << QString::fromUtf8("名前 a,b \"q\"") << QString::fromUtf8("名前 a,b \"q\"");
    QTest::newRow("tab and LF") << "a\tb\nc" << "a\tb\nc";
    QTest::newRow("only blanks") << "   " << "   ";
    QTest::newRow("only a TAB") << "\t" << "\t";
    QTest::newRow("only line breaks") << "\r\n\n" << "\n\n";
    QTest::newRow("blank, TAB and LF") << " \t\n" << " \t\n";
    // An XML parser turns a raw CR into LF, so a lone CR survives only if it is written in an
    // escaped form. CR LF is the case that becomes LF on purpose.
    QTest::newRow("lone CR kept") << "a\rb" << "a\rb";
    QTest::newRow("full-width blanks kept") << QString::fromUtf8("\u3000x\u3000") << QString::fromUtf8("\u3000x\u3000");
    // U+FFFE is not allowed in XML, and the replacement character U+FFFD is expected in its place.
    // The text after it must be kept.
    QTest::newRow("non-character") << QString(QChar(0xFFFE)) + "x" << QString(QChar(0xFFFD)) + "x";
    // 20000 characters of three bytes each are 60000 bytes in UTF-8 but 20000 units in UTF-16. The
    // cap counts UTF-16 units, so nothing may be cut on the UTF-8 path either.
    QTest::newRow("UTF-8 longer than the cap") << QString(20000, QChar(0x3042)) << QString(20000, QChar(0x3042));
}

// The same string through SetString, through a UTF-8 value, and streamed as
// either.
void tst_Excel::stringsStayAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const QByteArray utf8 = text.toUtf8();
    TkxWorkbook book;
    TkxWorksheet *s = book.ActiveSheet();
    s->SetString(3, 2, text);
    s->SetValue(3, 3, TkxXlValue::Utf8(utf8));
    // In this form the last argument is the first column to fill, so the two values land in B4 and
    // C4. The form that takes an array has the number of values there instead.
    s->StreamRow(4, {TkxXlValue::Str(text), TkxXlValue::Utf8(utf8)}, 2);
    auto back = kxtest::XlsxFile::Open(book.SaveAs(Path("strings.xlsx")));
    for (const auto &[row, column] : {std::pair{3, 2}, std::pair{3, 3}, std::pair{4, 2}, std::pair{4, 3}}) {
        const kxtest::XlCell cell = back->ActiveSheet()->Cell(row, column);
        QCOMPARE(cell.kind, kxtest::XlCell::String);
        QCOMPARE(cell.text, stored);
        QVERIFY(cell.formula.isEmpty());
    }
    // Streamed as UTF-8 the sheet's XML is the same, byte for byte.
    QByteArray sheets[2];
    for (const bool asUtf8 : {false, true}) {
        TkxWorkbook streamed;
        // The same value goes into columns 2 and 3, and just column 3 has the text format, so the
        // comparison covers a styled and an unstyled cell.
        streamed.ActiveSheet()->SetColumnTextFormat(3);
        for (int row = 1; row <= 2; ++row) {
            const TkxXlValue value = asUtf8 ? TkxXlValue::Utf8(utf8) : TkxXlValue::Str(text);
            streamed.ActiveSheet()->StreamRow(row, {TkxXlValue::Num(row), value, value});
        }
        // Both rounds save to the same file name. That works because the sheet's bytes are read
        // before the next round replaces the file. The flag serves as the index: false is 0 and
        // true is 1.
        sheets[asUtf8] = ReadZip(streamed.SaveAs(Path("streamed.xlsx"))).value("xl/worksheets/sheet1.xml");
    }
    // Without this check, two empty results from a failed read would count as equal.
    QVERIFY(!sheets[0].isEmpty());
    QCOMPARE(sheets[1], sheets[0]);
}

// The rows hold file contents that are not a workbook, from plain text to a sound zip with the
// wrong parts in it.
void tst_Excel::notAWorkbookIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text file") << QByteArray("a,b,c\r\n1,2,3\r\n");
    QTest::newRow("empty file") << QByteArray();
    // Eight signature bytes and 504 zeros make 512 bytes, enough to look like the start of such a
    // file without any real content behind it.
    QTest::newRow("old binary workbook") << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0');
    QByteArray zipOnly;
    {
        // Needs a real archive, so that opening the zip succeeds and the refusal has to come from
        // the lack of workbook parts. The file is read back at once because the test column
        // carries bytes, not a path.
        const QString p = Path("plain.zip");
        WriteZip(p, {qMakePair(QString("readme.txt"), QByteArray("hello"))});
        zipOnly = FileBytes(p);
    }
    QTest::newRow("zip without a workbook") << zipOnly;
}

void tst_Excel::notAWorkbookIsRefused()
{
    QFETCH(QByteArray, bytes);
    const QString path = Path("bad.xlsx");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closed before the open below, so that the bytes are on disk and not still in QFile's buffer.
    f.close();
    try {
        // QFAIL returns from the test when no exception comes. An exception of another type is not
        // caught here and fails the test too.
        TkxWorkbook::Open(path);
        QFAIL("opened");
    } catch (const EXlsxError &e) {
        // Just the start of the message is compared, so details may follow the common text.
        QVERIFY2(e.message().startsWith(kxxlsx::UnknownFormatText()), qPrintable(e.message()));
    }
}

// Opening and editing must work on the workbook in memory. The file may change through SaveAs and
// in no other way.
void tst_Excel::openLeavesTheFileAlone()
{
    const QString path = Path("template-alone.xlsx");
    WriteZip(path, TemplateParts());
    const QByteArray before = FileBytes(path);
    {
        // The inner block destroys the workbook before the bytes are compared, so a write made
        // while closing would be noticed as well.
        auto book = TkxWorkbook::Open(path);
        book->ActiveSheet()->SetString(1, 1, "changed, never saved");
        // The sheet is called "Notes": the search ignores case.
        book->DeleteSheet(book->FindSheet("notes"));
        // Not locked: the file can be replaced while the workbook is open.
        QVERIFY(QFile::rename(path, path + ".moved"));
        QVERIFY(QFile::rename(path + ".moved", path));
    }
    QCOMPARE(FileBytes(path), before);
}

void tst_Excel::sheetNameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "TABLE.public" << true;
    QTest::newRow("31 characters") << QString(31, u'a') << true;
    QTest::newRow("32 characters") << QString(32, u'a') << false;
    QTest::newRow("empty") << "" << false;
    // One row for each forbidden character, placed in the middle of the name so that no rule about
    // the ends can be what refuses it.
    for (const char *c : {"[", "]", ":", "*", "?", "/", "\\"})
        QTest::newRow(qPrintable(QStringLiteral("forbidden %1").arg(c))) << QStringLiteral("a%1b").arg(c) << false;
    QTest::newRow("leading apostrophe") << "'a" << false;
    QTest::newRow("trailing apostrophe") << "a'" << false;
    QTest::newRow("inner apostrophe") << "a'b" << true;
    // A new workbook already has "Sheet1", and names that differ in case alone count as the same.
    // The next row is allowed because the sheet being renamed is "Sheet2" itself, and a sheet must
    // not clash with its own name.
    QTest::newRow("taken, other case") << "SHEET1" << false;
    QTest::newRow("own name, other case") << "sheet2" << true;
}

void tst_Excel::sheetNameRules()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    TkxWorkbook book;
    TkxWorksheet *sheet = book.AddSheet("Sheet2");
    bool ok = true;
    try {
        sheet->SetName(name);
    } catch (const EXlsxError &) {
        ok = false;
    }
    QCOMPARE(ok, valid);
    // A refused name must leave the old one in place, not a half-done change.
    QCOMPARE(sheet->Name(), valid ? name : QString("Sheet2"));
}

// "taken" lists the names already in use and "result" the one expected. A name is first cleaned
// and shortened, and then numbered if it is still taken.
void tst_Excel::safeSheetNames_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("result");
    QTest::newRow("forbidden removed") << "a/b:c*?[x]\\" << QStringList() << "abcx";
    QTest::newRow("cut to 31") << QString(40, u'n') << QStringList() << QString(31, u'n');
    QTest::newRow("edge apostrophes") << "'quoted'" << QStringList() << "quoted";
    // When cleaning leaves nothing, a fixed name steps in, because an empty sheet name is not
    // valid.
    QTest::newRow("nothing left") << "[]" << QStringList() << "Sheet";
    QTest::newRow("taken ignoring case") << "Tbl" << QStringList{"TBL"} << "Tbl (2)";
    QTest::newRow("next free number") << "Tbl" << QStringList{"tbl", "Tbl (2)"} << "Tbl (3)";
    // The suffix " (2)" takes 4 of the 31 characters, so 27 of the name are left. Appending it
    // without the cut would give 35.
    QTest::newRow("long name cut for the number") << QString(31, u'n') << QStringList{QString(31, u'n')}
                                                  << QString(27, u'n') + " (2)";
}

void tst_Excel::safeSheetNames()
{
    QFETCH(QString, wanted);
    QFETCH(QStringList, taken);
    QFETCH(QString, result);
    const QString name = kxxlsx::SafeSheetName(wanted, taken);
    QCOMPARE(name, result);
    // Whatever comes out must also pass the check that SetName's rules are tested against, so
    // callers can use the result as it is.
    QVERIFY(kxxlsx::SheetNameProblem(name).isEmpty());
}

void tst_Excel::sheetOperations()
{
    TkxWorkbook book;
    TkxWorksheet *first = book.ActiveSheet();
    TkxWorksheet *added = book.AddSheet("Added");
    // A new sheet goes in front of the active one and becomes active itself, which is why "Added"
    // comes first.
    QCOMPARE(book.SheetNames(), (QStringList{"Added", "Sheet1"}));
    QCOMPARE(book.ActiveSheet(), added);
    QCOMPARE(book.FindSheet("sheet1"), first);
    QCOMPARE(book.FindSheet("nothing"), nullptr);
    added->SetString(1, 1, "a");
    // The second argument is the sheet the copy is placed in front of. The copy gets the next free
    // name and becomes the active sheet.
    TkxWorksheet *copy = book.CopySheet(added, first);
    QCOMPARE(book.SheetNames(), (QStringList{"Added", "Added (2)", "Sheet1"}));
    QCOMPARE(book.ActiveSheet(), copy);
    // Deleting the sheets one after the other also deletes the active one, so the workbook has to
    // pick a remaining sheet. The pointers added and copy must not be used after this.
    book.DeleteSheet(added);
    book.DeleteSheet(copy);
    QCOMPARE(book.ActiveSheet(), first);
    // A workbook needs at least one sheet, so the last one cannot be deleted.
    QVERIFY_THROWS_EXCEPTION(EXlsxError, book.DeleteSheet(first));

    TkxWorksheet *b = book.AddSheet("B");
    book.SetActiveSheet(first);
    auto back = kxtest::XlsxFile::Open(book.SaveAs(Path("sheets.xlsx")));
    QCOMPARE(back->SheetNames(), (QStringList{"B", "Sheet1"}));
    QCOMPARE(back->ActiveSheet()->Name(), QString("Sheet1"));
    const auto parts = ReadZip(Path("sheets.xlsx"));
    // Counted over the XML of the sheets, since a reader asking for the active sheet would not
    // notice a second selected tab. Spreadsheet programs treat several selected tabs as a group
    // and apply edits to all of them.
    int selected = 0;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        if (it.key().startsWith("xl/worksheets/sheet"))
            selected += it.value().count("tabSelected=\"1\"");
    QCOMPARE(selected, 1);
    Q_UNUSED(b);
}

// Removing a sheet must also remove what belongs to it alone: its relationships, its drawing, the
// drawing's content type entry and its print area. A leftover entry for a part that is gone can
// make a spreadsheet program report the file as damaged.
void tst_Excel::deletedSheetTakesItsParts()
{
    const QString path = Path("delete.xlsx");
    WriteZip(path, TemplateParts());
    auto book = TkxWorkbook::Open(path);
    book->DeleteSheet(book->FindSheet("TEMPLATE"));
    QCOMPARE(book->ActiveSheet()->Name(), QString("Notes"));
    // Saves over the file the workbook was opened from, so reading the old content and replacing
    // it have to work together.
    const auto parts = ReadZip(book->SaveAs(path));
    QVERIFY(!parts.contains("xl/drawings/drawing1.xml"));
    QVERIFY(!parts.contains("xl/worksheets/_rels/sheet1.xml.rels"));
    QVERIFY(!parts.value("[Content_Types].xml").contains("drawing1.xml"));
    QVERIFY(!parts.value("xl/workbook.xml").contains("Print_Area"));
    // This part hangs on the workbook and not on the deleted sheet, so it has to stay.
    QVERIFY(parts.contains("customXml/item1.xml"));
    auto back = kxtest::XlsxFile::Open(path);
    QCOMPARE(back->SheetNames(), QStringList{"Notes"});
    QCOMPARE(back->ActiveSheet()->Cell(1, 1).text, QString("notes"));
}

void tst_Excel::newCellsTakeRowOrColumnStyle()
{
    const QString path = Path("styles.xlsx");
    WriteZip(path, TemplateParts());
    auto book = TkxWorkbook::Open(path);
    TkxWorksheet *s = book->ActiveSheet();
    s->SetString(1, 1, "kept bold");   // existing cell: style 1 stays
    s->SetValue(20, 3, TkxXlValue::Num(7));             // new cell in a styled column: 2
    s->SetValue(20, 6, TkxXlValue::Num(7));             // new cell, no row or column style: 0
    s->SetRowTextFormat(21);
    s->SetString(21, 3, "row wins");    // row style before column style
    s->SetValue(3, 2, TkxXlValue());                // value gone, style 2 stays
    auto back = kxtest::XlsxFile::Open(book->SaveAs(path));
    const kxtest::XlsxSheet *b = back->ActiveSheet();
    QCOMPARE(b->Cell(1, 1).style, 1);
    QCOMPARE(b->Cell(1, 1).text, QString("kept bold"));
    QCOMPARE(b->Cell(20, 3).style, 2);
    QCOMPARE(b->Cell(20, 6).style, 0);
    // Checked by number format and not by index: the text style is added by the library, and its
    // place in the style list is of no interest here.
    QCOMPARE(b->NumberFormat(21, 3), QString("@"));
    QCOMPARE(b->Cell(3, 2).kind, kxtest::XlCell::Empty);
    QCOMPARE(b->Cell(3, 2).style, 2);
}

void tst_Excel::textFormatOnRowAndColumn()
{
    TkxWorkbook book;
    TkxWorksheet *s = book.ActiveSheet();
    // Written before the formats are set. A cell that exists has a style of its own, so formatting
    // the column has to change this cell as well as the column's default.
    s->SetString(5, 2, "before");
    s->SetColumnTextFormat(2);
    s->SetRowTextFormat(3);
    s->SetColumnWidth(2, 20);
    // The same typed text goes into a text column and into a plain one. In column 2 the cell's
    // format decides and it stays text. In column 3 the number rule applies.
    s->SetValue(9, 2, TkxXlValue::Typed(QStringLiteral("123")));
    s->SetValue(9, 3, TkxXlValue::Typed(QStringLiteral("123")));
    // The sheet's own reading, and the file's.
    QCOMPARE(s->NumberFormat(5, 2), QString("@"));
    // No such cell exists, so the answer has to come from the column, and in the next line from
    // the row.
    QCOMPARE(s->NumberFormat(100, 2), QString("@"));
    QCOMPARE(s->NumberFormat(3, 7), QString("@"));
    QCOMPARE(s->NumberFormat(4, 7), QString("General"));
    auto back = kxtest::XlsxFile::Open(book.SaveAs(Path("textformat.xlsx")));
    const kxtest::XlsxSheet *b = back->ActiveSheet();
    QCOMPARE(b->NumberFormat(5, 2), QString("@"));    // existing cell
    QCOMPARE(b->NumberFormat(100, 2), QString("@"));  // any cell of the column
    QCOMPARE(b->NumberFormat(3, 7), QString("@"));    // any cell of the row
    QCOMPARE(b->NumberFormat(4, 7), QString("General"));
    QCOMPARE(b->Cell(9, 2).kind, kxtest::XlCell::String);  // typed into a text cell: stays text
    QCOMPARE(b->Cell(9, 2).text, QString("123"));
    QCOMPARE(b->Cell(9, 3).kind, kxtest::XlCell::Number);
    QCOMPARE(b->ColumnWidth(2), 20.0);
    // The reader gives -1 for a column without a width of its own, so setting column 2 must not
    // have touched its neighbour.
    QCOMPARE(b->ColumnWidth(3), -1.0);
}

void tst_Excel::shiftFormula_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("shifted");
    QTest::newRow("relative") << "A1+B2" << 2 << 1 << "B3+C4";
    // A dollar sign fixes the part right behind it. With two rows down and one column right, A$1
    // becomes B$1, $A1 becomes $A3 and $A$1 stays.
    QTest::newRow("absolute parts stay") << "$A$1+A$1+$A1" << 2 << 1 << "$A$1+B$1+$A3";
    QTest::newRow("range") << "SUM(A1:B2)" << 10 << 0 << "SUM(A11:B12)";
    QTest::newRow("other sheet") << "Sheet1!A1+'My Sheet'!B2" << 1 << 0 << "Sheet1!A2+'My Sheet'!B3";
    QTest::newRow("text literal stays") << "\"A1\"&A1" << 1 << 0 << "\"A1\"&A2";
    // LOG10 has the form of a cell reference, column LOG and row 10. The bracket behind it is what
    // marks it as a function, so the scan has to look ahead before it shifts a name.
    QTest::newRow("function names stay") << "LOG10(A1)+ATAN2(B1,C1)" << 1 << 0 << "LOG10(A2)+ATAN2(B2,C2)";
    // Two rows up would put A1 in row -1, which does not exist, so that reference becomes #REF!
    // while B5 still moves to B3.
    QTest::newRow("off the sheet") << "A1+B5" << -2 << 0 << "#REF!+B3";
    // XFD is the last column of a sheet, number 16384, so one step to the right has nowhere to go.
    QTest::newRow("past the last column") << "XFD1" << 0 << 1 << "#REF!";
    QTest::newRow("lower case") << "a1" << 1 << 1 << "B2";
}

void tst_Excel::shiftFormula()
{
    QFETCH(QString, formula);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QString, shifted);
    QCOMPARE(kxxlsx::ShiftFormula(formula, rows, columns), shifted);
}

// The new name is written in quotes even where the old one had none, so the result is valid
// whatever characters the new name holds.
void tst_Excel::renameSheetInFormula_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("renamed");
    QTest::newRow("plain name") << "Data!A1+1" << "Data" << "'New'!A1+1";
    QTest::newRow("quoted name, any case") << "'data'!A1" << "Data" << "'New'!A1";
    // Inside a quoted sheet name an apostrophe is written twice. It has to be undone before the
    // name is compared with "It's".
    QTest::newRow("quoted name with a quote") << "'It''s'!A1" << "It's" << "'New'!A1";
    QTest::newRow("text literal stays") << "\"Data!A1\"&Data!B1" << "Data" << "\"Data!A1\"&'New'!B1";
    // The doubled quote does not end the literal, so the first Data! is still text. A scan that
    // stopped there would rename inside the string.
    QTest::newRow("doubled quote in a literal") << "\"a\"\"Data!\"&Data!A1" << "Data"
                                                 << "\"a\"\"Data!\"&'New'!A1";
    // The whole name has to match. "My Data" and "MyData" both end in the searched name and must
    // stay.
    QTest::newRow("other sheets holding the name stay") << "'My Data'!A1+MyData!B1" << "Data"
                                                         << "'My Data'!A1+MyData!B1";
    // The doubled apostrophe must not be taken for the start of a new quoted name, or 'Data' would
    // be found inside 'a''Data'.
    QTest::newRow("quoted other sheet with a quote") << "'a''Data'!A1+Data!B1" << "Data" << "'a''Data'!A1+'New'!B1";
}

void tst_Excel::renameSheetInFormula()
{
    QFETCH(QString, formula);
    QFETCH(QString, from);
    QFETCH(QString, renamed);
    QCOMPARE(kxxlsx::RenameSheetInFormula(formula, from, QStringLiteral("New")), renamed);
}

void tst_Excel::copyRangeCarriesEverything()
{
    const QString path = Path("copyrange.xlsx");
    WriteZip(path, TemplateParts());
    auto book = TkxWorkbook::Open(path);
    TkxWorksheet *s = book->ActiveSheet();
    // A7 lies in the target of the first copy below, which puts A2 there, so this text must be
    // gone afterwards.
    s->SetString(7, 1, "overwritten");
    // The arguments are first row, first column, last row and last column of the source, then row
    // and column of the target's top left cell. Row 1 goes to row 6, so relative references move
    // by 5: B2*2 in C2 becomes B7*2 in C7.
    s->CopyRange(1, 1, 4, 4, 6, 1);   // four rows down by five
    s->CopyRange(1, 1, 4, 2, 1, 11);  // two columns right by ten
    auto back = kxtest::XlsxFile::Open(book->SaveAs(path));
    const kxtest::XlsxSheet *b = back->ActiveSheet();
    QCOMPARE(b->Cell(6, 1).text, QStringLiteral("見出し"));
    QCOMPARE(b->Cell(6, 1).style, 1);
    QCOMPARE(b->Cell(7, 1).text, QString("Rich"));
    QCOMPARE(b->Cell(7, 2).number, 10.0);
    QCOMPARE(b->Cell(7, 3).formula, QString("B7*2"));
    QCOMPARE(b->Cell(7, 4).formula, QString("$B$2+B7"));
    QCOMPARE(b->Cell(8, 3).formula, QString("B8+1"));
    QCOMPARE(b->Cell(9, 3).formula, QString("B9+1"));  // the shared formula, unfolded
    QCOMPARE(b->Cell(4, 3).formula, QString("B4+1"));
    QCOMPARE(b->Cell(8, 2).style, 2);
    // Row heights and column widths belong to the sheet and not to the cells, so the copies have
    // to carry them separately: row 1 gives its height to row 6, and columns 1 and 2 give their
    // widths to 11 and 12.
    QCOMPARE(b->RowHeight(6), 30.0);
    QCOMPARE(b->ColumnWidth(11), 20.0);
    QCOMPARE(b->ColumnWidth(12), 12.0);
    QCOMPARE(b->Cell(1, 11).text, QStringLiteral("見出し"));
    // The rectangles hold columns as x and rows as y, with both corners included. Three are
    // expected: A1:B1 and its copies A6:B6 and K1:L1.
    const QList<QRect> merges = b->Merges();
    QVERIFY(merges.contains(QRect(QPoint(1, 1), QPoint(2, 1))));
    QVERIFY(merges.contains(QRect(QPoint(1, 6), QPoint(2, 6))));
    QVERIFY(merges.contains(QRect(QPoint(11, 1), QPoint(12, 1))));
    QCOMPARE(merges.size(), 3);
    // The copied formulas have no results that match their new places, so the program that opens
    // the file is told to calculate everything again.
    QVERIFY(ReadZip(path).value("xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));
}

void tst_Excel::templateSurvivesCopiesAndSave()
{
    const QString path = Path("template.xlsx");
    WriteZip(path, TemplateParts());
    const auto original = ReadZip(path);

    auto book = TkxWorkbook::Open(path);
    TkxWorksheet *tpl = book->ActiveSheet();
    // The template is both the source and the sheet the copy goes in front of, so it moves from
    // first to second place.
    TkxWorksheet *copy = book->CopySheet(tpl, tpl);
    QCOMPARE(copy->Name(), QString("Template (2)"));
    copy->SetName("TABLE.public");
    copy->CopyRange(2, 1, 2, 4, 5, 1);
    copy->SetString(2, 1, "changed");
    copy->SelectA1();
    const QString out = book->SaveAs(Path("template-out.xlsx"));

    const auto parts = ReadZip(out);
    // These parts must come back byte for byte. As the shared strings are among them, the new text
    // "changed" cannot have been added there and has to be kept with the sheet. The template's own
    // sheet XML is not in the list, because it stops being the selected tab.
    for (const char *same : {"xl/worksheets/sheet2.xml", "xl/drawings/drawing1.xml", "xl/styles.xml",
                             "xl/sharedStrings.xml", "docProps/core.xml", "customXml/item1.xml",
                             "xl/worksheets/_rels/sheet1.xml.rels"})
        QVERIFY2(parts.value(same) == original.value(same), same);
    QVERIFY(parts.value("xl/_rels/workbook.xml.rels").contains("customXml/item1.xml"));

    // The copy has a drawing of its own with the same content.
    const QByteArray copyRels = parts.value("xl/worksheets/_rels/sheet3.xml.rels");
    // The copy's relationships have to point to a second drawing. Sharing the first one would tie
    // both sheets to the same part.
    QVERIFY(copyRels.contains("../drawings/drawing2.xml"));
    QCOMPARE(parts.value("xl/drawings/drawing2.xml"), original.value("xl/drawings/drawing1.xml"));
    QVERIFY(parts.value("[Content_Types].xml").contains("/xl/drawings/drawing2.xml"));
    QVERIFY(parts.value("[Content_Types].xml").contains("/xl/worksheets/sheet3.xml"));
    // Page set-up and header went with the copy; the print area too, renamed.
    QVERIFY(parts.value("xl/worksheets/sheet3.xml").contains("orientation=\"landscape\""));
    QVERIFY(parts.value("xl/worksheets/sheet3.xml").contains("&amp;C&amp;A"));
    const QByteArray workbook = parts.value("xl/workbook.xml");
    // The copied print area has to follow the later rename. The name has a dot in it and is
    // written in quotes.
    QVERIFY(workbook.contains("'TABLE.public'!$A$1:$D$10"));
    // The tags' angle brackets are part of the search, so the whole reference must be unchanged
    // and not merely contained in another one.
    QVERIFY(workbook.contains(">Template!$A$1:$D$10<"));

    auto back = kxtest::XlsxFile::Open(out);
    QCOMPARE(back->SheetNames(), (QStringList{"TABLE.public", "Template", "Notes"}));
    QCOMPARE(back->ActiveSheet()->Name(), QString("TABLE.public"));
    const kxtest::XlsxSheet *c = back->Sheet(0);
    const kxtest::XlsxSheet *t = back->Sheet(1);
    QCOMPARE(c->Cell(2, 1).text, QString("changed"));
    QCOMPARE(t->Cell(2, 1).text, QString("Rich"));
    QCOMPARE(c->Cell(5, 3).formula, QString("B5*2"));
    QCOMPARE(c->Cell(2, 5).text, QString("a\r"));  // an escaped formula result survives rewriting
    QCOMPARE(c->RowHeight(1), 30.0);
    QCOMPARE(c->ColumnWidth(1), 20.0);
    QCOMPARE(c->Merges(), QList<QRect>{QRect(QPoint(1, 1), QPoint(2, 1))});
    // SelectA1 was called for the copy alone, so the template keeps its selection on C3.
    QCOMPARE(c->ActiveCell(), QString("A1"));
    QCOMPARE(t->ActiveCell(), QString("C3"));
    // With the copy active, the template's tab must lose its selected mark, or both sheets would
    // open as a group.
    QVERIFY(!ReadZip(out).value("xl/worksheets/sheet1.xml").contains("tabSelected=\"1\""));
}

void tst_Excel::streamedRowsMergeWithTheTemplate()
{
    const QString path = Path("stream.xlsx");
    WriteZip(path, TemplateParts());
    auto book = TkxWorkbook::Open(path);
    TkxWorksheet *s = book->ActiveSheet();
    // Set before streaming, so the typed numbers below go into a text column and have to stay
    // text.
    s->SetColumnTextFormat(1);
    const int rows = 20000;
    // Streams rows 2 to 20001. Rows 2 to 4 exist in the template as well, so there the values have
    // to be merged with its cells, styles and formulas.
    for (int r = 2; r <= rows + 1; ++r) {
        const TkxXlValue values[3] = {TkxXlValue::Typed(QString::number(r)), TkxXlValue::Typed(QStringLiteral("名前%1").arg(r)),
                                      TkxXlValue::Num(r * 0.5)};
        s->StreamRow(r, values, 3);
    }
    // Row 100 has already been streamed and can no longer be changed. The next check shows that
    // streaming cannot go back either: row 50 lies above the last row written.
    QVERIFY_THROWS_EXCEPTION(EXlsxError, s->SetString(100, 1, "too late"));
    QVERIFY_THROWS_EXCEPTION(EXlsxError, s->StreamRow(50, {TkxXlValue::Num(1)}));
    s->SetString(1, 5, "title after the data");  // rows before the stream stay open
    auto back = kxtest::XlsxFile::Open(book->SaveAs(path));
    const kxtest::XlsxSheet *b = back->ActiveSheet();
    QCOMPARE(b->LastRow(), rows + 1);
    QCOMPARE(b->Cell(1, 1).text, QStringLiteral("見出し"));
    QCOMPARE(b->Cell(1, 5).text, QString("title after the data"));
    QCOMPARE(b->Cell(2, 1).kind, kxtest::XlCell::String);  // typed into a text column: stays text
    QCOMPARE(b->Cell(2, 1).text, QString("2"));
    QCOMPARE(b->Cell(2, 3).kind, kxtest::XlCell::Number);
    QCOMPARE(b->Cell(3, 2).text, QStringLiteral("名前3"));
    QCOMPARE(b->Cell(3, 2).style, 2);           // a template cell keeps its style
    QCOMPARE(b->Cell(100, 3).style, 2);         // a new cell takes its column's
    // For r = 3 the third value is 3 * 0.5 = 1.5. It has to replace the template's shared formula
    // in C3 and not sit next to it.
    QCOMPARE(b->Cell(3, 3).number, 1.5);        // the template's formula gave way to the value
    QVERIFY(b->Cell(3, 3).formula.isEmpty());
    QCOMPARE(b->Cell(2, 4).formula, QString("$B$2+B2"));  // template cell beside the values kept
    QCOMPARE(b->Cell(rows + 1, 2).text, QStringLiteral("名前%1").arg(rows + 1));
    QCOMPARE(b->NumberFormat(rows, 1), QString("@"));
}

// Streamed rows are compressed in pieces while they are written: many pieces
// between a row above and a row below them, saved, streamed further and saved
// again, must read back whole, every value in place.
void tst_Excel::streamedRowsSurviveSavingTwice()
{
    TkxWorkbook book;
    TkxWorksheet *s = book.ActiveSheet();
    s->SetString(1, 1, QStringLiteral("見出し"));
    // This row exists before the stream starts, so the streamed rows have to be put in front of it
    // when the file is written.
    s->SetString(100000, 1, QStringLiteral("below"));
    // Holds characters that need XML escapes and a piece that looks like a cell escape, so wrong
    // escaping would show in the text read back.
    const auto text = [](int r) { return QStringLiteral("行%1 <&> \"x\" _x0041_").arg(r); };
    // Captured by reference and kept between the calls: the first call streams rows 2 to 40000,
    // the second goes on at 40001.
    int r = 2;
    const auto stream = [&](int last) {
        for (; r <= last; ++r) {
            const TkxXlValue values[3] = {TkxXlValue::Num(r), TkxXlValue::Str(text(r)), TkxXlValue::Typed(QStringLiteral("2024-01-02"))};
            s->StreamRow(r, values, 3);
        }
    };
    stream(40000);
    // Saving must not end the stream. The rows already compressed have to go into this file and
    // into the second one too.
    const QString first = book.SaveAs(Path("pieces1.xlsx"));
    stream(60000);
    const QString second = book.SaveAs(Path("pieces2.xlsx"));
    // Both files are checked after the second save, so the first must hold its 40000 rows whatever
    // was streamed later.
    for (const auto &[file, last] : {std::pair{first, 40000}, std::pair{second, 60000}}) {
        QVERIFY(EntriesReadWhole(file));
        auto back = kxtest::XlsxFile::Open(file);
        const kxtest::XlsxSheet *b = back->ActiveSheet();
        QCOMPARE(b->LastRow(), 100000);
        QCOMPARE(b->Cell(1, 1).text, QStringLiteral("見出し"));
        QCOMPARE(b->Cell(100000, 1).text, QStringLiteral("below"));
        for (const int row : {2, 17777, last}) {
            QCOMPARE(b->Cell(row, 1).number, double(row));
            QCOMPARE(b->Cell(row, 2).text, text(row));
            QCOMPARE(b->Cell(row, 3).text, QStringLiteral("2024-01-02"));
        }
        // The row after the last streamed one must be empty. In the first file that is row 40001,
        // which existed in the workbook by the time of the second save.
        QCOMPARE(b->Cell(last + 1, 1).kind, kxtest::XlCell::Empty);
    }
}

void tst_Excel::failedSaveKeepsTheOldFile()
{
    // A name so long that no temporary name fits beside it: the save fails
    // before anything replaces the old file.
    const QString path = Path(QString(250, u'k') + ".xlsx");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the user's old file");
    old.close();
    TkxWorkbook book;
    QVERIFY_THROWS_EXCEPTION(EXlsxError, book.SaveAs(path));
    QCOMPARE(FileBytes(path), QByteArray("the user's old file"));
    // Temporary names start with a dot, so hidden files have to be listed too. The folder also
    // holds files from earlier tests, and their saves must not have left one behind either.
    const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
}

// A save killed before its rename leaves its temporary files; the next save
// into the folder removes those older than a minute, and nothing else.
void tst_Excel::killedSavesLeaveNothingBehind()
{
    // A folder of its own, because the save cleans up in the folder it writes to and the whole
    // listing is compared at the end.
    QTemporaryDir dir;
    // Ten minutes ago, well past the limit of one minute.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-600);
    // The names to be removed: a temporary file, one with a further suffix behind it, and one left
    // by a save of another workbook.
    const QStringList stale = {".report.xlsx.kxtmp-aB3xZ9", ".report.xlsx.kxtmp-aB3xZ9.Qw8rT1", ".other.xlsx.kxtmp-000000"};
    // Just as old, but each differs from the pattern in one way: no kxtmp mark, no leading dot,
    // too short an ending, or an ordinary file.
    const QStringList kept = {".report.xlsx.backup", "report.xlsx.kxtmp-aB3xZ9", ".notes.kxtmp-ab", "data.csv"};
    auto make = [&](const QString &name, const QDateTime &time) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04");
        // The bytes must reach the file before its time is set. Written later, on closing, they
        // would set the time back to now.
        f.flush();
        QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    for (const QString &name : stale + kept)
        make(name, old);
    // One of a save running now in another window.
    const QString running = ".report.xlsx.kxtmp-Run123";
    // The name fits the pattern, so its recent time is the one thing that keeps it.
    make(running, QDateTime::currentDateTimeUtc());

    TkxWorkbook book;
    book.SaveAs(dir.filePath("new.xlsx"));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // Both lists are sorted and joined, so a failure prints the complete listings and shows at
    // once which file is extra or gone.
    QStringList expected = kept + QStringList{running, "new.xlsx"};
    expected.sort();
    QCOMPARE(left.join(u' '), expected.join(u' '));
}

void tst_Excel::xlsNameSavedAsXlsx()
{
    TkxWorkbook book;
    // The folders sub/dir do not exist yet, so the save has to create them. The old extension is
    // recognised in capitals too.
    const QString saved = book.SaveAs(Path("sub/dir/report.XLS"));
    // Callers have to go on with the returned path, since it can differ from the one they passed
    // in.
    QCOMPARE(saved, Path("sub/dir/report.xlsx"));
    QVERIFY(QFile::exists(saved));
    QCOMPARE(kxxlsx::XlsxFileName("a.xlsx"), QString("a.xlsx"));
    // Just the old workbook extension is replaced; another one stays as the user chose it.
    QCOMPARE(kxxlsx::XlsxFileName("a.txt"), QString("a.txt"));
}

// The other tests read the files with the project's own reader, which could share a wrong idea of
// the format with the writer. Here an independent program reads them and calculates the formulas
// itself.
void tst_Excel::spreadsheetProgramReadsTheFiles()
{
    if (Soffice().isEmpty())
        QSKIP("libreoffice is not on PATH");
    QTemporaryDir dir;

    // A new workbook with every kind of value.
    TkxWorkbook book;
    TkxWorksheet *s = book.ActiveSheet();
    s->SetString(1, 1, QStringLiteral("名前"));
    // Text that starts with an equals sign: the CSV has to show "=1+1" and not 2.
    s->SetString(1, 2, "=1+1");
    s->SetValue(2, 1, TkxXlValue::Typed(QStringLiteral("12.5")));
    s->SetValue(2, 2, TkxXlValue::Typed(QStringLiteral("007")));
    s->SetString(3, 1, "a,\"b\"");
    s->SetValue(3, 2, TkxXlValue::Num(-4));
    TkxWorksheet *second = book.AddSheet("二枚目");
    // Fills two rows starting at A1. The value without content must leave A2 empty while the 3
    // stays in column B, so nothing moves to the left.
    second->SetBlock(1, 1, {{TkxXlValue::Num(1), TkxXlValue::Str("x")}, {TkxXlValue(), TkxXlValue::Typed("3")}});
    const QString plain = book.SaveAs(dir.filePath("plain.xlsx"));
    auto csv = ConvertToCsv(plain, dir);
    QCOMPARE(CsvCell(csv.value("Sheet1"), 1, 1), QStringLiteral("名前"));
    QCOMPARE(CsvCell(csv.value("Sheet1"), 1, 2), QString("=1+1"));
    QCOMPARE(CsvCell(csv.value("Sheet1"), 2, 1), QString("12.5"));
    QCOMPARE(CsvCell(csv.value("Sheet1"), 2, 2), QString("007"));
    QCOMPARE(CsvCell(csv.value("Sheet1"), 3, 1), QString("a,\"b\""));
    QCOMPARE(CsvCell(csv.value("Sheet1"), 3, 2), QString("-4"));
    // Whole rows are compared here, so an extra column would be noticed as well.
    QCOMPARE(csv.value(QStringLiteral("二枚目")).value(0), (QStringList{"1", "x"}));
    QCOMPARE(csv.value(QStringLiteral("二枚目")).value(1), (QStringList{"", "3"}));

    // The template after a sheet copy, a range copy and streamed rows.
    const QString tplPath = dir.filePath("tpl.xlsx");
    WriteZip(tplPath, TemplateParts());
    auto tpl = TkxWorkbook::Open(tplPath);
    TkxWorksheet *copy = tpl->CopySheet(tpl->ActiveSheet(), tpl->ActiveSheet());
    copy->SetName("Copy");
    // Row 2 goes to row 6 and the references move by 4, so C6 holds B6*2. B6 is a copy of the 10
    // in B2, which gives the 20 checked below.
    copy->CopyRange(2, 1, 2, 4, 6, 1);
    // These rows start below the copied row 6, as streaming runs downwards and rows already passed
    // are closed.
    for (int r = 10; r <= 12; ++r)
        copy->StreamRow(r, {TkxXlValue::Num(r), TkxXlValue::Str(QStringLiteral("行%1").arg(r))});
    const QString done = tpl->SaveAs(dir.filePath("tplout.xlsx"));
    csv = ConvertToCsv(done, dir);
    const auto c = csv.value("Copy");
    QCOMPARE(CsvCell(c, 1, 1), QStringLiteral("見出し"));
    QCOMPARE(CsvCell(c, 2, 1), QString("Rich"));
    QCOMPARE(CsvCell(c, 6, 2), QString("10"));
    QCOMPARE(CsvCell(c, 6, 3), QString("20"));   // recalculated B6*2
    QCOMPARE(CsvCell(c, 6, 4), QString("20"));   // $B$2+B6
    QCOMPARE(CsvCell(c, 4, 3), QString("1"));    // shared formula B4+1, B4 empty
    QCOMPARE(CsvCell(c, 12, 2), QStringLiteral("行12"));
    QCOMPARE(CsvCell(csv.value("Notes"), 1, 1), QString("notes"));
}

// Runs the tests with a QCoreApplication and no GUI, so they need no display, yet QProcess still
// has the application object it works with.
QTEST_GUILESS_MAIN(tst_Excel)
#include "tst_excel.moc"
