#include "Services/Process/ProcessOutputArchive.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/Error.h"
#include "Services/Diagnostics/DiagnosticSupport_p.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Runtime/FileError.h"

#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace veltor {

ProcessOutputArchive::ProcessOutputArchive(const QString& command, const QString& directory)
    : m_directory(directory)
    , m_name(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'-'
             + diagnostics::lastPathComponent(command).replace(u'/', u'_'))
{}

ProcessOutputArchive::~ProcessOutputArchive()
{
    for (const int fd : std::as_const(m_handles))
        ::close(fd);
}

QString ProcessOutputArchive::defaultDirectory()
{
    return ProcessDiagnosticLogger::fileURL() + QStringLiteral(".outputs");
}

void ProcessOutputArchive::report(const QString& description)
{
    if (m_captureError)
        return;
    m_captureError = QStringLiteral("Prozessprotokoll konnte nicht vollständig gespeichert werden: ") + description;
    ProcessDiagnosticLogger::reportWriteFailure(*m_captureError);
}

void ProcessOutputArchive::append(QByteArrayView chunk, const QString& stream) noexcept
{
    if (chunk.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    if (m_captureError)
        return;
    try {
        int fd = m_handles.value(stream, -1);
        if (fd < 0) {
            diagnostics::createDirectories(m_directory, 0700);
            const QString path = m_directory + u'/' + m_name + u'.' + stream + QStringLiteral(".log");
            try {
                fd = FileSystemCalls::createExclusive(path, 0600, O_WRONLY).release();
            } catch (const PosixError&) {
                throw FileError(FileError::Code::fileWriteUnknown, path);
            }
            ::fchmod(fd, 0600);
            m_handles.insert(stream, fd);
            m_files.insert(stream, path);
        }
        FileSystemCalls::writeAll(fd, chunk, m_files.value(stream));
    } catch (...) {
        try {
            report(describeError(std::current_exception()));
        } catch (...) {}
    }
}

ProcessOutputArchive::Finished ProcessOutputArchive::finish() noexcept
{
    std::lock_guard lock(m_lock);
    const QMap<QString, int> handles = std::exchange(m_handles, {});
    for (auto it = handles.cbegin(); it != handles.cend(); ++it) {
        const QString path = m_files.value(it.key());
        UniqueFd file(it.value());
        int error = 0;
        try {
            FileSystemCalls::syncFile(file.get(), path);
        } catch (const PosixError& failure) {
            error = failure.code();
        }
        // Closed either way: the first failure is what the result reports.
        if (const int closeError = file.close(); error == 0)
            error = closeError;
        if (error != 0) {
            try {
                report(describeError(PosixError(error, path)));
            } catch (...) {}
        }
    }
    try {
        return {m_files, m_captureError};
    } catch (...) {
        return {};
    }
}

} // namespace veltor
