#pragma once

#include <QString>

#include <optional>

namespace veltor {

// Reads PDF documents without Qt Gui (the engine must stay headless).
namespace PDFDocument {

// The number of pages of the PDF at `path`; none when it cannot be read as a
// well-formed PDF. Damaged files are not repaired on the way: a document that
// needs repair counts as unreadable.
std::optional<qsizetype> pageCount(const QString& path);

} // namespace PDFDocument
} // namespace veltor
