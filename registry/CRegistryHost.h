#pragma once
// The registry as the backup model's host (IBackupHost) and as the source of
// the tar command lines' settings: every answer is read from the one
// registry, m_globalBackupContainer, when it is asked for, so a preference
// changed there holds for the next task. install() puts both in place; the
// registry does it when it is made.
#include "core/IBackupHost.h"
#include "engine/CTarSettings.h"

class CRegistryHost final : public IBackupHost {
public:
    static void install();
    static CTarSettings tarSettings();

    int logDetailsLevel() const override;
    int backupInfoFormat() const override;
    bool resolveBundlesAsDir() const override;
    bool privateBackups() const override;
    IMainWndStatus* statusReceiver() const override;
    QString appSupportPath() const override;
    QString backupsPath() const override;
    QString tmpFolderPath() const override;
    void checkCreateAppSupportPath() const override;
    void createPathFolders(const QString& path, int firstIndex) const override;
    QStringList removableMediaPaths() const override;
    int checkFileExisting(const QString& path, bool interactive) override;
    int checkIfVolumeMounted(const QString& path, bool interactive) override;
    QString volumeName(const QString& path) const override;
    const std::vector<CObjPointer<CBackup>>& openBackups() const override;
    void taskEnded() override;
    void stopAllTasks() override;
};
