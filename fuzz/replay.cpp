// Runs the fuzz targets' inputs once each without libFuzzer, so that every
// target is built and its seeds are checked with the other tests:
//   fuzz_replay <target> <file or folder>...
// A folder gives its files in name order. A property that fails aborts, as
// it does under the fuzzer; an input that cannot be read fails the run.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Each target's entry points, renamed by the build (fuzz/CMakeLists.txt);
// only some targets have the initialisation.
#define KX_FUZZ_TARGET(name)                                                                                           \
    extern "C" int kxfuzz_##name##_TestOneInput(const uint8_t *data, size_t size);                                    \
    extern "C" int kxfuzz_##name##_Initialize(int *argc, char ***argv) __attribute__((weak));
#include "fuzztargets.h"
#undef KX_FUZZ_TARGET

namespace {

struct Target
{
    const char *name;
    int (*run)(const uint8_t *, size_t);
    int (*initialize)(int *, char ***);
};

const Target targets[] = {
#define KX_FUZZ_TARGET(name) {#name, kxfuzz_##name##_TestOneInput, kxfuzz_##name##_Initialize},
#include "fuzztargets.h"
#undef KX_FUZZ_TARGET
};

// The files an argument names: itself, or a folder's files in name order.
QStringList inputsOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return {path};
    QStringList files;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << dir.filePath(name);
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <file or folder>...\n", argv[0]);
        return 2;
    }
    const Target *target = nullptr;
    for (const Target &t : targets)
        if (std::strcmp(t.name, argv[1]) == 0)
            target = &t;
    if (!target) {
        std::fprintf(stderr, "no target '%s'\n", argv[1]);
        return 2;
    }
    if (target->initialize)
        target->initialize(&argc, &argv);
    int replayed = 0;
    for (int i = 2; i < argc; ++i)
        for (const QString &input : inputsOf(QFile::decodeName(argv[i]))) {
            QFile file(input);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(input), qPrintable(file.errorString()));
                return 1;
            }
            const QByteArray data = file.readAll();
            std::fprintf(stderr, "%s\n", qPrintable(input));
            target->run(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
            ++replayed;
        }
    if (replayed == 0) {
        std::fprintf(stderr, "no input for %s\n", target->name);
        return 1;
    }
    std::printf("%s: %d inputs replayed\n", target->name, replayed);
    return 0;
}
