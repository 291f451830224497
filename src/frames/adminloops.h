// The loops the administration list windows (and the lists of definition
// windows, such as a tablespace's stored objects) share over the selected items
// of their list: open each, write each one's script (and grants) to files,
// and drop each. Each loop shows its progress in the main window's status
// line, stops after the current item when Escape is pressed (the items not
// reached stay selected) and deselects or removes the items it finished.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <exception>
#include <functional>

class IKxConnectionWindow;
class TkxConnection;
class TkxListView;

namespace kxadmin {

// Opens the selected items one by one.
void RunOpenLoop(TkxListView *list, const std::function<void(int row)> &open);

// What the script loop writes of one item: the lines of its script and of
// its grants, each ended by CR LF in the output encoding. Each reader runs
// as a catalog load (LoadCatalogAsync): it reads through CatalogRead only and
// may run several times, so it takes what it needs of the list when the
// item is made, not from the list.
struct TScriptItem
{
    QString Caption;  // the file name's stem
    QString KindName; // the folder of the kind (USER, TABLESPACE ...)
    std::function<QStringList()> Script;
    std::function<QStringList()> Grant; // read only with the grants on
};

struct TScriptLoop
{
    // The output file (one-file mode) or folder.
    QString OutputPath;
    bool OneScript = false;
    bool Dir = false;      // a folder per kind
    bool SameName = true;  // overwrite files of the same name (else append)
    bool Grant = false;
    int GrantMode = 0;     // 0 same file, 1 GRANT folder, 2 one collective file
    // The item of a row, made as the loop comes to it.
    std::function<TScriptItem(int row)> Item;
};

// Writes the scripts of the selected items, one after the other, each one's
// reads sent on `connection` without a local wait: the list shows the busy
// cursor meanwhile and the main window's status line the progress. Escape
// in the list cancels the read in hand and ends the loop there: that item
// and the ones after it stay selected, and nothing of it is written; an item
// whose reads were done is written first. Every name passes the plain
// file-name rule and every path stays inside the output folder; an item
// whose name leaves nothing usable is skipped and named in the status line.
// Ends with "スクリプトが出力されました。". An item that fails (its read, the
// opening or writing of a file) is shown and ends the loop, the item still
// selected and nothing of it kept. A one-file output that cannot be opened
// raises before anything is sent. `ended` runs once the loop is over, with
// the captions skipped. Nothing starts while a loop runs on the list.
void RunScriptLoop(TkxListView *list, TkxConnection *connection, const TScriptLoop &loop,
                   std::function<void(const QStringList &skipped)> ended = {});
// Asks the script options (the output path and the file and grant rules) for
// the windows of `owner`'s connection and sets `loop` from them; false when
// the user cancelled.
bool AskScriptLoop(IKxConnectionWindow *owner, TScriptLoop &loop);
// A script loop of `list` is running.
bool ScriptLoopRunning(const TkxListView *list);

// An object's script as OutputScript writes it, and its grant statements
// (OutputGrant), as readers for the loop above; with the connection
// window gone they end the loop silently.
std::function<QStringList()> ObjectScriptReader(IKxConnectionWindow *owner, int objectType, const QString &objectName);
std::function<QStringList()> GrantReader(IKxConnectionWindow *owner, const QString &schema, const QString &objectName,
                                         int mode);

// Drops the selected items, removing each dropped one from the list, and
// tries the failed ones again while a pass drops at least one. A failure
// with one item selected (or without IgnoreErrors) is shown and ends the
// loop. Items still not dropped at the end stay selected and are counted in
// "%d 件のオブジェクトを削除できませんでした。"; otherwise the loop ends with
// "オブジェクトが削除されました。". The DROPs are sent without a local wait:
// Drop sends the item's statement and calls `done` with its failure (null
// when it was dropped); the next item is sent from there. The loop stops
// between items once Stopped says so (Escape in the window); an item whose
// DROP was stopped that way counts as not dropped, without an error shown.
// An item the list loses meanwhile (a reload) is passed over. Ended runs
// once the loop has ended, after its message.
struct TDeleteLoopAsync
{
    std::function<void(int row, std::function<void(std::exception_ptr)> done)> Drop;
    // Whether the item's object can be dropped at all; one that cannot is
    // not tried, stays selected and counts as not dropped.
    std::function<bool(int row)> CanDrop;
    // Go on past failures while several items are selected ("DelErr").
    bool IgnoreErrors = false;
    std::function<bool()> Stopped;
    // True when the loop ended with one of its two messages.
    std::function<void(bool ended)> Ended;
};
void RunDeleteLoopAsync(TkxListView *list, TDeleteLoopAsync loop);

// The drop statements of a list's items, for the loop below.
struct TDeleteStatements
{
    // The item's DROP statement (":NAME" markers bound to Values in order).
    std::function<QString(int row)> Statement;
    std::function<QVariantList(int row)> Values;
    bool IgnoreErrors = false;
};

// The loop above with each item's statement sent on `connection`: the list
// shows the busy cursor meanwhile, Escape in it cancels the running drop and
// ends the loop there (the items not dropped stay selected), and other
// windows stay free. `ended` runs with the loop's result once it is over.
void RunDeleteLoopAsync(TkxListView *list, TkxConnection *connection, const TDeleteStatements &loop,
                        std::function<void(bool ended)> ended);
// A drop loop of `list` started as above is running.
bool DeleteLoopRunning(const TkxListView *list);
// A script or drop loop runs on `list`: its commands that start one wait
// for its end.
bool ListLoopRunning(const TkxListView *list);

} // namespace kxadmin
