#include "core/usercommands.h"

#include "core/kxdoc.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "platform/rtl/shortcuts.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString UserCommandFolder()
{
    return AppDataDir + QStringLiteral("USERCMD/");
}

namespace usercommands_cpp {

const QString kContent = QStringLiteral("USERCMD");

QString commandPath(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + QStringLiteral(".cmd"));
}

bool unsafeValue(const QString &value)
{
    return value.contains(QLatin1Char('\'')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(';'))
           || value.contains(QLatin1String("--")) || value.contains(QLatin1String("/*"))
           || value.contains(QLatin1Char('\\'));
}

} // namespace usercommands_cpp

QString ReportDefinitionFolder()
{
    return AppDataDir + QStringLiteral("xlsdef/");
}

namespace usercommands_cpp {

// The base names of the folder's files of the extension, sorted ignoring case.
QFileInfoList documentFiles(const QString &folder, const QString &pattern)
{
    QFileInfoList files = QDir(folder).entryInfoList({pattern}, QDir::Files | QDir::NoDotAndDotDot);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(files.begin(), files.end(), [&collator](const QFileInfo &a, const QFileInfo &b) {
        return collator.compare(a.completeBaseName(), b.completeBaseName()) < 0;
    });
    return files;
}

} // namespace usercommands_cpp

QList<TReportMenuEntry> ReadReportMenuList(const QString &folder)
{
    QList<TReportMenuEntry> list;
    for (const QFileInfo &file : usercommands_cpp::documentFiles(folder, QStringLiteral("*.def"))) {
        TReportMenuEntry entry{file.completeBaseName(), 0};
        const TKxDocFile doc = ReadKxDoc(file.filePath(), QStringLiteral("XLSDEF"));
        if (doc.Status == TKxDocStatus::Read && doc.Content) {
            const QString type = doc.Content->Text(QStringLiteral("TYPE"));
            if (!type.isEmpty() && IndexOfReportHeading(type, 1) != 0)
                entry.Tag = doc.Content->Integer(QStringLiteral("OUTPUTTYPE")) + 1;
        }
        list << entry;
    }
    return list;
}

QList<TUserCommandEntry> ReadUserCommandList(const QString &folder)
{
    QList<TUserCommandEntry> list;
    for (const QFileInfo &file : usercommands_cpp::documentFiles(folder, QStringLiteral("*.cmd"))) {
        TUserCommandEntry entry;
        entry.Name = file.completeBaseName();
        const TKxDocFile doc = ReadKxDoc(file.filePath(), usercommands_cpp::kContent);
        if (doc.Status == TKxDocStatus::Read && doc.Content) {
            entry.Seq = doc.Content->Integer(QStringLiteral("SEQ"));
            entry.Shortcut = CodeToShortCut(doc.Content->Integer(QStringLiteral("SHORTCUT")));
        }
        list << entry;
    }
    // The exchange pass of the menus: it decides the order among equal numbers.
    for (qsizetype i = 0; i + 1 < list.size(); ++i)
        for (qsizetype j = i + 1; j < list.size(); ++j)
            if (list.at(j).Seq < list.at(i).Seq)
                list.swapItemsAt(i, j);
    return list;
}

std::optional<TUserCommand> ReadUserCommand(const QString &folder, const QString &name)
{
    const TKxDocFile doc = ReadKxDoc(usercommands_cpp::commandPath(folder, name), usercommands_cpp::kContent);
    if (doc.Status != TKxDocStatus::Read)
        return std::nullopt;
    TUserCommand command;
    if (doc.Content) {
        command.Dialog = doc.Content->Boolean(QStringLiteral("DIALOG"));
        command.SQLWindow = doc.Content->Boolean(QStringLiteral("SQLWINDOW"));
        command.Error = doc.Content->Boolean(QStringLiteral("ERROR"));
        command.SQL = doc.Content->Text(QStringLiteral("SQL"));
    }
    return command;
}

TCommandStatement CommandStatementFor(const QString &sql, const QString &caption, const QStringList &subItems)
{
    TCommandStatement result{sql, false};
    auto put = [&result](const QString &placeholder, const QString &value) {
        if (!result.SQL.contains(placeholder, Qt::CaseInsensitive))
            return;
        result.SQL.replace(placeholder, value, Qt::CaseInsensitive);
        result.Unsafe = result.Unsafe || usercommands_cpp::unsafeValue(value);
    };
    put(QStringLiteral("&NAME"), caption);
    put(QStringLiteral("&OWNER"), subItems.value(0));
    put(QStringLiteral("&TYPE"), subItems.value(1));
    put(QStringLiteral("&0"), caption);
    for (qsizetype n = subItems.size() - 1; n >= 1; --n)
        put(QStringLiteral("&") + QString::number(n), subItems.at(n - 1));
    return result;
}

QString UnsafeCommandValueMessage()
{
    return QStringLiteral("置換する値に引用符、;、--、/*、\\ のいずれかが含まれているため、実行しませんでした。");
}
