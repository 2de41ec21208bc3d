#pragma once
// How each backup's last build ended, kept for the window across runs: one
// entry per backup name in the preferences domain (key "BackupStates", a
// dictionary of dictionaries), written at once when a result is recorded.
// Names are matched without regard to letter case, as the registry does.
// The date of the last successful build is the backup's own LastBuiltDate
// (its info file); this store adds what the info file does not say: that
// the last attempt failed or ended with warnings, and when the window last
// told the user that the backup is overdue.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CBackupStates {
public:
    enum Result { resultNone = 0, resultSucceeded = 1, resultWarnings = 2, resultFailed = 3 };

    struct CState {
        Result result = resultNone;
        QDateTime resultDate;       // when the last build ended
        QDateTime overdueNotified;  // when the overdue notice was last given
        // The recorded archives that the last verify found damaged or
        // missing (file names); the mark lasts while they are recorded.
        QStringList damagedArchives;
    };

    // The store of the current user (the preferences domain of the
    // application identifier, under the current HOME).
    static CBackupStates& shared();

    CState state(const QString& name) const;
    // Records how a build of the backup ended, at when.
    void record(const QString& name, Result result, const QDateTime& when);
    void setOverdueNotified(const QString& name, const QDateTime& when);
    // Records what a verify of the backup found damaged or missing (empty:
    // every archive was whole).
    void setDamagedArchives(const QString& name, const QStringList& archives);
    // The backup was renamed: its entry goes with it.
    void rename(const QString& oldName, const QString& newName);
    // The key of the preferences domain.
    static QString key();

private:
    // Reads the domain again when its file changed (or HOME did).
    void refresh() const;
    void write(const QString& name, const CState& state);

    mutable QString m_sPath;
    mutable QDateTime m_pStamp;
    mutable QHash<QString, CState> m_aStates;  // by case-folded name
};
