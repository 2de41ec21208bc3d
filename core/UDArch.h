// CUDArch: a serialisation archive over a UDstream, opened either for
// writing or for reading; serialisers write and read values in a fixed order.
//
// Values: integers of 2, 4 or 8 bytes most significant byte first, bools as
// one byte, 2- and 4-byte array elements least significant byte first, byte
// strings as a 4-byte length and the bytes.
//
// Blocks: BeginBlock(tag) ... EndBlock() brackets a group of values behind a
// header. Tags below 0x80 make ordinary blocks:
//     tag(1) end(4) first-child(4) next-sibling(4)      (offsets absolute)
// which are linked into a tree; tags of 0x80 and above make extended blocks:
//     tag(1) end(4)
// which are transparent to the links. A reader cannot read past the end of
// the block it is in, skips what it did not read at EndBlock, and can walk
// the tree with FindFirst/FindNext.
//
// Input is untrusted: every end, link and length read is checked against the
// enclosing block and the input's size before it is used, nesting is limited
// to kMaxBlockDepth, and damage raises a read error (a thrown int) instead of
// reading, seeking or allocating out of bounds.
//
// Errors are thrown ints (see UDstream.h): UD_ERR_CHECK after an
// "assertion failed" line for misuse, UD_ERR_READ for damaged input,
// UD_ERR_WRITE when bytes cannot be written. Callers catch them around a
// whole save or load and call Abort.
//
// A file archive in write mode writes "path~" and renames it over "path" only
// when Close succeeds; Abort, a failed Close, any error raised while writing,
// or destruction while an exception is in flight removes "path~" and leaves
// "path" as it was.

#ifndef VK_CORE_UDARCH_H_
#define VK_CORE_UDARCH_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <type_traits>

#include "core/UDstream.h"

struct SEARCH_BLOCK_INFO;

// Integers that the value operators store: 2, 4 or 8 bytes (bool has its own).
template <typename T>
concept UDArchInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

class CUDArch {
public:
    enum Mode : int32_t { modeWrite = 0, modeRead = 1 };

    // Bits of GetLastError().
    enum : int32_t {
        errPastBlockEnd = 0x01,  // a read would have passed the end of its block
        errBadBlock = 0x02,      // a block header or link does not fit its place
    };

    static constexpr int kMaxBlockDepth = 2048;
    static constexpr int kOrdinaryHeaderSize = 13;
    static constexpr int kExtendedHeaderSize = 5;
    static constexpr uint8_t kFirstExtendedTag = 0x80;

    // One block: where its header is, where its content ends, its links.
    struct BlockInfo {
        int32_t m_nStart = 0;
        int32_t m_nEnd = 0;
        int32_t m_nFirstChild = -1;
        int32_t m_nNextSibling = -1;
        uint8_t m_nTag = 0;
        bool m_bClosed = false;

        void InitDefault(uint8_t tag, int32_t position);
        bool IsExtended() const { return m_nTag >= kFirstExtendedTag; }
        int HeaderSize() const { return IsExtended() ? kExtendedHeaderSize : kOrdinaryHeaderSize; }
        // Writes the header at the archive's position.
        void Save(CUDArch& ar) const;
        // Reads a header at the archive's position; its end must lie within
        // `limit`. Damage raises a read error.
        void Load(CUDArch& ar, int64_t limit);
    };

    // Not open; use Open.
    CUDArch();
    // A file archive; test IsOpen() before use.
    CUDArch(const char* path, Mode mode);
    // A memory archive. Reading: the buffer's `size` bytes. Writing: buffer
    // null and size 0 for a growing buffer (see GetBuffer), or a fixed one.
    CUDArch(void* buffer, int32_t size, Mode mode);
    // Close, or Abort when destroyed while an exception is in flight.
    ~CUDArch();

    CUDArch(const CUDArch&) = delete;
    CUDArch& operator=(const CUDArch&) = delete;

    // Reading opens `path` (a regular file below 2 GiB); writing creates
    // "path~" afresh (never through a link planted there). False on failure.
    bool Open(const char* path, Mode mode);
    bool IsOpen() const { return m_pStream != nullptr; }
    Mode GetMode() const { return m_nMode; }
    bool IsWriting() const { return m_nMode == modeWrite; }
    bool IsReading() const { return m_nMode == modeRead; }
    bool IsFile() const { return m_bFile; }
    const std::string& GetFileName() const { return m_strFileName; }
    const std::string& GetTmpFileName() const { return m_strTmpFileName; }

    int32_t GetDataVersion() const { return m_nDataVersion; }
    void SetDataVersion(int32_t version) { m_nDataVersion = version; }
    int32_t GetArchVersion() const { return m_nArchVersion; }
    void SetArchVersion(int32_t version) { m_nArchVersion = version; }

    // Process-wide; cleared whenever an archive is constructed.
    static int32_t GetLastError() { return m_nLastError; }

