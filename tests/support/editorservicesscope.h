// Installs the given shared editor settings as the program's editor services
// for one scope, as the main window does at start-up.
#pragma once

#include "core/editorservices.h"

class TkxEditorServicesScope : public IKxEditorServices
{
public:
    explicit TkxEditorServicesScope(TEditorProp *prop) : m_prop(prop), m_previous(EditorServices())
    {
        InstallEditorServices(this);
    }
    ~TkxEditorServicesScope() override { InstallEditorServices(m_previous); }
    TkxEditorServicesScope(const TkxEditorServicesScope &) = delete;
    TkxEditorServicesScope &operator=(const TkxEditorServicesScope &) = delete;

    TEditorProp *SharedEditorProp() override { return m_prop; }
    QMenu *EditorContextMenu() override { return nullptr; }

private:
    TEditorProp *m_prop;
    IKxEditorServices *m_previous;
};
