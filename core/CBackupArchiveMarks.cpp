// The archive marks of a backup's tree across a build that records no
// archive.
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/IBackupHost.h"
#include "engine/IBackup.h"
#include "platform/IMainWndStatus.h"

void CBackup::keepArchiveMarks() {
    std::vector<CObjPointer<CBackupItem>> marked;
    walkItems([&marked](CBackupItem& item) {
        if (item.hasAttr(CBackupItem::attrInArchive))
            marked.emplace_back(&item);
        return true;
    });
    m_aArchiveMarksBeforeBuild = std::move(marked);
}

void CBackup::forgetArchiveMarks() {
    m_aArchiveMarksBeforeBuild.reset();
}

void CBackup::restoreArchiveMarks() {
    if (!m_aArchiveMarksBeforeBuild)
        return;
    // What the unrecorded archive would have held is no mark: only what
    // was marked before.
    walkItems([](CBackupItem& item) {
        item.setAttr(CBackupItem::attrInArchive, false);
        return true;
    });
    for (const CObjPointer<CBackupItem>& item : *m_aArchiveMarksBeforeBuild)
        item->setAttr(CBackupItem::attrInArchive, true);
    m_aArchiveMarksBeforeBuild.reset();
    IMainWndStatus* window = IBackupHost::host().statusReceiver();
    IBackup* shown = window ? window->getViewIBackup() : nullptr;
    if (m_bSelected && shown && shown->getBackup() == this)
        window->reloadContentViewData(m_pIBackup);
}
