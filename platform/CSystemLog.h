#pragma once
// The system log (syslog), for the login agent, which has no window. When
// the environment variable VK_LOG_TO_STDERR is set, every message is also
// written to standard error, one per line, so that tests can follow it.
#include <QString>

class CSystemLog {
public:
    // Opens the log with the identity, the process id in every message and
    // the user facility.
    static void open(const char* identity);
    // Writes text at the informational priority.
    static void info(const QString& text);
    static void close();
};
