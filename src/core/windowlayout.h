// TkxWindowLayout: the stored size and state of one window kind (the key
// GUI\<kind>). A value the key does not hold stays empty, so each window
// falls back to its current or designed size.
#pragma once

#include <QString>

#include <optional>

struct TkxWindowLayout
{
    std::optional<int> WindowState; // 0 normal, 1 minimised, 2 maximised
    std::optional<int> Left;
    std::optional<int> Top;
    std::optional<int> Width;
    std::optional<int> Height;
    std::optional<int> TreeWidth;   // the width of a window's tree panel
    std::optional<int> TableWidth;  // the width of a window's table list

    // Reads the layout of a window kind; false when the key cannot be opened
    // (it is created when missing if createKey is set).
    bool Read(const QString &kind, bool createKey = true);
    // Writes the values that are set; false when the key cannot be opened.
    bool Write(const QString &kind) const;
};
