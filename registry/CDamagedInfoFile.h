#pragma once
// An info file of the backups folder that could not be loaded: the backup
// it stands for keeps its name (no new backup may take it, so nothing
// writes over the file), and the user is told why and how to get it back.
#include <QString>

struct CDamagedInfoFile {
    // The backup's name as the file's name gives it.
    QString m_sName;
    // The file in the backups folder.
    QString m_sPath;
    // Why it cannot be loaded: "it is cut off or damaged", the property
    // list reader's message, "it is empty", the system's error...
    QString m_sReason;
    // The copy kept beside the archives, when the damaged file still tells
    // where they are and the copy is there; none otherwise.
    QString m_sCopyBesideArchives;

    // "The info file of backup "NAME" is damaged: REASON." followed by how
    // to recover it: the import of the copy beside the archives (its path
    // when known).
    QString message() const;
};
