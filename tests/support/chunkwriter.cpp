// A child process for the process-runner and tar-driver tests: writes
// planned pieces of output with planned pauses. Each argument is one step:
//   o:TEXT  write TEXT to standard output     e:TEXT  ... to standard error
//           (TEXT may hold \n \t \\ and \xHH escapes; written with one write)
//   s:MS    sleep MS milliseconds             w       wait for a line on standard input
//   r       read a line and write "got:LINE\n"
//   f:N     write N lines "line K\n" (K from 1) as fast as possible
//   i       ignore the termination request    h       wait until killed
//   c       close standard output and error   x:CODE  exit with CODE
//   m:PATH  create the file PATH (tells a test that what came before is written)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\' || !p[1]) {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'a':
            out += '\a';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x':
            if (p[1] && p[2]) {
                const char hex[3] = {p[1], p[2], 0};
                out += char(std::strtoul(hex, nullptr, 16));
                p += 2;
            }
            break;
        default:
            out += '\\';
            out += *p;
            break;
        }
    }
    return out;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool readLine(std::string& line) {
    line.clear();
    char c;
    for (;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        const char* value = std::strlen(step) > 2 ? step + 2 : "";
        std::string line;
        switch (step[0]) {
        case 'o':
            writeAll(1, unescape(value));
            break;
        case 'e':
            writeAll(2, unescape(value));
            break;
        case 's':
            ::usleep(useconds_t(std::atoi(value)) * 1000);
            break;
        case 'w':
            if (!readLine(line))
                return 3;
            break;
        case 'r':
            if (!readLine(line))
                return 3;
            writeAll(1, "got:" + line + "\n");
            break;
        case 'f': {
            const long count = std::atol(value);
            std::string block;
            for (long k = 1; k <= count; ++k) {
                block += "line " + std::to_string(k) + "\n";
                if (block.size() > 60000) {
                    writeAll(1, block);
                    block.clear();
                }
            }
            writeAll(1, block);
            break;
        }
        case 'i':
            std::signal(SIGTERM, SIG_IGN);
            break;
        case 'h':
            for (;;)
                ::pause();
        case 'c':
            ::close(1);
            ::close(2);
            break;
        case 'x':
            return std::atoi(value);
        case 'm': {
            const int fd = ::open(value, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            break;
        }
        default:
            std::fprintf(stderr, "chunkwriter: unknown step %s\n", step);
            return 2;
        }
    }
    return 0;
}
