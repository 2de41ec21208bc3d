#pragma once
// Another program holding a backup's lock: a child process (Python) that
// takes the open file description lock on path, writes its process id there
// as the programs do, and holds it until it is destroyed.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

class OtherProgramLock {
public:
    explicit OtherProgramLock(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        m_process.start(
            QStandardPaths::findExecutable(QStringLiteral("python3")),
            {QStringLiteral("-c"),
             QStringLiteral("import fcntl, os, struct, sys\n"
                            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
                            "fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0))\n"
                            "os.ftruncate(fd, 0)\n"
                            "os.write(fd, b'%d\\n' % os.getpid())\n"
                            "print('locked', flush=True)\n"
                            "sys.stdin.read()\n"),
             path});
        m_bHeld = m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("locked");
    }
    ~OtherProgramLock() { release(); }
    OtherProgramLock(const OtherProgramLock&) = delete;
    OtherProgramLock& operator=(const OtherProgramLock&) = delete;

    bool isHeld() const { return m_bHeld; }
    qint64 processId() const { return m_process.processId(); }
    // The program ends and its lock with it.
    void release() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        m_bHeld = false;
    }

private:
    QProcess m_process;
    bool m_bHeld = false;
};
