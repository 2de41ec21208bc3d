#pragma once
// The two timers of a running application: the schedule tick (every 10
// seconds: build the backups that are due) and the idle tick (every 30
// seconds: show "Ready" once nothing runs). The window and `kastell
// schedule` both run them on the Qt event loop.
#include <QObject>
#include <QTimer>

class IMainWndStatus;

class CScheduleTimers : public QObject {
    Q_OBJECT
public:
    explicit CScheduleTimers(IMainWndStatus* window, QObject* parent = nullptr);

    // Starts the schedule tick when scheduling is on and it isn't running;
    // logs "Schedule started".
    void startSchedule();
    // Stops it; logs "Schedule stoped".
    void stopSchedule();
    void startReady();
    void stopReady();
    bool isScheduleRunning() const { return m_scheduleTimer.isActive(); }
    bool isReadyRunning() const { return m_readyTimer.isActive(); }
    // Tick lengths in milliseconds (10 000 and 30 000).
    void setIntervals(int scheduleMs, int readyMs);

public slots:
    // One tick of each timer.
    void scheduleEvent();
    void readyEvent();

private:
    IMainWndStatus* m_pWindow;
    QTimer m_scheduleTimer;
    QTimer m_readyTimer;
};
