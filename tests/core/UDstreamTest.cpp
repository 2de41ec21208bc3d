/*
 * Exercises a buffered byte stream through its public calls and, where behaviour hangs on them,
 * through its fields. Each test opens a stream over memory, a file or a bare descriptor, moves
 * bytes, and compares both results and state such as the count, the limit and the end-of-file bit.
 * Written bytes wait in the stream's buffer until a flush, a seek or a close hands them to the
 * back end, so tests do one of these before they look at the memory block or the file. Misuse
 * raises an int exception, which one helper captures together with its message.
 */
#include "core/UDstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one test and removes it with its contents on scope exit, including
// after a failed ASSERT, which returns from the test early.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "udstreamXXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable string, not a
        // constant.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Iterators read raw bytes, blanks and line ends included. A file that can't be opened gives
    // an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The i / 251 term breaks the 256-byte period that i * 7 alone would have. Bytes 0 and 256 become
// 0 and 1, and byte 8192 becomes 32, so a buffer load that is lost, repeated or swapped shows up
// in a comparison.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Valid for streams from ud_stream_memopen. The cookie's type depends on the back end: the
// unbuffered file test below stores a pointer to int there.
ud_stream_memobj_t* Mem(ud_stream_t* s) {
    return static_cast<ud_stream_memobj_t*>(s->cookie);
}

