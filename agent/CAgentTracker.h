#pragma once
// The login agent's delegate: owns the repeating check timer and quits the
// agent when a check says so (the application runs, or was started for a
// due build).
#include <QObject>
#include <QTimer>

class CAgentTracker : public QObject {
    Q_OBJECT
public:
    explicit CAgentTracker(int tickMilliseconds, QObject* parent = nullptr);
    // Starts the repeating timer (the application has finished launching).
    void applicationDidFinishLaunching();

private slots:
    void timeEvent();

private:
    QTimer m_timer;
};
