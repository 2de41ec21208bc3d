#pragma once
// One file system object of a backup's item tree: its stored path, size,
// modification date, creator and type codes and a word of flags. A top-level
// item stores its absolute path; every other item stores its path relative to
// the folder holding its top-level item (the form of archive member names).
#include <QDateTime>
#include <QString>
#include <limits>
#include <vector>

#include "core/CArchiveMarks.h"
#include "core/CAttributeNames.h"
#include "core/CBackupItemsContainer.h"
#include "core/CObjPointer.h"
#include "core/IItemViewWrapper.h"

struct CFolderListing;

class CBackupItem : public CRefCounter, public CBackupItemsContainer {
public:
    enum Attributes : quint32 {
        attrDirectory = 0x0001,
        attrInvisible = 0x0002,
        attrSymLink = 0x0004,
        attrApplication = 0x0040,
        attrFinderData = 0x0080,
        attrPackage = 0x0100,
        attrRsrcFork = 0x0200,
        attrIncluded = 0x0800,
        attrIncludedByUser = 0x1000,
        attrExcludedByUser = 0x2000,
        attrInArchive = 0x4000,
        attrOnDisk = 0x8000,
        // On disk at the last build of an incremental chain (saved with
        // the other flags): what the next build finds gone has vanished.
        attrOnDiskAtBuild = 0x10000,
    };

    CBackupItem(const QString& path, const CObjPointer<CBackupItem>& parent);
    ~CBackupItem() override;

