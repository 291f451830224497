// Texts of the main window's message panel and the enabling of the commands
// that depend on the open connections.
#pragma once

#include <QString>

// The object count of the current connection's list ("25個中 3個の...").
QString DefMessageText(int itemCount, int selectedCount);
// The progress of a long loop with the hint that Escape stops it.
QString LoopMessageText(int nowCount, int maxCount);

// What the connection selector's change handler enables.
struct TConnectionCommands
{
    bool NewObjectButtons = false;  // the fourteen new-object buttons
    bool ConnectionCommands = false; // commit, rollback, logoff, the View tools, ...
    bool AdminCommands = false;     // user, storage, session, lock, ... load
    bool AdminDBLink = false;
    bool AdminEventList = false;
    bool AdminDustBox = false;
    bool NewType = false;
    bool CommandSetup = true;       // actToolCommandSetup and the user commands
};

// open: the selector has an item; selected: a connection is selected, with its
// server version number and whether it is EDB Postgres Advanced Server.
TConnectionCommands ConnectionCommandsFor(bool open, bool selected, int serverVersion, bool postgresPlus);
