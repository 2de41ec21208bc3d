/*
 * Keeps the sorted child list that the backup tree is built from, and moves it to and from
 * dictionaries. insertNewItem and removeItem find their place by binary search with
 * CBackupItem::lessFunc, so they rely on m_aItems being in that order; code that upsets it must
 * call sortItems before using them again. loadFromDict rebuilds children through insertNewItem,
 * which refuses duplicates. Removal empties an item's subtree before letting go of the item.
 */
#include "core/CBackupItemsContainer.h"

#include <algorithm>

#include "core/CBackupItem.h"
#include "core/CDictKeys.h"
#include "core/CDictValues.h"

CBackupItemsContainer::~CBackupItemsContainer() {
    removeAllItems();
}

void CBackupItemsContainer::resetLocationInBackup() {
    for (const auto& child : m_aItems)
        child->resetLocationInBackup();
}

CObjPointer<CBackupItem> CBackupItemsContainer::getParent() const {
    return {};
}

CObjPointer<CBackupItem> CBackupItemsContainer::insertNewItem(const QString& path,
                                                              const CObjPointer<CBackupItem>& parent) {
    CObjPointer<CBackupItem> item(new CBackupItem(path, parent));
    // Info files and listings give children in order: one comparison with
    // the last child then places the new one.
    if (m_aItems.empty() || CBackupItem::lessFunc(m_aItems.back(), item)) {
        m_aItems.push_back(item);
        return item;
    }
    // Reached when the new item does not sort after the last child: with children a and c, b stops
    // at c and goes in before it.
    auto pos = std::lower_bound(m_aItems.begin(), m_aItems.end(), item, &CBackupItem::lessFunc);
    if (pos != m_aItems.end() && **pos == *item)
        return {};  // the refused item goes with the last pointer to it
    m_aItems.insert(pos, item);
    return item;
}

void CBackupItemsContainer::removeItemAt(qsizetype index) {
    if (index < 0 || index >= qsizetype(m_aItems.size()))
        return;
    // The item is emptied before it is erased because its children point back to it as their
    // parent; left in place, they and the item would keep one another alive.
    m_aItems[size_t(index)]->removeAllItems();
    m_aItems.erase(m_aItems.begin() + index);
}

void CBackupItemsContainer::removeItem(const CObjPointer<CBackupItem>& item) {
    if (!item)
        return;
    auto pos = std::lower_bound(m_aItems.begin(), m_aItems.end(), item, &CBackupItem::lessFunc);
    if (pos == m_aItems.end() || !(**pos == *item))
        return;
    (*pos)->removeAllItems();
    m_aItems.erase(pos);
}

void CBackupItemsContainer::removeAllItems() {
    if (m_aItems.empty())
        return;
    // Collect the subtree in pre-order, then empty the child lists and let
    // go of the items from the end: every item is released after all of its
    // descendants, so no destructor ever reaches down or up the tree.
    std::vector<CObjPointer<CBackupItem>> order;
    order.reserve(m_aItems.size());
    for (const auto& child : m_aItems)
        order.push_back(child);
    // The vector grows while it is walked, so the loop uses an index: push_back may reallocate and
    // invalidate iterators. With children A and B, and A1 under A, it ends as A, B, A1, each item
    // behind its parent.
    for (size_t i = 0; i < order.size(); ++i) {
        for (const auto& grandchild : order[i]->m_aItems)
            order.push_back(grandchild);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        (*it)->m_aItems.clear();
    m_aItems.clear();
    while (!order.empty())
        order.pop_back();
}

void CBackupItemsContainer::sortItems(bool recursive) {
    std::vector<CBackupItemsContainer*> pending{this};
    while (!pending.empty()) {
        CBackupItemsContainer* container = pending.back();
        pending.pop_back();
        std::stable_sort(container->m_aItems.begin(), container->m_aItems.end(), &CBackupItem::lessFunc);
        if (recursive) {
            for (const auto& child : container->m_aItems)
                pending.push_back(child.get());
        }
    }
}

void CBackupItemsContainer::saveToDict(QVariantMap& dict) const {
    QVariantMap subItems;
    for (const auto& child : m_aItems) {
        // A child with a null path is left out together with its subtree.
        if (child->m_sPath.isNull())
            continue;
        QVariantMap childDict;
        child->saveToDict(childDict);
        subItems.insert(child->getName(), childDict);
    }
    if (!subItems.isEmpty())
        dict.insert(cnsSubItems, subItems);
}

void CBackupItemsContainer::loadFromDict(const QVariantMap& dict) {
    QVariantMap subItems;
    if (!CDictValues::readDict(dict, cnsSubItems, subItems))
        return;
    const CObjPointer<CBackupItem> parent(containerItem());
    // The map runs in key order, which need not be lessFunc's order; insertNewItem makes up the
    // difference.
    for (auto it = subItems.cbegin(); it != subItems.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap childDict = it.value().toMap();
        QString path;
        if (!CDictValues::readString(childDict, cnsPath, path) || path.isEmpty())
            continue;
        // Empty when an equal sibling came first: that one stays, and this entry is dropped with
        // its subtree.
        CObjPointer<CBackupItem> child = insertNewItem(path, parent);
        if (child)
            child->loadFromDict(childDict);
    }
}
