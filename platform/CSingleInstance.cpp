#include "platform/CSingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

#include "platform/CHomeFolder.h"

namespace {

// The session's part of the names: the user and a digest of HOME (a HOME
// may be long and hold any character).
QString sessionTag() {
    const QByteArray home = QFile::encodeName(CHomeFolder::path());
    return QStringLiteral("velmora-kastell-%1-%2")
        .arg(::getuid())
        .arg(QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16)));
}

// The user's runtime folder; without one, the temporary folder (the names
// hold the user id, and the files are opened without following links).
QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

bool lockWhole(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A message: the length of the serialized list, then the list.
QByteArray encode(const QStringList& arguments) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << arguments;
    QByteArray message;
    QDataStream head(&message, QIODevice::WriteOnly);
    head << quint32(body.size());
    return message + body;
}

constexpr char kAnswer = '1';

}  // namespace

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance() {
    if (m_pServer)
        m_pServer->close();
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
}

QString CSingleInstance::serverName() {
    return runtimeFolder() + QLatin1Char('/') + sessionTag() + QStringLiteral(".socket");
}

QString CSingleInstance::lockPath() {
    return runtimeFolder() + QLatin1Char('/') + sessionTag() + QStringLiteral(".lock");
}

bool CSingleInstance::claim() {
    if (m_pServer)
        return true;
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (!lockWhole(fd, F_WRLCK)) {
        ::close(fd);
        return false;
    }
    m_nLockFd = fd;
    // Whatever socket file is there belongs to a process that has ended.
    QLocalServer::removeServer(serverName());
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(serverName())) {
        delete m_pServer;
        m_pServer = nullptr;
        ::close(m_nLockFd);
        m_nLockFd = -1;
        return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &CSingleInstance::readArguments);
    return true;
}

void CSingleInstance::readArguments() {
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->bytesAvailable() < qint64(sizeof(quint32)))
                return;
            quint32 length = 0;
            const QByteArray head = socket->peek(sizeof(quint32));
            QDataStream headStream(head);
            headStream >> length;
            if (socket->bytesAvailable() < qint64(sizeof(quint32)) + length)
                return;
            socket->read(sizeof(quint32));
            const QByteArray body = socket->read(length);
            QStringList arguments;
            QDataStream bodyStream(body);
            bodyStream >> arguments;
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
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(encode(arguments));
            if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
            while (socket.bytesAvailable() < 1 &&
                   socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            }
            char answer = 0;
            return socket.read(&answer, 1) == 1 && answer == kAnswer;
        }
        if (!isRunning())
            return false;
        QThread::msleep(50);
    }
    return false;
}

bool CSingleInstance::isRunning() {
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
