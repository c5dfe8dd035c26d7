#include "App/Models/AppState.h"

#include "App/Models/LogModel.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace veltor {
namespace {

TEST(AppState, SnpSearchFileNotifiesOnlyOnChange)
{
    AppState state;
    QSignalSpy changed(&state, &AppState::snpSearchFileChanged);
    EXPECT_EQ(state.snpSearchFile(), std::nullopt);
    state.setSnpSearchFile(QStringLiteral("/data/genome.txt"));
    state.setSnpSearchFile(QStringLiteral("/data/genome.txt"));
    EXPECT_EQ(changed.size(), 1);
    state.setSnpSearchFile(std::nullopt);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(state.snpSearchFile(), std::nullopt);
}

TEST(AppState, LinksAreWeak)
{
    AppState state;
    auto log = std::make_unique<LogModel>(VeltorRuntime::temporaryDirectory() + QStringLiteral("/appstate/s.log"));
    state.setLogModel(log.get());
    EXPECT_EQ(state.logModel(), log.get());
    log->flushLogFile();
    log.reset();
    EXPECT_EQ(state.logModel(), nullptr);
}

} // namespace
} // namespace veltor
