#pragma once

#include <QByteArray>
#include <QString>

namespace veltor::pipelinetext {

// The whole content of a file. Throws PosixError (errno and path) when it
// cannot be opened or read.
QByteArray readFileBytes(const QString& path);

} // namespace veltor::pipelinetext
