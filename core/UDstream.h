// UDstream: a small buffered byte stream in the manner of C standard I/O,
// with a file back end (POSIX descriptors) and a growable memory back end
// behind one table of operations. The block archive (UDArch) relies on the
// exact buffer arithmetic below, so it is part of the contract:
//
//  * A buffer holds `size` data bytes starting at `start`; the 16 bytes in
//    front of `start` take pushed-back bytes (ud_stream_ungetc).
//  * A stream is empty, reading (UD_FLAG_READ) or writing (UD_FLAG_WRITE).
//    Switching between reading and writing needs a seek in between; mixing
//    them is misuse and fails an internal check.
//  * Once a state bit is set (end of file, error, transfer limit) every read
//    and write answers -1. A seek clears end of file; error stays.
//
// Misuse fails an internal check: a line "assertion failed: file "%s",
// line %d" on standard error and a thrown int (UD_ERR_CHECK). This layer and
// UDArch are the only places of the program that throw.
//
// Positions are 64-bit here; the archive keeps its own 32-bit limit.
// A stream belongs to one thread.

#ifndef VK_CORE_UDSTREAM_H_
#define VK_CORE_UDSTREAM_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Integers carried by the exceptions of the stream layer and the block archive.
enum : int {
    UD_ERR_CHECK = 1,  // an internal check failed (misuse)
    UD_ERR_READ = 2,   // damaged or truncated input
    UD_ERR_WRITE = 3,  // bytes could not be written
};

// Prints the assertion line for file/line and throws UD_ERR_CHECK.
[[noreturn]] void ud_check_failed(const char* file, int line);

#define UD_CHECK(cond)                           \
    do {                                         \
        if (!(cond))                             \
            ud_check_failed(__FILE__, __LINE__); \
    } while (0)

// Open-mode bits (ud_strtoopenmode).
enum : uint32_t {
    UD_MODE_READ = 0x01,
    UD_MODE_WRITE = 0x02,
    UD_MODE_APPEND = 0x04,
    UD_MODE_BINARY = 0x08,
    UD_MODE_CREATE = 0x10,  // create and truncate
};

// Buffer bits of ud_stream_t::flags. The low three bits hold the buffering
// kind given to ud_stream_initbuf (kinds are 0..7 so that they can never
// be mistaken for UD_FLAG_OWNBUF).
enum : uint32_t {
    UD_FLAG_KINDMASK = 0x07,
    UD_FLAG_OWNBUF = 0x08,
    UD_FLAG_READ = 0x10,
    UD_FLAG_WRITE = 0x20,
};

// State bits of ud_stream_t::state.
enum : uint32_t {
    UD_STATE_EOF = 0x01,
    UD_STATE_ERROR = 0x02,
    UD_STATE_LIMIT = 0x04,
};

enum : int {
    UD_PUSHBACK = 16,   // bytes reserved in front of `start`
    UD_BUFSIZE = 8192,  // data bytes of an allocated buffer
    UD_BUFFERED = 2,    // buffering kind of every stream opened here
    UD_UNBUFFERED = 0,
};

// Back end: read/write give the byte count (0 at end, negative on error),
// seek the new position or a negative value, close 0 or an error.
struct ud_stream_ops_t {
    int (*read)(void* cookie, uint8_t* buffer, int count);
    int (*write)(void* cookie, const uint8_t* buffer, int count);
    int64_t (*seek)(void* cookie, int64_t offset, int whence);
    int (*close)(void* cookie);
};

extern const ud_stream_ops_t ud_stream_fileops;
extern const ud_stream_ops_t ud_stream_memops;

// The object behind a memory stream's cookie.
struct ud_stream_memobj_t {
    uint8_t* data;
    int32_t capacity;  // allocated bytes of data
    int32_t length;    // valid bytes (high-water mark)
    int32_t pos;
    bool growable;  // data may be reallocated, doubling up to 1 GiB
    bool owned;     // data is freed when the stream closes
};

struct ud_stream_t {
    uint32_t mode;
    uint32_t flags;
    uint32_t state;
    uint8_t* base;
    int32_t size;
    uint8_t* start;
    uint8_t* ptr;
    int32_t cnt;  // reading: unread bytes at ptr; writing: free bytes
    uint8_t tiny[20];
    const ud_stream_ops_t* ops;
    void* cookie;
    int32_t rwcount;  // bytes moved through the buffer since creation
    int32_t rwlimit;  // -1: no limit
};

