#pragma once

#include <QByteArray>

namespace veltor::test {

// A well-formed PDF with `pages` empty A4 pages, written by the PDF library;
// with `objectStreams` its objects lie in compressed object streams.
QByteArray makePDF(int pages, bool objectStreams = false);

} // namespace veltor::test