    // ---- Blocks.
    // Writing: always true. Reading: false (position unchanged) when the next
    // header carries another tag; a damaged header or too deep nesting raises
    // a read error.
    bool BeginBlock(uint8_t tag);
    // Reading: skips whatever of the block was not read.
    void EndBlock();
    // Reading: moves to the innermost block's end (the block stays open).
    void JumpToEndBlock();
    // Reading: raises a read error (and sets errPastBlockEnd) unless `count`
    // more bytes lie within the innermost block, or within the input outside
    // blocks. Check counts from the input with it before allocating.
    void CheckEndBlockBeforeRead(int64_t count);
    // Reading: bytes between the position and the innermost block's end (or
    // the input's end outside blocks).
    int64_t GetBytesLeft() const;
    // Reading: a 4-byte count of elements that each take at least
    // `minElementSize` bytes; a count that cannot fit in the bytes left raises
    // a read error, so the result is safe to allocate for.
    uint32_t ReadCount(int64_t minElementSize);
    int GetBlockDepth() const;
    int32_t GetPosition() const { return static_cast<int32_t>(m_nPos); }
    // Reading: input size in bytes.
    int32_t GetLength() const { return static_cast<int32_t>(m_nLength); }
    // Reading: moves to an offset within the input (e.g. one FindFirst gave).
    void Seek(int32_t offset);

    // ---- Values.
    template <UDArchInteger T>
    CUDArch& operator<<(T value) {
        WriteInt(static_cast<uint64_t>(value), sizeof(T));
        return *this;
    }
    CUDArch& operator<<(bool value);
    template <UDArchInteger T>
    CUDArch& operator>>(T& value) {
        value = static_cast<T>(ReadInt(sizeof(T)));
        return *this;
    }
    CUDArch& operator>>(bool& value);

    // Raw bytes in the given order.
    void WriteBytes(const void* bytes, size_t count);
    void ReadBytes(void* bytes, size_t count);
    // The bytes from the last to the first.
    void ReversWrite(const void* bytes, size_t count);
    void ReversRead(void* bytes, size_t count);
    // Elements least significant byte first, whatever the host's order. The
    // reads check the whole array against the block before reading any.
    void Write2ByteArray(const uint16_t* array, size_t count);
    void Write4ByteArray(const uint32_t* array, size_t count);
    void Read2ByteArray(uint16_t* array, size_t count);
    void Read4ByteArray(uint32_t* array, size_t count);
    // 4-byte length, then the bytes. Reading a length of 0 gives an empty
    // string; a length beyond the block raises before anything is allocated.
    void WriteStdString(const std::string& text);
    void ReadStdString(std::string& text);

    // ---- Block search (reading). FindFirst reads the header at the position
    // and walks the tree of ordinary blocks from there, depth first, children
    // before siblings; each call answers the next header offset with the
    // searched tag, or -1. The read position is left after that header: Seek
    // to the offset and BeginBlock to read the block.
    int32_t FindFirst(SEARCH_BLOCK_INFO* search);
    int32_t FindNext(SEARCH_BLOCK_INFO* search);

    // Memory archives: the bytes so far, valid until Close. Writing: every
    // block must be closed. False for file archives and empty archives.
    bool GetBuffer(const uint8_t** buffer, int32_t* length);

    // Writing: writes the pending headers, forces the data to disk and renames
    // "path~" to "path"; on any failure the archive is aborted and the result
    // is false. A block still open raises UD_ERR_CHECK (after aborting).
    // Reading: ends the archive. Without a stream: true only after a
    // successful Close.
    bool Close();
    // Ends without writing anything back; removes "path~". Never throws.
    void Abort() noexcept;

private:
    void Reset(Mode mode, bool file);
    void NeedOpen(Mode mode);
    [[noreturn]] void CheckFailed(const char* file, int line);
    [[noreturn]] void ReadError(int32_t bits);
    [[noreturn]] void WriteError();
    int64_t ReadLimit() const;
    void RawRead(void* bytes, size_t count);
    void RawWrite(const void* bytes, size_t count);
    void SeekTo(int64_t offset);
    void WriteInt(uint64_t value, int size);
    uint64_t ReadInt(int size);
    void SkipTo(int64_t offset);

    void SaveBlockInfo(const BlockInfo& info);
    void CloseBlockInfo();
    std::list<BlockInfo>::iterator GetTopExtendedBlock();
    void OpenSavingBlock(const BlockInfo& info);
    void CloseSavingBlock();
    void LoadLinked(SEARCH_BLOCK_INFO* search, int32_t offset, int64_t low, int64_t high, bool replaceLast);

    Mode m_nMode = modeRead;
    ud_stream_t* m_pStream = nullptr;
    std::string m_strFileName;
    std::string m_strTmpFileName;
    bool m_bFile = false;
    int32_t m_nDataVersion = 0;
    int32_t m_nArchVersion = 1;
    std::list<BlockInfo> m_lstBlocks;

    int64_t m_nPos = 0;        // logical position of the stream
    int64_t m_nLength = 0;     // reading: input size
    int m_nOpenBlocks = 0;     // writing: blocks begun and not ended
    bool m_bFailed = false;    // writing: an error was raised, never commit
    bool m_bClosedOk = false;  // the last Close succeeded
    int m_nUncaught = 0;       // exceptions in flight at construction

    static int32_t m_nLastError;
};

// State of a block search: the tag searched for and the headers from the
// first block down to the current one.
struct SEARCH_BLOCK_INFO {
    uint8_t m_nTag = 0;
    std::list<CUDArch::BlockInfo> m_lstBlocks;
    int64_t m_nEnd = 0;  // where the first block's level ends
};

#endif  // VK_CORE_UDARCH_H_
