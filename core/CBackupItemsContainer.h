#pragma once
// The child list shared by a backup (the root of the item tree) and by every
// item. Children are kept sorted by CBackupItem::lessFunc and never hold two
// items that are equal ignoring case. A child is always emptied bottom-up
// before it is dropped, which breaks the child-to-parent reference cycles.
#include <QVariantMap>
#include <vector>

#include "core/CObjPointer.h"

class CBackupItem;
class CUDArch;

class CBackupItemsContainer {
public:
    CBackupItemsContainer() = default;
    CBackupItemsContainer(const CBackupItemsContainer&) = delete;
    CBackupItemsContainer& operator=(const CBackupItemsContainer&) = delete;
    virtual ~CBackupItemsContainer();

    virtual void resetLocationInBackup();
    virtual CObjPointer<CBackupItem> getParent() const;
    // The container rule of the dictionary form: "SubItems" maps child names
    // to child dictionaries.
    virtual void saveToDict(QVariantMap& dict) const;
    virtual void loadFromDict(const QVariantMap& dict);
    // The binary form: block 2, the children (writes or reads by the
    // archive's mode; reading merges into the tree).
    virtual void serialize(CUDArch& ar);

    // Inserts a new item in order; an empty pointer when an equal sibling exists.
    CObjPointer<CBackupItem> insertNewItem(const QString& path, const CObjPointer<CBackupItem>& parent);
    void removeItemAt(qsizetype index);
    void removeItem(const CObjPointer<CBackupItem>& item);
    // Removes the whole subtree below this container, deepest items first,
    // without recursion (a tree may be arbitrarily deep).
    void removeAllItems();
    void sortItems(bool recursive);

    std::vector<CObjPointer<CBackupItem>> m_aItems;

protected:
    // The item this container belongs to, or null for a backup: the parent
    // given to children read from a dictionary.
    virtual CBackupItem* containerItem() { return nullptr; }
};
