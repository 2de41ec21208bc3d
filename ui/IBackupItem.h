#pragma once
// The contents browser's wrapper of one item of a backup's tree: what the
// browser model's indexes stand for. The item holds it (made the first time
// the browser shows the item) and detaches it when the item is destroyed; a
// detached wrapper answers no item, so an index the view still holds can
// never reach a destroyed item. The wrapper also remembers whether the
// item's folder must be read from disk before its children are counted.
#include <QIcon>
#include <QString>
#include <vector>

#include "core/CBackupItem.h"
#include "core/IItemViewWrapper.h"

class IBackupItem final : public IItemViewWrapper {
public:
    explicit IBackupItem(CBackupItem* item) : m_pBackupItem(item) {}

    // The item's wrapper, made and handed to the item when it has none.
    static IBackupItem* of(CBackupItem* item);

    CBackupItem* getBackupItem() const { return m_pBackupItem; }
    void setBackupItem(CBackupItem* item) { m_pBackupItem = item; }
    // True until the folder's children were read from disk, and again once
    // the folder was collapsed.
    bool getShouldRefresh() const { return m_bShouldRefresh; }
    void setShouldRefresh(bool refresh) { m_bShouldRefresh = refresh; }
    // The item's icon at 16 x 16 points (from its name and flags, without
    // reading the disk); a null icon without an item. Icons are shared by
    // kind, so the wrapper keeps none of its own and setIconRep does nothing.
    QIcon getIconRep() const;
    void setIconRep(const QIcon&) {}
    // Where the item is: "MixedLocation" (in the archive and on disk),
    // "BackupLocation" (archive only), "HDLocation" (disk only), or none.
    static QString locationImageName(const CBackupItem& item);
    QIcon getLocationImage() const;

    void detachItem() override;

    // Models that hand wrappers out in their indexes: each takes a stamp for
    // the indexes of one reset and closes it at the next. A wrapper whose
    // item goes away while the stamp of its last index is open is kept
    // (detached) until that stamp is closed, since a view may still hold
    // the index.
    static quint32 openStamp();
    static void closeStamp(quint32 stamp);
    void setStamp(quint32 stamp) { m_nStamp = stamp & 0x7fffffffu; }

private:
    CBackupItem* m_pBackupItem;
    quint32 m_nStamp : 31 = 0;
    quint32 m_bShouldRefresh : 1 = 1;
};
