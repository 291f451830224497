#include "kxmodule.h"

#include "kxlazylibrary.h"

#include <map>
#include <mutex>
#include <string>

namespace kxmodule {

void *EntryPoint(const char *module, const char *name, QString *error)
{
    // A module is opened once and never closed; a failure is kept too, so
    // that every later call reports the same reason without a new attempt.
    struct Opened
    {
        void *handle = nullptr;
        QString error;
    };
    static std::mutex mutex;
    static std::map<std::string, Opened> modules;
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = modules.find(module);
    if (it == modules.end()) {
        Opened opened;
        opened.handle = kxlazy::OpenLibrary(module, &opened.error);
        it = modules.emplace(module, opened).first;
    }
    if (!it->second.handle) {
        if (error)
            *error = it->second.error;
        return nullptr;
    }
    return kxlazy::FindFunction(it->second.handle, module, name, error);
}

} // namespace kxmodule
