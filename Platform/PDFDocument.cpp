// Built as C++17: the PDF library's JSON header does not compile under clang
// with C++20's constexpr std::vector (a vector of an incomplete type).
#include "Platform/PDFDocument.h"

#include "Services/Core/Logging.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace veltor {
namespace {
VELTOR_LOGGING_CATEGORY(lcPDF, "PDFDocument")
} // namespace

std::optional<qsizetype> PDFDocument::pageCount(const QString& path)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        pdf.processFile(QFile::encodeName(path).constData());
        return qsizetype(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception& error) {
        qCDebug(lcPDF) << "not a readable PDF:" << path << error.what();
        return std::nullopt;
    }
}

} // namespace veltor
