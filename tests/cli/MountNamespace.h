#pragma once
// A private mount namespace for the kastell tests that need real volumes:
// a process that does nothing but hold the namespace (unshare), in which
// commands run through nsenter, so that kastell runs there unchanged with
// the real tar. A tmpfs over /mnt hides the machine's own mounts there, and
// small tmpfs volumes are mounted and unmounted below it; all of it goes
// with the namespace. Needs root (CI runs as root).
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <unistd.h>

class CMountNamespace {
public:
    CMountNamespace() {
        if (::geteuid() != 0) {
            m_sWhyNot = QStringLiteral("mounting needs root");
            return;
        }
        m_holder.start(QStringLiteral("unshare"),
                       {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                        QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("3600")});
        if (!m_holder.waitForStarted()) {
            m_sWhyNot = QStringLiteral("unshare cannot start");
            return;
        }
        // The holder has its namespace once it runs sleep.
        for (int i = 0; i < 500; ++i) {
            if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(m_holder.processId()))
                    .endsWith(QLatin1String("sleep")))
                break;
            QThread::msleep(10);
        }
        if (!run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=1m"), QStringLiteral("vk-mnt"), QStringLiteral("/mnt")}))
            m_sWhyNot = QStringLiteral("no private mount namespace here: ") + m_sLastError;
    }
    ~CMountNamespace() {
        m_holder.kill();
        m_holder.waitForFinished();
    }

    // Empty when the namespace is ready, else why not.
    const QString& whyNot() const { return m_sWhyNot; }

    // The command line that runs program with args in the namespace.
    QStringList wrap(const QString& program, const QStringList& args) const {
        return QStringList{QStringLiteral("--target"), QString::number(m_holder.processId()), QStringLiteral("--mount"),
                           QStringLiteral("--"), program} +
               args;
    }
    static QString enter() { return QStringLiteral("nsenter"); }

    // Runs a command in the namespace; true when it exits 0.
    bool run(const QStringList& command) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(enter(), wrap(command.first(), command.mid(1)));
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        m_sLastError = QString::fromLocal8Bit(p.readAll());
        return ok;
    }
    // A volume of sizeKb mounted on /mnt/name.
    bool mountVolume(const QString& name, int sizeKb) {
        const QString folder = QStringLiteral("/mnt/") + name;
        return run({QStringLiteral("mkdir"), QStringLiteral("-p"), folder}) &&
               run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=%1k").arg(sizeKb), QStringLiteral("vk-") + name, folder});
    }
    // A path as the namespace sees it, read from outside.
    QString outside(const QString& path) const {
        return QStringLiteral("/proc/%1/root%2").arg(m_holder.processId()).arg(path);
    }
    const QString& lastError() const { return m_sLastError; }

private:
    QProcess m_holder;
    QString m_sWhyNot;
    QString m_sLastError;
};
