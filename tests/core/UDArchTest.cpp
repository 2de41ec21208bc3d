/*
 * Exercises a block-structured binary archive by comparing written bytes with hand-built images
 * and by reading those images back, intact or damaged. The Append helpers build an image without
 * the archive's writer, so reader and writer are checked independently of each other. Archives
 * built from a null buffer write to memory, those built from a path write to a neighbouring name
 * ending in "~" that Close renames into place. Failures travel as thrown integers, which Thrown
 * turns into return values that tests can compare. Later groups cover replacing files on disk and
 * reading broken headers, links, counts and nesting.
 */
#include "core/UDArch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Owns a fresh directory for the lifetime of one object and deletes it with its contents on
// destruction, so tests can create files without colliding with each other.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "udarchXXXXXX").string();
        // mkdtemp replaces the six X characters inside the buffer it is given, which is why the
        // pattern is a mutable string rather than a literal.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overloads keep the destructor from throwing. Owner rights are added back
        // first because a directory without write permission cannot have its entries removed; this
        // touches the top directory alone, not its subdirectories.
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The stream is a temporary that dies at the end of the statement, so the bytes are flushed and
// the file closed before the function returns. An existing file is truncated.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, so comparing the result with non-empty
// expected bytes fails instead of throwing.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Append(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes)
        out.push_back(static_cast<uint8_t>(b));
}

