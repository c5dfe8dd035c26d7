#include "Services/Diagnostics/LogSinks.h"

#include "TestProcesses.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace veltor {
namespace {

TEST(LogSinks, MessagesFromAnyThreadArriveOnTheReceiversThreadInOrder)
{
    auto receiver = std::make_unique<QObject>();
    std::vector<std::pair<QString, LogLevel>> received;
    bool onReceiverThread = true;
    const LogMessageSink sink = LogSinks::onThreadOf(receiver.get(), [&](const QString& text, LogLevel level) {
        onReceiverThread = onReceiverThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        received.emplace_back(text, level);
    });
    std::thread([&] {
        sink(QStringLiteral("first"), LogLevel::info);
        sink(QStringLiteral("second"), LogLevel::error);
    }).join();
    EXPECT_TRUE(received.empty()) << "nothing runs before the receiver's thread gets to it";
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return received.size() == 2;
    }));
    EXPECT_TRUE(onReceiverThread);
    EXPECT_EQ(received[0], std::pair(QStringLiteral("first"), LogLevel::info));
    EXPECT_EQ(received[1], std::pair(QStringLiteral("second"), LogLevel::error));

    sink(QStringLiteral("queued before the receiver goes"), LogLevel::warn);
    receiver.reset();
    sink(QStringLiteral("after"), LogLevel::warn);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 2u) << "a destroyed receiver gets nothing";
}

} // namespace
} // namespace veltor
