#pragma once
// The child list shared by a backup (the root of the item tree) and by every
// item. Children are kept sorted by CBackupItem::lessFunc and never hold two
// items that are equal ignoring case. A child is always emptied bottom-up
// before it is dropped, which breaks the child-to-parent reference cycles.
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <vector>

#include "core/CObjPointer.h"

class CBackup;
class CBackupItem;
class CUDArch;

class CBackupItemsContainer {
public:
    CBackupItemsContainer() = default;
    CBackupItemsContainer(const CBackupItemsContainer&) = delete;
    CBackupItemsContainer& operator=(const CBackupItemsContainer&) = delete;
    virtual ~CBackupItemsContainer();

    // Disk scan: refreshes every child, in order, with the same arguments
    // (see CBackupItem::refreshFromDisk). backup may be null: then no
    // filter applies and nothing is marked modified.
    virtual void refreshFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive);
    // Filters: with recursive, applies the filters to every child and its
    // children; otherwise nothing.
    virtual void applyFilters(CBackup* backup, bool resetUserChoice, bool recursive);
    virtual void resetLocationInBackup();
    // Tar log: the deepest item that matches the leading components of an
    // archive member name. found is true only when all components matched;
    // depth starts at 1 and ends at the level of the item returned.
    virtual CObjPointer<CBackupItem> tarFindBackupItem(const QStringList& components, bool& found, int& depth);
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
    // Visits every item below this container in order, each with its whole
    // subtree before its next sibling, on an own stack (a tree may be deeper
    // than the call stack allows). visit(CBackupItem&) answers whether to go
    // on into that item's children. Defined in CBackupItem.h.
    template <class Visit>
    void walkItems(Visit&& visit) const;
    // Tar log: binary search of the children for key (a member path) in
    // their order; found tells whether the child at the returned position
    // matches the key ignoring case. Siblings share their parent's path, so
    // only the last components decide: the search compares names.
    qsizetype tarComp_lower_baund(const QString& key, bool& found) const;
    qsizetype tarLowerBoundByName(QStringView name, bool& found) const;
    // tarFindBackupItem over components given as views (the parser's form).
    CObjPointer<CBackupItem> tarFindMember(const QStringView* components, int count, bool& found, int& depth) const;

    // Build lists, written through CTarListWriter. The list file names
    // every included child (a top-level item by its folder and name, any
    // other by its stored path), and with recursive their children too.
    // The exclude list names every child that is not included and, when
    // incremental, every archived file unchanged on disk since; with
    // recursive it goes on into included children; names the list cannot
    // hold go to unlisted (see CTarListWriter::writeExcludeName). Each
    // answers the number of names written.
    int collectIncludedItemsToStream(std::FILE* stream, bool recursive);
    // Restore list of the whole tree: every included child by its name
    // (withParentFolders: after a "-C" line with its parent folder, the
    // form that puts it back where it came from), and with recursive their
    // children by their stored paths. Answers the number of names written.
    int collectExtractedItemsToStream(std::FILE* stream, bool recursive, bool withParentFolders);
    virtual int collectExcludedItemsToStream(std::FILE* stream, bool incremental, bool recursive,
                                             QStringList* unlisted = nullptr);

    std::vector<CObjPointer<CBackupItem>> m_aItems;

protected:
    // The item this container belongs to, or null for a backup: the parent
    // given to children read from a dictionary.
    virtual CBackupItem* containerItem() { return nullptr; }
};
