// Replays every fuzz target over its seed corpus (fuzz/corpus/<target>/), in
// file-name order, without libFuzzer: the regression check of every input that
// once crashed, run by ctest in the normal and the sanitizer build. Each input's
// name is printed before it runs, so a crash names the input.
#include "fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    veltor::fuzz::initialise();
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    int inputs = 0;
    QSet<QString> known;
    for (const auto& [name, entry] : veltor::fuzz::targets()) {
        const QString target = QString::fromStdString(name);
        known.insert(target);
        const QDir folder(corpus.filePath(target));
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (files.isEmpty()) {
            std::fprintf(stderr, "FAIL %s: no seed corpus in %s\n", name.c_str(), qPrintable(folder.path()));
            ++failures;
            continue;
        }
        for (const QString& file : files) {
            QFile input(folder.filePath(file));
            if (!input.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "FAIL %s/%s: unreadable\n", name.c_str(), qPrintable(file));
                ++failures;
                continue;
            }
            const QByteArray bytes = input.readAll();
            std::printf("%s/%s\n", name.c_str(), qPrintable(file));
            std::fflush(stdout);
            entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
            ++inputs;
        }
    }
    for (const QString& folder : corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!known.contains(folder)) {
            std::fprintf(stderr, "FAIL corpus folder %s has no target\n", qPrintable(folder));
            ++failures;
        }
    }
    std::printf("replayed %d inputs of %zu targets\n", inputs, veltor::fuzz::targets().size());
    return failures == 0 ? 0 : 1;
}
