#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"

#include <QString>

namespace veltor {

// Why the batch queue could not load, store or change its document.
class BatchQueueError final : public Error {
public:
    enum class Code {
        unreadableDocument, // subject: the file; reason: the system's or the decoder's word
        unwritableDocument, // subject: the file; reason: the system's word
        unknownEntry,       // subject: the entry's id
        duplicateEntry,     // subject: the entry's id, already queued or given twice
        invalidState,       // subject: the entry's id; reason: its current state's raw text
    };

    BatchQueueError(Code code, QString subject, QString reason = {})
        : m_code(code), m_subject(std::move(subject)), m_reason(std::move(reason))
    {}

    Code code() const { return m_code; }
    const QString& subject() const { return m_subject; }
    const QString& reason() const { return m_reason; }

    QString errorDescription() const override;

    bool operator==(const BatchQueueError& other) const
    {
        return m_code == other.m_code && m_subject == other.m_subject && m_reason == other.m_reason;
    }

private:
    Code m_code;
    QString m_subject;
    QString m_reason;
};

template <> struct EnumCases<BatchQueueError::Code> {
    static constexpr std::array values{
        std::pair{BatchQueueError::Code::unreadableDocument, std::string_view("unreadableDocument")},
        std::pair{BatchQueueError::Code::unwritableDocument, std::string_view("unwritableDocument")},
        std::pair{BatchQueueError::Code::unknownEntry, std::string_view("unknownEntry")},
        std::pair{BatchQueueError::Code::duplicateEntry, std::string_view("duplicateEntry")},
        std::pair{BatchQueueError::Code::invalidState, std::string_view("invalidState")},
    };
};

} // namespace veltor