// Runs `step`, expecting the internal check failure: the exact line on
// standard error and UD_ERR_CHECK thrown.
template <typename F>
void ExpectCheckFailure(F step) {
    testing::internal::CaptureStderr();
    int code = 0;
    try {
        step();
    } catch (int e) {
        // Caught here so that the capture below is ended on this path too. An exception of another
        // type isn't caught and goes on to the test framework.
        code = e;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, UD_ERR_CHECK);
    EXPECT_TRUE(err.rfind("assertion failed: file \"", 0) == 0) << err;
    EXPECT_NE(err.find("\", line "), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
}

// The bits add up letter by letter: r gives 0x01, w 0x12, a 0x04, b 0x08 and + 0x03. So "w+b" is
// 0x12 | 0x03 | 0x08 = 0x1B, and "r+" is 0x03 because + already contains the bit of r. Unknown
// letters add nothing.
TEST(UDstreamTest, OpenModeBits) {
    const struct {
        const char* mode;
        uint32_t bits;
    } cases[] = {
        {"rb", 0x09}, {"wb", 0x1A}, {"r+", 0x03}, {"a", 0x04}, {"w+b", 0x1B}, {"a+", 0x07}, {"xyz", 0x00}, {"", 0x00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ud_strtoopenmode(c.mode), c.bits) << c.mode;
}

TEST(UDstreamTest, FreshStreamLeavesPushbackRoomInFrontOfTheData) {
    ud_stream_t* s = ud_stream_memopen(nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, 0x0Bu);
    // These 16 bytes in front of the data are the push-back room. They don't count towards size,
    // and they are what the loop below fills, so a change here must change the loop too.
    EXPECT_EQ(s->ptr - s->base, 16);
    EXPECT_EQ(s->start, s->ptr);
    EXPECT_EQ(s->size, 8192);
    EXPECT_EQ(s->flags, uint32_t{UD_BUFFERED} | UD_FLAG_OWNBUF);
    EXPECT_EQ(s->rwlimit, -1);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(ud_stream_ungetc(s, 'a' + i), 0) << i;
    // The sixteenth push-back used the last free byte before the data, so the next one is refused
    // with -1 and leaves the others intact.
    EXPECT_EQ(ud_stream_ungetc(s, 'z'), -1);
    // Pushed-back bytes come back last first.
    for (int i = 15; i >= 0; i--)
        EXPECT_EQ(ud_stream_getc(s), 'a' + i);
    EXPECT_EQ(ud_stream_getc(s), -1);
    ud_stream_close(s);
}

TEST(UDstreamTest, UngetcAfterReadingReplacesTheByteAndMovesTellBack) {
    std::string text = "hello";
    ud_stream_t* s = ud_stream_memopen(text.data(), 5);
    EXPECT_EQ(ud_stream_getc(s), 'h');
    EXPECT_EQ(ud_stream_getc(s), 'e');
    const int32_t count = s->rwcount;
    EXPECT_EQ(ud_stream_ungetc(s, 'E'), 0);
    // A pushed-back byte is taken off the transfer count again, so reading it a second time
    // doesn't count twice towards a limit.
    EXPECT_EQ(s->rwcount, count - 1);
    EXPECT_EQ(ud_stream_tell(s), 1);
    char rest[8] = {};
    // Seven bytes are asked for and four exist: the pushed-back E and the unread "llo". The zeroed
    // array supplies the terminator for the string comparison.
    EXPECT_EQ(ud_stream_read(s, rest, 7), 4);
    EXPECT_STREQ(rest, "Ello");
    // End of file is cleared by a push-back.
    EXPECT_EQ(ud_stream_getc(s), -1);
    EXPECT_TRUE(s->state & UD_STATE_EOF);
    EXPECT_EQ(ud_stream_ungetc(s, '!'), 0);
    EXPECT_EQ(s->state & UD_STATE_EOF, 0u);
    EXPECT_EQ(ud_stream_getc(s), '!');
    ud_stream_close(s);
}

TEST(UDstreamTest, MemoryBufferGrowsByDoublingAndZeroFillsGaps) {
    ud_stream_t* s = ud_stream_memopen(nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Mem(s)->capacity, 1024);
    EXPECT_TRUE(Mem(s)->growable);
    const std::string data = Pattern(3000);
    EXPECT_EQ(ud_stream_write(s, data.data(), 3000), 3000);
    EXPECT_EQ(ud_stream_flush(s), 0);
    // Capacity doubles until the data fits: 1024, 2048, 4096 for 3000 bytes. It is checked after
    // the flush because a write this small can still sit in the stream's own 8192-byte buffer.
    EXPECT_EQ(Mem(s)->capacity, 4096);
    EXPECT_EQ(Mem(s)->length, 3000);

    // Seeking beyond the end is allowed. The byte then lands at offset 5000, so the length becomes
    // 5001, the capacity doubles once more to 8192, and bytes 3000 to 4999 form the gap that must
    // read as zero.
    EXPECT_EQ(ud_stream_seek(s, 5000, SEEK_SET), 5000);
    EXPECT_EQ(ud_stream_putc(s, 'x'), 'x');
    EXPECT_EQ(ud_stream_flush(s), 0);
    EXPECT_EQ(Mem(s)->capacity, 8192);
    EXPECT_EQ(Mem(s)->length, 5001);
    const uint8_t* bytes = ud_stream_get_buffer(s);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 3000), data);
    for (int i = 3000; i < 5000; i++)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[5000], 'x');
    EXPECT_EQ(ud_stream_length(s), 5001);
    ud_stream_close(s);
}

TEST(UDstreamTest, MemoryBufferRefusesToPassOneGibibyte) {
    ud_stream_t* s = ud_stream_memopen(nullptr, 0);
    // The seek itself succeeds at exactly 2^30. The refusal comes at the flush, when storing one
    // byte there would need 2^30 + 1 bytes, and the capacity stays at 1024 because nothing was
    // grown.
    EXPECT_EQ(ud_stream_seek(s, int64_t{1} << 30, SEEK_SET), int64_t{1} << 30);
    ud_stream_putc(s, 'x');
    ExpectCheckFailure([&] { ud_stream_flush(s); });
    EXPECT_EQ(Mem(s)->capacity, 1024);
    // This call stands outside the helper, so closing after a failed flush must not raise the
    // check again.
    ud_stream_close(s);
}

