// A cursor shown over the whole application for the length of a scope.
#pragma once

#include <QGuiApplication>

// Shows `shape` (the wait or busy cursor of a long step) for as long as it
// lives; the cursor before comes back on every way out of the scope.
class TkxOverrideCursor
{
public:
    explicit TkxOverrideCursor(Qt::CursorShape shape) { QGuiApplication::setOverrideCursor(shape); }
    ~TkxOverrideCursor() { QGuiApplication::restoreOverrideCursor(); }
    TkxOverrideCursor(const TkxOverrideCursor &) = delete;
    TkxOverrideCursor &operator=(const TkxOverrideCursor &) = delete;
};
