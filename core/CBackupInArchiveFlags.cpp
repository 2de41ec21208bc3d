// The in-archive flags of a backup's tree across a build that records no
// archive.
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/IBackupHost.h"
#include "engine/IBackup.h"
#include "platform/IMainWndStatus.h"

void CBackup::keepInArchiveFlags() {
    std::vector<CObjPointer<CBackupItem>> marked;
    walkItems([&marked](CBackupItem& item) {
        if (item.hasAttr(CBackupItem::attrInArchive))
            marked.emplace_back(&item);
        return true;
    });
    m_aInArchiveBeforeBuild = std::move(marked);
}

void CBackup::forgetInArchiveFlags() {
    m_aInArchiveBeforeBuild.reset();
}

void CBackup::restoreInArchiveFlags() {
    if (!m_aInArchiveBeforeBuild)
        return;
    // What the unrecorded archive would have held is no mark: only what
    // was marked before.
    walkItems([](CBackupItem& item) {
        item.setAttr(CBackupItem::attrInArchive, false);
        return true;
    });
    for (const CObjPointer<CBackupItem>& item : *m_aInArchiveBeforeBuild)
        item->setAttr(CBackupItem::attrInArchive, true);
    m_aInArchiveBeforeBuild.reset();
    IMainWndStatus* window = IBackupHost::host().statusReceiver();
    IBackup* shown = window ? window->getViewIBackup() : nullptr;
    if (m_bSelected && shown && shown->getBackup() == this)
        window->reloadContentViewData(m_pIBackup);
}
