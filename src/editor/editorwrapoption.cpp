#include "editorwrapoption.h"

void TEditorWrapOption::Assign(const TPersistent &source)
{
    const auto *s = dynamic_cast<const TEditorWrapOption *>(&source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    m_followRetMark = s->m_followRetMark;
    m_followPunctuation = s->m_followPunctuation;
    m_followStr = s->m_followStr;
    m_leading = s->m_leading;
    m_leadStr = s->m_leadStr;
    m_punctuationStr = s->m_punctuationStr;
    m_wordBreak = s->m_wordBreak;
    m_wrapByte = s->m_wrapByte;
    Changed();
}
