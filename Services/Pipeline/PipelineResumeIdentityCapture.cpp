#include "Services/Pipeline/PipelineResumeIdentityCapture.h"

#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veltor {

namespace {

QStringList uniquePaths(const QStringList& paths)
{
    QSet<QString> seen;
    QStringList kept;
    for (const QString& path : paths)
        if (!seen.contains(PipelineFileFingerprint::standardizedPath(path))) {
            seen.insert(PipelineFileFingerprint::standardizedPath(path));
            kept.append(path);
        }
    return kept;
}

template <class T> QList<T> uniqueByID(const QList<T>& items)
{
    QSet<QString> seen;
    QList<T> kept;
    for (const T& item : items)
        if (!seen.contains(item.id)) {
            seen.insert(item.id);
            kept.append(item);
        }
    return kept;
}

template <class T> void sortByID(QList<T>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

void sortByPath(QList<PipelineFileFingerprint>& fingerprints)
{
    std::stable_sort(
        fingerprints.begin(), fingerprints.end(),
        [](const PipelineFileFingerprint& a, const PipelineFileFingerprint& b) { return a.path < b.path; });
}

QString joinedParts(const QList<std::pair<const char*, std::optional<QString>>>& parts)
{
    QStringList present;
    for (const auto& [prefix, value] : parts)
        if (value)
            present.append(QLatin1String(prefix) + *value);
    return present.join(QLatin1Char('|'));
}

// The pool the background input hashing runs in: one thread, so inputs are
// digested one after another. Deliberately never destroyed: the hashing is
// not cancellable and may still be reading when the program ends.
QThreadPool& deferredHashPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

// Below interactive work and the run's own tools: a higher nice value for the
// calling thread only (Linux threads have their own nice value).
void lowerCurrentThreadPriority()
{
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
}

} // namespace

QList<PipelineFileFingerprint> PipelineResumeIdentityCapture::captureFiles(const QStringList& paths, bool strongHashing)
{
    QList<PipelineFileFingerprint> fingerprints;
    for (const QString& path : uniquePaths(paths)) {
        std::optional<PipelineFileFingerprint> fingerprint =
            strongHashing ? PipelineFileFingerprint::capture(path) : PipelineFileFingerprint::captureMetadata(path);
        if (fingerprint)
            fingerprints.append(std::move(*fingerprint));
    }
    sortByPath(fingerprints);
    return fingerprints;
}

QList<ManifestToolVersion> PipelineResumeIdentityCapture::captureTools(const QList<ManifestToolVersion>& tools)
{
    QList<ManifestToolVersion> captured;
    for (const ManifestToolVersion& tool : uniqueByID(tools)) {
        std::optional<QString> version;
        if (tool.version && !tool.version->trimmed().isEmpty())
            version = tool.version->trimmed();
        if (!tool.executablePath || tool.executablePath->isEmpty())
            continue;
        const std::optional<PipelineFileFingerprint> fingerprint =
            PipelineFileFingerprint::capture(*tool.executablePath);
        if (!fingerprint)
            continue;
        captured.append({tool.id, tool.name, version, fingerprint->path, fingerprint->sha256});
    }
    sortByID(captured);
    return captured;
}

QList<ManifestReferenceVersion>
PipelineResumeIdentityCapture::captureReferences(const QList<ManifestReferenceVersion>& references)
{
    QList<ManifestReferenceVersion> captured;
    for (const ManifestReferenceVersion& reference : uniqueByID(references)) {
        if (reference.path && !reference.path->isEmpty()) {
            const std::optional<PipelineFileFingerprint> fingerprint =
                PipelineFileFingerprint::capture(*reference.path);
            if (!fingerprint || !fingerprint->sha256)
                continue;
            ManifestReferenceVersion kept = reference;
            kept.path = fingerprint->path;
            kept.sha256 = fingerprint->sha256;
            captured.append(kept);
        } else if (reference.version || reference.sha256 || reference.source || reference.releaseDate) {
            captured.append(reference);
        }
    }
    sortByID(captured);
    return captured;
}

QString PipelineResumeIdentityCapture::toolIdentity(const ManifestToolVersion& tool)
{
    return joinedParts({{"version:", tool.version}, {"sha256:", tool.sha256}});
}

QString PipelineResumeIdentityCapture::referenceIdentity(const ManifestReferenceVersion& reference)
{
    return joinedParts({{"version:", reference.version},
                        {"sha256:", reference.sha256},
                        {"source:", reference.source},
                        {"release:", reference.releaseDate}});
}

PipelineResumeIdentitySnapshot PipelineResumeIdentityCapture::capture(const QStringList& inputPaths,
                                                                      const QList<ManifestToolVersion>& tools,
                                                                      const QList<ManifestReferenceVersion>& references,
                                                                      const QMap<QString, QString>& parameters,
                                                                      bool strongInputHashing)
{
    PipelineResumeIdentitySnapshot snapshot;
    snapshot.tools = captureTools(tools);
    snapshot.references = captureReferences(references);
    snapshot.inputFingerprints = captureFiles(inputPaths, strongInputHashing);
    for (const ManifestToolVersion& tool : snapshot.tools)
        snapshot.toolVersions.insert(tool.id, toolIdentity(tool));
    for (const ManifestReferenceVersion& reference : snapshot.references)
        snapshot.referenceVersions.insert(reference.id, referenceIdentity(reference));
    snapshot.parameters = parameters;
    return snapshot;
}

PipelineDeferredInputHash PipelineDeferredInputHash::start(const QStringList& inputPaths,
                                                           const QList<PipelineFileFingerprint>& startSnapshot)
{
    PipelineDeferredInputHash hash;
    hash.m_startSnapshot = startSnapshot;
    hash.m_task = QtConcurrent::run(&deferredHashPool(), [inputPaths] {
        lowerCurrentThreadPriority();
        return PipelineResumeIdentityCapture::captureFiles(inputPaths, true);
    });
    return hash;
}

QList<PipelineFileFingerprint> PipelineDeferredInputHash::verifiedFingerprints(const CancellationToken& token) const
{
    while (!m_task.isFinished()) {
        token.throwIfCancelled();
        token.sleepFor(std::chrono::milliseconds(20));
    }
    token.throwIfCancelled();
    const QList<PipelineFileFingerprint> hashed = m_task.result();
    QList<PipelineFileFingerprint> verified;
    for (const PipelineFileFingerprint& fingerprint : hashed) {
        if (!fingerprint.sha256)
            continue;
        const auto start = std::find_if(m_startSnapshot.begin(), m_startSnapshot.end(),
                                        [&](const PipelineFileFingerprint& s) { return s.path == fingerprint.path; });
        if (start == m_startSnapshot.end() || start->size != fingerprint.size
            || start->modificationTime != fingerprint.modificationTime)
            continue;
        // The present status through links, as the hash read it: a plain
        // status read would report a linked input's link, never the file.
        const std::optional<PipelineFileFingerprint> now = PipelineFileFingerprint::captureMetadata(fingerprint.path);
        if (!now || now->size != start->size || now->modificationTime != fingerprint.modificationTime)
            continue;
        verified.append(fingerprint);
    }
    return verified;
}

} // namespace veltor
