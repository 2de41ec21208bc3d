#pragma once
// Turns the signals that ask a program to end (SIGTERM, as a logout sends
// to what is left of a session, SIGINT and SIGHUP) into a Qt signal on the
// event loop, so the program can end the way it always does: with its
// close sequence, not in the middle of whatever was running. The handler
// only writes a byte into a pipe; the event loop reads it.
#include <QObject>

class QSocketNotifier;

class CQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit CQuitSignals(QObject* parent = nullptr);
    // Restores the default handlers.
    ~CQuitSignals() override;

    // Only one instance may be alive; false when the handlers could not be
    // installed.
    bool isInstalled() const { return m_bInstalled; }
    // The signal number received last (0 for none).
    int lastSignal() const { return m_nLastSignal; }

signals:
    void quitRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_pNotifier = nullptr;
    bool m_bInstalled = false;
    int m_nLastSignal = 0;
};
