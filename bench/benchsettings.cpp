// Benchmarks open the program's windows, which keep their layouts in the
// settings store when they close: every benchmark works on a settings folder
// of its own for its whole run, so the user's settings are never touched.
// The folder is made before main and goes with the benchmark's application
// object, inside main: the settings store it hands over to at its end is
// gone by the time the static destructors run.
#include "support/kxtestsupport.h"

#include <QCoreApplication>

namespace {

kxtest::TempSettings *benchSettings = new kxtest::TempSettings;

void endBenchSettings()
{
    delete std::exchange(benchSettings, nullptr);
}

void endWithTheApplication()
{
    qAddPostRoutine(endBenchSettings);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(endWithTheApplication)
