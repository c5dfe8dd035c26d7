#include "Services/Pipeline/ExternalToolResultFinalizer.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Platform/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// Copies the content of `from` into the new file `to` (which must not exist)
// and forces it to storage before it is renamed into place.
void copyToNewFile(const QString& fromPath, const QString& toPath)
{
    Descriptor source(::open(QFile::encodeName(fromPath).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        throw PosixError(errno, fromPath);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0)
        throw PosixError(errno, fromPath);
    Descriptor target(::open(QFile::encodeName(toPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             info.st_mode & 0666));
    if (target.get() < 0)
        throw PosixError(errno, toPath);
    static constexpr size_t chunk = 256 * 1024;
    QByteArray buffer(qsizetype(chunk), Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer.data(), chunk);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, fromPath);
        }
        if (count == 0)
            break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t done = ::write(target.get(), buffer.constData() + written, size_t(count - written));
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                throw PosixError(errno, toPath);
            }
            written += done;
        }
    }
    if (::fsync(target.get()) != 0 || target.close() != 0)
        throw PosixError(errno, toPath);
}

// Moves `from` to `to`: over an existing destination in one step, else as a
// move that fails when something appeared at `to` meanwhile.
void moveIntoPlace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0) {
        if (::rename(source.constData(), target.constData()) != 0)
            throw PosixError(errno, to);
        return;
    }
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0)
        throw PosixError(errno, to);
}

} // namespace

QJsonObject ExternalToolResultFinalizer::FinalizationError::NoCandidateFound::toJson() const
{
    return {{QStringLiteral("candidates"), QJsonArray::fromStringList(candidates)}};
}

ExternalToolResultFinalizer::FinalizationError::NoCandidateFound
ExternalToolResultFinalizer::FinalizationError::NoCandidateFound::fromJson(const QJsonObject& object)
{
    QStringList candidates;
    for (const QJsonValue& value : json::array(object, QStringLiteral("candidates"))) {
        if (!value.isString())
            throw JsonDecodeError(QStringLiteral("candidates"), QStringLiteral("expected texts"));
        candidates.append(value.toString());
    }
    return {candidates};
}

QJsonObject ExternalToolResultFinalizer::FinalizationError::EmptyResult::toJson() const
{
    return {{QStringLiteral("path"), path}};
}

ExternalToolResultFinalizer::FinalizationError::EmptyResult
ExternalToolResultFinalizer::FinalizationError::EmptyResult::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("path"))};
}

QString ExternalToolResultFinalizer::FinalizationError::errorDescription() const
{
    if (const auto* missing = std::get_if<NoCandidateFound>(&m_value))
        return l10n(QStringLiteral("pipelineArtifacts.result.noCandidateFound"),
                    missing->candidates.join(QStringLiteral(" | ")));
    return l10n(QStringLiteral("pipelineArtifacts.result.empty"), std::get<EmptyResult>(m_value).path);
}

ExternalToolFinalizationResult ExternalToolResultFinalizer::copyFirstExistingNonEmptyResult(
    const QStringList& candidates, const QString& destination, PipelineArtifactKind kind,
    const std::optional<ArtifactReuse::Kind>& provenanceKind, const std::optional<QString>& sourcePath,
    const std::optional<QString>& sampleName, const ProvenanceWriter& provenanceWriter)
{
    // A tool that wrote straight to the final name must not be "copied" onto
    // itself: that candidate is passed over.
    const QString target = standardized(destination);
    QString source;
    for (const QString& candidate : candidates) {
        if (standardized(candidate) == target)
            continue;
        if (QFileInfo::exists(candidate)) { // follows links: a dangling one does not count
            source = candidate;
            break;
        }
    }
    if (source.isEmpty())
        throw FinalizationError(FinalizationError::NoCandidateFound{candidates});

    // The size of what would be copied, so a link to an empty file is empty too.
    struct stat info {};
    if (::stat(QFile::encodeName(source).constData(), &info) != 0 || info.st_size <= 0)
        throw FinalizationError(FinalizationError::EmptyResult{source});

    const QFileInfo destinationInfo(target);
    const QString temporary = destinationInfo.absolutePath() + QLatin1Char('/') + QLatin1Char('.')
                              + destinationInfo.fileName() + QLatin1Char('.')
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                              + QStringLiteral(".publishing");
    try {
        makeDirectories(destinationInfo.absolutePath());
        copyToNewFile(source, temporary);
        moveIntoPlace(temporary, target);
    } catch (...) {
        ::unlink(QFile::encodeName(temporary).constData());
        throw;
    }
    ::unlink(QFile::encodeName(temporary).constData()); // gone after the rename; errors ignored

    std::optional<QString> warning;
    if (provenanceKind && sourcePath && sampleName) {
        try {
            if (provenanceWriter)
                provenanceWriter(destination, *provenanceKind, *sourcePath, *sampleName);
            else
                ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(destination), *provenanceKind,
                                                         QUrl::fromLocalFile(*sourcePath), *sampleName,
                                                         QDateTime::currentDateTimeUtc());
        } catch (const std::exception& error) {
            warning = describeError(error);
        }
    }
    return {source, destination, PipelineArtifact{kind, destination}, warning};
}

} // namespace veltor
