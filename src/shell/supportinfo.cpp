/*
 * Collects facts about the program, libpq and the system and lays them out as aligned text lines.
 * CollectSupportFacts does the querying and SupportText only formats, so the layout can be checked
 * with made-up facts.
 */
#include "shell/supportinfo.h"

#include "core/systeminfo.h"
#include "editor/multibyteutils.h"
#include "platform/db/pqlibrary.h"

#include <QCoreApplication>
#include <QDir>

#include <grp.h>
#include <unistd.h>

#include <vector>

namespace supportinfo_cpp {

int displayWidth(const QString &text)
{
    int width = 0;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character on screen; it is measured at its high half and the low
        // half is skipped.
        if (text.at(i).isLowSurrogate())
            continue;
        width += IsWideCharAt(text, i + 1, false) ? 2 : 1; // 1-based
    }
    return width;
}

const int LabelColumns = 19; // the label with its padding, after two blanks

} // namespace supportinfo_cpp

QString SupportLabel(const QString &label)
{
    // "OS" takes 2 columns and gets 17 blanks, so 2 + 19 + 2 = 23 columns stand before the value.
    // A label wider than 19 gets no padding and pushes its value to the right.
    const int pad = qMax(0, supportinfo_cpp::LabelColumns - supportinfo_cpp::displayWidth(label));
    return QStringLiteral("  ") + label + QString(pad, QLatin1Char(' ')) + QStringLiteral(": ");
}

QStringList SupportText(const TSupportFacts &facts)
{
    QStringList s;
    s << QStringLiteral("【Kestrix情報】");
    s << SupportLabel(QStringLiteral("バージョン")) + facts.Version;
    s << SupportLabel(QStringLiteral("プログラムのパス")) + facts.ProgramPath;
    s << QString() << QStringLiteral("【PostgreSQL情報】");
    const QString libpq = SupportLabel(QStringLiteral("libpq.soのパス"));
    s << libpq + facts.LibpqPath;
    s << QString() << QStringLiteral("【OS情報】");
    s << SupportLabel(QStringLiteral("OS")) + facts.OsName;
    s << SupportLabel(QStringLiteral("OSバージョン")) + facts.OsVersion;
    s << SupportLabel(QStringLiteral("ユーザ権限")) + facts.UserGroup;
    // One line per folder; the 23 blanks on later lines match the label's width. An empty PATH
    // still gives one piece, so the label appears.
    const QStringList path = facts.Path.split(QLatin1Char(':'));
    for (int i = 0; i < path.size(); ++i)
        s << (i == 0 ? SupportLabel(QStringLiteral("PATH環境変数")) : QString(23, QLatin1Char(' '))) + path.at(i);
    return s;
}

QString SupportUserGroup(unsigned userId, const QStringList &groupNames)
{
    if (userId == 0)
        return QStringLiteral("Administrator");
    for (const char *admin : {"sudo", "wheel", "adm"})
        if (groupNames.contains(QLatin1String(admin)))
            return QStringLiteral("Administrator");
    return QStringLiteral("Users");
}

QString CurrentUserGroup()
{
    // A size of 0 only asks for the number of groups.
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return QStringLiteral("Unknown");
    // One element more than needed keeps the buffer from being empty when there are no groups.
    std::vector<gid_t> ids(size_t(count) + 1);
    const int got = getgroups(count, ids.data());
    if (got < 0)
        return QStringLiteral("Unknown");
    ids.resize(size_t(got));
    // getgroups need not include the effective group, so it is added; a repeat does no harm to the
    // name test.
    ids.push_back(getegid());
    QStringList names;
    // Ids without a group name are skipped. The name is copied at once because the next getgrgid
    // call may overwrite its result.
    for (gid_t id : ids)
        if (const group *g = getgrgid(id))
            names << QString::fromLocal8Bit(g->gr_name);
    return SupportUserGroup(geteuid(), names);
}

TSupportFacts CollectSupportFacts()
{
    TSupportFacts f;
    // Joined by the compiler, so both macros must be string literals.
    f.Version = QStringLiteral(KX_VERSION " (" KX_BUILD_ARCH ")");
    f.ProgramPath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    f.LibpqPath = kxpq::LibraryFile();
    f.OsName = GetWindowsName(QStringLiteral("Unknown"));
    f.OsVersion = GetOSVersionItem(9, QStringLiteral("Unknown"));
    f.UserGroup = CurrentUserGroup();
    f.Path = qEnvironmentVariable("PATH");
    return f;
}
