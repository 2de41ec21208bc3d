/*
 * Redirects HOME to a temporary folder and brings the global registry to a known state around each
 * test. SetUp and TearDown mirror each other because the registry and the static counters outlive
 * the fixture, while the status receiver and alerts do not.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "registry/CBackupContainer.h"

QStringList CRecordingStatus::statusTexts() const {
    QStringList texts;
    for (const Line& line : m_aStatus)
        texts.append(line.text);
    return texts;
}

void TempHome::SetUp() {
    ASSERT_TRUE(m_home.isValid());
    m_savedHome = qgetenv("HOME");
    // Changed before the registry is touched, so that whatever reads HOME from here on gets the
    // temporary folder.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.removeAllBackups();
    // Every test starts and ends with the default preferences, an idle queue
    // and no tar operation counted.
    registry.resetPreferences();
    registry.resetTaskQueue();
    CBackup::m_nTarRunning = 0;
    // The registry keeps a bare pointer to a member of this fixture, so TearDown has to clear it.
    registry.m_pMainWnd = &m_status;
    CBackup::m_nSortOrder = 1;
    CBackupItem::m_nSortOrder = 1;
    m_pAlerts = new CScriptedAlerts;
}

void TempHome::TearDown() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.resetTaskQueue();
    registry.removeAllBackups();
    registry.m_pMainWnd = nullptr;
    registry.resetPreferences();
    CBackup::m_nTarRunning = 0;
    delete m_pAlerts;
    m_pAlerts = nullptr;
    qputenv("HOME", m_savedHome);
}

QString TempHome::homePath(const QString& relative) const {
    return relative.isEmpty() ? m_home.path() : m_home.path() + QLatin1Char('/') + relative;
}

QString TempHome::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString path = homePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An empty path tells the caller that the file could not be opened.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

QByteArray TempHome::readFile(const QString& path) {
    QFile file(path);
    // A missing file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
