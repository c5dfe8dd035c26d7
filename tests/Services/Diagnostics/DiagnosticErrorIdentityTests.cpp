#include "Services/Diagnostics/DiagnosticErrorIdentity.h"

#include "Models/VeltorError.h"
#include "Platform/PosixError.h"
#include "Services/Runtime/FileError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace veltor {
namespace {

template <class E> std::exception_ptr thrown(E error)
{
    return std::make_exception_ptr(std::move(error));
}

TEST(DiagnosticErrorIdentity, NamesTypeDomainAndCodeButNeverTheMessage)
{
    const struct {
        std::exception_ptr error;
        DiagnosticErrorIdentity expected;
    } cases[] = {
        {thrown(PosixError(EACCES, QStringLiteral("/home/anna/x.bam"))),
         {QStringLiteral("PosixError"), QStringLiteral("POSIX"), EACCES}},
        {thrown(FileError(FileError::Code::fileWriteOutOfSpace)),
         {QStringLiteral("FileError"), QStringLiteral("Veltor.FileError"), 640}},
        {thrown(VeltorError(VeltorError::MissingTool{QStringLiteral("bwa")})),
         {QStringLiteral("VeltorError"), QStringLiteral("Veltor.VeltorError"), 0}},
        {thrown(VeltorError(VeltorError::Cancelled{})),
         {QStringLiteral("VeltorError"), QStringLiteral("Veltor.VeltorError"), 30}},
        {thrown(CancellationError()),
         {QStringLiteral("CancellationError"), QStringLiteral("Veltor.CancellationError"), 0}},
        {thrown(std::runtime_error("secret text")),
         {QStringLiteral("runtime_error"), QStringLiteral("std::runtime_error"), 0}},
        {thrown(42), {QStringLiteral("unknown"), QStringLiteral("unknown"), 0}},
        {std::exception_ptr(), {QStringLiteral("unknown"), QStringLiteral("unknown"), 0}},
    };
    for (const auto& c : cases) {
        const DiagnosticErrorIdentity identity = DiagnosticErrorIdentity::of(c.error);
        EXPECT_EQ(identity.typeName, c.expected.typeName);
        EXPECT_EQ(identity.domain, c.expected.domain) << c.expected.typeName.toStdString();
        EXPECT_EQ(identity.code, c.expected.code) << c.expected.typeName.toStdString();
    }
}

} // namespace
} // namespace veltor
