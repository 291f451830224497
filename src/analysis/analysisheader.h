// The header the analysis list windows share: the action images, the
// connection's colour strip, the output button dropping down its Excel and
// clipboard commands, tool-bar buttons 78 pixels wide.
#pragma once

class QAction;
class QFrame;
class QMenu;
class QToolBar;
class TkxForm;

struct TAnalysisHeader
{
    QFrame *colourStrip = nullptr;
    QToolBar *toolBar = nullptr;
    QAction *refresh = nullptr;
    QAction *output = nullptr;
    QAction *excel = nullptr;
    QAction *copy = nullptr;
    QAction *exit = nullptr;
};

// Returns the output menu (Excel, clipboard).
QMenu *SetUpAnalysisHeader(TkxForm *form, const TAnalysisHeader &header);
// The output button alone: its image and those of its commands, and the
// menu (Excel, clipboard) it drops down, which it returns.
QMenu *SetUpOutputButton(TkxForm *form, QToolBar *toolBar, QAction *output, QAction *excel, QAction *copy);