TEST(UDstreamTest, FixedMemoryBufferReadsItsBytesAndRefusesMore) {
    std::string data = Pattern(100);
    ud_stream_t* s = ud_stream_memopen(data.data(), 100);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(Mem(s)->growable);
    EXPECT_FALSE(Mem(s)->owned);
    std::string got(200, '\0');
    EXPECT_EQ(ud_stream_read(s, got.data(), 200), 100);
    EXPECT_EQ(got.substr(0, 100), data);
    EXPECT_EQ(ud_stream_getc(s), -1);

    EXPECT_EQ(ud_stream_seek(s, 100, SEEK_SET), 100);
    // The stream buffer accepts the byte although the memory behind it is full. The block can't
    // grow, so the failure surfaces at the flush.
    EXPECT_EQ(ud_stream_putc(s, 'x'), 'x');
    ExpectCheckFailure([&] { ud_stream_flush(s); });
    ud_stream_close(s);
    EXPECT_EQ(data, Pattern(100));  // the caller's buffer was used in place, not freed
}

// A null buffer with size 0 asks for a growable stream, as in the tests above. With a caller's
// buffer, a size of zero or less yields no stream.
TEST(UDstreamTest, MemoryOpenRefusesACallersBufferWithoutSize) {
    char buffer[16];
    EXPECT_EQ(ud_stream_memopen(buffer, 0), nullptr);
    EXPECT_EQ(ud_stream_memopen(buffer, -5), nullptr);
}

TEST(UDstreamTest, DetachedBufferBelongsToTheCaller) {
    ud_stream_t* s = ud_stream_memopen(nullptr, 0);
    ud_stream_puts(s, "kept");
    ud_stream_flush(s);
    // The flush before this puts "kept" into the block. After detaching, close must leave the
    // block alone, and the caller releases it with free.
    uint8_t* bytes = ud_stream_detach_buffer(s);
    ud_stream_close(s);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "kept");
    std::free(bytes);
}

