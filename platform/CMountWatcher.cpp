#include "platform/CMountWatcher.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

CMountWatcher::CMountWatcher(QObject* parent, const QString& mountInfoPath) : QObject(parent) {
    m_nFd = ::open(QFile::encodeName(mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, &CMountWatcher::mountsChanged);
    if (m_nFd < 0)
        return;
    m_pNotifier = new QSocketNotifier(qintptr(m_nFd), QSocketNotifier::Exception, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CMountWatcher::onException);
}

CMountWatcher::~CMountWatcher() {
    delete m_pNotifier;
    if (m_nFd >= 0)
        ::close(m_nFd);
}

void CMountWatcher::onException() {
    // The poll that reported the change has acknowledged it: the condition
    // stays off until the next change.
    m_settle.start();
}
