#include "fuzz/FuzzTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace veltor::fuzz {
namespace {

std::vector<std::pair<std::string, Entry>>& registry()
{
    static std::vector<std::pair<std::string, Entry>> list;
    return list;
}

struct Process {
    std::unique_ptr<QTemporaryDir> root;
    QCoreApplication* application = nullptr; // never destroyed: it must outlive every static
    QString scratch;
};

Process& process()
{
    static Process state;
    return state;
}

} // namespace

Registration::Registration(const char* name, Entry entry)
{
    registry().emplace_back(name, entry);
}

const std::vector<std::pair<std::string, Entry>>& targets()
{
    return registry();
}

void initialise()
{
    Process& state = process();
    if (state.application)
        return;
    ::setenv("VELTOR_TEST_RUN", "1", 1);
    if (!qEnvironmentVariableIsSet("VELTOR_TEST_ROOT")) {
        state.root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/veltor-fuzz-XXXXXX"));
        if (!state.root->isValid()) {
            std::fprintf(stderr, "veltor fuzz: no temporary folder\n");
            std::exit(78);
        }
        qputenv("VELTOR_TEST_ROOT", QFileInfo(state.root->path()).canonicalFilePath().toUtf8());
    }
    state.scratch = qEnvironmentVariable("VELTOR_TEST_ROOT") + QStringLiteral("/fuzz-scratch");
    QDir().mkpath(state.scratch);
    QCoreApplication::setOrganizationName(QStringLiteral("Veltor"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltor"));
    static int argc = 1;
    static char name[] = "veltor-fuzz";
    static char* argv[] = {name, nullptr};
    state.application = new QCoreApplication(argc, argv);
}

QString writeScratch(const QString& name, QByteArrayView bytes)
{
    const QString path = process().scratch + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        std::fprintf(stderr, "veltor fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

std::vector<QByteArrayView> splitParts(QByteArrayView input, qsizetype maximumParts)
{
    static constexpr QByteArrayView separator("\n--8<--\n");
    std::vector<QByteArrayView> parts;
    while (qsizetype(parts.size()) + 1 < maximumParts) {
        const qsizetype at = input.indexOf(separator);
        if (at < 0)
            break;
        parts.push_back(input.first(at));
        input = input.sliced(at + separator.size());
    }
    parts.push_back(input);
    return parts;
}

} // namespace veltor::fuzz