TEST(UDstreamTest, ReadingCrossesBufferBoundariesWithoutLosingBytes) {
    TempDir dir;
    const std::string path = dir.File("data");
    // Two full buffer loads of 8192 and a third of 7 bytes, 16391 in all, so reading crosses two
    // refills and ends on a partial one.
    const std::string data = Pattern(2 * 8192 + 7);
    WriteFile(path, data);
    // Byte by byte: the last byte of every buffer load must come out too.
    {
        ud_stream_t* s = ud_stream_fopen(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        std::string got;
        // The result is kept as int so that a data byte of 0xFF comes out as 255 and isn't
        // mistaken for the -1 at the end.
        for (int c; (c = ud_stream_getc(s)) >= 0;)
            got.push_back(static_cast<char>(c));
        EXPECT_EQ(got, data);
        EXPECT_TRUE(s->state & UD_STATE_EOF);
        EXPECT_EQ(s->rwcount, static_cast<int32_t>(data.size()));
        ud_stream_close(s);
    }
    // The sizes lie around the buffer's 8192. With 8191 the first read leaves one byte behind, so
    // the second must take that byte and refill; 10000 needs more than one load in a single call.
    for (int chunk : {1, 7, 8191, 8192, 10000}) {
        ud_stream_t* s = ud_stream_fopen(path.c_str(), "rb");
        std::string got, part(static_cast<size_t>(chunk), '\0');
        for (int n; (n = ud_stream_read(s, part.data(), chunk)) > 0;)
            got.append(part, 0, static_cast<size_t>(n));
        EXPECT_EQ(got, data) << chunk;
        ud_stream_close(s);
    }
}

TEST(UDstreamTest, WritingCrossesBufferBoundaries) {
    TempDir dir;
    const std::string path = dir.File("out");
    const std::string data = Pattern(3 * 8192 + 11);
    ud_stream_t* s = ud_stream_fopen(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ud_stream_write(s, data.data(), 5000), 5000);
    // Single bytes continue in a buffer already holding 5000, so it first fills after 3192 more.
    // The cast inside keeps the value passed from being negative.
    for (size_t i = 5000; i < data.size(); i++)
        ud_stream_putc(s, static_cast<uint8_t>(data[i]));
    EXPECT_EQ(s->rwcount, static_cast<int32_t>(data.size()));
    ud_stream_close(s);
    EXPECT_EQ(ReadFile(path), data);
}

TEST(UDstreamTest, TellCountsBufferedBytes) {
    TempDir dir;
    const std::string path = dir.File("t");
    ud_stream_t* w = ud_stream_fopen(path.c_str(), "wb");
    ud_stream_write(w, "0123456789", 10);
    EXPECT_EQ(ud_stream_tell(w), 10);
    EXPECT_EQ(fs::file_size(path), 0u);  // still in the buffer
    ud_stream_close(w);

    WriteFile(path, Pattern(20));
    ud_stream_t* r = ud_stream_fopen(path.c_str(), "rb");
    char three[3];
    EXPECT_EQ(ud_stream_read(r, three, 3), 3);
    EXPECT_EQ(ud_stream_tell(r), 3);
    // Asks the back end directly, and an offset of 0 doesn't move it. Its position 20 less the 17
    // unread bytes in the buffer gives the 3 that tell reports.
    EXPECT_EQ(r->ops->seek(r->cookie, 0, SEEK_CUR), 20);  // the back end read everything
    EXPECT_EQ(r->cnt, 17);
    ud_stream_close(r);
}

TEST(UDstreamTest, SeekFromCurrentAccountsForUnreadBufferedBytes) {
    TempDir dir;
    const std::string path = dir.File("s");
    const std::string data = Pattern(50);
    WriteFile(path, data);
    ud_stream_t* s = ud_stream_fopen(path.c_str(), "rb");
    char five[5];
    ud_stream_read(s, five, 5);
    // The cases run in order and depend on each other, as each successful one reads a byte
    // afterwards. From 5, +2 gives 7 and the read moves to 8; -3 then gives 5. The refused seek
    // must leave the position at 50, where the case before it ended.
    const struct {
        int64_t offset;
        int whence;
        int64_t result;
    } cases[] = {
        {2, SEEK_CUR, 7}, {-3, SEEK_CUR, 5}, {10, SEEK_SET, 10}, {-1, SEEK_END, 49}, {-100, SEEK_SET, -1},
    };
    for (const auto& c : cases) {
        const int64_t before = ud_stream_tell(s);
        EXPECT_EQ(ud_stream_seek(s, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        if (c.result >= 0) {
            EXPECT_EQ(ud_stream_getc(s), static_cast<uint8_t>(data[static_cast<size_t>(c.result)]));
        } else {
            EXPECT_EQ(ud_stream_tell(s), before);
        }
    }
    // Length keeps the reader where it was.
    ud_stream_rewind(s);
    ud_stream_read(s, five, 3);
    EXPECT_EQ(ud_stream_length(s), 50);
    EXPECT_EQ(ud_stream_tell(s), 3);
    EXPECT_EQ(ud_stream_getc(s), static_cast<uint8_t>(data[3]));
    ud_stream_close(s);
}

TEST(UDstreamTest, ReadingAndWritingMustBeSeparatedBySeek) {
    std::string text = "abcdef";
    ud_stream_t* s = ud_stream_memopen(text.data(), 6);
    EXPECT_EQ(ud_stream_getc(s), 'a');
    ExpectCheckFailure([&] { ud_stream_putc(s, 'X'); });
    // A seek, even to the current position, ends the reading phase and permits writing. The
    // refused X left nothing behind, as the final text shows.
    EXPECT_EQ(ud_stream_seek(s, 1, SEEK_SET), 1);
    EXPECT_EQ(ud_stream_putc(s, 'B'), 'B');
    ExpectCheckFailure([&] { ud_stream_getc(s); });
    EXPECT_EQ(ud_stream_ungetc(s, 'z'), -1);  // no push-back into written data
    // Seeking back also hands the buffered B to the memory block, so the read that follows sees
    // it.
    EXPECT_EQ(ud_stream_seek(s, 0, SEEK_SET), 0);
    char all[7] = {};
    EXPECT_EQ(ud_stream_read(s, all, 6), 6);
    EXPECT_STREQ(all, "aBcdef");
    ud_stream_close(s);
}

TEST(UDstreamTest, TransferLimitStopsReadingAndWriting) {
    std::string text = "0123456789";
    ud_stream_t* s = ud_stream_memopen(text.data(), 10);
    // Returns the limit that was in force before, and -1 stands for none.
    EXPECT_EQ(ud_stream_setrwlimit(s, 4), -1);
    char buf[10] = {};
    EXPECT_EQ(ud_stream_read(s, buf, 10), 4);
    EXPECT_STREQ(buf, "0123");
    EXPECT_TRUE(s->state & UD_STATE_LIMIT);
    EXPECT_EQ(ud_stream_getc(s), -1);
    EXPECT_EQ(ud_stream_gobble(s, 3), 0);
    // A new window: the count goes back and the limit bit with it.
    EXPECT_EQ(ud_stream_setrwcount(s, 0), 4);
    EXPECT_EQ(s->state & UD_STATE_LIMIT, 0u);
    // With the count back at 0 the limit of 4 covers four more bytes: gobble skips 4, 5 and 6, and
    // 7 is the last one allowed.
    EXPECT_EQ(ud_stream_gobble(s, 3), 3);
    EXPECT_EQ(ud_stream_getc(s), '7');
    ud_stream_close(s);

    // Bytes accepted before the limit still reach the back end.
    TempDir dir;
    const std::string path = dir.File("limited");
    ud_stream_t* w = ud_stream_fopen(path.c_str(), "wb");
    ud_stream_setrwlimit(w, 3);
    EXPECT_EQ(ud_stream_write(w, "abcdef", 6), 3);
    EXPECT_EQ(ud_stream_putc(w, 'g'), -1);
    ud_stream_close(w);
    EXPECT_EQ(ReadFile(path), "abc");
}

TEST(UDstreamTest, CopyMovesCountBytesOrEverything) {
    const std::string data = Pattern(10000);
    const struct {
        int64_t count;
        int result;
        size_t copied;
    } cases[] = {{-1, 0, 10000}, {100, 0, 100}, {10000, 0, 10000}, {10001, -1, 10000}, {0, 0, 0}};
    // A count of -1 copies up to the end and succeeds. Asking for 10001 of 10000 bytes returns -1,
    // yet the 10000 that existed have been copied.
    for (const auto& c : cases) {
        std::string src = data;
        ud_stream_t* in = ud_stream_memopen(src.data(), static_cast<int32_t>(src.size()));
        ud_stream_t* out = ud_stream_memopen(nullptr, 0);
        EXPECT_EQ(ud_stream_copy(out, in, c.count), c.result) << c.count;
        ud_stream_flush(out);
        EXPECT_EQ(ud_stream_length(out), static_cast<int64_t>(c.copied)) << c.count;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ud_stream_get_buffer(out)), c.copied), data.substr(0, c.copied));
        ud_stream_close(in);
        ud_stream_close(out);
    }
}

