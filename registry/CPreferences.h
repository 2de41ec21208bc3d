#pragma once
// The application preferences as the registry holds them, each at its
// default: one value, so that a program or a test puts every preference
// back with one assignment (CBackupContainer::resetPreferences). The
// registry loads and saves them in the user's preferences domain.
#include <QString>

struct CPreferences {
    bool m_bScheduleEnabled = true;
    bool m_bUseAgent = true;
    int m_nLogDetailsLevel = 1;
    bool m_bCollectLogs = true;
    int m_nBackupInfoFormat = 1;
    bool m_bResolveBundlesAsDir = false;
    int m_nCaptureExcludePatternRule = 0;
    bool m_bCombineExcludePattern = true;
    // Builds make the backup's folder, its archives and the info file beside
    // them readable by the owner alone; off, they follow the user's umask
    // (backups shared with a group on purpose).
    bool m_bPrivateBackups = true;
    // Archives keep the files' extended attributes (user.*, except the two
    // that carry resource forks and Finder codes, which have an archive of
    // their own) and ACLs, and restores give them back; off, tar runs as it
    // always did.
    bool m_bKeepExtendedAttributes = true;
    // Gzip archives are compressed and read by pigz on every core when it
    // is installed; off, tar's own single-threaded gzip does it.
    bool m_bParallelGzip = true;
    // The application's identity: the tar tool it runs (none: the default)
    // and its own path (what the login agent starts).
    QString m_sTarTool;
    QString m_sAppFullPath;

    bool operator==(const CPreferences&) const = default;
};
