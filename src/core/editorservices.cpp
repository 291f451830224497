/*
 * Keeps one pointer to the installed services, not owned here, so lookups give nullptr before an
 * install and after nullptr is installed.
 */
#include "core/editorservices.h"

namespace editorservices {
IKxEditorServices *g_services = nullptr;
} // namespace editorservices

IKxEditorServices *EditorServices()
{
    return editorservices::g_services;
}

void InstallEditorServices(IKxEditorServices *services)
{
    editorservices::g_services = services;
}

TEditorProp *SharedEditorProp()
{
    return editorservices::g_services ? editorservices::g_services->SharedEditorProp() : nullptr;
}
