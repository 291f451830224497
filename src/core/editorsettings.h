// The EDITOR area of the settings: the look and behaviour of every editor,
// loaded into the main window's shared editor settings (prpEditor), and the
// code-assist options.
#pragma once

class TkxRegistry;
class TEditorProp;

// Typing "." opens code assist; after a delay when CodeAssistDelayShow is on.
extern bool CodeAssistCallOfDot;
extern bool CodeAssistDelayShow;
extern int CodeAssistDelayTime;  // milliseconds
extern bool ShowToolPalette;

// Reads the values of the open EDITOR key into Prop and the globals (missing
// values give the defaults) and adds the fixed settings.
void ReadEditorSettings(TkxRegistry &reg, TEditorProp &prop);
// Writes them back from Prop and the globals.
void WriteEditorSettings(TkxRegistry &reg, const TEditorProp &prop);
// Loads and saves only the globals (no prpEditor at hand).
void ReadCodeAssistSettings(TkxRegistry &reg);
void WriteCodeAssistSettings(TkxRegistry &reg);