// Opening and closing. Every function returns null when the stream cannot
// be made; nothing is thrown for a missing file or exhausted memory.
ud_stream_t* ud_stream_create();
ud_stream_t* ud_stream_fopen(const char* path, const char* mode);
// Wraps an open descriptor; the stream owns it from then on. On failure
// (null) the descriptor stays the caller's.
ud_stream_t* ud_stream_fdopen(int fd, const char* mode);
// size > 0: a fixed buffer of that many bytes (the caller's buffer, which
// then holds size bytes to read, or a new one); size <= 0 with no buffer:
// a growable buffer starting at 1024 bytes. A caller's buffer needs a
// positive size.
ud_stream_t* ud_stream_memopen(void* buffer, int32_t size);
// An anonymous read-write file: made with mkstemp and unlinked at once.
ud_stream_t* ud_stream_tmpfile();
int ud_stream_close(ud_stream_t* stream);  // flush, close back end; always 0
// Frees an owned buffer and the object only: does not flush and does not
// close the back end.
void ud_stream_destroy(ud_stream_t* stream);

// Bytes.
int ud_stream_getc_func(ud_stream_t* stream);
int ud_stream_putc_func(ud_stream_t* stream, int c);
int ud_stream_ungetc(ud_stream_t* stream, int c);
int ud_stream_read(ud_stream_t* stream, void* buffer, int count);
int ud_stream_write(ud_stream_t* stream, const void* buffer, int count);
int ud_stream_gobble(ud_stream_t* stream, int count);
int ud_stream_copy(ud_stream_t* dst, ud_stream_t* src, int64_t count);
int ud_stream_puts(ud_stream_t* stream, const char* text);
int ud_stream_printf(ud_stream_t* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* ud_stream_gets(ud_stream_t* stream, char* buffer, int size);

// Position.
int64_t ud_stream_seek(ud_stream_t* stream, int64_t offset, int whence);
int64_t ud_stream_tell(ud_stream_t* stream);
int64_t ud_stream_rewind(ud_stream_t* stream);
int64_t ud_stream_length(ud_stream_t* stream);
int ud_stream_isseekable(ud_stream_t* stream);

// Buffer and utilities.
void ud_stream_initbuf(ud_stream_t* stream, int kind, void* buffer, int32_t size);
int ud_stream_fillbuf(ud_stream_t* stream, bool consume);
int ud_stream_flushbuf(ud_stream_t* stream, int c);
int ud_stream_flush(ud_stream_t* stream);
// Flushes and, for a file, forces the data to the device: 0 or -1.
int ud_stream_sync(ud_stream_t* stream);
int32_t ud_stream_setrwcount(ud_stream_t* stream, int32_t value);
int32_t ud_stream_setrwlimit(ud_stream_t* stream, int32_t limit);
uint8_t* ud_stream_get_buffer(ud_stream_t* stream);     // memory streams only
uint8_t* ud_stream_detach_buffer(ud_stream_t* stream);  // caller frees (free)
int ud_stream_display(ud_stream_t* stream, FILE* file, int count);
uint32_t ud_strtoopenmode(const char* mode);

// The byte steps without a call when the buffer can serve them; the
// functions above handle every other case (fill, flush, state, limit).
inline bool ud_stream_limit_ok(const ud_stream_t* s) {
    return s->rwlimit < 0 || s->rwcount < s->rwlimit;
}

// rwcount wraps instead of overflowing after 2 GiB moved through one stream.
inline void ud_stream_count(ud_stream_t* s, int32_t n) {
    s->rwcount = static_cast<int32_t>(static_cast<uint32_t>(s->rwcount) + static_cast<uint32_t>(n));
}

inline int ud_stream_getc(ud_stream_t* s) {
    if (s->cnt > 0 && s->state == 0 && (s->flags & UD_FLAG_WRITE) == 0 && ud_stream_limit_ok(s)) {
        s->cnt--;
        ud_stream_count(s, 1);
        return *s->ptr++;
    }
    return ud_stream_getc_func(s);
}

inline int ud_stream_putc(ud_stream_t* s, int c) {
    if (s->cnt > 0 && s->state == 0 && (s->flags & UD_FLAG_WRITE) != 0 && ud_stream_limit_ok(s)) {
        s->cnt--;
        ud_stream_count(s, 1);
        *s->ptr++ = static_cast<uint8_t>(c);
        return c & 0xFF;
    }
    return ud_stream_putc_func(s, c);
}

#endif  // VK_CORE_UDSTREAM_H_
