#pragma once
// The contents browser's model: the item tree of the backup it shows, five
// columns (name with icon, location image, date, size, "Included" check
// box). Indexes stand for the items' IBackupItem wrappers. A folder's
// children are read from disk the first time they are counted, and again
// once the folder was collapsed (setShouldRefresh); nothing else here reads
// the disk, data() least of all. Every change made through the model is
// announced to the views with the matching rows; a reset (reload) follows
// changes made behind its back, such as an archive listing.
//
// The find filter narrows the tree to the items whose names contain a text,
// with the folders that lead to them, over what the tree holds; while it is
// on no folder is read from disk.
#include <QAbstractItemModel>
#include <QHash>
#include <QStringList>
#include <vector>

#include "core/CBackup.h"
#include "core/CObjPointer.h"

class IBackupItem;

class CBackupItemsModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { colName = 0, colLocation, colDate, colSize, colIncluded, kColumnCount };

    explicit CBackupItemsModel(QObject* parent = nullptr);
    ~CBackupItemsModel() override;

    // Shows a backup (held while shown), or nothing; resets the model.
    void setBackup(CBackup* backup);
    CBackup* backup() const { return m_pBackup.get(); }
    // Resets the model over the tree as it is now.
    void reload();

    IBackupItem* wrapperAt(const QModelIndex& index) const;
    CBackupItem* itemAt(const QModelIndex& index) const;
    // The index of an item of the shown tree (invalid when it is not there,
    // or hidden by the find filter).
    QModelIndex indexOf(CBackupItem* item, int column = colName) const;
    // A folder shows an expander: a directory that is not a link, and not a
    // package unless packages are browsed as folders.
    static bool isExpandable(const CBackupItem& item);

    // Browser commands. addPaths adds each absolute path as a top-level item
    // (a name already there is left alone); it answers false without a
    // backup or paths. removeItems takes the rows' items (last row first)
    // and applies the remove rules: a top-level item leaves the tree, a
    // deeper one found in the archive or on disk is switched off, any other
    // leaves its folder. setIncluded switches an item on or off. Each marks
    // the backup modified.
    bool addPaths(const QStringList& paths);
    void removeItems(const std::vector<CObjPointer<CBackupItem>>& items);
    bool setIncluded(const QModelIndex& index, bool include);
    // Sorts the whole tree by the current sort order, keeping the views'
    // expanded folders and selection.
    void sortTree();
    // The folder was collapsed: its children are read again when next shown.
    void setShouldRefresh(const QModelIndex& index);

    // Find filter; an empty text shows the whole tree.
    void setFilterText(const QString& text);
    QString filterText() const { return m_sFilter; }
    bool isFiltered() const { return !m_sFilter.isEmpty(); }
    // Items the filter shows (matches and their folders).
    qsizetype filteredItemCount() const { return m_nFilterCount; }

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;

    // Texts of the cells, as shown.
    static QString formatDate(const QDateTime& date);
    static QString formatSize(const CBackupItem& item);

signals:
    // A folder was read from disk while counting its children.
    void folderRead(CBackupItem* folder);

private:
    const CBackupItemsContainer* containerFor(const QModelIndex& parent) const;
    // The child list an item belongs to: its parent's, or the backup's.
    const CBackupItemsContainer* containerOf(const CBackupItem* item) const;
    int childCount(const CBackupItemsContainer* container) const;
    CBackupItem* childAt(const CBackupItemsContainer* container, int row) const;
    int rowOf(CBackupItem* item) const;
    QModelIndex makeIndex(int row, int column, CBackupItem* item) const;
    // Reads a folder's children from disk and moves the persistent indexes
    // to the rows the items have now.
    void readFolder(CBackupItem* item);
    void remapPersistentIndexes();
    // Announces the item's row and the rows of its shown descendants.
    void announceSubtree(CBackupItem* item);
    void rebuildFilter();
    void markVisible(CBackupItem* item);
    // New stamp for the indexes handed out from now on.
    void restamp();

    CObjPointer<CBackup> m_pBackup;
    quint32 m_nStamp = 0;
    QString m_sFilter;
    // The rows the filter shows below each container, in tree order; the
    // items are held, so a row never outlives its item.
    QHash<const CBackupItemsContainer*, std::vector<CObjPointer<CBackupItem>>> m_aFilterChildren;
    qsizetype m_nFilterCount = 0;
};
