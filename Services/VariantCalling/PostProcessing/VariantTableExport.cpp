#include "Services/VariantCalling/PostProcessing/VariantTableExport.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/Error.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"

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

class TableWriter {
public:
    explicit TableWriter(QString path) : m_path(std::move(path)) {}

    void append(QByteArrayView line)
    {
        if (!m_fd) {
            FileSystemCalls::removeQuietly(m_path);
            m_fd.emplace(FileSystemCalls::createExclusive(m_path, 0644, O_WRONLY));
            m_buffer.reserve(readChunkBytes + 4096);
            m_buffer.append(VariantTableValidator::headerRow());
            m_buffer.append('\n');
        }
        m_buffer.append(line.data(), line.size());
        m_buffer.append('\n');
        if (m_buffer.size() >= readChunkBytes)
            flush();
    }

    void flush()
    {
        if (m_fd && !m_buffer.isEmpty()) {
            FileSystemCalls::writeAll(m_fd->get(), m_buffer, m_path);
            m_buffer.resize(0);
        }
    }

    void close()
    {
        flush();
        m_fd.reset();
    }

    // After a failure: the partial table is removed by the caller.
    void abandon() noexcept { m_fd.reset(); }

private:
    QString m_path;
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

Result validateAndPublish(const QString& queryOutput, const QString& workingTable, const QString& destination,
                          const CancellationToken& token)
{
    refuseSpecialDestination(destination);
    const UniqueFd input = FileSystemCalls::openRegularForReading(queryOutput);
    TableWriter writer(workingTable);
    Result result;
    try {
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
        writer.close();
        result.counts = validator.counts();
        token.throwIfCancelled();
        // Read whole: gone before the copy, so a genome's table is on the disk
        // at most twice at any moment.
        FileSystemCalls::removeQuietly(queryOutput);
        if (result.counts.kept > 0) {
            AtomicArtifactWriter::publish(workingTable, destination);
            result.written = true;
        }
    } catch (...) {
        writer.abandon();
        FileSystemCalls::removeQuietly(workingTable);
        throw;
    }
    return result;
}

} // namespace veltor::VariantTableExport
