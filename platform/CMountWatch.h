#pragma once
// Tells when volumes are mounted or unmounted: the kernel marks the mount
// table (/proc/self/mountinfo) when it changes, and the Qt event loop wakes
// on that mark. Used where no desktop sends mount notifications (the
// command line's schedule).
#include <QObject>

class QSocketNotifier;

class CMountWatch : public QObject {
    Q_OBJECT
public:
    explicit CMountWatch(QObject* parent = nullptr);
    ~CMountWatch() override;
    // False when the mount table cannot be watched here.
    bool isWatching() const { return m_pNotifier != nullptr; }

signals:
    // A volume was mounted or unmounted (or the table changed otherwise).
    void volumesChanged();

private:
    int m_nFd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
};
