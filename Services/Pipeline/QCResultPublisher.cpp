#include "Services/Pipeline/QCResultPublisher.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/VerifyBamID2SelfSMParser.h"
#include "Services/Runtime/FileError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace veltor::QCResultPublisher {
namespace {

// Absolute, with "." and ".." resolved textually; links are not followed.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

void requireCurrentFile(const QString& workingFile, const QString& destination)
{
    struct stat info {};
    if (::lstat(FileSystemCalls::encodePath(workingFile).constData(), &info) != 0)
        throw PosixError(errno, workingFile);
    if (!S_ISREG(info.st_mode) || standardized(workingFile) == standardized(destination))
        throw FileError(FileError::Code::fileReadCorruptFile, workingFile);
}

VerifyBamID2SelfSMResult publishVerifyBamID2(const QString& workingFile, const QString& destination)
{
    requireCurrentFile(workingFile, destination);
    const VerifyBamID2SelfSMResult result = VerifyBamID2SelfSMParser::parseFile(workingFile);
    AtomicArtifactWriter::publish(workingFile, destination);
    return result;
}

} // namespace veltor::QCResultPublisher
