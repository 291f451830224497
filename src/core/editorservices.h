// What the editors of every window take from the main window: the shared
// editor settings and the editor's context menu.
//
// The main window lives in the shell library, above the core library and the
// frames; it implements IKxEditorServices and installs itself with
// InstallEditorServices() at start-up (and uninstalls with nullptr before it
// goes). Without an installed one (hidden instances, tests) editors keep
// their own settings and offer no shared menu.
#pragma once

class QMenu;
class TEditorProp;

class IKxEditorServices
{
public:
    virtual ~IKxEditorServices() = default;
    // The program's shared editor settings, which the options dialog edits
    // and every editor control takes on; nullptr when there are none.
    virtual TEditorProp *SharedEditorProp() = 0;
    // The context menu of the SQL editors; nullptr when there is none.
    virtual QMenu *EditorContextMenu() = 0;
};

IKxEditorServices *EditorServices();
void InstallEditorServices(IKxEditorServices *services);

// The installed services' shared editor settings; nullptr without them.
TEditorProp *SharedEditorProp();
