// What a screen-row list needs from an editor that shows it: the caret, the
// selection, the visible height, the active highlighter and the repaint hooks.
// The editor control implements it; the model and its tests need no widget.
#pragma once

#include "editorcellmap.h"

class THighlighter;

class IEditorScreenClient
{
public:
    virtual ~IEditorScreenClient() = default;

    virtual int ClientRow() const = 0;
    virtual void SetClientRow(int row) = 0;
    virtual int ClientCol() const = 0;
    virtual void SetClientCol(int col) = 0;
    virtual int ClientTopRow() const { return 0; }
    virtual void SetClientTopRow(int) {}
    virtual bool ClientFocused() const { return false; }
    virtual bool ClientHasSelection() const { return false; }
    virtual void CleanSelection() {}

    // The list changed; read its draw information and repaint.
    virtual void ScreenChanged() {}
    virtual void InvalidateRowText(int) {}
    // Font metrics, scroll ranges, bars; repaint all.
    virtual void RefreshClient() {}

    virtual int ScreenHeight() const { return 0; }
    virtual int RowHeight() const { return 1; }
    virtual bool Loading() const { return false; }
    virtual bool Destroying() const { return false; }
    virtual bool InitBracketsFull() const { return false; }
    virtual THighlighter *ActiveHighlighter() const = 0;
    // Tab width, delimiters and ambiguous width of the cells (the list adds the wrap settings).
    virtual TCellMapOptions CellMapOptions() const { return {}; }

    virtual void CaretBeginUpdate() {}
    virtual void CaretEndUpdate() {}
    // The Lines facade's update bracket (caret held, underline held, no caret move).
    virtual void LinesBeginUpdate() {}
    virtual void LinesEndUpdate() {}
    // Caret to the text offset CharIndex counted from the start of Row.
    virtual void SetRowColFromCharIndex(int row, int charIndex) = 0;
};
