/*
 * Builds the message panel's texts and decides which commands are enabled, purely from the values
 * passed in.
 */
#include "shell/mainstatus.h"

QString DefMessageText(int itemCount, int selectedCount)
{
    if (selectedCount <= 0)
        return QString::number(itemCount) + QStringLiteral("個のオブジェクトがあります。");
    return QString::number(itemCount) + QStringLiteral("個中 ") + QString::number(selectedCount)
         + QStringLiteral("個のオブジェクトを選択中。");
}

QString LoopMessageText(int nowCount, int maxCount)
{
    // Both counts at zero give the Escape hint alone; without a usable maximum only the running
    // count is shown, so no "5 / 0" appears.
    if (nowCount == 0 && maxCount == 0)
        return QStringLiteral(" [ESC]キーを押すと処理を中断");
    if (maxCount <= 0)
        return QString::number(nowCount) + QStringLiteral("件処理中... [ESC]キーを押すと処理を中断");
    return QString::number(nowCount) + QStringLiteral(" / ") + QString::number(maxCount)
         + QStringLiteral(" [ESC]キーを押すと処理を中断");
}

TConnectionCommands ConnectionCommandsFor(bool open, bool selected, int serverVersion, bool postgresPlus)
{
    TConnectionCommands c;
    c.NewObjectButtons = open;
    c.ConnectionCommands = open;
    c.NewType = open;
    // Without a selection NewType just follows open. With one it also needs the server version:
    // open at 90600 enables NewType but not AdminDustBox, which starts at 100000.
    if (selected) {
        c.AdminCommands = true;
        c.AdminDBLink = postgresPlus;
        c.AdminEventList = postgresPlus && serverVersion >= 110000;
        c.AdminDustBox = serverVersion >= 100000;
        c.NewType = open && serverVersion >= 80000;
    }
    c.CommandSetup = true;
    return c;
}