TEST(UDstreamTest, GetsStopsAtLineEndOrSize) {
    std::string text = "ab\ncdefg";
    ud_stream_t* s = ud_stream_memopen(text.data(), static_cast<int32_t>(text.size()));
    char buf[8];
    // Filled with a non-zero byte so that a missing terminator would show. The size includes the
    // terminator: 1 stores nothing and consumes nothing, 3 takes two characters. A line end is
    // kept and stops the call early.
    std::memset(buf, 'q', sizeof buf);
    EXPECT_STREQ(ud_stream_gets(s, buf, 1), "");
    EXPECT_STREQ(ud_stream_gets(s, buf, 8), "ab\n");
    EXPECT_STREQ(ud_stream_gets(s, buf, 3), "cd");
    EXPECT_STREQ(ud_stream_gets(s, buf, 8), "efg");
    EXPECT_STREQ(ud_stream_gets(s, buf, 8), "");
    ExpectCheckFailure([&] { ud_stream_gets(s, buf, 0); });
    ud_stream_close(s);
}

TEST(UDstreamTest, PrintfCutsAt4095Bytes) {
    ud_stream_t* s = ud_stream_memopen(nullptr, 0);
    EXPECT_EQ(ud_stream_printf(s, "%d-%s", 42, "x"), 4);
    // The return value is the number of bytes stored, not the 5000 the format would produce.
    // Together with the first call that makes 4099.
    EXPECT_EQ(ud_stream_printf(s, "%s", std::string(5000, 'a').c_str()), 4095);
    ud_stream_flush(s);
    EXPECT_EQ(ud_stream_length(s), 4 + 4095);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ud_stream_get_buffer(s)), 6), "42-xaa");
    ud_stream_close(s);
}

