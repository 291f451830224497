// Every test program runs in a home of its own: its home, configuration,
// data and cache folders are made fresh before main() and removed when it
// ends, so no test reads or writes the settings, history or files of the
// user who runs the suite, nor those of a test running beside it.
// A program a test starts (a second writer, a child holding a lock) runs in
// its parent's home, which it inherits. (TempSettings swaps them again for a
// single test and puts these back.)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

struct TestHome
{
    std::optional<QTemporaryDir> dir;

    TestHome()
    {
        if (qEnvironmentVariableIsSet("KX_TEST_HOME"))
            return; // started by a test: its parent's home
        dir.emplace(QDir::tempPath() + QStringLiteral("/kxtest-home-XXXXXX"));
        if (!dir->isValid())
            qFatal("no private home folder for the test: %s", qPrintable(dir->errorString()));
        qputenv("KX_TEST_HOME", QFile::encodeName(dir->path()));
        const QDir base(dir->path());
        const struct
        {
            const char *variable;
            const char *folder;
        } places[] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
        for (const auto &place : places) {
            base.mkpath(QLatin1String(place.folder));
            qputenv(place.variable, QFile::encodeName(base.filePath(QLatin1String(place.folder))));
        }
        qunsetenv("KX_SETTINGS_FILE");
    }
};

const TestHome home;

} // namespace