    // Disk scan. refreshFromDisk reads the item's kind, size, date, codes
    // and flags from disk, applies the backup's filters and, with
    // recursive, lists and refreshes its folder (only included ones with
    // onlyIncluded). addSubItmesFromDisk lists the item's folder into new
    // children (existing ones are kept) and refreshes every child. Neither
    // ever enters a symbolic link or a package shown as a file.
    void refreshFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) override;
    void addSubItmesFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive);
    // Sets the included flag from the backup's filter bits and pattern;
    // user choices survive unless resetUserChoice and a filter excludes.
    void applyFilters(CBackup* backup, bool resetUserChoice, bool recursive) override;
    // True when the name matches a piece of the "|"-separated exclude
    // pattern (shell pattern, "/" only matched by "/", letters ignoring case).
    static bool matchesExcludePattern(const QString& pattern, const QString& name);
    // The folder of mounted volumes directly below a top-level item
    // ("Volumes", and on Linux "media" and "mnt"): never switched on.
    bool isMountsFolder() const;

    void resetLocationInBackup() override;
    CObjPointer<CBackupItem> getParent() const override { return m_pParent; }

    // Tar log. The search key of an item is its stored path, or its name
    // for a top-level item; keys compare ignoring case.
    CObjPointer<CBackupItem> tarFindBackupItem(const QStringList& components, bool& found, int& depth) override;
    static bool lessTarCompareFunc(const CObjPointer<CBackupItem>& item, const QString& key);
    // The last component of the stored path ("/" for "/"), without a copy.
    QStringView nameView() const;
    bool tarLess(const QString& key) const;
    bool tarGreat(const QString& key) const;
    bool tarEq(const QString& key) const;
    // Records what a long tar line says: in-archive, size (when given),
    // date and time taken as UTC (a fraction of a second is dropped), and
    // the symbolic-link, directory and package flags (only ever set here).
    void refreshFromTarComponents(QStringView mode, QStringView size, QStringView date, QStringView time,
                                  QStringView name);
    // Records what a build's name line says, with what the long line would
    // have said taken from the scan: in-archive, the date read from the
    // disk (as tar prints it: local wall-clock time, kept as UTC), a size of
    // 0 for folders and symbolic links.
    void refreshFromScannedMember();
    // The item's member name in the archives: the stored path, or the name
    // for a top-level item.
    QString getArchiveRelativePath() const;
    // The entries that restore this item alone (the contents browser's
    // selection): nothing for an item that is not included or has no path;
    // a top-level item by its name, after "-C" and its parent folder when
    // restored to its place of origin; a deeper item by its stored path.
    void appendToRestoreList(QStringList& list, bool useOriginPath) const;
    // Where a restored item lies: root joined with the member name when a
    // root folder is given, else the item's absolute path.
    QString getRestoreTargetPath(const QString& root) const;
    // Resource forks and Finder codes of restored and stored files. The
    // codes are written into the target's Finder info (nothing for a
    // folder or a missing target). copyRsrcForkToBackupLocation stages a
    // non-empty fork as a plain file at the member name under the backup's
    // staging folder and sets the resource-fork flag (cleared when there is
    // no fork or staging failed); restoreRsrcFork writes a staged fork back
    // into the restored file, with the item's codes.
    void restoreCreatorType(const QString& root);
    bool copyRsrcForkToBackupLocation(CBackup* backup);
    bool restoreRsrcFork(const QString& stagedPath, const QString& root);
    void saveToDict(QVariantMap& dict) const override;
    void loadFromDict(const QVariantMap& dict) override;
    // Block 3, then for a folder its children.
    void serialize(CUDArch& ar) override;

    // Stores the path without one trailing "/" ("/" stays); "" is stored as none.
    void setPath(const QString& path);
    void setModificationDate(const QDateTime& date);
    QString getName() const;
    QString getAbsolutePath() const;
    CObjPointer<CBackupItem> getRootItem() const;
    bool isParentIncluded() const;
    // Included by the filters or switched on, and not switched off.
    bool isIncluded() const;
    void setIncludeByUser(bool include);
    // The "%z" offset of the nearest modification date up the tree (or now).
    QString getPreferredTimeZone() const;

    bool hasAttr(quint32 bits) const { return (m_nAttributes & bits) != 0; }
    // Where the item is, by its in-archive and on-disk flags.
    enum Location { locationNowhere, locationOnDisk, locationInArchive, locationBoth };
    Location location() const {
        const bool inArchive = hasAttr(attrInArchive);
        const bool onDisk = hasAttr(attrOnDisk);
        return inArchive ? (onDisk ? locationBoth : locationInArchive) : (onDisk ? locationOnDisk : locationNowhere);
    }
    void setAttr(quint32 bits, bool on) { m_nAttributes = on ? (m_nAttributes | bits) : (m_nAttributes & ~bits); }

    // Order and equality by path (top-level items by name), ignoring case.
    // When either key is none, <, > and == are false.
    bool operator<(const CBackupItem& other) const;
    bool operator>(const CBackupItem& other) const;
    bool operator==(const CBackupItem& other) const;
    bool operator!=(const CBackupItem& other) const { return !(*this == other); }
    static bool lessFunc(const CObjPointer<CBackupItem>& a, const CObjPointer<CBackupItem>& b);

    // 1 ascending (initial), -1 descending.
    static int m_nSortOrder;

    QString m_sPath;
    QDateTime m_pModificationDate;
    quint64 m_nSize = 0;
    quint32 m_nAttributes = attrIncluded;
    quint32 m_nCreator = 0;
    quint32 m_nType = 0;
    // The extended attributes the last disk refresh found (CAttributeNames
    // bits); never saved. Beside the codes, where it takes no room of its own.
    quint8 m_nDiskAttrNames = CAttributeNames::unknown;
    // Modification time in seconds the last disk refresh read (kept even
    // when the item shows its archive's date); never saved.
    static constexpr qint64 kNoDiskTime = std::numeric_limits<qint64>::min();
    qint64 m_nDiskModSeconds = kNoDiskTime;
    CObjPointer<CBackupItem> m_pParent;
    // Which archives hold the item, with its size and date in each (none
    // until a build or a listing marks it); saved with the item.
    CArchiveMarks m_aArchiveMarks;
    CArchiveMarks& archiveMarks() { return m_aArchiveMarks; }
    // The view wrapper of the item, made by the first view that shows it
    // (none in programs without a window); detached and released with the
    // item.
    CObjPointer<IItemViewWrapper> m_pIBackupItem;

protected:
    CBackupItem* containerItem() override { return this; }

private:
    QString sortKey() const;
    // One item's part of the disk scan (no listing); true when the walk
    // should go on into its folder.
    bool refreshItemFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive);
    // Lists the folder into new children; false when the item cannot have
    // listed children (not a folder, a link, a collapsed package). With
    // listing, what a build learns besides (CFolderListing).
    bool listFolderFromDisk(CBackup* backup, CFolderListing* listing = nullptr);
    // True when a child's stored path equals path, case folded (children
    // in ascending order).
    bool hasChildWithPath(const QString& path) const;
    // Drops the children of a package shown as one file.
    void collapsePackage(CBackup* backup);
    void applyFiltersToItem(CBackup* backup, bool resetUserChoice);
    // The tar key compared with key ignoring case (0 when either is none:
    // callers check that first).
    int tarCompare(const QString& key, bool& comparable) const;
};

template <class Visit>
void CBackupItemsContainer::walkItems(Visit&& visit) const {
    std::vector<CBackupItem*> pending;
    for (auto it = m_aItems.rbegin(); it != m_aItems.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        CBackupItem* item = pending.back();
        pending.pop_back();
        if (!visit(*item))
            continue;
        for (auto it = item->m_aItems.rbegin(); it != item->m_aItems.rend(); ++it)
            pending.push_back(it->get());
    }
}
