/*
 * Gives each tree item a single wrapper, made on first request, and keeps a wrapper's memory valid
 * while a view may still hold an index to it. A model opens a stamp, marks the wrappers it hands
 * out, and closes the stamp at its next reset. The open stamps and the kept wrappers are lists
 * shared by the whole program, without a lock.
 */
#include "ui/IBackupItem.h"

#include <algorithm>

#include "ui/IFileIcons.h"
#include "ui/IImages.h"

namespace {

// Stamps of the model resets whose indexes views may still hold.
std::vector<quint32>& openStamps() {
    static std::vector<quint32> stamps;
    return stamps;
}

// Detached wrappers kept for those indexes.
std::vector<CObjPointer<IBackupItem>>& keptWrappers() {
    static std::vector<CObjPointer<IBackupItem>> kept;
    return kept;
}

quint32 s_nLastStamp = 0;

}  // namespace

IBackupItem* IBackupItem::of(CBackupItem* item) {
    if (!item)
        return nullptr;
    if (!item->m_pIBackupItem)
        item->m_pIBackupItem = new IBackupItem(item);
    return static_cast<IBackupItem*>(item->m_pIBackupItem.get());
}

QIcon IBackupItem::getIconRep() const {
    return m_pBackupItem ? IFileIcons::iconFor(*m_pBackupItem) : QIcon();
}

QString IBackupItem::locationImageName(const CBackupItem& item) {
    switch (item.location()) {
    case CBackupItem::locationBoth:
        return QStringLiteral("MixedLocation");
    case CBackupItem::locationInArchive:
        return QStringLiteral("BackupLocation");
    case CBackupItem::locationOnDisk:
        return QStringLiteral("HDLocation");
    case CBackupItem::locationNowhere:
        break;
    }
    return QString();
}

QIcon IBackupItem::getLocationImage() const {
    if (!m_pBackupItem)
        return QIcon();
    const QString name = locationImageName(*m_pBackupItem);
    return name.isEmpty() ? QIcon() : IImages::icon(name);
}

// The kept list takes its own hold on the wrapper, so it outlives the item that held it. A wrapper
// with stamp 0 was not put under a stamp and is not kept.
void IBackupItem::detachItem() {
    m_pBackupItem = nullptr;
    const std::vector<quint32>& open = openStamps();
    if (m_nStamp != 0 && std::find(open.begin(), open.end(), quint32(m_nStamp)) != open.end())
        keptWrappers().emplace_back(this);
}

quint32 IBackupItem::openStamp() {
    // Stamps run from 1 to 0x7fffffff to fit the wrapper's 31-bit field, and after the highest
    // comes 1, because 0 means no stamp.
    s_nLastStamp = s_nLastStamp >= 0x7fffffffu ? 1 : s_nLastStamp + 1;
    openStamps().push_back(s_nLastStamp);
    return s_nLastStamp;
}

void IBackupItem::closeStamp(quint32 stamp) {
    std::vector<quint32>& open = openStamps();
    open.erase(std::remove(open.begin(), open.end(), stamp), open.end());
    std::vector<CObjPointer<IBackupItem>>& kept = keptWrappers();
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [stamp](const CObjPointer<IBackupItem>& wrapper) { return wrapper->m_nStamp == stamp; }),
               kept.end());
}