TEST(UDstreamTest, DisplayPrintsHexLinesOf16) {
    std::string text = "0123456789ABCDEF\txyz";
    ud_stream_t* s = ud_stream_memopen(text.data(), static_cast<int32_t>(text.size()));
    char* dump = nullptr;
    size_t dumpSize = 0;
    FILE* out = open_memstream(&dump, &dumpSize);
    EXPECT_EQ(ud_stream_display(s, out, 100), 0);
    // Closing the memory stream comes first, because that is what brings dump and dumpSize up to
    // date.
    std::fclose(out);
    // The second line starts at offset 16 and holds 4 of 16 bytes. Three blanks for each of the 12
    // missing ones keep the text column aligned, and the tab is shown as a blank.
    const std::string expected =
        "00000000: 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF\n"
        "00000010: 09 78 79 7a " +
        std::string(12 * 3, ' ') + " xyz\n";
    EXPECT_EQ(std::string(dump, dumpSize), expected);
    std::free(dump);
    ud_stream_close(s);
}

TEST(UDstreamTest, AppendModeWritesAtTheEndAndCreates) {
    TempDir dir;
    const std::string path = dir.File("log");
    for (const char* text : {"abc", "def"}) {
        ud_stream_t* s = ud_stream_fopen(path.c_str(), "a");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ud_stream_puts(s, text), 0);
        ud_stream_close(s);
    }
    EXPECT_EQ(ReadFile(path), "abcdef");
}

TEST(UDstreamTest, ReadOnlyStreamRefusesWritesAndStaysReadable) {
    TempDir dir;
    const std::string path = dir.File("r");
    WriteFile(path, "xy");
    ud_stream_t* s = ud_stream_fopen(path.c_str(), "rb");
    // Refused by return value, not by the internal check, and without switching the stream to
    // writing, so the read below still works.
    EXPECT_EQ(ud_stream_putc(s, 'a'), -1);
    EXPECT_EQ(ud_stream_write(s, "abc", 3), 0);
    EXPECT_EQ(ud_stream_getc(s), 'x');
    ud_stream_close(s);
    EXPECT_EQ(ReadFile(path), "xy");
    EXPECT_EQ(ud_stream_fopen(dir.File("missing").c_str(), "rb"), nullptr);
}

TEST(UDstreamTest, FailedBackEndWriteSetsTheErrorBit) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ud_stream_t* s = ud_stream_fopen("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    // More than the 8192-byte buffer holds, so the write must reach the device, which fails every
    // write for lack of space, before it returns.
    const std::string data = Pattern(20000);
    const int n = ud_stream_write(s, data.data(), 20000);
    EXPECT_LT(n, 20000);
    EXPECT_TRUE(s->state & UD_STATE_ERROR);
    // The error bit sticks: later writes, flushes and seeks fail too, while close still answers 0.
    EXPECT_EQ(ud_stream_putc(s, 'a'), -1);
    EXPECT_EQ(ud_stream_flush(s), -1);
    EXPECT_EQ(ud_stream_seek(s, 0, SEEK_SET), -1);
    EXPECT_EQ(ud_stream_close(s), 0);
}

