#pragma once

#include "Services/Core/Error.h"
#include "Services/Pipeline/VerifyBamID2SelfSMResult.h"

#include <QStringList>

namespace veltor {

// Reads the contamination estimate from VerifyBamID2's ".selfSM" table: one
// header line containing FREEMIX and exactly one data row, tab- or
// blank-separated. FREEMIX is only taken from a table that passes every check.
namespace VerifyBamID2SelfSMParser {

class ParseError final : public Error {
public:
    enum class Case { invalidResult };
    explicit ParseError(Case errorCase = Case::invalidResult) : m_case(errorCase) {}
    Case errorCase() const { return m_case; }
    QString errorDescription() const override;
    bool operator==(const ParseError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// Never fails: an unusable table gives a result without FREEMIX.
VerifyBamID2SelfSMResult parse(const QString& text, const QString& fallbackSampleID);
// Reads the file as UTF-8 (read failures pass through, as PosixError); the
// fallback sample is the file name without its last extension. Throws
// ParseError when the result is not assessable.
VerifyBamID2SelfSMResult parseFile(const QString& path);

// The columns of a line: split at every tab (empty fields kept, each trimmed
// of blanks and tabs) when it has one, else at runs of white space.
QStringList normalizedColumns(const QString& line);
// "#" removed at both ends, upper-cased, "-" written as "_".
QString normalizedColumnName(const QString& name);
// The first value under the keys (in order) that is neither empty nor ".".
std::optional<QString> firstString(const QMap<QString, QString>& fields, const QStringList& keys);
// The first value that reads completely as a decimal floating-point number.
std::optional<double> firstDouble(const QMap<QString, QString>& fields, const QStringList& keys);
// The first value that reads completely as a base-10 integer with optional sign.
std::optional<qint64> firstInt(const QMap<QString, QString>& fields, const QStringList& keys);

} // namespace VerifyBamID2SelfSMParser
} // namespace veltor
