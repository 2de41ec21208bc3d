#include "core/CBuildScan.h"

#include "core/CArchiveFollower.h"
#include "core/CAttributeNames.h"
#include "core/CBackup.h"
#include "core/IBackupHost.h"
#include "engine/CTarCommand.h"
#include "engine/IBackup.h"
#include "platform/CStopRequest.h"
#include "platform/CStrings.h"

CBuildScan::CBuildScan(CBackup& backup, const QString& archive, bool incremental, QSet<QString> ownMembers,
                       std::FILE* list)
    : m_backup(backup),
      m_sArchive(archive),
      m_names(incremental, std::move(ownMembers)),
      m_pFeed(std::make_unique<CTarNameFeed>()),
      m_pList(list) {
    m_clock.start();
    if (!m_pList)
        m_bFeedOpen = m_pFeed->open();
    m_names.setSink([this](QByteArray& entries) { take(entries); });
}

void CBuildScan::take(QByteArray& entries) {
    if (m_pList) {
        if (!entries.isEmpty())
            std::fwrite(entries.constData(), 1, size_t(entries.size()), m_pList);
        entries.clear();
        return;
    }
    if (!m_bStarted) {
        // Until tar starts the names gather here.
        if (m_clock.elapsed() < m_nStartAfterMs)
            return;
        startTar(QStringLiteral("-"), 0, false);
    }
    m_pFeed->append(entries);
    entries.clear();
    // A stop request ends the wait (tar may be paused by then).
    m_pFeed->pump(m_nMaxPendingBytes, [this] { drain(); }, [] { return CStopRequest::isRaised(); });
    // tar's output is read at every hand-over, not only when tar lags
    // behind: a tar whose output pipe is full waits, and takes no names
    // either, until the scan has queued a whole backlog. The scan and tar
    // then took turns instead of working at once.
    drain();
}

void CBuildScan::drain() {
    if (m_backup.m_pIBackup)
        m_backup.m_pIBackup->drainOutput();
}

void CBuildScan::startTar(const QString& nameList, quint64 volumeLength, bool complete) {
    m_bStarted = true;
    const quint8 bits = m_names.attributeBits();
    const bool known = complete && !(bits & CAttributeNames::unknown);
    const bool xattrs = !known || (bits & CAttributeNames::hasKeptAttribute);
    const bool acls = !known || (bits & CAttributeNames::hasAcl);
    if (CTarCommand::settings().keepExtendedAttributes) {
        QString said;
        if (!known)
            said = CStrings::localized(
                "tar reads extended attributes and ACLs of every file: the scan had not seen "
                "every file when tar started.");
        else if (xattrs && acls)
            said = CStrings::localized("tar reads extended attributes and ACLs: files have both.");
        else if (xattrs)
            said = CStrings::localized("tar reads extended attributes, not ACLs: no file has an ACL.");
        else if (acls)
            said = CStrings::localized("tar reads ACLs, not extended attributes: no file has an extended attribute.");
        else
            said = CStrings::localized("tar reads no extended attributes or ACLs: no file has any.");
        CBackup::logText(said);
    }
    const QString written = CBackup::temporaryArchivePath(m_sArchive);
    const QStringList arguments =
        CTarCommand::buildFromNames(written, m_backup.compressionType(), nameList, volumeLength, xattrs, acls);
    // An archive in one volume is hashed while tar writes it.
    m_backup.m_pArchiveFollower.reset();
    if (volumeLength == 0)
        m_backup.m_pArchiveFollower = std::make_unique<CArchiveFollower>(written);
    if (!m_pList)
        m_backup.m_pIBackup->setNextStandardInput(m_pFeed->childEnd());
    m_backup.m_pIBackup->startTar(arguments, true, IBackupHost::host().logDetailsLevel() != 0,
                                  CBackupTaskDesc::opBuild);
    m_pFeed->closeChildEnd();
}

bool CBuildScan::finish() {
    if (!m_bStarted) {
        if (m_names.topLevelNames() <= 0)
            return false;
        startTar(QStringLiteral("-"), 0, true);
    }
    m_names.flush();
    // The rest goes as tar takes it; the task keeps the list until tar ends.
    m_pFeed->finishInBackground();
    m_backup.m_pIBackup->keepTarInputFeed(std::move(m_pFeed));
    return true;
}

bool CBuildScan::abandon() {
    if (!m_bStarted || m_pList)
        return false;
    // The task keeps the list open, unfinished, until tar ends.
    m_backup.m_pIBackup->keepTarInputFeed(std::move(m_pFeed));
    return true;
}

void CBuildScan::startFromFile(const QString& listPath, quint64 volumeLength) {
    startTar(listPath, volumeLength, true);
}
