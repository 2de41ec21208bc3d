/*
 * Turns raw file system events and lock polling into two signals. Folder and file events start a
 * settling timer whose end renews the watches and then emits changedOnDisk, while a repeating
 * timer compares the lock holders with the last known ones.
 */
#include "ui/IBackupsWatcher.h"

#include <QDir>

#include "core/CBackupLock.h"
#include "registry/CBackupContainer.h"

IBackupsWatcher::IBackupsWatcher(QObject* parent) : QObject(parent) {
    // A save is a write and a rename: one report after the last event.
    m_settle.setSingleShot(true);
    // Starting a running timer restarts it, so a burst of events yields one signal 250 ms after
    // its last event.
    m_settle.setInterval(250);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        watchPaths();
        emit changedOnDisk();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    m_busyTimer.setInterval(2000);
    connect(&m_busyTimer, &QTimer::timeout, this, [this] {
        if (pollBusy())
            emit busyChanged();
    });
}

void IBackupsWatcher::start() {
    watchPaths();
    m_busyTimer.start();
    if (pollBusy())
        emit busyChanged();
}

void IBackupsWatcher::watchPaths() {
    const QString folder = CBackupContainer::getBackupsPath();
    if (!m_watcher.directories().contains(folder) && QFileInfo::exists(folder))
        m_watcher.addPath(folder);
    // A file replaced by a rename is no longer watched: every info file
    // there is watched again.
    QStringList files;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (CBackupContainer::matchFileAsBIF(entry))
            files.append(folder + QLatin1Char('/') + entry);
    }
    const QStringList watched = m_watcher.files();
    // Removing the old paths first also drops files that have left the folder.
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (!files.isEmpty())
        m_watcher.addPaths(files);
}

bool IBackupsWatcher::pollBusy() {
    QHash<QString, qint64> busy;
    for (const auto& backup : CBackupContainer::m_globalBackupContainer.m_aBackups) {
        // A holder of 0 means no other program has the lock.
        if (const qint64 holder = CBackupLock::otherHolder(backup->m_sName))
            busy.insert(backup->m_sName.toCaseFolded(), holder);
    }
    // The comparison includes the holder ids, so a lock passing from one process to another also
    // counts as a change.
    if (busy == m_aBusy)
        return false;
    m_aBusy = busy;
    return true;
}
