#pragma once

namespace veltor {

class SerialQueue;

namespace detail {
// The one writer queue of session logs in this process,
// "dev.kestrix.veltor.logfile": every append, flush and complete read runs on it.
SerialQueue& logFileWriterQueue();
} // namespace detail

} // namespace veltor
