// The layout of the text editor dialog's "JSON整形": line breaks and
// four-blank indentation around braces, brackets and commas, one blank after
// a colon, blanks between tokens dropped. It reads the text as characters
// and needs no valid JSON; strings (a backslash escapes the next character)
// are copied unchanged.
#pragma once

#include <QString>

QString ShapeJsonText(const QString &text);
