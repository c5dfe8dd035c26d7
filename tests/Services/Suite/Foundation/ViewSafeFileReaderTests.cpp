#include "Services/Suite/Foundation/ViewSafeFileReader.h"

#include "Platform/PosixError.h"
#include "Services/Suite/Foundation/FileReadCorruptFileError.h"
#include "Services/Tools/ToolTree.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>

namespace veltor {
namespace {

using test::ToolTree;

template <class T> T waitFor(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

TEST(ViewSafeFileReader, ReadsOffTheCallingThread)
{
    ToolTree tree;
    const QString path = tree.write("preset.json", "{\"name\":\"Grü\"}");
    QThread* reader = nullptr;
    const QByteArray bytes = waitFor(ViewSafeFileReader::data(path).then(QtFuture::Launch::Inherit, [&](QByteArray b) {
        reader = QThread::currentThread();
        return b;
    }));
    EXPECT_EQ(bytes, QByteArray("{\"name\":\"Grü\"}"));
    EXPECT_NE(reader, QThread::currentThread());
    EXPECT_EQ(waitFor(ViewSafeFileReader::utf8Text(path)), QStringLiteral("{\"name\":\"Grü\"}"));
}

TEST(ViewSafeFileReader, EmptyFileIsEmptyText)
{
    ToolTree tree;
    const QString path = tree.write("empty", QByteArray());
    EXPECT_TRUE(waitFor(ViewSafeFileReader::data(path)).isEmpty());
    EXPECT_EQ(waitFor(ViewSafeFileReader::utf8Text(path)), QString());
}

TEST(ViewSafeFileReader, ReadErrorsPassThrough)
{
    ToolTree tree;
    try {
        waitFor(ViewSafeFileReader::data(tree.path("missing.json")));
        FAIL() << "a missing file was read";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), tree.path("missing.json"));
    }
    EXPECT_THROW(waitFor(ViewSafeFileReader::utf8Text(tree.folder("folder"))), PosixError);
}

TEST(ViewSafeFileReader, Latin1BytesAreACorruptFile)
{
    ToolTree tree;
    const QString path = tree.write("latin1.txt", QByteArray("Gr\xfc\xdf"));
    EXPECT_THROW(waitFor(ViewSafeFileReader::utf8Text(path)), FileReadCorruptFileError);
    EXPECT_EQ(waitFor(ViewSafeFileReader::data(path)), QByteArray("Gr\xfc\xdf"));
}

} // namespace
} // namespace veltor
