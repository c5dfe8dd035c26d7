#pragma once

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include "../OperationModelHarness.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace veltor::test {

// An alignment model wired to the models it reaches, as the application wires it.
class AlignmentModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        operation.setSleepInhibitor(std::make_shared<CountingInhibitor>());
        model.setLogModel(&log);
        model.setAppModel(&app);
        model.setOperationModel(&operation);
        model.setWorkspaceModel(workspace.get());
        model.setToolsModel(&tools);
        state.setOperationModel(&operation);
        state.setLogModel(&log);
        model.setAppState(&state); // the steps' heartbeats run too
        workspace->setTempDirectory(test.file(QStringLiteral("tmp")));
        QDir().mkpath(test.file(QStringLiteral("tmp")));
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            lines << entry.message();
        return lines;
    }
    // The log keeps lines without their leading blanks.
    bool logged(const QString& line) const
    {
        for (const QString& entry : logLines())
            if (entry.trimmed() == line.trimmed())
                return true;
        return false;
    }

    // Runs `start` with a completion and pumps events until it has been called.
    template <class T> std::optional<T> await(const std::function<void(std::function<void(T)>)>& start)
    {
        auto result = std::make_shared<std::optional<T>>();
        start([result](T value) { *result = std::move(value); });
        waitUntil([&] {
            QCoreApplication::processEvents();
            return result->has_value();
        });
        return *result;
    }

    static std::optional<QString> tool(const QString& name)
    {
        const QString path = QStandardPaths::findExecutable(name);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }

    TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    LogModel log;
    ToolsModel tools{*defaults};
    std::unique_ptr<WorkspaceModel> workspace = std::make_unique<WorkspaceModel>(*defaults);
    AppState state;
    AlignmentModel model;
};

} // namespace veltor::test
