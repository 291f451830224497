// The SQL history on disk: one file SQLLOG<n>.SQL per kept text and the index
// SQLLOG.IDX (entry names, newest first) in the work folder. The program-wide
// index in memory is SQLLogList (core/startup.h).
//
// Every file is written to a temporary file beside it and renamed into place,
// the entry before the index, so a crash leaves the old or the new file and
// never a cut one. A reused number still listed on disk leaves the index
// first, so a crash between the writes never lists the new text as the
// oldest entry. Several running programs may share the folder: the choice
// of a number and the two writes run under a lock file, and a number that the
// index on disk lists without this program having known it (another program
// added it) is never reused. The program's own entries are written off the
// user-interface thread, one at a time, in the order stored (StoreSqlLog).
#pragma once

#include "core/encodings.h"
#include "platform/rtl/stringlist.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

inline constexpr const char *SqlHistoryIndexName = "SQLLOG.IDX";

// "SQLLOG" + n + ".SQL".
QString SqlHistoryEntryName(int n);
// n of a name of that form (letter case ignored, no leading zeros, n >= 1);
// 0 for any other text.
int SqlHistoryEntryNumber(const QString &name);

// The index as read from a file.
struct TkxSqlHistoryIndex
{
    QStringList entries;            // valid entry names, newest first, each once
    TkxEncoding encoding{TkxEncodingKind::Ansi};
    bool byteOrderMark = false;     // the file began with the mark of its encoding
    bool exists = false;
};

// Reads an index: the encoding named by its byte-order mark, without one the
// ANSI code page. Lines that are not entry names (blank, paths, other files)
// and repeated names are dropped. A missing file reads as empty; a file that
// exists but cannot be read raises Exception.
TkxSqlHistoryIndex ReadSqlHistoryIndex(const QString &fileName);
// Writes the entry names, each followed by CR LF, atomically. Raises
// Exception on failure (the old file stays as it was).
void WriteSqlHistoryIndex(const QString &fileName, const QStringList &entries, const TkxEncoding &encoding,
                          bool byteOrderMark);

// Writes one entry's text (each line followed by CR LF) atomically.
void WriteSqlHistoryEntry(const QString &fileName, const QStringList &lines, const TkxEncoding &encoding,
                          bool byteOrderMark);
// Reads an entry file whole: a byte-order mark names the encoding, else the
// given one. False (and an empty text) when the file cannot be read.
bool ReadSqlHistoryEntry(const QString &fileName, const TkxEncoding &encoding, QString &text);

// What one program knows of the history besides the list itself: the names it
// loaded or wrote (an index on disk that lists any other name got it from
// another program), and the encoding of the index it read at start-up.
struct TkxSqlHistoryState
{
    QSet<QString> known;  // upper-case entry names
    TkxEncoding indexEncoding{TkxEncodingKind::Utf8};
    bool indexByteOrderMark = true;
};

// The writing rule. With maxEntries > 0: when the list holds maxEntries or
// more names its last (oldest) is dropped; the folder is made; the lowest n
// from 1 to maxEntries that neither the list nor another program's index
// entries use gets the text, its name goes to the top of the list and the
// list is written as the index (encoding with its mark). Returns the name
// written, empty when every number is taken or maxEntries <= 0. Raises
// Exception when a file cannot be written; a name inserted before the
// failure stays in the list.
QString AddSqlHistoryEntry(TStringList &list, TkxSqlHistoryState &state, const QString &folder, int maxEntries,
                           const QStringList &lines, const TkxEncoding &encoding, bool byteOrderMark);

// The program's history: SQLLogList, AppOption.TempDir, AppOption.SQLBuf and
// the option encoding.
TkxSqlHistoryState &SqlHistoryState();
// Start-up: fills SQLLogList from the index (a missing or unreadable file
// leaves it empty) and remembers its encoding.
void LoadSqlLogList();
// Writes what is still to be written, on this thread: waits for the entry
// being written off it, then writes those behind it here, each waiting for a
// lock another program holds. The program's end, before the index. Raises
// Exception after the rest when an entry could not be written.
void FinishSqlLogWrites();
// Exit: FinishSqlLogWrites, then SQLLogList as the index in the encoding
// found at start-up (the folder is made when missing). Raises Exception on
// failure.
void SaveSqlLogList();
// A run of changed text (SQL window, index adviser), on the user-interface
// thread: the entry is taken, behind those still waiting, to be written by the
// writing rule with the options off this thread, one entry at a time; its name
// joins SQLLogList once its file is written. True when taken, false when the
// history keeps no entries (AppOption.SQLBuf <= 0). A failure is told when it
// happens ("ファイルのアクセスに失敗しました。…"); so is another program holding
// the lock for 5 s (a timer asks again meanwhile), and the entries waiting
// then are dropped. byteOrderMark is false once the editor's lines write none.
bool StoreSqlLog(const QStringList &lines, bool byteOrderMark = true);
// Runs `then` on the user-interface thread once every entry stored so far has
// been written or dropped: at once when none waits, else later, and never
// once `context` (when given) has gone. What reads the history back after a
// store goes through it, so it finds the entry stored.
void AfterSqlLogWrites(QObject *context, std::function<void()> then);
// The text of entry `index` of SQLLogList in the option encoding; empty when
// the index is out of range or the file cannot be read.
QString ReadSqlLog(int index);
// The full file name of entry `index` (empty when out of range).
QString SqlLogFileName(int index);
