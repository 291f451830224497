// Benchmarks open the program's windows, which keep their layouts in the
// settings store when they close: every benchmark works on a settings folder
// of its own for its whole run, so the user's settings are never touched.
#include "support/kxtestsupport.h"

namespace {

const kxtest::TempSettings benchSettings;

} // namespace
