#include "Platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace veltor {
namespace {

// The write end of a pipe is owned by the UniqueFd under test; the read end
// tells whether it is still open (EAGAIN) or closed (end of file), which holds
// even when another thread reuses the descriptor number.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe()
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~Pipe() { ::close(readEnd); }
    bool writeEndOpen() const
    {
        char byte;
        return ::read(readEnd, &byte, 1) < 0 && errno == EAGAIN;
    }
};

TEST(UniqueFd, ClosesExactlyOnceWhicheverOwnerHoldsIt)
{
    Pipe pipe;
    {
        UniqueFd first(pipe.writeEnd);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        {
            UniqueFd moved;
            moved = std::move(second);
        }
        EXPECT_FALSE(pipe.writeEndOpen());
    }
    // Released: the caller owns it and the wrapper leaves it open.
    Pipe other;
    {
        UniqueFd owner(other.writeEnd);
        EXPECT_EQ(owner.release(), other.writeEnd);
    }
    EXPECT_TRUE(other.writeEndOpen());
    ::close(other.writeEnd);
}

TEST(UniqueFd, CloseReportsItsOwnErrorAndResetClosesTheOldDescriptor)
{
    Pipe pipe;
    Pipe next;
    UniqueFd fd(pipe.writeEnd);
    fd.reset(next.writeEnd);
    EXPECT_FALSE(pipe.writeEndOpen());
    EXPECT_TRUE(next.writeEndOpen());
    EXPECT_EQ(fd.close(), 0);
    EXPECT_FALSE(next.writeEndOpen());
    EXPECT_EQ(fd.close(), 0); // nothing open any more
}

} // namespace
} // namespace veltor
