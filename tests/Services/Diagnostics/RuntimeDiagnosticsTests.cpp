#include "Services/Diagnostics/RuntimeDiagnostics.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(RuntimeDiagnostics, TheProcessLogLiesInTheLogsFolderNamedAfterTheSession)
{
    const QString session = RuntimeDiagnostics::sessionID();
    EXPECT_TRUE(json::uuidFromText(session));
    EXPECT_EQ(session, session.toUpper());
    EXPECT_EQ(RuntimeDiagnostics::fileURL(),
              VeltorRuntime::applicationSupportDirectory() + QStringLiteral("/Veltor/logs/veltor_process_runtime_")
                  + session + QStringLiteral(".jsonl"));
    EXPECT_EQ(RuntimeDiagnostics::fileURLFor({}, QStringLiteral("/tmp/x"), QStringLiteral("S")),
              QStringLiteral("/tmp/x/Veltor/logs/veltor_process_runtime_S.jsonl"))
        << "without an application-support folder the temporary folder is used";
}

TEST(RuntimeDiagnostics, RecordTakesTheCurrentCorrelationWhereTheCallerPassesIt)
{
    const QString marker = json::uuidText(QUuid::createUuid());
    {
        DiagnosticCorrelation::Scope scope(DiagnosticCorrelation{marker, QStringLiteral("step-1"), std::nullopt});
        RuntimeDiagnostics::record(QStringLiteral("step.started"), DiagnosticCorrelation::current(),
                                   {{QStringLiteral("type"), QStringLiteral("alignFASTQ")},
                                    {QStringLiteral("stdoutTail"), QStringLiteral("raw output")}});
    }
    RuntimeDiagnostics::flush();
    const auto lines = test::readJsonLines(RuntimeDiagnostics::fileURL());
    EXPECT_EQ(lines.invalid, 0);
    int found = 0;
    for (const QJsonObject& object : lines.objects) {
        if (object.value(QStringLiteral("context")).toObject().value(QStringLiteral("runID")).toString() != marker)
            continue;
        ++found;
        EXPECT_EQ(object.value(QStringLiteral("sessionID")).toString(), RuntimeDiagnostics::sessionID());
        EXPECT_EQ(object.value(QStringLiteral("fields")).toObject(),
                  (QJsonObject{{QStringLiteral("type"), QStringLiteral("alignFASTQ")}}));
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(RuntimeDiagnostics::status().dropped, 0u);
}

} // namespace
} // namespace veltor
