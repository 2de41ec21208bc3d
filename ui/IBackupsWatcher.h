#pragma once
// What the other programs (kastell, a scheduled build, another window's
// save) do to the backups while the window runs. Watches the backups folder
// and its info files and reports a change once things have settled
// (changedOnDisk); polls the backups' locks and reports when the set of
// backups busy in another program changes (busyChanged).
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QTimer>

class IBackupsWatcher final : public QObject {
    Q_OBJECT
public:
    explicit IBackupsWatcher(QObject* parent = nullptr);

    // Starts watching (again, when the folder was made meanwhile).
    void start();
    // The registry's backups busy in another program: the process id by
    // case-folded name (-1 when it is not known yet).
    const QHash<QString, qint64>& busy() const { return m_aBusy; }
    // Reads the locks of the registry's backups now; true when the set of
    // busy backups changed.
    bool pollBusy();

signals:
    void changedOnDisk();
    void busyChanged();

private:
    void watchPaths();
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_busyTimer;
    QHash<QString, qint64> m_aBusy;
};
