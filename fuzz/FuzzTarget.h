#pragma once

// One fuzz target per family of parsers of input the program does not control.
// A target file says
//
//     VELTOR_FUZZ_TARGET(name) { ... use data, size ...; return 0; }
//
// and is built twice: as a libFuzzer executable `fuzz_<name>` (clang, with
// VELTOR_LIBFUZZER, see scripts/fuzz) and into `veltor_fuzz_replay`, which runs
// every target over its seed corpus in fuzz/corpus/<name>/ as part of ctest.
// A target catches only the errors its parsers document (veltor::Error); any
// other exception, a crash or undefined behaviour is a finding.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltor::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// Process set-up shared by the libFuzzer executables and the replay: a Qt core
// application and test isolation in a fresh temporary root, so nothing a parser
// touches reaches the user's folders or settings. Idempotent.
void initialise();

// Adds a target to the replay's list (used by VELTOR_FUZZ_TARGET).
struct Registration {
    Registration(const char* name, Entry entry);
};

// The registered targets, by name.
const std::vector<std::pair<std::string, Entry>>& targets();

// Writes `bytes` to `name` in a private folder of the process (replacing it)
// and returns its path: for parsers that read only from a path.
QString writeScratch(const QString& name, QByteArrayView bytes);

// The input split into parts at the separator `\n--8<--\n` (absent: one part).
std::vector<QByteArrayView> splitParts(QByteArrayView input, qsizetype maximumParts);

} // namespace veltor::fuzz

#define VELTOR_FUZZ_CONCAT_(a, b) a##b
#define VELTOR_FUZZ_CONCAT(a, b) VELTOR_FUZZ_CONCAT_(a, b)

#ifdef VELTOR_LIBFUZZER
#define VELTOR_FUZZ_TARGET(name)                                                                                       \
    static int VELTOR_FUZZ_CONCAT(veltorFuzz_, name)(const std::uint8_t* data, std::size_t size);                      \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                 \
    {                                                                                                                  \
        veltor::fuzz::initialise();                                                                                    \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                                  \
    {                                                                                                                  \
        return VELTOR_FUZZ_CONCAT(veltorFuzz_, name)(data, size);                                                      \
    }                                                                                                                  \
    static int VELTOR_FUZZ_CONCAT(veltorFuzz_, name)(const std::uint8_t* data, std::size_t size)
#else
#define VELTOR_FUZZ_TARGET(name)                                                                                       \
    static int VELTOR_FUZZ_CONCAT(veltorFuzz_, name)(const std::uint8_t* data, std::size_t size);                      \
    static const veltor::fuzz::Registration VELTOR_FUZZ_CONCAT(veltorFuzzRegistration_,                                \
                                                               name)(#name, &VELTOR_FUZZ_CONCAT(veltorFuzz_, name));   \
    static int VELTOR_FUZZ_CONCAT(veltorFuzz_, name)(const std::uint8_t* data, std::size_t size)
#endif
