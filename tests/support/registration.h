// An entry of one of the program's registries by object kind (script
// builders, report builders) for the length of a scope. The register
// functions return the entry they replace; the scope's end registers that
// back, an empty one where the kind had none.
#pragma once

#include <QScopeGuard>

#include <utility>

namespace kxtest {

template <typename Register, typename Entry>
[[nodiscard]] auto RegisteredFor(Register reg, int kind, Entry entry)
{
    auto previous = reg(kind, std::move(entry));
    return qScopeGuard([reg, kind, previous = std::move(previous)]() mutable { reg(kind, std::move(previous)); });
}

} // namespace kxtest
