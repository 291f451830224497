// A tree control's nodes as text, for comparing a whole tree at once. Header
// only, for the tests that link the controls library.
#pragma once

#include "controls/kxtreenode.h"

#include <QStringList>

namespace kxtest {

// The subtree of a node as indented lines "kind text", two blanks a level.
inline void outline(const TkxTreeNode *node, int depth, QStringList &out)
{
    out << QString(depth * 2, QLatin1Char(' ')) + QString::number(node->ImageIndex()) + QLatin1Char(' ') + node->Text();
    for (int i = 0; i < node->Count(); ++i)
        outline(node->Item(i), depth + 1, out);
}

} // namespace kxtest
