/*
 * Moves a window layout between its optional fields and integer values in the registry key of the
 * window kind. One table pairs each field with its value name, and both directions walk it, so a
 * new field needs only a member and a table row.
 */
#include "core/windowlayout.h"

#include "core/kxregistry.h"
#include "core/settingskeys.h"

#include <limits>

namespace windowlayout {

// The fields and their value names, in the order they are written.
struct Field
{
    std::optional<int> TkxWindowLayout::*member;
    const QString &name;
};

const Field fields[] = {
    {&TkxWindowLayout::WindowState, kxkeys::WindowState},
    {&TkxWindowLayout::Left, kxkeys::Left},
    {&TkxWindowLayout::Top, kxkeys::Top},
    {&TkxWindowLayout::Width, kxkeys::Width},
    {&TkxWindowLayout::Height, kxkeys::Height},
    {&TkxWindowLayout::TreeWidth, kxkeys::TreeWidth},
    {&TkxWindowLayout::TableWidth, kxkeys::TableWidth},
};

} // namespace windowlayout

bool TkxWindowLayout::Read(const QString &kind, bool createKey)
{
    TkxRegistry registry;
    if (!registry.OpenKey(kxkeys::Gui(kind), createKey))
        return false;
    const TkxKeyCloser closer{registry};
    // Marks an absent value, as 0 and negative positions are real ones.
    constexpr int missing = std::numeric_limits<int>::min();
    for (const windowlayout::Field &f : windowlayout::fields) {
        const int value = registry.GetInteger(f.name, missing);
        // An absent value also clears what the field held before the call.
        this->*f.member = value == missing ? std::nullopt : std::optional<int>(value);
    }
    return true;
}

bool TkxWindowLayout::Write(const QString &kind) const
{
    TkxRegistry registry;
    if (!registry.OpenKey(kxkeys::Gui(kind), true))
        return false;
    const TkxKeyCloser closer{registry};
    // A field that is not set is skipped, so a value stored earlier for it stays in the key.
    for (const windowlayout::Field &f : windowlayout::fields)
        if (const std::optional<int> &value = this->*f.member)
            registry.WriteInteger(f.name, *value);
    return true;
}
