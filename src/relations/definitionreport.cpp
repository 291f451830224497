/*
 * Puts report definitions into the menus and carries a click on one through to a written workbook.
 * SetReportList builds the items, ReportClick asks for the target file, reads the definition and
 * lets the window's callbacks read and fill the document before WriteExcelFile stores it.
 * Cross-reference texts can need a load beforehand, which CrossPageRead supplies as such a
 * callback. WriteReportFile takes the same path without a dialog, with ReportFilePath choosing the
 * name instead of the user.
 */
#include "relations/definitionreport.h"

#include "browser/objectlistcommands.h"
#include "controls/kximagelist.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/usercommands.h"
#include "frames/fracross.h"
#include "frames/framesupport.h"
#include "platform/excel/xlsxrules.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace definitionreport_cpp {

// Marks the menus' report items, so that a rebuild removes only those.
const char *const reportItem = "kxReportItem";

// Walks depth first, a child's line before those of its own children, so the lines keep tree
// order. The node passed in adds no line itself: from a root at level 0 its children get no
// indent, grandchildren two U+3000 characters and the next level four.
void addDescendants(const TkxTreeNode *node, int level, QStringList &lines)
{
    for (int i = 0; i < node->Count(); ++i) {
        const TkxTreeNode *child = node->Item(i);
        lines << QString(2 * level, QChar(0x3000)) + child->Text();
        addDescendants(child, level + 1, lines);
    }
}

// The extension is appended straight to a file name, so it has to bring its own dot.
QString excelExt()
{
    return AppOption.ExcelExt.isEmpty() ? kxxlsx::XlsxExt() : AppOption.ExcelExt;
}

} // namespace definitionreport_cpp

using namespace definitionreport_cpp;

QString defreport::CrossTreeText(const TkxTreeView *tree)
{
    QStringList lines;
    // A tree without a root gives an empty text; TopItem is not asked for then.
    if (tree->TopCount() > 0)
        addDescendants(tree->TopItem(0), 0, lines);
    return lines.join(QLatin1Char('\n'));
}

bool defreport::UsesCrossHeadings(const TReportDefinition &def)
{
    return defdoc::Uses(def, TReportList::Header, defdoc::Heading("CROSS"))
           || defdoc::Uses(def, TReportList::Header, defdoc::Heading("COVERCROSS"));
}

// A heading the definition does not use is left out of Header, so its tree is not turned into text
// for nothing.
void defreport::AddCrossHeadings(const TfraCross &frame, const TReportDefinition &def, TDefinitionDocument &doc)
{
    const QString cross = defdoc::Heading("CROSS");
    const QString coverCross = defdoc::Heading("COVERCROSS");
    if (defdoc::Uses(def, TReportList::Header, cross))
        doc.Header.insert(cross, CrossTreeText(frame.ReferencesTree()));
    if (defdoc::Uses(def, TReportList::Header, coverCross))
        doc.Header.insert(coverCross, CrossTreeText(frame.ReferencedByTree()));
}

void defreport::AddCrossHeadings(const kxcross::TCrossTrees &trees, const TReportDefinition &def,
                                 TDefinitionDocument &doc)
{
    const QString cross = defdoc::Heading("CROSS");
    const QString coverCross = defdoc::Heading("COVERCROSS");
    if (defdoc::Uses(def, TReportList::Header, cross))
        doc.Header.insert(cross, kxcross::CrossTreeText(trees.References));
    if (defdoc::Uses(def, TReportList::Header, coverCross))
        doc.Header.insert(coverCross, kxcross::CrossTreeText(trees.ReferencedBy));
}

kxcross::TCrossRequest defreport::CrossRequest(int objectType, const QString &schema, const QString &name)
{
    kxcross::TCrossRequest request;
    request.Object.Kind = objectType;
    request.Object.Schema = schema;
    request.Object.Name = name;
    request.Depth = AppOption.CrossLevel;
    return request;
}

