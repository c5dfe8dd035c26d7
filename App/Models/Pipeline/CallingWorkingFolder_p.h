#pragma once

#include "Services/Pipeline/PipelineWorkingDirectory.h"

#include <QString>

#include <functional>

namespace veltor {

// The private working folder of one calling or extraction run. The run's end
// removes it with a log line; a run dropped without an end (its model
// destroyed mid-run) still removes it, silently, when the run goes.
class CallingWorkingFolder {
public:
    CallingWorkingFolder() = default;
    CallingWorkingFolder(const CallingWorkingFolder&) = delete;
    CallingWorkingFolder& operator=(const CallingWorkingFolder&) = delete;
    ~CallingWorkingFolder()
    {
        if (!m_path.isEmpty())
            PipelineWorkingDirectory::removeOwned(m_path, [](const QString&) {});
    }

    // Creates the folder (PipelineWorkingDirectory::prepare); throws its error.
    void prepare(const QString& tempDirectory, const QString& sampleID, const QString& component)
    {
        m_path = PipelineWorkingDirectory::prepare(tempDirectory, sampleID, component);
    }
    const QString& path() const { return m_path; }
    void remove(const std::function<void(const QString&)>& log)
    {
        if (m_path.isEmpty())
            return;
        PipelineWorkingDirectory::removeOwned(m_path, log);
        m_path.clear();
    }

private:
    QString m_path;
};

} // namespace veltor
