/*
 * Implements a byte stream with one buffer over a replaceable back end of four functions (read,
 * write, seek, close), supplied here for file descriptors and for memory. Bytes go through the
 * buffer in one direction at a time: in reading, cnt is the number of unread bytes at ptr; in
 * writing, it is the free room left there. The back end is called when the buffer runs empty or
 * full, or on a flush or seek, and a seek is what lets a stream change direction. Error, end and
 * limit bits collect in state and stop byte transfers until something clears them.
 */
#include "core/UDstream.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

void ud_check_failed(const char* file, int line) {
    std::fprintf(stderr, "assertion failed: file \"%s\", line %d\n", file, line);
    // The cast fixes the thrown type as int; handlers match on the exact type, so a thrown
    // enumerator would slip past the catch (int) in ud_stream_close.
    throw static_cast<int>(UD_ERR_CHECK);
}

namespace {

// ---- File back end: the cookie is a heap cell holding the descriptor.

int FileRead(void* cookie, uint8_t* buffer, int count) {
    // A result of 0 is end of file, which ud_stream_fillbuf keeps apart from the negative error
    // result. A read interrupted by a signal before any byte arrived is simply repeated.
    const int fd = *static_cast<int*>(cookie);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

// Loops over short writes so that the buffer layer's "fewer bytes written
// means error" rule only fires on a real failure (a full disk, EIO).
int FileWrite(void* cookie, const uint8_t* buffer, int count) {
    const int fd = *static_cast<int*>(cookie);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Reports the part that did go out; it is below count, so ud_stream_flushbuf still
            // treats it as a failure.
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

int64_t FileSeek(void* cookie, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(cookie);
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

// Takes the descriptor out of the cell before freeing it. The cookie is dead afterwards, so this
// may run only once per stream.
int FileClose(void* cookie) {
    const int fd = *static_cast<int*>(cookie);
    std::free(cookie);
    return ::close(fd);
}

// ---- Memory back end.

constexpr int64_t kMemMaxCapacity = int64_t{1} << 30;

int MemRead(void* cookie, uint8_t* buffer, int count) {
    auto* m = static_cast<ud_stream_memobj_t*>(cookie);
    // The position may lie beyond the data after a seek; that reads as end of data, and the
    // subtraction below stays positive.
    if (count <= 0 || m->pos >= m->length)
        return 0;
    const int n = std::min(count, m->length - m->pos);
    std::memcpy(buffer, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

// Writes at the position, overwriting old data and extending length when it passes the end. A
// growable buffer doubles until the bytes fit: with capacity 1024, position 1000 and count 2000,
// need is 3000 and the capacity goes 2048, then 4096.
int MemWrite(void* cookie, const uint8_t* buffer, int count) {
    auto* m = static_cast<ud_stream_memobj_t*>(cookie);
    if (count <= 0)
        return 0;
    // Summed in 64 bits because position plus count can exceed the int32_t range.
    const int64_t need = int64_t{m->pos} + count;
    if (need > m->capacity && m->growable) {
        int64_t cap = std::max<int64_t>(m->capacity, 1);
        while (cap < need) {
            cap *= 2;
            // Checked at each doubling, before realloc, so the capacity always fits the int32_t
            // field it is stored in.
            UD_CHECK(cap <= kMemMaxCapacity);
        }
        void* p = std::realloc(m->data, static_cast<size_t>(cap));
        // realloc leaves the old block valid when it fails, so data and capacity stay untouched
        // and MemClose can still free it.
        if (p == nullptr)
            return -1;
        m->data = static_cast<uint8_t*>(p);
        m->capacity = static_cast<int32_t>(cap);
    }
    // A write after a seek past the data leaves zero bytes in the gap, as a
    // file would.
    if (m->pos > m->length) {
        // Clamped for a fixed buffer, where the position may lie past the capacity. In that case
        // length stops at the capacity, nothing is copied below and the final check fails.
        const int32_t gapEnd = std::min(m->pos, m->capacity);
        if (gapEnd > m->length) {
            std::memset(m->data + m->length, 0, static_cast<size_t>(gapEnd - m->length));
            m->length = gapEnd;
        }
    }
    int written = 0;
    if (m->pos <= m->length) {
        // The position is at most length here, and length at most capacity, so the room is never
        // negative. With 10 bytes of room and 15 to write, 10 are stored before the check raises.
        written = static_cast<int>(std::min<int64_t>(count, int64_t{m->capacity} - m->pos));
        std::memcpy(m->data + m->pos, buffer, static_cast<size_t>(written));
        m->pos += written;
        m->length = std::max(m->length, m->pos);
    }
    // A fixed buffer that is full: the caller asked for more than it holds.
    UD_CHECK(written == count);
    return written;
}

// Positions past the end of the data are accepted; a result that is negative or too large for the
// int32_t position is refused and leaves the position as it was.
int64_t MemSeek(void* cookie, int64_t offset, int whence) {
    auto* m = static_cast<ud_stream_memobj_t*>(cookie);
    int64_t r = 0;
    switch (whence) {
    case SEEK_SET:
        r = offset;
        break;
    case SEEK_CUR:
        r = int64_t{m->pos} + offset;
        break;
    case SEEK_END:
        r = int64_t{m->length} + offset;
        break;
    default:
        UD_CHECK(false);
    }
    if (r < 0 || r > INT32_MAX)
        return -1;
    m->pos = static_cast<int32_t>(r);
    return r;
}

int MemClose(void* cookie) {
    auto* m = static_cast<ud_stream_memobj_t*>(cookie);
    // Memory passed in by a caller, or handed over through ud_stream_detach_buffer, is not owned
    // and survives the close.
    if (m->owned)
        std::free(m->data);
    std::free(m);
    return 0;
}

// On a null result the cookie still belongs to the caller, which has to release it.
ud_stream_t* MakeStream(const ud_stream_ops_t* ops, void* cookie, uint32_t mode) {
    ud_stream_t* s = ud_stream_create();
    if (s == nullptr)
        return nullptr;
    s->ops = ops;
    s->cookie = cookie;
    s->mode = mode;
    ud_stream_initbuf(s, UD_BUFFERED, nullptr, 0);
    return s;
}

// Bytes the transfer limit still allows (INT_MAX when there is none).
int64_t LimitLeft(const ud_stream_t* s) {
    if (s->rwlimit < 0)
        return INT_MAX;
    // Clamped at 0 because the count can be set above the limit. With limit 10 and count 7 the
    // answer is 3; with count 12 it is 0.
    return std::max<int64_t>(0, int64_t{s->rwlimit} - s->rwcount);
}

// Append is tested on its own because mode "a" sets no write bit.
bool Writable(const ud_stream_t* s) {
    return (s->mode & (UD_MODE_WRITE | UD_MODE_APPEND)) != 0;
}

}  // namespace

const ud_stream_ops_t ud_stream_fileops = {FileRead, FileWrite, FileSeek, FileClose};
const ud_stream_ops_t ud_stream_memops = {MemRead, MemWrite, MemSeek, MemClose};

// ---- Opening and closing.

ud_stream_t* ud_stream_create() {
    // calloc gives null pointers, no flags and a zero count; the limit needs an explicit -1, since
    // 0 would mean that no byte may pass.
    auto* s = static_cast<ud_stream_t*>(std::calloc(1, sizeof(ud_stream_t)));
    if (s != nullptr)
        s->rwlimit = -1;
    return s;
}

// Takes over the descriptor only on success; after a null result the caller must still close it.
// The mode string merely sets permission bits here and does not change how the descriptor was
// opened.
ud_stream_t* ud_stream_fdopen(int fd, const char* mode) {
    if (fd < 0 || mode == nullptr)
        return nullptr;
    auto* cell = static_cast<int*>(std::malloc(sizeof(int)));
    if (cell == nullptr)
        return nullptr;
    *cell = fd;
    ud_stream_t* s = MakeStream(&ud_stream_fileops, cell, ud_strtoopenmode(mode));
    if (s == nullptr)
        std::free(cell);
    return s;
}

// Mode "r+" opens an existing file for both directions without truncating it, "w" creates or
// empties the file, and "a" creates it if absent and puts each write at the end.
ud_stream_t* ud_stream_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr)
        return nullptr;
    const uint32_t m = ud_strtoopenmode(mode);
    const bool rd = (m & UD_MODE_READ) != 0;
    // Appending means writing, and like C's "a" it creates the file.
    const bool wr = (m & (UD_MODE_WRITE | UD_MODE_APPEND)) != 0;
    int oflags = O_CLOEXEC;
    if (rd && wr)
        oflags |= O_RDWR;
    else if (wr)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (m & UD_MODE_APPEND)
        oflags |= O_APPEND | O_CREAT;
    if (m & UD_MODE_CREATE)
        oflags |= O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = ::open(path, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    ud_stream_t* s = ud_stream_fdopen(fd, mode);
    if (s == nullptr)
        ::close(fd);
    return s;
}

// A caller's buffer is used in place and counts as full of data, so it can be read at once.
// Without one, a positive size gives an owned buffer that is empty and fixed, and any other size
// gives one that starts at 1024 bytes and grows.
ud_stream_t* ud_stream_memopen(void* buffer, int32_t size) {
    // A caller's buffer of unknown size can neither be bounded nor grown.
    if (buffer != nullptr && size <= 0)
        return nullptr;
    auto* m = static_cast<ud_stream_memobj_t*>(std::calloc(1, sizeof(ud_stream_memobj_t)));
    if (m == nullptr)
        return nullptr;
    m->capacity = size > 0 ? size : 1024;
    m->growable = size <= 0;
    if (buffer != nullptr) {
        m->data = static_cast<uint8_t*>(buffer);
        m->length = size;
    } else {
        m->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(m->capacity)));
        m->owned = true;
        if (m->data == nullptr) {
            std::free(m);
            return nullptr;
        }
    }
    ud_stream_t* s = MakeStream(&ud_stream_memops, m, UD_MODE_READ | UD_MODE_WRITE | UD_MODE_BINARY);
    if (s == nullptr)
        MemClose(m);
    return s;
}

// The file's name is removed as soon as it is open, so the system reclaims its space when the
// descriptor is closed, even if the process dies.
ud_stream_t* ud_stream_tmpfile() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    std::string name = std::string(dir) + "/ud_streamXXXXXX";
    // mkostemp replaces the six X characters in place, which is why it gets the string's own
    // writable storage.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    ::unlink(name.c_str());
    ud_stream_t* s = ud_stream_fdopen(fd, "w+b");
    if (s == nullptr) {
        ::close(fd);
        return nullptr;
    }
    s->mode = UD_MODE_READ | UD_MODE_WRITE | UD_MODE_BINARY;
    return s;
}

// The result is 0 whatever happened to the last bytes. A caller that must know whether they were
// written has to call ud_stream_flush or ud_stream_sync first.
int ud_stream_close(ud_stream_t* stream) {
    if (stream == nullptr)
        return 0;
    // Closing must release the back end whatever the flush does.
    try {
        ud_stream_flush(stream);
    } catch (int) {
        stream->state |= UD_STATE_ERROR;
    }
    if (stream->ops != nullptr && stream->ops->close != nullptr)
        stream->ops->close(stream->cookie);
    ud_stream_destroy(stream);
    return 0;
}

// Frees just the buffer and the stream object. It neither flushes nor closes the back end, so
// ud_stream_close does both beforehand.
void ud_stream_destroy(ud_stream_t* stream) {
    if (stream == nullptr)
        return;
    if (stream->flags & UD_FLAG_OWNBUF)
        std::free(stream->base);
    std::free(stream);
}

// ---- Buffer.

void ud_stream_initbuf(ud_stream_t* s, int kind, void* buffer, int32_t size) {
    // A stream gets its buffer once; replacing it would leak an owned one and lose the bytes in
    // it.
    UD_CHECK(s->base == nullptr);
    UD_CHECK(kind >= 0 && kind <= static_cast<int>(UD_FLAG_KINDMASK));
    if (kind == UD_UNBUFFERED) {
        UD_CHECK(buffer == nullptr);
        s->base = s->tiny;
        s->size = 1;
    } else if (buffer != nullptr) {
        // The first UD_PUSHBACK bytes are kept for ungetc, so a caller's buffer must be larger
        // than that to hold any data.
        UD_CHECK(size > UD_PUSHBACK);
        s->base = static_cast<uint8_t*>(buffer);
        s->size = size - UD_PUSHBACK;
    } else {
        s->base = static_cast<uint8_t*>(std::malloc(UD_BUFSIZE + UD_PUSHBACK));
        if (s->base != nullptr) {
            s->size = UD_BUFSIZE;
            s->flags |= UD_FLAG_OWNBUF;
        } else {
            // Without memory the stream still works, one byte at a time, in the array inside the
            // stream object. UD_FLAG_OWNBUF stays off so that ud_stream_destroy does not free that
            // array.
            s->base = s->tiny;
            s->size = 1;
        }
    }
    s->flags |= static_cast<uint32_t>(kind);
    // Data begins behind the reserve, so even straight after a refill ptr can step back
    // UD_PUSHBACK places.
    s->start = s->ptr = s->base + UD_PUSHBACK;
    s->cnt = 0;
}

// Call it only when no unread bytes are left, because the new data overwrites the buffer from
// start. With consume false the first byte is returned but stays unread and uncounted.
int ud_stream_fillbuf(ud_stream_t* s, bool consume) {
    if (s->state != 0 || (s->mode & UD_MODE_READ) == 0)
        return -1;
    UD_CHECK((s->flags & UD_FLAG_WRITE) == 0);
    if (s->base == nullptr)
        ud_stream_initbuf(s, UD_BUFFERED, nullptr, 0);
    s->ptr = s->start;
    s->flags |= UD_FLAG_READ;
    const int n = s->ops != nullptr ? s->ops->read(s->cookie, s->start, s->size) : -1;
    if (n <= 0) {
        // Either bit makes later reads fail at once without asking the back end again; the end bit
        // is cleared by a seek or a pushed-back byte.
        s->state |= n == 0 ? UD_STATE_EOF : UD_STATE_ERROR;
        s->cnt = 0;
        return -1;
    }
    s->cnt = n;
    if (!consume)
        return *s->ptr;
    s->cnt--;
    ud_stream_count(s, 1);
    return *s->ptr++;
}

// Bytes already accepted into the buffer still go out when the transfer
// limit has been reached since; only an earlier error holds them back.
int ud_stream_flushbuf(ud_stream_t* s, int c) {
    if ((s->state & UD_STATE_ERROR) != 0 || !Writable(s))
        return -1;
    if (c >= 0 && s->state != 0)
        return -1;
    // In a reading buffer, start to ptr holds input already consumed, which would otherwise be
    // written out as if it were new data.
    UD_CHECK((s->flags & UD_FLAG_READ) == 0);
    if (s->base == nullptr)
        ud_stream_initbuf(s, UD_BUFFERED, nullptr, 0);
    // Zero on the first write after opening or seeking; the call then only prepares the buffer by
    // giving cnt its full room.
    const int n = static_cast<int>(s->ptr - s->start);
    if (n > 0) {
        int w = -1;
        try {
            if (s->ops != nullptr)
                w = s->ops->write(s->cookie, s->start, n);
        } catch (...) {
            // A back end that failed a check keeps its bytes from now on, so
            // that closing does not try (and fail) again.
            s->state |= UD_STATE_ERROR;
            throw;
        }
        // A partial write is not resumed. The error bit stays set, so the same bytes are not sent
        // a second time.
        if (w != n) {
            s->state |= UD_STATE_ERROR;
            return -1;
        }
    }
    s->ptr = s->start;
    s->cnt = s->size;
    s->flags |= UD_FLAG_WRITE;
    if (c < 0)
        return 0;
    *s->ptr++ = static_cast<uint8_t>(c);
    s->cnt = s->size - 1;
    ud_stream_count(s, 1);
    return 0;
}

// An empty stream has nothing to pass on and stays empty, so that reading
// may still begin after a flush of a stream that never wrote.
int ud_stream_flush(ud_stream_t* s) {
    if ((s->flags & UD_FLAG_WRITE) == 0)
        return 0;
    return ud_stream_flushbuf(s, -1);
}

int ud_stream_sync(ud_stream_t* s) {
    if (ud_stream_flush(s) < 0)
        return -1;
    if (s->ops == &ud_stream_fileops) {
        const int fd = *static_cast<int*>(s->cookie);
        // fsync answers EINVAL for descriptors that cannot be synchronised, such as pipes; having
        // passed the bytes on is enough there.
        if (::fsync(fd) != 0 && errno != EINVAL) {
            s->state |= UD_STATE_ERROR;
            return -1;
        }
    }
    // A flush reports success on a stream that is not writing, so an error left by an earlier
    // operation is picked up here.
    return (s->state & UD_STATE_ERROR) ? -1 : 0;
}

// ---- Bytes.

int ud_stream_getc_func(ud_stream_t* s) {
    if (s->state != 0)
        return -1;
    // Tested before any refill, so a stream at its limit takes nothing more from the back end. The
    // limit bit goes away once ud_stream_setrwcount or ud_stream_setrwlimit makes room.
    if (!ud_stream_limit_ok(s)) {
        s->state |= UD_STATE_LIMIT;
        return -1;
    }
    UD_CHECK((s->flags & UD_FLAG_WRITE) == 0);
    // cnt counts the bytes left at ptr, so a byte is there while it is
    // positive, the last one of the buffer included.
    if (s->cnt > 0) {
        s->cnt--;
        ud_stream_count(s, 1);
        return *s->ptr++;
    }
    return ud_stream_fillbuf(s, true);
}

int ud_stream_putc_func(ud_stream_t* s, int c) {
    if (s->state != 0)
        return -1;
    if (!ud_stream_limit_ok(s)) {
        s->state |= UD_STATE_LIMIT;
        return -1;
    }
    // Checked before the buffer turns to writing, so a refused byte leaves a
    // read-only stream readable.
    if (!Writable(s))
        return -1;
    // While reading, cnt counts unread input; taking it for free room would overwrite that input.
    // Seek before switching from reading to writing.
    UD_CHECK((s->flags & UD_FLAG_READ) == 0);
    s->flags |= UD_FLAG_WRITE;
    if (s->cnt > 0) {
        s->cnt--;
        ud_stream_count(s, 1);
        *s->ptr++ = static_cast<uint8_t>(c);
        return c & 0xFF;
    }
    // No room, or the first byte in this direction: the flush empties the buffer and then stores
    // this byte at its start.
    if (ud_stream_flushbuf(s, c & 0xFF) < 0)
        return -1;
    return c & 0xFF;
}

// A pushed-back byte is read data: refused while the buffer holds written
// bytes, whose flush would otherwise start in front of the buffer.
int ud_stream_ungetc(ud_stream_t* s, int c) {
    // Fails when the reserve is used up or no buffer exists yet. The byte changes the buffer
    // alone, never the file or memory behind it.
    if (c < 0 || s->base == nullptr || s->ptr <= s->base)
        return -1;
    if (s->flags & UD_FLAG_WRITE)
        return -1;
    *--s->ptr = static_cast<uint8_t>(c);
    s->cnt++;
    ud_stream_count(s, -1);
    // There is a byte to read again, so the end state no longer holds; an error or limit bit
    // stays.
    s->state &= ~UD_STATE_EOF;
    s->flags |= UD_FLAG_READ;
    return 0;
}

// Copies whole runs from the buffer and uses ud_stream_getc_func to refill it or to find the
// reason to stop. For count 10 with 3 bytes buffered, it copies 3, gets 1 through the refill, then
// copies 6 if the refill brought that many. A short result means end, error or limit.
int ud_stream_read(ud_stream_t* s, void* buffer, int count) {
    if (buffer == nullptr || count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int n = 0;
    while (n < count) {
        if (s->cnt > 0 && s->state == 0 && (s->flags & UD_FLAG_WRITE) == 0) {
            const int64_t left = LimitLeft(s);
            if (left == 0) {
                s->state |= UD_STATE_LIMIT;
                break;
            }
            const int k = static_cast<int>(std::min<int64_t>({s->cnt, count - n, left}));
            std::memcpy(out + n, s->ptr, static_cast<size_t>(k));
            s->ptr += k;
            s->cnt -= k;
            ud_stream_count(s, k);
            n += k;
        } else {
            const int c = ud_stream_getc_func(s);
            if (c < 0)
                break;
            out[n++] = static_cast<uint8_t>(c);
        }
    }
    return n;
}

// Counts bytes accepted into the buffer, not bytes delivered; a full disk may show only at a later
// flush. When the room runs out, one byte goes through ud_stream_putc_func, which flushes, and
// block copying resumes.
int ud_stream_write(ud_stream_t* s, const void* buffer, int count) {
    if (buffer == nullptr || count <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int n = 0;
    while (n < count) {
        if (s->cnt > 0 && s->state == 0 && (s->flags & UD_FLAG_WRITE) != 0) {
            const int64_t left = LimitLeft(s);
            if (left == 0) {
                s->state |= UD_STATE_LIMIT;
                break;
            }
            const int k = static_cast<int>(std::min<int64_t>({s->cnt, count - n, left}));
            std::memcpy(s->ptr, in + n, static_cast<size_t>(k));
            s->ptr += k;
            s->cnt -= k;
            ud_stream_count(s, k);
            n += k;
        } else {
            if (ud_stream_putc_func(s, in[n]) < 0)
                break;
            n++;
        }
    }
    return n;
}

// Skips by reading and discarding, so it works on input that cannot seek, and the skipped bytes
// count towards the limit.
int ud_stream_gobble(ud_stream_t* s, int count) {
    int n = 0;
    while (n < count) {
        if (s->cnt > 0 && s->state == 0 && (s->flags & UD_FLAG_WRITE) == 0) {
            const int64_t left = LimitLeft(s);
            if (left == 0) {
                s->state |= UD_STATE_LIMIT;
                break;
            }
            const int k = static_cast<int>(std::min<int64_t>({s->cnt, count - n, left}));
            s->ptr += k;
            s->cnt -= k;
            ud_stream_count(s, k);
            n += k;
        } else {
            if (ud_stream_getc_func(s) < 0)
                break;
            n++;
        }
    }
    return n;
}

// A negative count copies until src runs short; otherwise fewer than count bytes is a failure. For
// 10000 bytes the chunks are 4096, 4096 and 1808. Bytes read before a failed write are already
// gone from src.
int ud_stream_copy(ud_stream_t* dst, ud_stream_t* src, int64_t count) {
    uint8_t chunk[4096];
    int64_t left = count;
    while (count < 0 || left > 0) {
        const int want =
            count < 0 ? static_cast<int>(sizeof chunk) : static_cast<int>(std::min<int64_t>(left, sizeof chunk));
        const int got = ud_stream_read(src, chunk, want);
        if (got > 0 && ud_stream_write(dst, chunk, got) != got)
            return -1;
        left -= got;
        if (got < want)
            break;
    }
    if (src->state & UD_STATE_ERROR)
        return -1;
    if (count >= 0 && left > 0)
        return -1;
    return 0;
}

int ud_stream_puts(ud_stream_t* s, const char* text) {
    if (text == nullptr)
        return -1;
    size_t len = std::strlen(text);
    while (len > 0) {
        const int part = static_cast<int>(std::min<size_t>(len, INT_MAX));
        if (ud_stream_write(s, text, part) != part)
            return -1;
        text += part;
        len -= static_cast<size_t>(part);
    }
    return 0;
}

int ud_stream_printf(ud_stream_t* s, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    // Text beyond 4095 characters is cut off, and the result counts the characters kept rather
    // than the length vsnprintf reports.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return -1;
    if (ud_stream_puts(s, text) < 0)
        return -1;
    return static_cast<int>(std::strlen(text));
}

// Keeps the newline, and splits a longer line over several calls: with size 4, "abcdef" comes back
// as "abc" and then "def". At the end of input it returns the buffer holding an empty string, not
// null, so callers test the first character.
char* ud_stream_gets(ud_stream_t* s, char* buffer, int size) {
    UD_CHECK(size > 0);
    int n = 0;
    while (n < size - 1) {
        const int c = ud_stream_getc(s);
        if (c < 0)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return buffer;
}

// ---- Position.

int64_t ud_stream_seek(ud_stream_t* s, int64_t offset, int whence) {
    UD_CHECK((s->flags & (UD_FLAG_READ | UD_FLAG_WRITE)) != (UD_FLAG_READ | UD_FLAG_WRITE));
    s->state &= ~UD_STATE_EOF;
    if (s->flags & UD_FLAG_READ) {
        // The back end is ahead of the reader by the bytes still buffered.
        if (whence == SEEK_CUR)
            offset -= s->cnt;
    } else if (s->flags & UD_FLAG_WRITE) {
        // Pending bytes belong at the old position, so they must go out before the back end moves.
        if (ud_stream_flushbuf(s, -1) < 0)
            return -1;
    }
    s->cnt = 0;
    // With neither direction flag set, the next operation may be a read or a write.
    s->flags &= ~(UD_FLAG_READ | UD_FLAG_WRITE);
    s->ptr = s->start;
    if (s->ops == nullptr)
        return -1;
    const int64_t r = s->ops->seek(s->cookie, offset, whence);
    return r < 0 ? -1 : r;
}

// Corrects the back end's position without flushing: 4096 with 96 bytes unread gives 4000, and 100
// with 20 bytes waiting to be written gives 120.
int64_t ud_stream_tell(ud_stream_t* s) {
    if (s->ops == nullptr)
        return -1;
    const int64_t p = s->ops->seek(s->cookie, 0, SEEK_CUR);
    if (p < 0)
        return -1;
    int64_t r = p;
    if (s->flags & UD_FLAG_READ)
        r = p - s->cnt;
    else if (s->flags & UD_FLAG_WRITE)
        r = p + (s->ptr - s->start);
    return r < 0 ? -1 : r;
}

int64_t ud_stream_rewind(ud_stream_t* s) {
    return ud_stream_seek(s, 0, SEEK_SET);
}

// Measures by seeking to the end and back, so pending output is flushed and counted, and buffered
// input is dropped and read again later.
int64_t ud_stream_length(ud_stream_t* s) {
    const int64_t pos = ud_stream_tell(s);
    if (pos < 0)
        return -1;
    const int64_t end = ud_stream_seek(s, 0, SEEK_END);
    if (end < 0)
        return -1;
    if (ud_stream_seek(s, pos, SEEK_SET) < 0)
        return -1;
    return end;
}

int ud_stream_isseekable(ud_stream_t* s) {
    if (s->ops == &ud_stream_memops)
        return 1;
    // Asking for the current position moves nothing, and it fails on pipes and sockets.
    if (s->ops == &ud_stream_fileops)
        return s->ops->seek(s->cookie, 0, SEEK_CUR) >= 0 ? 1 : 0;
    return 0;
}

// ---- Utilities.

int32_t ud_stream_setrwcount(ud_stream_t* s, int32_t value) {
    const int32_t old = s->rwcount;
    s->rwcount = value;
    if (ud_stream_limit_ok(s))
        s->state &= ~UD_STATE_LIMIT;
    return old;
}

int32_t ud_stream_setrwlimit(ud_stream_t* s, int32_t limit) {
    const int32_t old = s->rwlimit;
    s->rwlimit = limit < 0 ? -1 : limit;
    if (ud_stream_limit_ok(s))
        s->state &= ~UD_STATE_LIMIT;
    return old;
}

// Bytes still in the stream's buffer are missing from this memory until a flush, and a later write
// to a growable stream may move it and leave the pointer dangling.
uint8_t* ud_stream_get_buffer(ud_stream_t* s) {
    if (s->ops != &ud_stream_memops)
        return nullptr;
    return static_cast<ud_stream_memobj_t*>(s->cookie)->data;
}

// Hands the memory to the caller, who frees it with std::free if the stream had allocated it. The
// stream can still use it until closed, but growth is turned off because realloc could move the
// block away from the caller.
uint8_t* ud_stream_detach_buffer(ud_stream_t* s) {
    if (s->ops != &ud_stream_memops)
        return nullptr;
    auto* m = static_cast<ud_stream_memobj_t*>(s->cookie);
    m->growable = false;
    m->owned = false;
    return m->data;
}

// Consumes up to count bytes and prints 16 per row in hex and as text. Offsets start at 0 where
// the dump begins, not at the stream's position.
int ud_stream_display(ud_stream_t* s, FILE* file, int count) {
    uint8_t line[16];
    int offset = 0;
    while (offset < count) {
        const int want = std::min(16, count - offset);
        const int n = ud_stream_read(s, line, want);
        if (n <= 0)
            break;
        std::fprintf(file, "%08x:", static_cast<unsigned>(offset));
        for (int i = 0; i < n; i++)
            std::fprintf(file, " %02x", line[i]);
        std::fputc(' ', file);
        // Pads a short last row by three columns per absent byte, so its text lines up with the
        // rows above.
        for (int i = n; i < 16; i++)
            std::fputs("   ", file);
        for (int i = 0; i < n; i++)
            std::fputc(line[i] >= 0x20 && line[i] < 0x7F ? line[i] : ' ', file);
        std::fputc('\n', file);
        offset += n;
        if (n < want)
            break;
    }
    return 0;
}

// Letters may come in any order and unknown ones are ignored: "w+b" gives write, create, read and
// binary. A null string gives no bits, and the resulting stream can neither read nor write.
uint32_t ud_strtoopenmode(const char* mode) {
    uint32_t bits = 0;
    for (const char* p = mode; p != nullptr && *p != '\0'; p++) {
        switch (*p) {
        case 'r':
            bits |= UD_MODE_READ;
            break;
        case 'w':
            bits |= UD_MODE_WRITE | UD_MODE_CREATE;
            break;
        case 'a':
            bits |= UD_MODE_APPEND;
            break;
        case 'b':
            bits |= UD_MODE_BINARY;
            break;
        case '+':
            bits |= UD_MODE_READ | UD_MODE_WRITE;
            break;
        default:
            break;
        }
    }
    return bits;
}
