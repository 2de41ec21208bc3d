/*
 * The instance that gets the lock listens on the session's socket, and a later process connects,
 * sends one length-prefixed list and waits for a one-byte answer. The lock decides who is the
 * instance; the socket only carries messages. Both sides therefore have to agree on the framing
 * made by encode and undone in readArguments.
 */
#include "platform/CSingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "platform/CSessionLock.h"

namespace {

// A message: the length of the serialized list, then the list.
QByteArray encode(const QStringList& arguments) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << arguments;
    QByteArray message;
    QDataStream head(&message, QIODevice::WriteOnly);
    head << quint32(body.size());
    // A list holding just "ab" takes 12 bytes (count 4, string length 4, two UTF-16 units 4), so
    // the message has 16.
    return message + body;
}

constexpr char kAnswer = '1';

}  // namespace

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance() {
    if (m_pServer)
        m_pServer->close();
}

QString CSingleInstance::serverName() {
    return CSessionLock::sessionFilePath(QStringLiteral(".socket"));
}

QString CSingleInstance::lockPath() {
    return CSessionLock::lockPath();
}

bool CSingleInstance::claim() {
    if (m_pServer)
        return true;
    // The lock has to come first: removing the socket without it could cut off a live instance.
    if (!m_lock.claim())
        return false;
    // Whatever socket file is there belongs to a process that has ended.
    QLocalServer::removeServer(serverName());
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(serverName())) {
        delete m_pServer;
        m_pServer = nullptr;
        // A lock kept without a listener would make later starts wait for a socket that never
        // comes.
        m_lock.release();
        return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &CSingleInstance::readArguments);
    return true;
}

void CSingleInstance::readArguments() {
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // The bytes may arrive in pieces. Until the message is complete nothing is consumed,
            // the length is only peeked at, and the next readyRead starts over.
            if (socket->bytesAvailable() < qint64(sizeof(quint32)))
                return;
            quint32 length = 0;
            const QByteArray head = socket->peek(sizeof(quint32));
            QDataStream headStream(head);
            headStream >> length;
            // The sum is made in 64 bits, so a large length can't wrap round.
            if (socket->bytesAvailable() < qint64(sizeof(quint32)) + length)
                return;
            socket->read(sizeof(quint32));
            const QByteArray body = socket->read(length);
            QStringList arguments;
            QDataStream bodyStream(body);
            bodyStream >> arguments;
            // Answered before the signal is emitted, so the sender doesn't wait for what the
            // receivers do with the arguments.
            socket->write(&kAnswer, 1);
            socket->flush();
            emit argumentsReceived(arguments);
        });
    }
}

bool CSingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The running instance may be starting: its socket comes right after
    // its lock.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        // The time left may have reached 0 since the loop test; each wait gets at least 1 ms.
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(encode(arguments));
            if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
            // The answer may already be buffered, in which case waiting for more would only lose
            // time.
            while (socket.bytesAvailable() < 1 &&
                   socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            }
            char answer = 0;
            return socket.read(&answer, 1) == 1 && answer == kAnswer;
        }
        // With the lock free there is nobody to wait for, so the rest of the timeout is not spent.
        if (!isRunning())
            return false;
        QThread::msleep(50);
    }
    return false;
}

bool CSingleInstance::isRunning() {
    // The unnamed lock is the one m_lock takes, so this is also true inside the instance itself.
    return CSessionLock::isHeld();
}
