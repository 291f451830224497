#pragma once
// Drawings of the style kept process wide, so that a widget shown again in a
// look drawn before copies the pixels instead of having the style draw them.

#include <QImage>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <utility>

class QPainter;
class QWidget;

namespace kxkept {

// The last `Capacity` drawings by key, most recently used first (GUI thread
// only).
template <class Key, class Value, std::size_t Capacity>
class TkxKeptDrawings
{
public:
    // The drawing kept for `key`, made by `make()` and kept first if there is
    // none.
    template <class Make>
    const Value &Get(const Key &key, Make make)
    {
        auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const auto &k) { return k.first == key; });
        if (it == m_kept.end()) {
            m_kept.emplace_front(key, make());
            if (m_kept.size() > Capacity)
                m_kept.pop_back();
            return m_kept.front().second;
        }
        if (it != m_kept.begin())
            m_kept.splice(m_kept.begin(), m_kept, it);
        return m_kept.front().second;
    }

private:
    std::list<std::pair<Key, Value>> m_kept;
};

// A transparent image of `widget`'s size at device pixel ratio `dpr` on which
// `draw` paints with a painter set up as one on the widget itself starts.
QImage DrawAsOnWidget(const QWidget *widget, qreal dpr, const std::function<void(QPainter &)> &draw);

} // namespace kxkept
