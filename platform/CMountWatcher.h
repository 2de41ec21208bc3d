#pragma once
// Tells when a volume was mounted or unmounted, without polling: the
// kernel marks /proc/self/mountinfo with an exceptional condition (POLLPRI)
// each time the mount table of the process changes, and a socket notifier
// on the Qt event loop waits for that. Several changes close together (a
// disc mounted with a few bind mounts) come as one signal.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

class CMountWatcher : public QObject {
    Q_OBJECT
public:
    // mountInfoPath: the table to watch (tests may point elsewhere).
    explicit CMountWatcher(QObject* parent = nullptr,
                           const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    ~CMountWatcher() override;

    // False when the table could not be opened (nothing is then noticed).
    bool isWatching() const { return m_nFd >= 0; }

signals:
    // The mount table changed.
    void mountsChanged();

private:
    void onException();

    int m_nFd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    QTimer m_settle;
};
