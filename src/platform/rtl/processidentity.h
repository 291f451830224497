// Tells a running process apart from a later one that was given the same id:
// the id together with the time the process started, which the system keeps
// for each process. Files named after their writer use it to find the files
// that a program ended by a kill or a crash left behind.
#pragma once

#include <QString>

// The start time of process pid in the system's clock ticks since boot; -1
// when no such process runs or its start time cannot be read.
qint64 ProcessStartTime(qint64 pid);
// "<pid>.<start time>" of this program.
QString OwnProcessTag();
// Whether the process that a tag's id and start time name still runs. A start
// time of 0 (or one that cannot be read) is judged by the id alone.
bool ProcessStillRuns(qint64 pid, qint64 startTime);
// Reads "<pid>.<start time>" or "<pid>" (start time 0); false for any other text.
bool ParseProcessTag(QStringView tag, qint64 *pid, qint64 *startTime);
