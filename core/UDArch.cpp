#include "core/UDArch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <iterator>

int32_t CUDArch::m_nLastError = 0;

// A misuse check that also marks a write archive as failed, so that nothing
// written after it can be committed.
#define ARCH_CHECK(cond)                     \
    do {                                     \
        if (!(cond))                         \
            CheckFailed(__FILE__, __LINE__); \
    } while (0)

namespace {

constexpr int64_t kMaxOffset = INT32_MAX;

void PutBE32(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

int32_t GetBE32(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                uint32_t{p[3]});
}

int EncodeHeader(const CUDArch::BlockInfo& info, uint8_t* out) {
    out[0] = info.m_nTag;
    PutBE32(out + 1, info.m_nEnd);
    if (info.IsExtended())
        return CUDArch::kExtendedHeaderSize;
    PutBE32(out + 5, info.m_nFirstChild);
    PutBE32(out + 9, info.m_nNextSibling);
    return CUDArch::kOrdinaryHeaderSize;
}

// Makes the directory entry of a rename durable; failure only costs
// durability, never the file itself.
void SyncParentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// ---- BlockInfo.

void CUDArch::BlockInfo::InitDefault(uint8_t tag, int32_t position) {
    m_nStart = m_nEnd = position;
    m_nFirstChild = m_nNextSibling = -1;
    m_nTag = tag;
    m_bClosed = false;
}

void CUDArch::BlockInfo::Save(CUDArch& ar) const {
    uint8_t header[kOrdinaryHeaderSize];
    ar.RawWrite(header, static_cast<size_t>(EncodeHeader(*this, header)));
}

void CUDArch::BlockInfo::Load(CUDArch& ar, int64_t limit) {
    const int64_t start = ar.m_nPos;
    if (start + 1 > limit)
        ar.ReadError(errBadBlock);
    uint8_t header[kOrdinaryHeaderSize];
    ar.RawRead(header, 1);
    m_nTag = header[0];
    const int size = HeaderSize();
    if (start + size > limit)
        ar.ReadError(errBadBlock);
    ar.RawRead(header + 1, static_cast<size_t>(size - 1));
    m_nStart = static_cast<int32_t>(start);
    m_nEnd = GetBE32(header + 1);
    m_nFirstChild = IsExtended() ? -1 : GetBE32(header + 5);
    m_nNextSibling = IsExtended() ? -1 : GetBE32(header + 9);
    m_bClosed = false;
    // The content lies between the header and the end, and the end within
    // the enclosing block: nothing read inside can leave it.
    if (int64_t{m_nEnd} < start + size || int64_t{m_nEnd} > limit)
        ar.ReadError(errBadBlock);
}

// ---- Construction and opening.

CUDArch::CUDArch() : m_nUncaught(std::uncaught_exceptions()) {
    m_nLastError = 0;
}

CUDArch::CUDArch(const char* path, Mode mode) : m_nUncaught(std::uncaught_exceptions()) {
    m_nLastError = 0;
    Open(path, mode);
}

CUDArch::CUDArch(void* buffer, int32_t size, Mode mode) : m_nUncaught(std::uncaught_exceptions()) {
    m_nLastError = 0;
    Reset(mode, false);
    m_pStream = ud_stream_memopen(buffer, size);
    // A caller's buffer given for writing is room to write into, not data.
    if (m_pStream != nullptr && mode == modeWrite) {
        static_cast<ud_stream_memobj_t*>(m_pStream->cookie)->length = 0;
    }
    if (m_pStream != nullptr && mode == modeRead) {
        m_nLength = ud_stream_length(m_pStream);
        if (m_nLength < 0) {
            ud_stream_close(m_pStream);
            m_pStream = nullptr;
        }
    }
}

CUDArch::~CUDArch() {
    // Unwinding through the writer means the content is incomplete: it must
    // not replace the previous file.
    if (std::uncaught_exceptions() > m_nUncaught) {
        Abort();
        return;
    }
    try {
        Close();
    } catch (...) {
        // Close has aborted already.
    }
}

void CUDArch::Reset(Mode mode, bool file) {
    m_nMode = mode;
    m_bFile = file;
    m_strFileName.clear();
    m_strTmpFileName.clear();
    m_lstBlocks.clear();
    m_nPos = 0;
    m_nLength = 0;
    m_nOpenBlocks = 0;
    m_bFailed = false;
    m_bClosedOk = false;
}

bool CUDArch::Open(const char* path, Mode mode) {
    UD_CHECK(m_pStream == nullptr);
    Reset(mode, true);
    if (path == nullptr || *path == '\0')
        return false;
    m_strFileName = path;
    if (mode == modeRead) {
        // Non-blocking, so that a FIFO at the path cannot stall the open; only
        // a regular file of addressable size is read.
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxOffset || ::fcntl(fd, F_SETFL, 0) != 0) {
            ::close(fd);
            return false;
        }
        m_pStream = ud_stream_fdopen(fd, "rb");
        if (m_pStream == nullptr) {
            ::close(fd);
            return false;
        }
        m_nLength = st.st_size;
        return true;
    }
    // Whatever "path~" is (a leftover, or a link planted there), it is
    // removed and a new file is created exclusively; a race that plants
    // another one in between makes the open fail instead of following it.
    m_strTmpFileName = m_strFileName + "~";
    ::unlink(m_strTmpFileName.c_str());
    const int fd = ::open(m_strTmpFileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The saved file keeps the permissions the user gave the previous one.
    struct stat old;
    if (::stat(path, &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    m_pStream = ud_stream_fdopen(fd, "wb");
    if (m_pStream == nullptr) {
        ::close(fd);
        ::unlink(m_strTmpFileName.c_str());
        return false;
    }
    return true;
}

// ---- Errors and raw transfer.

void CUDArch::CheckFailed(const char* file, int line) {
    if (m_nMode == modeWrite)
        m_bFailed = true;
    ud_check_failed(file, line);
}

void CUDArch::ReadError(int32_t bits) {
    m_nLastError |= bits;
    throw static_cast<int>(UD_ERR_READ);
}

void CUDArch::WriteError() {
    m_bFailed = true;
    throw static_cast<int>(UD_ERR_WRITE);
}

void CUDArch::NeedOpen(Mode mode) {
    ARCH_CHECK(m_pStream != nullptr && m_nMode == mode);
}

int64_t CUDArch::ReadLimit() const {
    return m_lstBlocks.empty() ? m_nLength : int64_t{m_lstBlocks.back().m_nEnd};
}

void CUDArch::RawRead(void* bytes, size_t count) {
    auto* out = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        const int part = static_cast<int>(std::min<size_t>(count, INT_MAX));
        const int got = ud_stream_read(m_pStream, out, part);
        if (got > 0)
            m_nPos += got;
        // The bounds were checked, so a short read means the file changed or
        // failed underneath: never hand out made-up bytes.
        if (got != part)
            throw static_cast<int>(UD_ERR_READ);
        out += part;
        count -= static_cast<size_t>(part);
    }
}

void CUDArch::RawWrite(const void* bytes, size_t count) {
    if (count > static_cast<size_t>(kMaxOffset - m_nPos))
        WriteError();  // 2 GiB addressing limit
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const int part = static_cast<int>(std::min<size_t>(count, INT_MAX));
        int put = 0;
        try {
            put = ud_stream_write(m_pStream, in, part);
        } catch (...) {
            m_bFailed = true;
            throw;
        }
        m_nPos += put;
        if (put != part)
            WriteError();
        in += part;
        count -= static_cast<size_t>(part);
    }
}

void CUDArch::SeekTo(int64_t offset) {
    ud_stream_t* s = m_pStream;
    // Reading within the buffered bytes moves the pointer only: walking
    // headers and skipping block tails would otherwise refill the buffer at
    // every step.
    if (m_nMode == modeRead && (s->flags & UD_FLAG_READ) && s->ptr >= s->start) {
        const int64_t bufferOffset = m_nPos - (s->ptr - s->start);
        if (offset >= bufferOffset && offset <= m_nPos + s->cnt) {
            uint8_t* dataEnd = s->ptr + s->cnt;
            uint8_t* target = s->start + (offset - bufferOffset);
            ud_stream_count(s, static_cast<int32_t>(offset - m_nPos));
            s->ptr = target;
            s->cnt = static_cast<int32_t>(dataEnd - target);
            s->state &= ~UD_STATE_EOF;
            m_nPos = offset;
            return;
        }
    }
    int64_t r = -1;
    try {
        r = ud_stream_seek(s, offset, SEEK_SET);
    } catch (...) {
        if (m_nMode == modeWrite)
            m_bFailed = true;
        throw;
    }
    if (r != offset) {
        if (m_nMode == modeWrite)
            WriteError();
        throw static_cast<int>(UD_ERR_READ);
    }
    m_nPos = offset;
}

void CUDArch::SkipTo(int64_t offset) {
    if (offset > m_nPos)
        SeekTo(offset);
}

void CUDArch::WriteInt(uint64_t value, int size) {
    NeedOpen(modeWrite);
    uint8_t bytes[8];
    for (int i = size - 1; i >= 0; i--) {
        bytes[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
    RawWrite(bytes, static_cast<size_t>(size));
}

uint64_t CUDArch::ReadInt(int size) {
    NeedOpen(modeRead);
    CheckEndBlockBeforeRead(size);
    uint8_t bytes[8];
    RawRead(bytes, static_cast<size_t>(size));
    uint64_t value = 0;
    for (int i = 0; i < size; i++)
        value = (value << 8) | bytes[i];
    return value;
}

// ---- Blocks.

bool CUDArch::BeginBlock(uint8_t tag) {
    if (m_nMode == modeWrite) {
        NeedOpen(modeWrite);
        // A tree the reader would refuse is not written either.
        if (m_nOpenBlocks >= kMaxBlockDepth)
            WriteError();
        BlockInfo info;
        info.InitDefault(tag, static_cast<int32_t>(m_nPos));
        // The previous sibling's link is patched before this header is written:
        // a patch outside the write buffer restarts the buffer at the current
        // position, and this header then lies in it for the next sibling's
        // patch. In the other order every sibling's patch missed the buffer
        // (two seeks and a write per item).
        OpenSavingBlock(info);
        info.Save(*this);
        m_lstBlocks.push_back(info);
        m_nOpenBlocks++;
        return true;
    }
    NeedOpen(modeRead);
    CheckEndBlockBeforeRead(1);
    // Peek at the tag (the step back stays inside the buffer); a different
    // one leaves the position at the header.
    const int64_t start = m_nPos;
    uint8_t found = 0;
    RawRead(&found, 1);
    SeekTo(start);
    if (found != tag)
        return false;
    if (static_cast<int>(m_lstBlocks.size()) >= kMaxBlockDepth)
        ReadError(errBadBlock);
    BlockInfo info;
    info.Load(*this, ReadLimit());
    m_lstBlocks.push_back(info);
    return true;
}

void CUDArch::EndBlock() {
    if (m_nMode == modeWrite) {
        NeedOpen(modeWrite);
        CloseSavingBlock();
        m_nOpenBlocks--;
        return;
    }
    NeedOpen(modeRead);
    ARCH_CHECK(!m_lstBlocks.empty());
    const BlockInfo& info = m_lstBlocks.back();
    ARCH_CHECK(m_nPos <= info.m_nEnd);
    SkipTo(info.m_nEnd);
    m_lstBlocks.pop_back();
}

void CUDArch::JumpToEndBlock() {
    if (m_nMode != modeRead)
        return;
    NeedOpen(modeRead);
    ARCH_CHECK(!m_lstBlocks.empty());
    SkipTo(m_lstBlocks.back().m_nEnd);
}

void CUDArch::CheckEndBlockBeforeRead(int64_t count) {
    if (m_nMode != modeRead)
        return;
    if (count < 0 || count > ReadLimit() - m_nPos)
        ReadError(errPastBlockEnd);
}

int64_t CUDArch::GetBytesLeft() const {
    if (m_nMode != modeRead || m_pStream == nullptr)
        return 0;
    return std::max<int64_t>(0, ReadLimit() - m_nPos);
}

uint32_t CUDArch::ReadCount(int64_t minElementSize) {
    uint32_t count = 0;
    *this >> count;
    if (minElementSize > 0)
        CheckEndBlockBeforeRead(int64_t{count} * std::min<int64_t>(minElementSize, INT32_MAX));
    return count;
}

int CUDArch::GetBlockDepth() const {
    return m_nMode == modeWrite ? m_nOpenBlocks : static_cast<int>(m_lstBlocks.size());
}

void CUDArch::Seek(int32_t offset) {
    NeedOpen(modeRead);
    ARCH_CHECK(offset >= 0 && offset <= m_nLength);
    SeekTo(offset);
}

void CUDArch::SaveBlockInfo(const BlockInfo& info) {
    uint8_t header[kOrdinaryHeaderSize];
    const int size = EncodeHeader(info, header);
    // A header still in the write buffer is patched there; most blocks are
    // small, so this spares a flush and two seeks per block.
    ud_stream_t* s = m_pStream;
    if (s->flags & UD_FLAG_WRITE) {
        const int64_t bufferOffset = m_nPos - (s->ptr - s->start);
        if (info.m_nStart >= bufferOffset && info.m_nStart + size <= m_nPos) {
            std::memcpy(s->start + (info.m_nStart - bufferOffset), header, static_cast<size_t>(size));
            return;
        }
    }
    const int64_t here = m_nPos;
    SeekTo(info.m_nStart);
    RawWrite(header, static_cast<size_t>(size));
    SeekTo(here);
}

std::list<CUDArch::BlockInfo>::iterator CUDArch::GetTopExtendedBlock() {
    for (auto it = m_lstBlocks.end(); it != m_lstBlocks.begin();) {
        --it;
        if (!it->IsExtended())
            return it;
    }
    return m_lstBlocks.end();
}

void CUDArch::OpenSavingBlock(const BlockInfo& info) {
    if (info.IsExtended())
        return;
    auto top = GetTopExtendedBlock();
    if (top == m_lstBlocks.end())
        return;
    if (top->m_bClosed) {
        top->m_nNextSibling = info.m_nStart;
        SaveBlockInfo(*top);
        m_lstBlocks.erase(top);
    } else {
        top->m_nFirstChild = info.m_nStart;
    }
}

void CUDArch::CloseSavingBlock() {
    auto open = m_lstBlocks.end();
    for (auto it = m_lstBlocks.end(); it != m_lstBlocks.begin();) {
        --it;
        if (!it->m_bClosed) {
            open = it;
            break;
        }
    }
    ARCH_CHECK(open != m_lstBlocks.end());
    open->m_bClosed = true;
    open->m_nEnd = static_cast<int32_t>(m_nPos);
    if (open->IsExtended()) {
        SaveBlockInfo(*open);
        m_lstBlocks.erase(open);
        return;
    }
    // Its closed children get no further sibling: their headers are final.
    for (auto it = std::next(open); it != m_lstBlocks.end();) {
        SaveBlockInfo(*it);
        it = m_lstBlocks.erase(it);
    }
}

void CUDArch::CloseBlockInfo() {
    if (m_nMode != modeWrite) {
        m_lstBlocks.clear();
        return;
    }
    if (!m_lstBlocks.empty() && !m_lstBlocks.back().IsExtended() && m_lstBlocks.back().m_bClosed) {
        SaveBlockInfo(m_lstBlocks.back());
        m_lstBlocks.pop_back();
    }
    // Anything left was begun and never ended.
    ARCH_CHECK(m_lstBlocks.empty());
}

// ---- Values.

CUDArch& CUDArch::operator<<(bool value) {
    NeedOpen(modeWrite);
    const uint8_t byte = value ? 1 : 0;
    RawWrite(&byte, 1);
    return *this;
}

CUDArch& CUDArch::operator>>(bool& value) {
    NeedOpen(modeRead);
    CheckEndBlockBeforeRead(1);
    uint8_t byte = 0;
    RawRead(&byte, 1);
    value = byte != 0;
    return *this;
}

void CUDArch::WriteBytes(const void* bytes, size_t count) {
    NeedOpen(modeWrite);
    ARCH_CHECK(bytes != nullptr || count == 0);
    RawWrite(bytes, count);
}

void CUDArch::ReadBytes(void* bytes, size_t count) {
    NeedOpen(modeRead);
    ARCH_CHECK(bytes != nullptr || count == 0);
    if (count > static_cast<uint64_t>(INT64_MAX))
        ReadError(errPastBlockEnd);
    CheckEndBlockBeforeRead(static_cast<int64_t>(count));
    RawRead(bytes, count);
}

void CUDArch::ReversWrite(const void* bytes, size_t count) {
    NeedOpen(modeWrite);
    ARCH_CHECK(bytes != nullptr);
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint8_t chunk[256];
    while (count > 0) {
        const size_t part = std::min(count, sizeof chunk);
        for (size_t i = 0; i < part; i++)
            chunk[i] = in[count - 1 - i];
        RawWrite(chunk, part);
        count -= part;
    }
}

void CUDArch::ReversRead(void* bytes, size_t count) {
    ReadBytes(bytes, count);
    auto* p = static_cast<uint8_t*>(bytes);
    std::reverse(p, p + count);
}

void CUDArch::Write2ByteArray(const uint16_t* array, size_t count) {
    NeedOpen(modeWrite);
    ARCH_CHECK(array != nullptr || count == 0);
    uint8_t chunk[512];
    for (size_t i = 0; i < count;) {
        size_t n = 0;
        for (; n < sizeof chunk && i < count; i++) {
            chunk[n++] = static_cast<uint8_t>(array[i]);
            chunk[n++] = static_cast<uint8_t>(array[i] >> 8);
        }
        RawWrite(chunk, n);
    }
}

void CUDArch::Write4ByteArray(const uint32_t* array, size_t count) {
    NeedOpen(modeWrite);
    ARCH_CHECK(array != nullptr || count == 0);
    uint8_t chunk[512];
    for (size_t i = 0; i < count;) {
        size_t n = 0;
        for (; n < sizeof chunk && i < count; i++) {
            for (int b = 0; b < 4; b++)
                chunk[n++] = static_cast<uint8_t>(array[i] >> (8 * b));
        }
        RawWrite(chunk, n);
    }
}

void CUDArch::Read2ByteArray(uint16_t* array, size_t count) {
    NeedOpen(modeRead);
    ARCH_CHECK(array != nullptr || count == 0);
    if (count > static_cast<uint64_t>(INT64_MAX / 2))
        ReadError(errPastBlockEnd);
    CheckEndBlockBeforeRead(static_cast<int64_t>(count) * 2);
    uint8_t chunk[512];
    for (size_t i = 0; i < count;) {
        const size_t n = std::min(count - i, sizeof chunk / 2);
        RawRead(chunk, n * 2);
        for (size_t k = 0; k < n; k++, i++) {
            array[i] = static_cast<uint16_t>(chunk[2 * k] | (chunk[2 * k + 1] << 8));
        }
    }
}

void CUDArch::Read4ByteArray(uint32_t* array, size_t count) {
    NeedOpen(modeRead);
    ARCH_CHECK(array != nullptr || count == 0);
    if (count > static_cast<uint64_t>(INT64_MAX / 4))
        ReadError(errPastBlockEnd);
    CheckEndBlockBeforeRead(static_cast<int64_t>(count) * 4);
    uint8_t chunk[512];
    for (size_t i = 0; i < count;) {
        const size_t n = std::min(count - i, sizeof chunk / 4);
        RawRead(chunk, n * 4);
        for (size_t k = 0; k < n; k++, i++) {
            const uint8_t* p = chunk + 4 * k;
            array[i] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        }
    }
}

void CUDArch::WriteStdString(const std::string& text) {
    NeedOpen(modeWrite);
    if (text.size() > static_cast<size_t>(kMaxOffset))
        WriteError();
    *this << static_cast<uint32_t>(text.size());
    RawWrite(text.data(), text.size());
}

void CUDArch::ReadStdString(std::string& text) {
    NeedOpen(modeRead);
    uint32_t length = 0;
    *this >> length;
    // A stored empty string reads back empty, whatever the variable held.
    if (length == 0) {
        text.clear();
        return;
    }
    CheckEndBlockBeforeRead(length);
    text.resize(length);
    RawRead(text.data(), length);
}

// ---- Block search.

// Reads the header a link points to, after checking that the link lies in
// [low, high - header]; the header found must be an ordinary block ending
// within `high`. Links only ever point forward and inwards, so every step
// of a walk lands further on: a damaged file cannot make it loop.
void CUDArch::LoadLinked(SEARCH_BLOCK_INFO* search, int32_t offset, int64_t low, int64_t high, bool replaceLast) {
    if (offset < low || int64_t{offset} + kOrdinaryHeaderSize > high)
        ReadError(errBadBlock);
    SeekTo(offset);
    BlockInfo info;
    info.Load(*this, high);
    if (info.IsExtended())
        ReadError(errBadBlock);
    if (replaceLast) {
        search->m_lstBlocks.back() = info;
    } else {
        if (static_cast<int>(search->m_lstBlocks.size()) >= kMaxBlockDepth)
            ReadError(errBadBlock);
        search->m_lstBlocks.push_back(info);
    }
}

int32_t CUDArch::FindFirst(SEARCH_BLOCK_INFO* search) {
    ARCH_CHECK(search != nullptr);
    NeedOpen(modeRead);
    search->m_lstBlocks.clear();
    search->m_nEnd = ReadLimit();
    if (m_nPos >= search->m_nEnd)
        return -1;
    BlockInfo info;
    info.Load(*this, search->m_nEnd);
    search->m_lstBlocks.push_back(info);
    if (info.m_nTag == search->m_nTag)
        return info.m_nStart;
    return FindNext(search);
}

// The path holds the chain of ancestors only: moving to a sibling replaces
// the last header, whose links are then both used up, so the path grows
// with the depth of the tree and not with its width.
int32_t CUDArch::FindNext(SEARCH_BLOCK_INFO* search) {
    ARCH_CHECK(search != nullptr);
    NeedOpen(modeRead);
    auto& path = search->m_lstBlocks;
    while (!path.empty()) {
        BlockInfo& last = path.back();
        const int64_t parentEnd = path.size() >= 2 ? std::prev(path.end(), 2)->m_nEnd : search->m_nEnd;
        if (last.m_nFirstChild != -1) {
            const int32_t child = last.m_nFirstChild;
            last.m_nFirstChild = -1;
            LoadLinked(search, child, int64_t{last.m_nStart} + last.HeaderSize(), last.m_nEnd, false);
        } else if (last.m_nNextSibling != -1) {
            const int32_t sibling = last.m_nNextSibling;
            last.m_nNextSibling = -1;
            LoadLinked(search, sibling, last.m_nEnd, parentEnd, true);
        } else {
            path.pop_back();
            continue;
        }
        if (path.back().m_nTag == search->m_nTag)
            return path.back().m_nStart;
    }
    return -1;
}

// ---- Buffer, Close, Abort.

bool CUDArch::GetBuffer(const uint8_t** buffer, int32_t* length) {
    ARCH_CHECK(buffer != nullptr && length != nullptr);
    *buffer = nullptr;
    *length = 0;
    if (m_bFile || m_pStream == nullptr)
        return false;
    if (m_nMode == modeWrite)
        CloseBlockInfo();
    const int64_t size = ud_stream_length(m_pStream);
    const uint8_t* data = ud_stream_get_buffer(m_pStream);
    if (size <= 0 || data == nullptr)
        return false;
    *buffer = data;
    *length = static_cast<int32_t>(size);
    return true;
}

bool CUDArch::Close() {
    if (m_pStream == nullptr)
        return m_bClosedOk;
    const bool writing = m_nMode == modeWrite;
    if (writing) {
        // After an error, blocks left open are expected and nothing is kept.
        if (m_bFailed) {
            Abort();
            return false;
        }
        try {
            CloseBlockInfo();
        } catch (...) {
            Abort();
            throw;
        }
        bool ok = true;
        try {
            ok = (m_bFile ? ud_stream_sync(m_pStream) : ud_stream_flush(m_pStream)) == 0;
        } catch (int) {
            ok = false;
        }
        if (!ok || (m_pStream->state & UD_STATE_ERROR)) {
            Abort();
            return false;
        }
    }
    ud_stream_close(m_pStream);
    m_pStream = nullptr;
    bool ok = true;
    if (writing && m_bFile && !m_strFileName.empty() && !m_strTmpFileName.empty()) {
        if (::rename(m_strTmpFileName.c_str(), m_strFileName.c_str()) != 0) {
            ::unlink(m_strTmpFileName.c_str());
            ok = false;
        } else {
            SyncParentDirectory(m_strFileName);
        }
    }
    m_strFileName.clear();
    m_strTmpFileName.clear();
    m_lstBlocks.clear();
    m_nOpenBlocks = 0;
    m_bClosedOk = ok;
    return ok;
}

void CUDArch::Abort() noexcept {
    if (m_pStream != nullptr) {
        // Nothing buffered is wanted any more: drop it instead of writing it.
        m_pStream->flags &= ~UD_FLAG_WRITE;
        ud_stream_close(m_pStream);
        m_pStream = nullptr;
        if (m_nMode == modeWrite && m_bFile && !m_strTmpFileName.empty()) {
            ::unlink(m_strTmpFileName.c_str());
        }
    }
    m_strFileName.clear();
    m_strTmpFileName.clear();
    m_lstBlocks.clear();
    m_nOpenBlocks = 0;
    m_bClosedOk = false;
}