TEST(UDstreamTest, TmpfileLeavesNoNameBehind) {
    TempDir dir;
    const char* old = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may become invalid once setenv changes the variable.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    ud_stream_t* s = ud_stream_tmpfile();
    // Restored before the first ASSERT, so that a failure can't leave later tests with a directory
    // that is gone.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, 0x0Bu);
    // The name is already removed while the stream is open; the open descriptor keeps the file
    // usable.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    ud_stream_puts(s, "scratch");
    EXPECT_EQ(ud_stream_rewind(s), 0);
    char buf[16] = {};
    EXPECT_EQ(ud_stream_read(s, buf, 15), 7);
    EXPECT_STREQ(buf, "scratch");
    ud_stream_close(s);
}

TEST(UDstreamTest, SeekabilityByBackEnd) {
    ud_stream_t* mem = ud_stream_memopen(nullptr, 0);
    EXPECT_EQ(ud_stream_isseekable(mem), 1);
    ud_stream_close(mem);
    ud_stream_t* tmp = ud_stream_tmpfile();
    EXPECT_EQ(ud_stream_isseekable(tmp), 1);
    ud_stream_close(tmp);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ud_stream_t* pipe = ud_stream_fdopen(fds[0], "rb");
    EXPECT_EQ(ud_stream_isseekable(pipe), 0);
    ud_stream_close(pipe);
    ::close(fds[1]);
    ud_stream_t* bare = ud_stream_create();
    EXPECT_EQ(ud_stream_isseekable(bare), 0);
    ud_stream_destroy(bare);
}

TEST(UDstreamTest, InitbufChecksItsArguments) {
    uint8_t area[64];
    ud_stream_t* s = ud_stream_create();
    ud_stream_initbuf(s, UD_BUFFERED, area, sizeof area);
    EXPECT_EQ(s->size, 48);
    EXPECT_EQ(s->start, area + 16);
    EXPECT_EQ(s->flags & UD_FLAG_OWNBUF, 0u);
    // The stream keeps its first buffer, and a second call is a check failure even with arguments
    // that would suit a new stream.
    ExpectCheckFailure([&] { ud_stream_initbuf(s, UD_BUFFERED, nullptr, 0); });  // has one already
    ud_stream_destroy(s);

    // In turn: an unbuffered stream given a buffer, a buffer whose 16 bytes would all go to the
    // push-back room, and a kind that isn't known.
    const struct {
        int kind;
        bool withBuffer;
        int32_t size;
    } bad[] = {{UD_UNBUFFERED, true, 64}, {UD_BUFFERED, true, 16}, {8, false, 0}};
    for (const auto& b : bad) {
        ud_stream_t* t = ud_stream_create();
        ExpectCheckFailure([&] { ud_stream_initbuf(t, b.kind, b.withBuffer ? area : nullptr, b.size); });
        ud_stream_destroy(t);
    }

    ud_stream_t* u = ud_stream_create();
    ud_stream_initbuf(u, UD_UNBUFFERED, nullptr, 0);
    EXPECT_EQ(u->base, u->tiny);
    EXPECT_EQ(u->size, 1);
    ud_stream_destroy(u);
}

TEST(UDstreamTest, UnbufferedFileStreamPassesEveryByteOn) {
    TempDir dir;
    const std::string path = dir.File("u");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ud_stream_t* s = ud_stream_create();
    // The file back end finds its descriptor through a heap-allocated int. The test hands both
    // over and neither frees the cell nor closes the descriptor itself.
    auto* cell = static_cast<int*>(std::malloc(sizeof(int)));
    *cell = fd;
    s->ops = &ud_stream_fileops;
    s->cookie = cell;
    s->mode = ud_strtoopenmode("w+");
    ud_stream_initbuf(s, UD_UNBUFFERED, nullptr, 0);
    // Each new byte pushes out the one before it: b sends a, c sends b, and c stays until the
    // rewind flushes it.
    ud_stream_puts(s, "abc");
    EXPECT_EQ(ReadFile(path), "ab");  // the last byte waits in the one-byte buffer
    EXPECT_EQ(ud_stream_rewind(s), 0);
    EXPECT_EQ(ReadFile(path), "abc");
    char buf[4] = {};
    EXPECT_EQ(ud_stream_read(s, buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    ud_stream_close(s);
}

}  // namespace
