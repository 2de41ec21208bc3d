#include "platform/CMountWatch.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

CMountWatch::CMountWatch(QObject* parent) : QObject(parent) {
    m_nFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_nFd < 0)
        return;
    // A change of the table shows as an exceptional condition (POLLPRI) on
    // the open file; polling takes note of it, so each change wakes once.
    m_pNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Exception, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CMountWatch::volumesChanged);
}

CMountWatch::~CMountWatch() {
    delete m_pNotifier;
    if (m_nFd >= 0)
        ::close(m_nFd);
}
