#pragma once

#include "App/Models/OperationModel.h"
#include "Services/Runtime/SleepInhibitor.h"

#include "TestProcesses.h"

#include <QCoreApplication>

#include <memory>
#include <stdexcept>
#include <vector>

namespace veltor::test {

// Counts every inhibition taken and released, and can refuse.
class CountingInhibitor final : public SleepInhibitor {
public:
    int acquired = 0;
    int released = 0;
    bool refuse = false;
    QStringList reasons;

    int held() const { return acquired - released; }

    std::unique_ptr<Hold> acquire(const QString& why) override
    {
        if (refuse)
            throw std::runtime_error("no inhibitor here");
        ++acquired;
        reasons.append(why);
        return std::make_unique<CountedHold>(this);
    }

private:
    class CountedHold final : public Hold {
    public:
        explicit CountedHold(CountingInhibitor* owner) : m_owner(owner) {}
        ~CountedHold() override { ++m_owner->released; }

    private:
        CountingInhibitor* m_owner;
    };
};

struct RecordedEvent {
    QString name;
    std::optional<DiagnosticCorrelation> context;
    QMap<QString, QString> fields;
};

struct CalibrationLine {
    QString category;
    QString type;
    double seconds = 0;
    QString outcome;
};

// An operation model whose events, calibration lines, log lines, last error and
// inhibitor are the test's.
struct OperationModelHarness {
    std::shared_ptr<CountingInhibitor> inhibitor = std::make_shared<CountingInhibitor>();
    std::vector<RecordedEvent> events;
    std::vector<CalibrationLine> calibration;
    std::vector<std::pair<QString, LogLevel>> log;
    std::optional<QString> lastError;
    std::unique_ptr<OperationModel> model = std::make_unique<OperationModel>();

    OperationModelHarness()
    {
        model->setSleepInhibitor(inhibitor);
        model->setEventRecorder([this](const QString& name, const std::optional<DiagnosticCorrelation>& context,
                                       const QMap<QString, QString>& fields) {
            events.push_back({name, context, fields});
        });
        model->setCalibrationRecorder(
            [this](const QString& category, const QString& type, double seconds, const QString& outcome) {
                calibration.push_back({category, type, seconds, outcome});
            });
        model->setLogSink([this](const QString& text, LogLevel level) { log.emplace_back(text, level); });
        model->setLastErrorProvider([this] { return lastError; });
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& event : events)
            names.append(event.name);
        return names;
    }
};

// Runs the event loop until `condition` holds (generous limit).
inline bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = generousTimeout)
{
    return waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeout);
}

// Runs the event loop for a few turns.
inline void pump()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

} // namespace veltor::test
