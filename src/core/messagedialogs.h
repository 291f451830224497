// The shared message and input dialogs: every window reports, asks and
// prompts through these, captioned with the application title. A caught
// database exception can be shown by passing its message straight in: the
// driver's error prefix is cleaned out.
#pragma once

#include "core/kxdialogpresenter.h"

#include <QSize>
#include <QString>
#include <QVariantList>

class QFont;

// How AppInputQuery edits its value.
struct TInputQueryEdit
{
    bool Numeric = false;    // a number edit instead of a text edit
    bool AllowMinus = false; // the number edit accepts a leading minus
};

// The text as the user reads it: the data-access prefix removed, and a text
// left with nothing but ": " shown as a syntax error.
QString CleanMessageText(const QString &text);

// Shows Text with the flags' buttons and icon; returns the button result.
int AppMessageBox(const QString &text, int flags);
// Formats with FormatText and shows the result through AppMessageBox.
int AppMessageBoxFmt(const QString &format, const QVariantList &args, int flags);
// A message with one check box per item; every box's state is written back
// into the caller's Boolean whatever the answer. Returns 1 to 7, or IDCLOSE.
int AppMessageBoxCheck(const QString &text, quint16 flags, const TkxCheckList &checks);
// A small modal input dialog. On OK, Value and the Booleans receive what the
// user entered and the result is true; on Cancel nothing is written back.
bool AppInputQuery(const QString &caption, const QString &prompt, QString &value,
                   const TkxCheckList &checks = {}, TInputQueryEdit editKind = {});

// The record count of an opening with a row limit: a number prompt preset
// with AppOption.DefTopRecord and the box "既定値にする", which makes a
// positive answer the new default. -1 when cancelled; an empty answer is 0.
// The dialog is captioned with the command's caption (empty: the application
// title).
int AskTopRecordCount(const QString &caption = QString());

// Average character width (the 52 letters A-Z, a-z in one run, divided by 52)
// and height of a font, the base of dialog units.
QSize GetAverageCharSize(const QFont &font);

// Formats with %s, %d, %u, %x, %f, %e, %g, %n, %m (optionally with index,
// "-", width and precision).
QString FormatText(const QString &format, const QVariantList &args);
