/*
 * Keeps a store update open for exactly as long as a TkxSettingsWriting lives.
 */
#include "core/settingskeys.h"

#include "core/kxregistry.h"
#include "platform/registry/settingsstore.h"

struct TkxSettingsWriting::Bracket
{
    TkxStoreUpdate update{TkxSettingsStore::userStore()};
};

TkxSettingsWriting::TkxSettingsWriting() : m_bracket(std::make_unique<Bracket>()) {}

// Defaulted here, where Bracket is complete, as unique_ptr's deleter requires.
TkxSettingsWriting::~TkxSettingsWriting() = default;
