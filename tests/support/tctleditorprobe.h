// What a test reads of an editor that the program only paints: the row marks
// of a screen row, from the row list the image bar draws them from.
#pragma once

#include "editor/editorcontrol.h"
#include "editor/editorscreenstrings.h"

namespace kxtest {

// The marks of screen row `row`; none outside the rows.
inline TRowMarks rowMarks(const TEditor &editor, int row)
{
    const TEditorScreenStrings *rows = editor.InternalList();
    return row >= 0 && row < rows->Count() ? rows->GetRowMarks(row) : TRowMarks(0);
}

}  // namespace kxtest
