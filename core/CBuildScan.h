#pragma once
// One build's walk of the tree and its tar, together: the disk scan decides
// the names (CBuildNameList) and tar reads them from its standard input
// while the scan goes on (CTarNameFeed), so both work at once. tar is
// started with the first names handed over, or once the scan has taken
// m_nStartAfterMs: a tree whose names all fit in the first hand-over (or
// a scan that ends in time) gives tar the attribute and ACL options
// exactly where files have them (tar reads no attributes and ACLs of a
// tree without any); otherwise tar starts with every option the
// preferences ask for, since what the rest of the tree holds is not known
// yet. Waiting for the scan cost more than those reads save: on small
// files the attribute and ACL reads add about a tenth to tar's time,
// while a scan that tar waits for overlaps nothing. The log says which
// options tar got and why. A size-limited build writes its names into a
// file instead, and starts tar after the scan (tar's standard input
// answers its prompts for the next volume).
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <memory>

#include "core/CBuildNameList.h"
#include "engine/CTarNameFeed.h"

class CBackup;

class CBuildScan {
public:
    // How long a scan may take before tar starts without the whole list
    // (tests set more to have tar wait for the whole scan).
    static inline qint64 m_nStartAfterMs = 0;
    // Names queued for tar beyond this make the scan wait for tar (the
    // names of a huge tree would otherwise pile up in memory). The names of
    // a few hundred thousand files fit: the scan of such a tree never
    // waits, and ends long before tar does; the rest of the list goes to
    // tar from the event loop, so the program answers (the window, Stop, a
    // signal) while tar works. Tests set less to make the scan wait.
    static inline qsizetype m_nMaxPendingBytes = 8 << 20;

    // list: the open list file of a size-limited build, else null.
    CBuildScan(CBackup& backup, const QString& archive, bool incremental, QSet<QString> ownMembers, std::FILE* list);

    // False when the way to tar's standard input cannot be made.
    bool isReady() const { return m_pList || m_bFeedOpen; }
    CBuildNameList& names() { return m_names; }
    // After the scan (streaming builds): starts tar when it has not started
    // yet, and has the rest of the names handed to it from the event loop,
    // then its list ended (the task keeps the feed until tar ends). False,
    // with nothing started, when no top-level item was listed.
    bool finish();
    // After the scan (size-limited builds): starts tar on the list file.
    void startFromFile(const QString& listPath, quint64 volumeLength);
    // After a scan that a stop request cut short (CBuildNameList::
    // isStopped): a tar that has started is left waiting for the rest of
    // its list until the stop ends it (the end of the list would let it
    // finish an archive of part of the tree). Answers whether tar started.
    bool abandon();

private:
    void take(QByteArray& entries);
    void startTar(const QString& nameList, quint64 volumeLength, bool complete);
    void drain();

    CBackup& m_backup;
    QString m_sArchive;
    CBuildNameList m_names;
    std::unique_ptr<CTarNameFeed> m_pFeed;
    std::FILE* m_pList;
    QElapsedTimer m_clock;
    bool m_bStarted = false;
    bool m_bFeedOpen = false;
};
