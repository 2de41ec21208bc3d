/*
 * Sends messages to syslog as UTF-8, with an optional copy on standard error.
 */
#include "platform/CSystemLog.h"

#include <cstdio>
#include <syslog.h>

namespace {

bool mirrored() {
    // An empty value counts as unset.
    return !qEnvironmentVariableIsEmpty("VK_LOG_TO_STDERR");
}

}  // namespace

void CSystemLog::open(const char* identity) {
    // openlog keeps the pointer: identities are string literals.
    openlog(identity, LOG_PID, LOG_USER);
}

void CSystemLog::info(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Passed as an argument, so a percent sign stays literal.
    syslog(LOG_INFO, "%s", bytes.constData());
    if (mirrored()) {
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
    }
}

void CSystemLog::close() {
    closelog();
}
