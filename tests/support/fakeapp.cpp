// Stands in for the application in the agent's tests: appends its arguments
// (one line, separated by tabs) to the file named by VK_FAKEAPP_RECORD, then
// stays running for VK_FAKEAPP_SECONDS seconds (default 2).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("VK_FAKEAPP_RECORD")) {
        if (std::FILE* f = std::fopen(record, "a")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s%s", i > 1 ? "\t" : "", argv[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    const char* seconds = std::getenv("VK_FAKEAPP_SECONDS");
    std::this_thread::sleep_for(std::chrono::milliseconds(int((seconds ? std::atof(seconds) : 2.0) * 1000)));
    return 0;
}
