// The object windows a test opens, recorded in place of the windows. Header
// only: the support library sits below the browser library, the tests that
// use this link it.
#pragma once

#include "browser/objectopener.h"

#include <QList>

#include <initializer_list>

namespace kxtest {

// For as long as it lives, an open of an object window of one of `kinds`
// builds no window: its arguments go to the end of `opened`. Then no window
// of those kinds is registered.
class OpenRecorder
{
public:
    OpenRecorder(QList<TObjectWindowArgs> &opened, std::initializer_list<TObjectWindowKind> kinds) : m_kinds(kinds)
    {
        for (TObjectWindowKind kind : m_kinds)
            RegisterObjectWindow(kind, [&opened](IKxConnectionWindow *, const TObjectWindowArgs &args) -> QWidget * {
                opened << args;
                return nullptr;
            });
    }
    ~OpenRecorder()
    {
        for (TObjectWindowKind kind : m_kinds)
            RegisterObjectWindow(kind, {});
    }
    OpenRecorder(const OpenRecorder &) = delete;
    OpenRecorder &operator=(const OpenRecorder &) = delete;

private:
    QList<TObjectWindowKind> m_kinds;
};

} // namespace kxtest
