#include "Services/VariantCalling/PostProcessing/VariantTableExport.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/Error.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/AtomicArtifactWriter_p.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::VariantTableExport {
namespace {

// A final name that holds something other than a file would be replaced by
// the rename (FIFO, socket, device) or make it fail late (folder): refuse it
// before any work is done.
void refuseSpecialDestination(const QString& destination)
{
    struct stat info {};
    const QByteArray encoded = FileSystemCalls::encodePath(destination);
    if (::lstat(encoded.constData(), &info) != 0) {
        if (errno == ENOENT)
            return;
        throw PosixError(errno, destination);
    }
    if (S_ISDIR(info.st_mode))
        throw PosixError(EISDIR, destination);
    if (S_ISLNK(info.st_mode) && ::stat(encoded.constData(), &info) != 0)
        return; // a dangling link is replaced like a missing file
    if (!S_ISREG(info.st_mode))
        throw PosixError(EINVAL, destination);
}

// Writes the table straight into a hidden, locked partial file beside its
// final name (the publishers' naming and lock, so a recovery pass removes it
// only once a crash has released it) and renames it into place: the table is
// written once, not written and then copied.
class TableWriter {
public:
    explicit TableWriter(QString destination) : m_destination(std::move(destination)) {}
    ~TableWriter() { abandon(); }

    void append(QByteArrayView line)
    {
        if (!m_fd) {
            const QFileInfo info(m_destination);
            AtomicArtifactWriter::recoverInterrupted(info.absolutePath());
            m_partial = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.'
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".publishing");
            m_fd.emplace(AtomicArtifactWriter::detail::createLocked(m_partial, 0644));
            m_buffer.reserve(readChunkBytes + 4096);
            m_buffer.append(VariantTableValidator::headerRow());
            m_buffer.append('\n');
        }
        m_buffer.append(line.data(), line.size());
        m_buffer.append('\n');
        if (m_buffer.size() >= readChunkBytes)
            flush();
    }

    // Puts the finished table in place, replacing an earlier one in one step.
    void publish()
    {
        flush();
        FileSystemCalls::syncFile(m_fd->get(), m_partial);
        AtomicArtifactWriter::finalize(m_partial, m_destination);
        m_partial.clear();
        m_fd.reset();
    }

    // After a failure or without any kept line: the partial goes, the final
    // name keeps what it held.
    void abandon() noexcept
    {
        if (!m_partial.isEmpty())
            FileSystemCalls::removeQuietly(m_partial);
        m_partial.clear();
        m_fd.reset();
    }

    bool started() const { return m_fd.has_value(); }

private:
    void flush()
    {
        if (m_fd && !m_buffer.isEmpty()) {
            FileSystemCalls::writeAll(m_fd->get(), m_buffer, m_partial);
            m_buffer.resize(0);
        }
    }

    QString m_destination;
    QString m_partial;
    std::optional<UniqueFd> m_fd;
    QByteArray m_buffer;
};

} // namespace

PipelineCommand queryCommand(const QString& bcftools, const QString& vcf, const QString& queryOutput)
{
    return {QStringLiteral("bcftools query VCF to TSV"),
            {bcftools, QStringLiteral("query"), QStringLiteral("-f"),
             QStringLiteral("%CHROM\t%POS\t%ID\t%REF\t%ALT\t%QUAL\t%FILTER\t%INFO/DP\t[%GT]\n"), QStringLiteral("-o"),
             queryOutput, vcf}};
}

QString queryOutputPath(const QString& workingFolder, const QString& variantsTSV)
{
    const qsizetype slash = variantsTSV.lastIndexOf(u'/');
    return workingFolder + u'/' + variantsTSV.mid(slash + 1) + QStringLiteral(".query");
}

Result validateAndPublish(const QString& queryOutput, const QString& destination, const CancellationToken& token)
{
    refuseSpecialDestination(destination);
    const UniqueFd input = FileSystemCalls::openRegularForReading(queryOutput);
    TableWriter writer(destination);
    Result result;
    VariantTableValidator validator([&writer](QByteArrayView line) { writer.append(line); });
    QByteArray chunk(readChunkBytes, Qt::Uninitialized);
    for (;;) {
        token.throwIfCancelled();
        const ssize_t got = ::read(input.get(), chunk.data(), size_t(chunk.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, queryOutput);
        }
        if (got == 0)
            break;
        validator.consume(QByteArrayView(chunk.constData(), got));
    }
    validator.finish();
    result.counts = validator.counts();
    token.throwIfCancelled();
    // Read whole: gone before the table is synced, so a genome's table is on
    // the disk at most twice at any moment.
    FileSystemCalls::removeQuietly(queryOutput);
    if (writer.started()) {
        writer.publish();
        result.written = true;
    }
    return result;
}

} // namespace veltor::VariantTableExport