// Writes the most significant byte first. The value goes through uint32_t so that shifting a
// negative number is well defined: -1 becomes FF FF FF FF, the "no link" mark used in headers.
void AppendBE32(Bytes& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    Append(out, {static_cast<int>(u >> 24), static_cast<int>((u >> 16) & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                 static_cast<int>(u & 0xFF)});
}

// Builds a block header: the tag, then the absolute offset just past the block. Tags below 0x80
// add the offsets of the first child and next sibling, giving 1 + 3 * 4 = 13 bytes; tags from 0x80
// up have no links and take 1 + 4 = 5 bytes, and the child and sibling arguments are ignored for
// them.
void AppendHeader(Bytes& out, int tag, int32_t end, int32_t child = -1, int32_t sibling = -1) {
    out.push_back(static_cast<uint8_t>(tag));
    AppendBE32(out, end);
    if (tag < 0x80) {
        AppendBE32(out, child);
        AppendBE32(out, sibling);
    }
}

// The info-file header: magic "TSL ", format "BIN ", versions 1 and 2, an
// empty description; 20 bytes, outside every block.
void WriteFileHeader(CUDArch& ar) {
    ar << uint32_t{0x54534C20} << uint32_t{0x42494E20} << uint32_t{1} << uint32_t{2};
    ar.WriteStdString("");
}

// Block 1 with four content bytes, block 2 holding a count and two item
// blocks 3 (the second one empty).
void WriteExample(CUDArch& ar) {
    // The BeginBlock and EndBlock calls must pair up and nest. Both item blocks sit between the
    // count and the last EndBlock, which makes them children of block 2, while blocks 1 and 2 are
    // siblings at the top level.
    WriteFileHeader(ar);
    ar.BeginBlock(1);
    ar << uint32_t{0xDEADBEEF};
    ar.EndBlock();
    ar.BeginBlock(2);
    ar << uint32_t{2};
    ar.BeginBlock(3);
    ar << uint16_t{0x1234};
    ar.EndBlock();
    ar.BeginBlock(3);
    ar.EndBlock();
    ar.EndBlock();
}

// The image WriteExample must produce, with offsets worked out by hand: 20 + 13 + 4 = 37 ends
// block 1, 37 + 13 + 4 = 54 is the first item, 54 + 13 + 2 = 69 the second, and 69 + 13 = 82 ends
// both that item and block 2. Block 2 links to 54, not 50, because its count comes before its
// first child.
Bytes ExampleBytes() {
    Bytes b;
    Append(b, {0x54, 0x53, 0x4C, 0x20, 0x42, 0x49, 0x4E, 0x20, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0});
    AppendHeader(b, 1, 37, -1, 37);  // at 20
    Append(b, {0xDE, 0xAD, 0xBE, 0xEF});
    AppendHeader(b, 2, 82, 54, -1);  // at 37
    Append(b, {0, 0, 0, 2});
    AppendHeader(b, 3, 69, -1, 69);  // at 54
    Append(b, {0x12, 0x34});
    AppendHeader(b, 3, 82, -1, -1);  // at 69
    return b;
}

// Reads what WriteExample wrote, the way the info-file serialisers do; a
// missing block ends the read as a damaged file would.
void ReadExample(CUDArch& ar) {
    uint32_t magic, format, archVersion, dataVersion;
    std::string description;
    ar >> magic >> format >> archVersion >> dataVersion;
    ar.ReadStdString(description);
    // BeginBlock returns false when another tag is found. Throwing 99 keeps that outcome apart
    // from the errors the archive throws itself.
    if (!ar.BeginBlock(1))
        throw 99;
    uint32_t value;
    ar >> value;
    ar.EndBlock();
    if (!ar.BeginBlock(2))
        throw 99;
    uint32_t count;
    ar >> count;
    for (uint32_t i = 0; i < count; i++) {
        if (!ar.BeginBlock(3))
            throw 99;
        // The item's content is not read; EndBlock moves on to the end stored in the header, so
        // the first item's two bytes are skipped.
        ar.EndBlock();
    }
    ar.EndBlock();
}

// Every tag-`tag` header offset a full walk from `from` finds.
std::vector<int32_t> FindAll(CUDArch& ar, uint8_t tag, int32_t from) {
    // The search object carries the walk's state between FindFirst and FindNext, so the same one
    // must be passed to both. The walk starts at the archive's current position, hence the Seek.
    SEARCH_BLOCK_INFO search;
    search.m_nTag = tag;
    ar.Seek(from);
    std::vector<int32_t> found;
    for (int32_t off = ar.FindFirst(&search); off != -1; off = ar.FindNext(&search)) {
        found.push_back(off);
        // Stops a walk that would otherwise cycle for good through bad links; a test then sees far
        // too many offsets instead of hanging.
        if (found.size() > 100000)
            break;
    }
    return found;
}

// Runs `write` on an in-memory archive and returns a copy of the result, because the archive that
// supplied the pointer is destroyed on return. If GetBuffer refuses, the result is empty.
Bytes MemoryBytes(const std::function<void(CUDArch&)>& write) {
    CUDArch ar(nullptr, 0, CUDArch::modeWrite);
    write(ar);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    if (!ar.GetBuffer(&data, &length))
        return {};
    return Bytes(data, data + length);
}

// The integer thrown by `step`, or 0.
int Thrown(const std::function<void()>& step) {
    try {
        step();
    } catch (int e) {
        return e;
    }
    return 0;
}

// Runs a step expected to fail an internal check and keeps its message out of the test output. The
// message format is examined just when the code is UD_ERR_CHECK; in other cases the caller sees
// the mismatch from the returned code. Captures cannot be nested in googletest, so the step must
// not start one.
int CheckFailure(const std::function<void()>& step) {
    testing::internal::CaptureStderr();
    const int code = Thrown(step);
    const std::string err = testing::internal::GetCapturedStderr();
    if (code == UD_ERR_CHECK) {
        EXPECT_EQ(err.rfind("assertion failed: file \"", 0), 0u) << err;
        EXPECT_NE(err.find("\", line "), std::string::npos) << err;
    }
    return code;
}

TEST(UDArchTest, GoldenBytesOfSiblingBlocks) {
    Bytes expected;
    Append(expected, {0x54, 0x53, 0x4C, 0x20, 0x42, 0x49, 0x4E, 0x20, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0});
    // Top-level blocks are linked as well: block 1 starts at 20, ends at 20 + 13 + 4 = 37, and
    // names 37 as its sibling. Block 2 has no content, so its end is 37 + 13 = 50.
    AppendHeader(expected, 1, 37, -1, 37);
    Append(expected, {1, 2, 3, 4});
    AppendHeader(expected, 2, 50, -1, -1);
    const Bytes got = MemoryBytes([](CUDArch& ar) {
        WriteFileHeader(ar);
        ar.BeginBlock(1);
        ar << uint32_t{0x01020304};
        ar.EndBlock();
        ar.BeginBlock(2);
        ar.EndBlock();
    });
    EXPECT_EQ(got, expected);
}

TEST(UDArchTest, GoldenBytesOfNestedBlocksInFileAndMemory) {
    TempDir dir;
    const std::string path = dir.File("a.bif");
    {
        CUDArch ar(path.c_str(), CUDArch::modeWrite);
        ASSERT_TRUE(ar.IsOpen());
        WriteExample(ar);
        EXPECT_TRUE(ar.Close());
    }
    // The inner scope has closed the archive by now, which matters because the target gets its new
    // content at Close.
    EXPECT_EQ(ReadFile(path), ExampleBytes());
    EXPECT_EQ(MemoryBytes(WriteExample), ExampleBytes());
}

TEST(UDArchTest, ExtendedBlocksAreTransparentToLinks) {
    // 0: A(1) { E(0x90) { C(2) {} } D(3) {} }
    const Bytes got = MemoryBytes([](CUDArch& ar) {
        ar.BeginBlock(1);
        ar.BeginBlock(0x90);
        ar.BeginBlock(2);
        ar.EndBlock();
        ar.EndBlock();
        ar.BeginBlock(3);
        ar.EndBlock();
        ar.EndBlock();
    });
    // The extended block E is left out of the links: A names C at 18 as its first child although E
    // starts at 13, and C names D at 31 as its sibling although D lies outside E. A walk over
    // links therefore never has to enter a header that carries none.
    Bytes expected;
    AppendHeader(expected, 1, 44, 18, -1);  // A at 0, first child C
    AppendHeader(expected, 0x90, 31);       // E at 13
    AppendHeader(expected, 2, 31, -1, 31);  // C at 18, next sibling D
    AppendHeader(expected, 3, 44, -1, -1);  // D at 31
    EXPECT_EQ(got, expected);

    Bytes copy = got;
    CUDArch ar(copy.data(), static_cast<int32_t>(copy.size()), CUDArch::modeRead);
    EXPECT_EQ(FindAll(ar, 3, 0), std::vector<int32_t>({31}));
    ar.Seek(0);
    ASSERT_TRUE(ar.BeginBlock(1));
    ASSERT_TRUE(ar.BeginBlock(0x90));
    // E still bounds sequential reading: its content runs from 18 to its end at 31, which leaves
    // 13 bytes, exactly C's header.
    EXPECT_EQ(ar.GetBytesLeft(), 13);
    ASSERT_TRUE(ar.BeginBlock(2));
    ar.EndBlock();
    ar.EndBlock();
    ASSERT_TRUE(ar.BeginBlock(3));
    ar.EndBlock();
    ar.EndBlock();
    EXPECT_TRUE(ar.Close());
}

// Each case writes a value, compares the exact bytes, and reads them back. Single values go high
// byte first, whereas the 2-byte and 4-byte arrays go low byte first, so 0x1234 is 12 34 as a
// value but 34 12 as an array element. Strings are a 4-byte count followed by their bytes with no
// terminator.
TEST(UDArchTest, ValuesUseTheirByteOrders) {
    const struct {
        const char* what;
        std::function<void(CUDArch&)> write;
        std::function<bool(CUDArch&)> readBack;
        Bytes bytes;
    } cases[] = {
        {"uint16",
         [](CUDArch& a) { a << uint16_t{0x1234}; },
         [](CUDArch& a) {
             uint16_t v;
             a >> v;
             return v == 0x1234;
         },
         {0x12, 0x34}},
        {"int16",
         [](CUDArch& a) { a << int16_t{-2}; },
         [](CUDArch& a) {
             int16_t v;
             a >> v;
             return v == -2;
         },
         {0xFF, 0xFE}},
        {"uint32",
         [](CUDArch& a) { a << uint32_t{0x01020304}; },
         [](CUDArch& a) {
             uint32_t v;
             a >> v;
             return v == 0x01020304;
         },
         {1, 2, 3, 4}},
        {"int32",
         [](CUDArch& a) { a << int32_t{-1}; },
         [](CUDArch& a) {
             int32_t v;
             a >> v;
             return v == -1;
         },
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint64",
         [](CUDArch& a) { a << uint64_t{0x0102030405060708}; },
         [](CUDArch& a) {
             uint64_t v;
             a >> v;
             return v == 0x0102030405060708;
         },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"int64",
         [](CUDArch& a) { a << INT64_MIN; },
         [](CUDArch& a) {
             int64_t v;
             a >> v;
             return v == INT64_MIN;
         },
         {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"bool",
         [](CUDArch& a) { a << true << false; },
         [](CUDArch& a) {
             bool t, f;
             a >> t >> f;
             return t && !f;
         },
         {1, 0}},
        {"2-byte array",
         [](CUDArch& a) {
             const uint16_t u[] = {0x0041, 0x1234};
             a.Write2ByteArray(u, 2);
         },
         [](CUDArch& a) {
             uint16_t u[2];
             a.Read2ByteArray(u, 2);
             return u[0] == 0x41 && u[1] == 0x1234;
         },
         {0x41, 0x00, 0x34, 0x12}},
        {"4-byte array",
         [](CUDArch& a) {
             const uint32_t u[] = {0x01020304};
             a.Write4ByteArray(u, 1);
         },
         [](CUDArch& a) {
             uint32_t u[1];
             a.Read4ByteArray(u, 1);
             return u[0] == 0x01020304;
         },
         {4, 3, 2, 1}},
        {"reversed",
         [](CUDArch& a) { a.ReversWrite("abc", 3); },
         [](CUDArch& a) {
             char c[3];
             a.ReversRead(c, 3);
             return std::string(c, 3) == "abc";
         },
         {'c', 'b', 'a'}},
        {"string",
         [](CUDArch& a) { a.WriteStdString("hi"); },
         [](CUDArch& a) {
             // Starting from non-empty text shows that reading replaces the old content rather
             // than appending to it.
             std::string s = "old";
             a.ReadStdString(s);
             return s == "hi";
         },
         {0, 0, 0, 2, 'h', 'i'}},
        {"empty string",
         [](CUDArch& a) { a.WriteStdString(""); },
         [](CUDArch& a) {
             std::string s = "old";
             a.ReadStdString(s);
             return s.empty();
         },
         {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Bytes got = MemoryBytes(c.write);
        EXPECT_EQ(got, c.bytes) << c.what;
        Bytes copy = got;
        CUDArch ar(copy.data(), static_cast<int32_t>(copy.size()), CUDArch::modeRead);
        EXPECT_TRUE(c.readBack(ar)) << c.what;
        // A reader that took too few bytes could still return the right value, so the remainder
        // must be zero too.
        EXPECT_EQ(ar.GetBytesLeft(), 0) << c.what;
    }
}

// The writer stores 1 for true, but the reader must accept other non-zero values, including those
// with the top bit set.
TEST(UDArchTest, AnyNonZeroByteReadsAsTrue) {
    Bytes bytes = {0x7F, 0x00, 0x80};
    CUDArch ar(bytes.data(), 3, CUDArch::modeRead);
    bool a, b, c;
    ar >> a >> b >> c;
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
}

TEST(UDArchTest, ReadsTheExampleBack) {
    Bytes bytes = ExampleBytes();
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    uint32_t magic, format, archVersion, dataVersion;
    std::string description = "x";
    ar >> magic >> format >> archVersion >> dataVersion;
    ar.ReadStdString(description);
    EXPECT_EQ(magic, 0x54534C20u);
    EXPECT_EQ(dataVersion, 2u);
    EXPECT_EQ(description, "");
    ASSERT_TRUE(ar.BeginBlock(1));
    EXPECT_EQ(ar.GetBytesLeft(), 4);
    uint32_t value;
    ar >> value;
    EXPECT_EQ(value, 0xDEADBEEFu);
    ar.EndBlock();
    ASSERT_TRUE(ar.BeginBlock(2));
    uint32_t count;
    ar >> count;
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(ar.BeginBlock(3));
    // Blocks 2 and 3 are open here; block 1 no longer counts because EndBlock has closed it.
    EXPECT_EQ(ar.GetBlockDepth(), 2);
    uint16_t item;
    ar >> item;
    EXPECT_EQ(item, 0x1234);
    ar.EndBlock();
    ASSERT_TRUE(ar.BeginBlock(3));
    EXPECT_EQ(ar.GetBytesLeft(), 0);
    ar.EndBlock();
    ar.EndBlock();
    EXPECT_EQ(ar.GetPosition(), 82);
    EXPECT_EQ(ar.GetBytesLeft(), 0);
    EXPECT_TRUE(ar.Close());
    // A second Close on an archive that closed well must repeat the success, not fail an internal
    // check.
    EXPECT_TRUE(ar.Close());
}

TEST(UDArchTest, EndBlockSkipsWhatWasNotRead) {
    Bytes bytes = MemoryBytes([](CUDArch& ar) {
        ar.BeginBlock(1);
        ar << uint32_t{1} << uint32_t{2};
        ar.EndBlock();
        ar.BeginBlock(2);
        ar << uint16_t{7};
        ar.EndBlock();
    });
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    ASSERT_TRUE(ar.BeginBlock(1));
    uint32_t first;
    ar >> first;
    // Reading stopped at 17, four bytes before the block's end at 13 + 8 = 21. EndBlock has to
    // jump to 21, or the next BeginBlock would take content bytes for a header.
    ar.EndBlock();
    ASSERT_TRUE(ar.BeginBlock(2));
    uint16_t seven;
    ar >> seven;
    EXPECT_EQ(seven, 7);
    ar.EndBlock();

    ar.Seek(0);
    ASSERT_TRUE(ar.BeginBlock(1));
    // JumpToEndBlock moves the position but leaves the block open, so the depth stays 1 and a
    // matching EndBlock is still due.
    ar.JumpToEndBlock();
    EXPECT_EQ(ar.GetPosition(), 21);
    EXPECT_EQ(ar.GetBlockDepth(), 1);
    ar.EndBlock();
}

// The image is a block ending at 13 + 2 = 15 followed by two loose bytes, 17 in total. A 4-byte
// read inside the block must fail although four bytes remain in the input, since the last two
// belong to no block.
TEST(UDArchTest, ReadingPastTheBlockEndIsAReadError) {
    Bytes bytes = MemoryBytes([](CUDArch& ar) {
        ar.BeginBlock(1);
        ar << uint16_t{5};
        ar.EndBlock();
        ar << uint16_t{6};
    });
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    // The error state is queried on the class, not on an archive. Requiring 0 first means the bit
    // seen below comes from the failed read.
    EXPECT_EQ(CUDArch::GetLastError(), 0);
    ASSERT_TRUE(ar.BeginBlock(1));
    uint32_t four;
    EXPECT_EQ(Thrown([&] { ar >> four; }), UD_ERR_READ);
    EXPECT_EQ(CUDArch::GetLastError(), CUDArch::errPastBlockEnd);
    EXPECT_EQ(ar.GetPosition(), 13);  // nothing was consumed
    // Outside blocks the end of the input is the limit.
    ar.EndBlock();
    EXPECT_EQ(Thrown([&] { ar >> four; }), UD_ERR_READ);
    uint16_t six;
    // A failed read leaves the archive usable: the position is still 15, so the two loose bytes
    // can be read afterwards.
    ar >> six;
    EXPECT_EQ(six, 6);
    EXPECT_EQ(Thrown([&] {
                  bool b;
                  ar >> b;
              }),
              UD_ERR_READ);
}

TEST(UDArchTest, CountsFromTheFileAreCheckedBeforeAllocating) {
    // A string of 3 two-byte units where 4 bytes are left, and byte strings
    // claiming more than the block holds.
    Bytes bytes;
    // Block 1 holds 4 count bytes and 4 data bytes and ends at 21. Block 2 starts there, has its
    // content at 34, and holds nothing but a count of FF FF FF FF, ending at 38.
    AppendHeader(bytes, 1, 13 + 8);
    AppendBE32(bytes, 3);
    Append(bytes, {'a', 0, 'b', 0});
    AppendHeader(bytes, 2, 21 + 13 + 4);
    AppendBE32(bytes, -1);
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    ASSERT_TRUE(ar.BeginBlock(1));
    uint32_t units;
    ar >> units;
    EXPECT_EQ(ar.GetBytesLeft(), 4);
    // Three units need 6 bytes and 4 are left. The product is formed in 64 bits so that a large
    // count from the file cannot wrap around to a small size.
    EXPECT_EQ(Thrown([&] { ar.CheckEndBlockBeforeRead(int64_t{units} * 2); }), UD_ERR_READ);
    uint16_t units2[1];
    // The byte size for this count is SIZE_MAX - 1, close enough to the limit to expose signed or
    // wrapping arithmetic. The check must come before the copy, because the destination has room
    // for one unit.
    EXPECT_EQ(Thrown([&] { ar.Read2ByteArray(units2, SIZE_MAX / 2); }), UD_ERR_READ);
    ar.Seek(13);
    // ReadCount takes the smallest size of one item: 3 items of 2 bytes do not fit in the 4 bytes
    // left, but 3 items of 1 byte do. The Seek calls return to the count so that it can be read
    // again.
    EXPECT_EQ(Thrown([&] { ar.ReadCount(2); }), UD_ERR_READ);
    ar.Seek(13);
    EXPECT_EQ(ar.ReadCount(1), 3u);
    ar.EndBlock();
    ASSERT_TRUE(ar.BeginBlock(2));
    EXPECT_EQ(Thrown([&] { ar.ReadCount(1); }), UD_ERR_READ);
    ar.Seek(34);
    std::string text = "unchanged";
    EXPECT_EQ(Thrown([&] { ar.ReadStdString(text); }), UD_ERR_READ);
    // The destination string must stay as it was when the length is rejected.
    EXPECT_EQ(text, "unchanged");
}

TEST(UDArchTest, MismatchingTagLeavesThePositionAtTheHeader) {
    Bytes bytes = ExampleBytes();
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    ar.Seek(20);
    // Asking for tag 2 where tag 1 stands returns false without consuming the header or opening a
    // block, so a caller can go on to try another tag, as the last line does.
    EXPECT_FALSE(ar.BeginBlock(2));
    EXPECT_EQ(ar.GetPosition(), 20);
    EXPECT_EQ(ar.GetBlockDepth(), 0);
    EXPECT_TRUE(ar.BeginBlock(1));
}

TEST(UDArchTest, FindWalksDepthFirstChildrenBeforeSiblings) {
    Bytes bytes = ExampleBytes();
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    const struct {
        uint8_t tag;
        std::vector<int32_t> offsets;
    } cases[] = {{1, {20}}, {2, {37}}, {3, {54, 69}}, {9, {}}};
    // The walks start at 20, past the file header, which belongs to no block. Tag 9 does not
    // occur, so its walk follows the whole tree and ends with -1.
    for (const auto& c : cases)
        EXPECT_EQ(FindAll(ar, c.tag, 20), c.offsets) << int{c.tag};
    // A block found is read by seeking to it.
    SEARCH_BLOCK_INFO search;
    search.m_nTag = 3;
    ar.Seek(20);
    const int32_t at = ar.FindFirst(&search);
    ar.Seek(at);
    ASSERT_TRUE(ar.BeginBlock(3));
    uint16_t v;
    ar >> v;
    EXPECT_EQ(v, 0x1234);
    // At the end of the input there is nothing to find.
    ar.Seek(82);
    // The search object still holds the state of the earlier walk; FindFirst must start afresh
    // from the current position.
    search.m_nTag = 1;
    EXPECT_EQ(ar.FindFirst(&search), -1);
    EXPECT_EQ(CheckFailure([&] { ar.FindNext(nullptr); }), UD_ERR_CHECK);
}

// Calls that break the archive's contract must throw UD_ERR_CHECK, as opposed to the read error
// that bad data causes. Each case gets a new archive, so an error raised in one cannot affect the
// next.
TEST(UDArchTest, MisuseFailsAnInternalCheck) {
    Bytes bytes = ExampleBytes();
    const struct {
        const char* what;
        CUDArch::Mode mode;
        std::function<void(CUDArch&)> step;
    } cases[] = {
        {"EndBlock without a block (write)", CUDArch::modeWrite, [](CUDArch& a) { a.EndBlock(); }},
        {"EndBlock without a block (read)", CUDArch::modeRead, [](CUDArch& a) { a.EndBlock(); }},
        {"JumpToEndBlock without a block", CUDArch::modeRead, [](CUDArch& a) { a.JumpToEndBlock(); }},
        {"reading a write archive", CUDArch::modeWrite,
         [](CUDArch& a) {
             uint32_t v;
             a >> v;
         }},
        {"writing a read archive", CUDArch::modeRead, [](CUDArch& a) { a << uint32_t{1}; }},
        {"null bytes", CUDArch::modeWrite, [](CUDArch& a) { a.ReversWrite(nullptr, 1); }},
        {"reversed read in write mode", CUDArch::modeWrite,
         [](CUDArch& a) {
             char c;
             a.ReversRead(&c, 1);
         }},
        {"null search", CUDArch::modeRead, [](CUDArch& a) { a.FindFirst(nullptr); }},
        {"null buffer out", CUDArch::modeWrite, [](CUDArch& a) { a.GetBuffer(nullptr, nullptr); }},
    };
    for (const auto& c : cases) {
        Bytes copy = bytes;
        CUDArch ar(c.mode == CUDArch::modeRead ? copy.data() : nullptr,
                   c.mode == CUDArch::modeRead ? static_cast<int32_t>(copy.size()) : 0, c.mode);
        EXPECT_EQ(CheckFailure([&] { c.step(ar); }), UD_ERR_CHECK) << c.what;
    }
    // An archive that did not open refuses everything.
    CUDArch closed("/nonexistent/dir/file", CUDArch::modeRead);
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(CheckFailure([&] { closed.BeginBlock(1); }), UD_ERR_CHECK);
    // Close reports false here instead of throwing, so callers can close without testing IsOpen
    // first.
    EXPECT_FALSE(closed.Close());
}

TEST(UDArchTest, WriterRefusesTreesDeeperThanTheReaderAccepts) {
    CUDArch ar(nullptr, 0, CUDArch::modeWrite);
    int code = 0;
    int depth = 0;
    try {
        // The margin of 10 ends the loop even if no limit were enforced. `depth` counts the
        // BeginBlock calls that returned, so it must equal the limit when the next call throws.
        for (; depth < CUDArch::kMaxBlockDepth + 10; depth++)
            ar.BeginBlock(1);
    } catch (int e) {
        code = e;
    }
    EXPECT_EQ(code, UD_ERR_WRITE);
    EXPECT_EQ(depth, CUDArch::kMaxBlockDepth);
    // The blocks are still open, yet Close must return false rather than fail the open-block
    // check, because the write error came first.
    EXPECT_FALSE(ar.Close());
}

// ---- Files.

class UDArchFileTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("backup.bif");
        WriteFile(path_, old_);
    }
    // symlink_status looks at the name itself, so a link whose target is gone still counts as
    // present.
    bool TmpExists() const { return fs::exists(fs::symlink_status(path_ + "~")); }
    void ExpectOldTargetAndNoTmp() {
        EXPECT_EQ(ReadFile(path_), old_);
        EXPECT_FALSE(TmpExists());
    }

    TempDir dir_;
    std::string path_;
    // The zero and 0xFF bytes make a comparison fail if the content were handled as text.
    const Bytes old_ = {'o', 'l', 'd', 0, 0xFF};
};

TEST_F(UDArchFileTest, CloseRenamesTheTemporaryFileIntoPlace) {
    CUDArch ar(path_.c_str(), CUDArch::modeWrite);
    ASSERT_TRUE(ar.IsOpen());
    EXPECT_EQ(ar.GetTmpFileName(), path_ + "~");
    WriteExample(ar);
    EXPECT_TRUE(TmpExists());
    // Up to Close the new data is in the temporary file alone, so an interrupted save leaves the
    // old target readable.
    EXPECT_EQ(ReadFile(path_), old_);
    EXPECT_TRUE(ar.Close());
    EXPECT_EQ(ReadFile(path_), ExampleBytes());
    EXPECT_FALSE(TmpExists());
    EXPECT_TRUE(ar.GetFileName().empty());
    // One directory entry shows that nothing was left behind under some other name either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// Each case ends a save in a different way without success; the target must keep its old bytes and
// the temporary file must be gone.
TEST_F(UDArchFileTest, FailedSavesLeaveTheOldTarget) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> save;
    } cases[] = {
        {"Abort",
         [](const std::string& p) {
             CUDArch ar(p.c_str(), CUDArch::modeWrite);
             WriteExample(ar);
             ar.Abort();
             EXPECT_FALSE(ar.Close());
         }},
        {"exception through the writer's scope",
         [](const std::string& p) {
             try {
                 CUDArch ar(p.c_str(), CUDArch::modeWrite);
                 WriteExample(ar);
                 // The tree is complete when this is thrown, so the destructor cannot depend on
                 // open blocks to notice that the save was interrupted.
                 throw 7;
             } catch (int) {
             }
         }},
        {"error raised, caught, then Close",
         [](const std::string& p) {
             CUDArch ar(p.c_str(), CUDArch::modeWrite);
             WriteExample(ar);
             // The surplus EndBlock marks the archive as failed. Catching the exception does not
             // clear that, so Close must still refuse to replace the target.
             EXPECT_EQ(CheckFailure([&] { ar.EndBlock(); }), UD_ERR_CHECK);
             EXPECT_FALSE(ar.Close());
         }},
        {"block left open at Close",
         [](const std::string& p) {
             CUDArch ar(p.c_str(), CUDArch::modeWrite);
             WriteExample(ar);
             ar.BeginBlock(4);
             EXPECT_EQ(CheckFailure([&] { ar.Close(); }), UD_ERR_CHECK);
             EXPECT_FALSE(ar.IsOpen());
         }},
        {"block left open at destruction",
         [](const std::string& p) {
             // The destructor finds an open block and must discard the file without letting an
             // exception out, which would end the process. The capture keeps a possible check
             // message out of the test output.
             testing::internal::CaptureStderr();
             {
                 CUDArch ar(p.c_str(), CUDArch::modeWrite);
                 WriteExample(ar);
                 ar.BeginBlock(4);
             }
             testing::internal::GetCapturedStderr();
         }},
    };
    for (const auto& c : cases) {
        c.save(path_);
        ExpectOldTargetAndNoTmp();
        // Stops at the first failing case, since the shared expectations do not say which case
        // they were checking.
        if (HasFailure())
            FAIL() << c.what;
    }
}

TEST_F(UDArchFileTest, SavedFileKeepsThePreviousPermissions) {
    // After the rename the target is the file that was created under the temporary name, so the
    // old permissions have to be carried over explicitly.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    CUDArch ar(path_.c_str(), CUDArch::modeWrite);
    WriteExample(ar);
    EXPECT_TRUE(ar.Close());
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UDArchFileTest, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
    const std::string victim = dir_.File("victim");
    WriteFile(victim, {'k', 'e', 'e', 'p'});
    // Opening this name in the ordinary way would follow the link and overwrite the victim. The
    // writer must end up with a regular file of its own, which is why the result is examined with
    // symlink_status below.
    fs::create_symlink(victim, path_ + "~");
    CUDArch ar(path_.c_str(), CUDArch::modeWrite);
    ASSERT_TRUE(ar.IsOpen());
    WriteExample(ar);
    EXPECT_TRUE(ar.Close());
    EXPECT_EQ(ReadFile(victim), Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadFile(path_), ExampleBytes());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
    EXPECT_FALSE(TmpExists());
}

TEST_F(UDArchFileTest, FailedRenameRemovesTheTemporaryFile) {
    const std::string target = dir_.File("folder");
    fs::create_directory(target);
    // A file cannot be renamed over a directory, so opening works and the failure comes at Close.
    // The inner directory shows that the target was not cleared to make room.
    fs::create_directory(target + "/inside");
    CUDArch ar(target.c_str(), CUDArch::modeWrite);
    ASSERT_TRUE(ar.IsOpen());
    WriteExample(ar);
    EXPECT_FALSE(ar.Close());
    EXPECT_FALSE(fs::exists(target + "~"));
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
}

TEST_F(UDArchFileTest, ReadOnlyFolderRefusesTheSave) {
    const fs::path folder = dir_.path() / "ro";
    fs::create_directory(folder);
    const std::string target = (folder / "b.bif").string();
    WriteFile(target, old_);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // mkdtemp creates the directory for its owner alone. Without these bits the unprivileged child
    // could not reach the folder at all, and the refusal would have the wrong cause.
    fs::permissions(dir_.path(), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    // Permissions do not bind root: the attempt runs as an unprivileged user.
    auto attempt = [&]() -> int {
        CUDArch ar(target.c_str(), CUDArch::modeWrite);
        if (ar.IsOpen())
            return 1;
        return ar.Close() ? 2 : 0;
    };
    int result;
    if (::geteuid() == 0) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group must be changed first, because the process loses the right to do so once
            // the user is changed. Leaving through _exit skips the fixture's destructors, which
            // would delete the directory while the parent still uses it; status 3 means the switch
            // failed.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(attempt());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    } else {
        result = attempt();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(target), old_);
    EXPECT_FALSE(fs::exists(target + "~"));
    // TempDir restores write permission on its top directory only, so this folder has to be made
    // writable again before its file can be removed.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(UDArchFileTest, OnlyRegularFilesAreRead) {
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO has no writer, so a plain blocking open for reading would wait forever; the archive
    // has to refuse it without hanging.
    for (const std::string& p : {fifo, dir_.path().string(), dir_.File("missing")}) {
        CUDArch ar(p.c_str(), CUDArch::modeRead);
        EXPECT_FALSE(ar.IsOpen()) << p;
    }
    WriteFile(path_, ExampleBytes());
    CUDArch ar(path_.c_str(), CUDArch::modeRead);
    ASSERT_TRUE(ar.IsOpen());
    EXPECT_EQ(ar.GetLength(), 82);
    ReadExample(ar);
    EXPECT_TRUE(ar.Close());
    EXPECT_EQ(ReadFile(path_), ExampleBytes());
}

// ---- Damaged input: every failure is a read error, never a crash, a hang
// or an internal check.

int ReadOutcome(Bytes bytes, const std::function<void(CUDArch&)>& read) {
    CUDArch ar(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    if (!ar.IsOpen())
        return -1;
    return Thrown([&] { read(ar); });
}

void WalkAll(CUDArch& ar) {
    // Tag 0x55 does not occur in the example, so that walk is expected to find nothing and still
    // has to follow the links to the end.
    for (int tag : {1, 2, 3, 0x55})
        FindAll(ar, static_cast<uint8_t>(tag), 20);
}

TEST(UDArchDamageTest, TruncatedInputFailsCleanly) {
    const Bytes full = ExampleBytes();
    EXPECT_EQ(ReadOutcome(full, ReadExample), 0);
    // A cut from 21 to 81 bytes either splits a header or leaves a block's end beyond the input.
    // At 37 bytes block 1 is whole and block 2 is absent, and this too must be a read error, not a
    // false from BeginBlock, which would show up as 99.
    for (size_t n = 21; n < full.size(); n++) {
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(ReadOutcome(cut, ReadExample), UD_ERR_READ) << n;
        const int walk = ReadOutcome(cut, WalkAll);
        EXPECT_TRUE(walk == 0 || walk == UD_ERR_READ) << n;
    }
    // These lengths cut into the 20-byte file header, so reading fails before any block, or the
    // archive does not open.
    for (size_t n : {0, 1, 5, 19}) {
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        const int outcome = ReadOutcome(cut, ReadExample);
        EXPECT_TRUE(outcome == UD_ERR_READ || outcome == -1) << n;
    }
}

TEST(UDArchDamageTest, CorruptedBytesFailCleanly) {
    const Bytes full = ExampleBytes();
    for (size_t i = 0; i < full.size(); i++) {
        // Besides extremes and a flipped bit, the list has 0x36 = 54 and 0x52 = 82, which are real
        // offsets in the example, so some damaged links point at plausible places. 0x7F and 0x80
        // lie on either side of the border between ordinary and extended tags.
        for (int value : {0x00, 0x01, 0x36, 0x52, 0x7F, 0x80, 0xFF, full[i] ^ 0x01}) {
            Bytes bad = full;
            bad[i] = static_cast<uint8_t>(value);
            const int read = ReadOutcome(bad, ReadExample);
            // Success is allowed because a changed content byte cannot be detected, and 99 because
            // a changed tag is a mismatch. An internal check failure is not, since bad data must
            // not look like misuse.
            EXPECT_TRUE(read == 0 || read == UD_ERR_READ || read == 99) << i << " " << value << " " << read;
            const int walk = ReadOutcome(bad, WalkAll);
            EXPECT_TRUE(walk == 0 || walk == UD_ERR_READ) << i << " " << value << " " << walk;
        }
    }
}

TEST(UDArchDamageTest, HostileHeadersAreReadErrors) {
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"end before the content",
         [] {
             Bytes b;
             AppendHeader(b, 1, 5);
             return b;
         }()},
        {"end before the start",
         [] {
             Bytes b;
             AppendHeader(b, 1, 40);
             AppendHeader(b, 2, 3);
             b.resize(40);
             return b;
         }()},
        {"end past the file",
         [] {
             Bytes b;
             AppendHeader(b, 1, 1000);
             return b;
         }()},
        {"end of -1",
         [] {
             Bytes b;
             AppendHeader(b, 1, -1);
             return b;
         }()},
        {"child ending past its parent",
         [] {
             Bytes b;
             AppendHeader(b, 1, 30);
             // The child starts at 13 and claims to end at 40. The padding makes the input exactly
             // 40 bytes long, so the claim fits the file and breaks just the parent's end at 30.
             AppendHeader(b, 2, 40);
             Append(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             return b;
         }()},
        {"header cut short",
         [] {
             Bytes b;
             AppendHeader(b, 1, 13);
             b.resize(6);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        Bytes copy = c.bytes;
        CUDArch ar(copy.data(), static_cast<int32_t>(copy.size()), CUDArch::modeRead);
        const int code = Thrown([&] {
            // Two cases put the bad header in a nested block, so the step opens block 1 and then
            // block 2; either call may be the one that throws. The error is tested as a bit, so
            // other bits may be set along with it.
            ar.BeginBlock(1);
            ar.BeginBlock(2);
        });
        EXPECT_EQ(code, UD_ERR_READ) << c.what;
        EXPECT_TRUE(CUDArch::GetLastError() & CUDArch::errBadBlock) << c.what;
    }
}

// The outer block runs from 0 to 26 with a child header at 13. A sound child link lies from 13 up
// to 26 and a sound sibling link not before 26; following one that points backwards could loop
// forever. Child 16 is within the block, but 16 + 13 = 29 runs past its end.
TEST(UDArchDamageTest, LinksThatPointBackOrOutsideAreReadErrors) {
    const struct {
        const char* what;
        int32_t child;
        int32_t sibling;
    } cases[] = {
        {"sibling to itself", -1, 0},
        {"child to its parent", 0, -1},
        {"child inside the header", 5, -1},
        {"child past the end", 100, -1},
        {"sibling inside the block", -1, 13},
        {"sibling past the file", -1, 1 << 30},
        {"child to a header cut short", 16, -1},
    };
    for (const auto& c : cases) {
        Bytes bytes;
        AppendHeader(bytes, 1, 26, c.child, c.sibling);
        AppendHeader(bytes, 2, 26);
        CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
        SEARCH_BLOCK_INFO search;
        // No block has tag 7, so the search cannot stop at a match and must follow the bad link.
        search.m_nTag = 7;
        EXPECT_EQ(Thrown([&] {
                      for (int32_t at = ar.FindFirst(&search); at != -1; at = ar.FindNext(&search)) {
                      }
                  }),
                  UD_ERR_READ)
            << c.what;
    }
}

// Block 2 ends at 13 + 4 + 13 = 30 and has room for one child, at 17, despite its count. After
// that child the position is at the block's end, so the second BeginBlock must throw instead of
// letting the loop run some four billion times. The child link is -1, as reading in sequence does
// not need it.
TEST(UDArchDamageTest, HugeChildCountEndsAtTheBlockEnd) {
    Bytes bytes;
    AppendHeader(bytes, 2, 13 + 4 + 13);
    AppendBE32(bytes, -1);  // 2^32 - 1 children
    AppendHeader(bytes, 3, 30);
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    uint32_t read = 0;
    const int code = Thrown([&] {
        ASSERT_TRUE(ar.BeginBlock(2));
        uint32_t count;
        ar >> count;
        EXPECT_EQ(count, 0xFFFFFFFFu);
        for (uint32_t i = 0; i < count; i++, read++) {
            if (!ar.BeginBlock(3))
                throw 99;
            ar.EndBlock();
        }
    });
    EXPECT_EQ(code, UD_ERR_READ);
    EXPECT_EQ(read, 1u);
}

TEST(UDArchDamageTest, DeepNestingStopsAtTheDepthLimit) {
    constexpr int kLevels = 100000;
    for (int tag : {1, 0x90}) {
        const int header = tag < 0x80 ? CUDArch::kOrdinaryHeaderSize : CUDArch::kExtendedHeaderSize;
        const int32_t total = kLevels * header;
        Bytes bytes;
        bytes.reserve(static_cast<size_t>(total));
        for (int i = 0; i < kLevels; i++) {
            // Level i starts at i * header and links to the next level; all levels end at the end
            // of the input. The headers are thus well formed, and depth is the one thing to object
            // to.
            const int32_t child = i + 1 < kLevels ? (i + 1) * header : -1;
            AppendHeader(bytes, tag, total, child, -1);
        }
        CUDArch ar(bytes.data(), total, CUDArch::modeRead);
        int depth = 0;
        const int code = Thrown([&] {
            while (ar.BeginBlock(static_cast<uint8_t>(tag)))
                depth++;
        });
        EXPECT_EQ(code, UD_ERR_READ) << tag;
        // Extended blocks must count towards the limit too, even though they are left out of the
        // links.
        EXPECT_EQ(depth, CUDArch::kMaxBlockDepth) << tag;
        // The link walk applies to ordinary headers, which have links. Tag 2 is absent, so the
        // search keeps descending until it meets the depth limit.
        if (tag < 0x80) {
            CUDArch walk(bytes.data(), total, CUDArch::modeRead);
            EXPECT_EQ(Thrown([&] { FindAll(walk, 2, 0); }), UD_ERR_READ);
        }
    }
}

TEST(UDArchDamageTest, WideTreesWalkWithoutGrowingThePath) {
    // 50 000 sibling blocks inside one parent: the walk visits all of them.
    constexpr int kChildren = 50000;
    Bytes bytes = MemoryBytes([](CUDArch& ar) {
        ar.BeginBlock(1);
        for (int i = 0; i < kChildren; i++) {
            ar.BeginBlock(3);
            ar.EndBlock();
        }
        ar.EndBlock();
    });
    ASSERT_EQ(bytes.size(), static_cast<size_t>(13 * (kChildren + 1)));
    CUDArch ar(bytes.data(), static_cast<int32_t>(bytes.size()), CUDArch::modeRead);
    SEARCH_BLOCK_INFO search;
    search.m_nTag = 3;
    size_t found = 0;
    size_t longest = 0;
    for (int32_t at = ar.FindFirst(&search); at != -1; at = ar.FindNext(&search)) {
        found++;
        // The search's list must hold the path to the current block, here the parent and one
        // child, so its length stays 2. Keeping visited siblings would make it grow to about 50
        // 000 entries.
        longest = std::max(longest, search.m_lstBlocks.size());
    }
    EXPECT_EQ(found, static_cast<size_t>(kChildren));
    EXPECT_EQ(longest, 2u);
}

}  // namespace
