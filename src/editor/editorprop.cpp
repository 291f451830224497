#include "editorprop.h"

TEditorProp::TEditorProp(QObject *parent) : QObject(parent)
{
    m_reserveWordList.SetSorted(true);
    m_reserveWordList.SetDuplicates(dupIgnore);
    m_font.setFamily(QStringLiteral("FixedSys"));
}

void TEditorProp::SetReserveWordList(const QStringList &words)
{
    m_reserveWordList.Assign(words);
}
