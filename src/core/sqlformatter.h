// Re-lays out SQL text for reading: clause keywords in a keyword column, list
// items and conditions one per line, procedural blocks indented by nesting,
// comments and quoted text carried over unchanged. The layout and letter case
// follow the global FormatOption. A pure function of its text and options.
#pragma once

#include <QString>

QString FormatSQL(const QString &SQL);
