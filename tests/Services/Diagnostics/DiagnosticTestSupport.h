#pragma once

// Helpers shared by the tests of the diagnostic recorders.

#include "Services/Diagnostics/LogLevel.h"
#include "Services/Process/ProcessDiagnosticLogger.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace veltor::test {

// The lines of a JSON-lines file; `invalid` counts lines that are not one JSON object.
struct JsonLines {
    QList<QByteArray> raw;
    QList<QJsonObject> objects;
    int invalid = 0;
};

inline JsonLines readJsonLines(const QString& path)
{
    JsonLines result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray contents = file.readAll();
    QList<QByteArray> lines = contents.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray& line : lines) {
        result.raw.append(line);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            ++result.invalid;
            continue;
        }
        result.objects.append(document.object());
    }
    return result;
}

// Installs capturing sinks on the process diagnostic log for its lifetime.
class CapturedActivityLog {
public:
    CapturedActivityLog()
    {
        ProcessDiagnosticLogger::installUILogger([this](const QString& text, LogLevel level) {
            std::lock_guard lock(m_lock);
            m_messages.emplace_back(text, level);
        });
        ProcessDiagnosticLogger::installFileLogger([this](const QString& text) {
            std::lock_guard lock(m_lock);
            m_blocks.push_back(text);
        });
    }
    ~CapturedActivityLog()
    {
        ProcessDiagnosticLogger::flush();
        ProcessDiagnosticLogger::installUILogger({});
        ProcessDiagnosticLogger::installFileLogger({});
    }
    CapturedActivityLog(const CapturedActivityLog&) = delete;
    CapturedActivityLog& operator=(const CapturedActivityLog&) = delete;

    std::vector<std::pair<QString, LogLevel>> messages() const
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }
    std::vector<QString> blocks() const
    {
        std::lock_guard lock(m_lock);
        return m_blocks;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<QString, LogLevel>> m_messages;
    std::vector<QString> m_blocks;
};

} // namespace veltor::test
