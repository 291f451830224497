// The EDITOR area of the settings: the look and behaviour of every editor,
// loaded into the main window's shared editor settings (prpEditor), and the
// code-assist options.
#pragma once

class TkxRegistry;
class TEditorProp;

// When an editor asks for code assist: typing "." opens it, after a delay
// when CodeAssistDelayShow is on. ApplyControlOptions hands the values to
// every SQL memo; the editor options dialog edits them.
struct TCodeAssistOption
{
    bool CodeAssistCallOfDot = true;
    bool CodeAssistDelayShow = true;
    int CodeAssistDelayTime = 800; // milliseconds
};
extern TCodeAssistOption CodeAssistOption;
extern bool ShowToolPalette;

// Reads the values of the open EDITOR key into Prop and the globals (missing
// values give the defaults) and adds the fixed settings.
void ReadEditorSettings(TkxRegistry &reg, TEditorProp &prop);
// Writes them back from Prop and the globals.
void WriteEditorSettings(TkxRegistry &reg, const TEditorProp &prop);
// Loads and saves only the globals (no prpEditor at hand).
void ReadCodeAssistSettings(TkxRegistry &reg);
void WriteCodeAssistSettings(TkxRegistry &reg);
