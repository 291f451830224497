// What the tests of the memo control share: a memo of a usual size holding
// a text.
#pragma once

#include "controls/kxmemo.h"

#include <QString>

namespace memotest {

struct Memo
{
    TkxMemo m;
    explicit Memo(const QString &text)
    {
        m.resize(600, 400);
        m.Lines()->SetText(text);
    }
    QString text() const { return m.Lines()->Text(); }
};

} // namespace memotest
