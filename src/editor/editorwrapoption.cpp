/*
 * Copies all wrap settings together and calls Changed once, even if nothing differs.
 */
#include "editorwrapoption.h"

void TEditorWrapOption::Assign(const TPersistent &source)
{
    const auto *s = dynamic_cast<const TEditorWrapOption *>(&source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    m_settings = s->m_settings;
    Changed();
}
