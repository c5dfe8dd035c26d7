#pragma once

#include "Services/Pipeline/VerifyBamID2SelfSMResult.h"

namespace veltor {

// Publishes quality-control result files into the run's output folder, only
// when they are real, current files with a usable result.
namespace QCResultPublisher {

// Throws FileError fileReadCorruptFile when the working file is not a regular
// file, is a symbolic link or is the destination itself; PosixError when it
// cannot be examined (a missing file: ENOENT).
void requireCurrentFile(const QString& workingFile, const QString& destination);

// Checks the working file, parses it (a table without a valid FREEMIX is never
// published: VerifyBamID2SelfSMParser::ParseError), moves it into place
// atomically and returns the result. The first failure ends it.
VerifyBamID2SelfSMResult publishVerifyBamID2(const QString& workingFile, const QString& destination);

} // namespace QCResultPublisher
} // namespace veltor