void defreport::SetReportList(QMenu *objectMenu, QMenu *outputMenu, const char *kindToken, bool isNew,
                              const std::function<void(const QString &)> &click)
{
    for (QMenu *menu : {objectMenu, outputMenu})
        for (QAction *a : menu->actions())
            if (a->property(reportItem).toBool()) {
                // deleteLater postpones the deletion to the event loop, so a rebuild that starts
                // from an item's own click does not destroy the action while it is still
                // signalling.
                menu->removeAction(a);
                a->deleteLater();
            }
    const QString folder = ReportDefinitionFolder();
    const QString kind = ReportHeadingOfToken(QLatin1String(kindToken));
    const QStringList names = KxDocNames(folder, ReportDefinitionExt());
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        TReportDefinition def;
        // An unreadable definition is passed over without a message and costs only its own item.
        if (ReadReportDefinition(folder, *name, def) != TKxDocStatus::Read || def.Kind != kind)
            continue;
        for (QMenu *menu : {objectMenu, outputMenu}) {
            QAction *item = menu->addAction(TkxImageList::Main()->Icon(kximg::Excel), *name);
            item->setProperty(reportItem, true);
            item->setEnabled(menu != objectMenu || !isNew);
            const QString reportName = *name;
            // The item is also the connection's context, so the connection ends with it. Both
            // captures are copies because they outlive this call.
            QObject::connect(item, &QAction::triggered, item, [click, reportName] { click(reportName); });
        }
    }
}

void defreport::ReportClick(const QString &reportName, const QString &objectName, const TDocumentFill &fill,
                            const TDocumentRead &read)
{
    if (reportName.isEmpty())
        return;
    const QString fileName = PromptForWorkbookFile(ScriptPathElement(objectName) + excelExt().toLower());
    if (fileName.isEmpty())
        return;
    // Read only after the file is chosen, so a cancelled prompt costs no read.
    const TReportDefinition def = ReadReportForDocument(reportName);
    // Everything is captured by value: `read` may run this after ReportClick has returned.
    auto write = [def, fill, fileName] {
        QString written;
        {
            // The scope ends before the message box opens, so the wait cursor does not stay over
            // it.
            const kxframes::TWaitCursorScope wait;
            written = WriteExcelFile(def, fill(def), fileName, ReportDefinitionFolder());
        }
        AppMessageBox(QStringLiteral("ファイルが出力されました。"), MB_OK | MB_ICONINFORMATION);
        // Taken from the path returned by the writer, which can differ from fileName in its
        // extension.
        AppOption.ExcelDir = QFileInfo(written).absolutePath() + QLatin1Char('/');
    };
    if (read)
        read(def, write);
    else
        write();
}

defreport::TDocumentRead defreport::CrossPageRead(TfraCross *cross, const QString &schema, const QString &name)
{
    // Without a cross heading `then` runs at once, inside this call. The frame is held as a plain
    // pointer and must outlive the returned function.
    return [cross, schema, name](const TReportDefinition &def, std::function<void()> then) {
        if (!UsesCrossHeadings(def))
            return then();
        cross->Load(schema, name, QString(), QString(), std::move(then));
    };
}

QString defreport::ReportFilePath(const QString &folder, const QString &objectName)
{
    const QString element = ScriptPathElement(objectName);
    if (element.isEmpty())
        throw Exception(QStringLiteral("出力先のファイル名を作れません。"));
    // The workbook form of the name is settled before it is made unique, so the uniqueness applies
    // to the name that is used.
    const QString path = GetUniqueFileName(kxxlsx::XlsxFileName(QDir(folder).filePath(element + excelExt())));
    if (!PathInsideFolder(path, folder))
        throw Exception(QStringLiteral("出力先 %1 が出力フォルダーの外にあります。").arg(path));
    return path;
}

QString defreport::WriteReportFile(const QString &reportName, const QString &folder, const QString &objectName,
                                   const TDocumentFill &fill)
{
    const TReportDefinition def = ReadReportForDocument(reportName);
    const QString path = ReportFilePath(folder, objectName);
    return WriteExcelFile(def, fill(def), path, ReportDefinitionFolder());
}
