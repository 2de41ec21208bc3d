#include "cli/CCliStatus.h"

#include <cstdio>

void CCliStatus::appendLog(const QString& text, bool) {
    if (text.isNull() || m_bQuiet)
        return;
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

void CCliStatus::showInfoStatus(const QString& text, bool) {
    if (m_bQuiet)
        return;
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
