#pragma once
// One application per user session (one user and HOME). The first start
// holds the instance lock, an open file description lock that the kernel
// drops when the process ends however it ends, and listens on a local
// socket named after the user and HOME. A later start finds the lock
// taken, hands its arguments over the socket and ends. The holder of the
// lock removes a socket file that a dead process left, so a start after a
// crash is a normal start. Lock and socket live in the user's runtime
// folder (XDG_RUNTIME_DIR, which only the user can enter), else in the
// temporary folder; the socket only takes connections of the user.
#include <QObject>
#include <QStringList>

#include "platform/CSessionLock.h"

class QLocalServer;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(QObject* parent = nullptr);
    ~CSingleInstance() override;

    // Takes the instance lock and listens. False when another process of
    // this session holds the lock (hand the arguments over instead), or
    // the socket cannot be opened.
    bool claim();
    // Sends arguments to the running instance and waits for its answer;
    // false when none answered within timeoutMs.
    static bool handOver(const QStringList& arguments, int timeoutMs = 10000);
    // Whether the application runs in this session (someone holds the
    // instance lock): what the login agent asks.
    static bool isRunning();

    static QString serverName();
    static QString lockPath();

signals:
    // A later start's arguments (its command line without the program).
    void argumentsReceived(const QStringList& arguments);

private:
    void readArguments();
    CSessionLock m_lock;
    QLocalServer* m_pServer = nullptr;
};
