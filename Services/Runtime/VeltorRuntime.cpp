#include "Services/Runtime/VeltorRuntime.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/ProcessStop_p.h"
#include "Services/Runtime/VeltorIsolatedNetworkAccessManager.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUuid>

#include <cerrno>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace veltor::VeltorRuntime {
namespace {

QString isolatedFolderOrStop(const VeltorRuntimeContext& context, const QString& name)
{
    try {
        return *context.isolatedDirectory(name);
    } catch (const std::exception&) {
        veltor::detail::stopProcess("Isolated directory is unavailable");
    }
}

void validateStoredPaths(const QVariant& value, const VeltorRuntimeContext& context)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.startsWith(u'/'))
            requireContained(text, context);
        break;
    }
    case QMetaType::QStringList:
        for (const QString& text : value.toStringList())
            validateStoredPaths(text, context);
        break;
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList())
            validateStoredPaths(element, context);
        break;
    case QMetaType::QVariantMap:
        for (const QVariant& element : value.toMap())
            validateStoredPaths(element, context);
        break;
    case QMetaType::QVariantHash:
        for (const QVariant& element : value.toHash())
            validateStoredPaths(element, context);
        break;
    default: break; // numbers, flags and bytes hold no path
    }
}

} // namespace

QString homeDirectory(const VeltorRuntimeContext& context)
{
    if (!context.isIsolated())
        return QDir::homePath();
    return isolatedFolderOrStop(context, QStringLiteral("Home"));
}

QString applicationSupportDirectory(const VeltorRuntimeContext& context)
{
    if (!context.isIsolated()) {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return location.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : location;
    }
    return isolatedFolderOrStop(context, QStringLiteral("Application Support"));
}

QString temporaryDirectory(const VeltorRuntimeContext& context)
{
    if (!context.isIsolated())
        return QDir::tempPath();
    return isolatedFolderOrStop(context, QStringLiteral("Temporary"));
}

QStringList urls(QStandardPaths::StandardLocation location, const VeltorRuntimeContext& context)
{
    if (!context.isIsolated()) {
        const QString folder = QStandardPaths::writableLocation(location);
        return folder.isEmpty() ? QStringList() : QStringList{folder};
    }
    if (location != QStandardPaths::GenericDataLocation)
        veltor::detail::stopProcess("Unsupported isolated search directory");
    return {applicationSupportDirectory(context)};
}

DefaultsStore& defaults()
{
    static const std::unique_ptr<DefaultsStore> store = openDefaults(VeltorRuntimeContext::current());
    return *store;
}

std::unique_ptr<DefaultsStore> openDefaults(const VeltorRuntimeContext& context)
{
    if (!context.isIsolated()) {
        return std::make_unique<DefaultsStore>(std::make_unique<QSettings>(
            QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltor"), QStringLiteral("Veltor")));
    }
    const QString file = *context.testRoot() + u'/' + *context.defaultsSuiteName() + QStringLiteral(".conf");
    try {
        context.validateContained(file); // not a planted link
    } catch (const std::exception&) {
        veltor::detail::stopProcess("Unable to open isolated defaults");
    }
    std::unique_ptr<DefaultsStore> store = DefaultsStore::openFile(file);
    const QStringList keys = store->allKeys(); // reads the file
    if (store->status() != QSettings::NoError)
        veltor::detail::stopProcess("Unable to open isolated defaults");
    for (const QString& key : keys)
        validateStoredPaths(store->value(key), context);
    return store;
}

void writeAtomically(const QByteArray& data, const QString& path, const VeltorRuntimeContext& context)
{
    const QString absolute = context.isIsolated() ? path : QFileInfo(path).absoluteFilePath();
    const qsizetype slash = absolute.lastIndexOf(u'/');
    const QString folder = slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
    const QString temporary =
        (folder == u"/" ? QString() : folder) + QStringLiteral("/.veltor-write-") + json::uuidText(QUuid::createUuid());
    detail::writeAtomicallyThrough(data, absolute, temporary, context);
}

void detail::writeAtomicallyThrough(const QByteArray& data, const QString& path, const QString& temporaryPath,
                                    const VeltorRuntimeContext& context)
{
    const bool isolated = context.isIsolated();
    if (isolated) {
        context.validateContained(path);
        context.validateContained(temporaryPath);
    }
    namespace fsc = FileSystemCalls;
    // Exclusive and never through a link: a leftover or planted file of the same
    // name makes the write fail instead of being written through.
    UniqueFd fd;
    try {
        fd = fsc::createExclusive(temporaryPath, isolated ? 0600 : 0666, O_WRONLY);
    } catch (const PosixError& error) {
        throw PosixError(error.code(), path);
    }
    bool renamed = false;
    try {
        fsc::writeAll(fd.get(), data, path);
        fsc::syncFile(fd.get(), path);
        // close() reports late write errors (e.g. on network file systems).
        if (const int error = fd.close())
            throw PosixError(error, path);

        // The target's folder may have been replaced by a link since the first check.
        if (isolated)
            context.validateContained(path);
        try {
            fsc::renameReplacing(temporaryPath, path);
        } catch (const PosixError& error) {
            throw PosixError(error.code(), path);
        }
        renamed = true;
    } catch (...) {
        if (!renamed)
            fsc::removeQuietly(temporaryPath);
        throw;
    }
    // The new name is in place; a folder that cannot be synced does not undo it.
    fsc::syncFolderQuietly(QFileInfo(path).absolutePath());
}

void requireContained(const QString& path, const VeltorRuntimeContext& context)
{
    try {
        context.validateContained(path);
        return;
    } catch (const std::exception&) {}
    using veltor::detail::writeToStandardError;
    writeToStandardError("Veltor: test I/O target outside owned root; operation refused.\n");
    writeToStandardError("Rejected test path: " + FileSystemCalls::encodePath(path) + '\n');
    void* frames[128];
    const int count = ::backtrace(frames, int(std::size(frames)));
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO); // one frame per line
    writeToStandardError("\n");
    veltor::detail::endProcessRefused();
}

std::unique_ptr<QNetworkAccessManager> makeNetworkAccessManager(const VeltorRuntimeContext& context)
{
    if (!context.isIsolated())
        return std::make_unique<QNetworkAccessManager>();
    return std::make_unique<VeltorIsolatedNetworkAccessManager>(context);
}

} // namespace veltor::VeltorRuntime
