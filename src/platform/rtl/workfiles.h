// Work files: a file is written under a work name beside its own and renamed
// over it once whole. The work name, ".<name>.kx<pid>.<start time>-<6 letters
// or digits>", names the program that made it, so that what a program ended
// by a kill or a crash left behind is known and removed (RemoveDeadWorkFiles)
// while the work of a program still running stays.
#pragma once

#include <QString>

#include <sys/types.h>

// The work name of this program for target, its last six characters
// "XXXXXX" (to be replaced, as QTemporaryDir takes a pattern).
QString WorkNamePattern(const QString &target);
// The file a name leads to, its links followed (a link is written through,
// not replaced).
QString LinkedFileName(const QString &path);
// Creates a new, empty work file for target, private (mode 0600) whatever the
// target's mode, open for writing: its descriptor, its name in *name; -1 and
// the system's reason in *error.
int CreateWorkFile(const QString &target, QString *name, QString *error);
// Removes from folder the work names whose program no longer runs (also when
// its process id now names another process); a link, another user's entry and
// everything else stays.
void RemoveDeadWorkFiles(const QString &folder);
// The permissions a new file gets here: 0666 less the process's mask.
mode_t NewFileMode();
// The permissions a file put in target's place takes: the old file's when
// there is one, else a new file's.
mode_t ReplacedFileMode(const QString &target);
// Gives the closed work file its mode and renames it over target; on failure
// the work file is removed and false returned with the system's reason.
bool PutWorkFileInPlace(const QString &work, const QString &target, mode_t mode, QString *error);
