/*
 * Presents the item tree of one backup as a Qt item model. A view goes down through index(), which
 * finds the container, picks the child and wraps it in an index, and goes back up through
 * parent(), which asks rowOf() for the row. The rows have two sources: the containers' own lists,
 * or, while a find text is set, the lists in m_aFilterChildren. childCount(), childAt() and
 * rowOf() have to choose the same source or the view gets rows that do not match. The filter lists
 * are a snapshot, so each change to the tree or the text has to rebuild them inside a reset or a
 * layout change.
 */
#include "ui/CBackupItemsModel.h"

#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringMatcher>
#include <algorithm>

#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "ui/CBackupsListModel.h"
#include "ui/IBackupItem.h"
#include "ui/IFileIcons.h"
#include "ui/IImages.h"

namespace {

// m_aFilterChildren is keyed by container pointer, so an item has to be turned into its container
// base before it is looked up there. Null stays null.
const CBackupItemsContainer* asContainer(const CBackupItem* item) {
    return static_cast<const CBackupItemsContainer*>(item);
}

QString locationText(const CBackupItem& item) {
    switch (item.location()) {
    case CBackupItem::locationBoth:
        return CStrings::localized("In the archive and on disk");
    case CBackupItem::locationInArchive:
        return CStrings::localized("In the archive only");
    case CBackupItem::locationOnDisk:
        return CStrings::localized("On disk only");
    case CBackupItem::locationNowhere:
        break;
    }
    return CStrings::localized("Neither in the archive nor on disk");
}

}  // namespace

// The stamp opened here is held for the model's life, exchanged by restamp(), and closed by the
// destructor.
CBackupItemsModel::CBackupItemsModel(QObject* parent)
    : QAbstractItemModel(parent), m_nStamp(IBackupItem::openStamp()) {}

CBackupItemsModel::~CBackupItemsModel() {
    IBackupItem::closeStamp(m_nStamp);
}

// The new stamp is opened before the old one is closed, so the model holds an open stamp at every
// moment. Wrappers take the new value when makeIndex() next hands them out.
void CBackupItemsModel::restamp() {
    const quint32 old = m_nStamp;
    m_nStamp = IBackupItem::openStamp();
    IBackupItem::closeStamp(old);
}

// The backup is exchanged before the filter is rebuilt, because rebuildFilter() walks m_pBackup.
// Both happen inside the reset, so no view asks for rows while the lists still belong to the
// previous backup. The find text stays and applies to the new backup as well.
void CBackupItemsModel::setBackup(CBackup* backup) {
    beginResetModel();
    m_pBackup = backup;
    rebuildFilter();
    restamp();
    endResetModel();
}

void CBackupItemsModel::reload() {
    beginResetModel();
    rebuildFilter();
    restamp();
    endResetModel();
}

// ---- Items and indexes ------------------------------------------------------

IBackupItem* CBackupItemsModel::wrapperAt(const QModelIndex& index) const {
    // The internal pointer of another model's index, a proxy's for instance, is not an
    // IBackupItem, and the cast below would not notice.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<IBackupItem*>(index.internalPointer());
}

CBackupItem* CBackupItemsModel::itemAt(const QModelIndex& index) const {
    IBackupItem* wrapper = wrapperAt(index);
    return wrapper ? wrapper->getBackupItem() : nullptr;
}

bool CBackupItemsModel::isExpandable(const CBackupItem& item) {
    if (!item.hasAttr(CBackupItem::attrDirectory) || item.hasAttr(CBackupItem::attrSymLink))
        return false;
    // With m_bResolveBundlesAsDir off, a directory that carries attrPackage is shown as a single
    // leaf; with it on, it opens like any other folder.
    return !item.hasAttr(CBackupItem::attrPackage) || CBackupContainer::m_globalBackupContainer.m_bResolveBundlesAsDir;
}

// The invalid index stands for the root, whose container is the backup itself. The answer is null
// when no backup is shown or the index is not one of this model's, and childCount() and childAt()
// accept that.
const CBackupItemsContainer* CBackupItemsModel::containerFor(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_pBackup.get();
    const CBackupItem* item = itemAt(parent);
    return item ? asContainer(item) : nullptr;
}

int CBackupItemsModel::childCount(const CBackupItemsContainer* container) const {
    if (!container)
        return 0;
    // Only containers with at least one shown row have an entry, so a missing entry means no rows.
    if (isFiltered()) {
        auto found = m_aFilterChildren.constFind(container);
        return found == m_aFilterChildren.constEnd() ? 0 : int(found->size());
    }
    return int(container->m_aItems.size());
}

CBackupItem* CBackupItemsModel::childAt(const CBackupItemsContainer* container, int row) const {
    if (!container || row < 0)
        return nullptr;
    if (isFiltered()) {
        auto found = m_aFilterChildren.constFind(container);
        if (found == m_aFilterChildren.constEnd() || size_t(row) >= found->size())
            return nullptr;
        return (*found)[size_t(row)].get();
    }
    if (size_t(row) >= container->m_aItems.size())
        return nullptr;
    return container->m_aItems[size_t(row)].get();
}

// A top-level item has no m_pParent, so its container is taken to be the shown backup. That is an
// assumption, not a check: an item of another tree gets the same answer, and rowOf() then rejects
// it by identity.
const CBackupItemsContainer* CBackupItemsModel::containerOf(const CBackupItem* item) const {
    return item->m_pParent ? asContainer(item->m_pParent.get())
                           : static_cast<const CBackupItemsContainer*>(m_pBackup.get());
}

// Finds the row by name first and confirms it by identity, and answers -1 for an item that has no
// row here. The views call parent() very often, so the binary search carries the load and the
// plain walk is the fallback.
int CBackupItemsModel::rowOf(CBackupItem* item) const {
    if (!item || !m_pBackup)
        return -1;
    const CBackupItemsContainer* container = containerOf(item);
    if (isFiltered()) {
        auto found = m_aFilterChildren.constFind(container);
        if (found == m_aFilterChildren.constEnd())
            return -1;
        // The rows keep the tree's order, which is the order of the names.
        const std::vector<CObjPointer<CBackupItem>>& rows = *found;
        const QStringView name = item->nameView();
        const int order = CBackupItem::m_nSortOrder;
        auto pos = std::lower_bound(rows.begin(), rows.end(), name,
                                    [order](const CObjPointer<CBackupItem>& row, QStringView key) {
                                        const int compared = row->nameView().compare(key, Qt::CaseInsensitive);
                                        // With order -1 the rows run from last name to first, so
                                        // the comparison is turned round. For rows "c", "b", "a"
                                        // and the key "b", "c" compares greater and is passed
                                        // over, "b" does not, and the search stops at row 1.
                                        return order == -1 ? compared > 0 : compared < 0;
                                    });
        if (pos != rows.end() && pos->get() == item)
            return int(pos - rows.begin());
        // Names that differ only in case compare equal above. With "README" and "Readme" side by
        // side the search stops at the first, so the second is found only by this walk.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].get() == item)
                return int(i);
        }
        return -1;
    }
    // Siblings are kept in name order: a binary search finds the row, and
    // the identity check (then a plain walk) keeps a foreign item out.
    bool found = false;
    const qsizetype pos = container->tarLowerBoundByName(item->nameView(), found);
    if (found && container->m_aItems[size_t(pos)].get() == item)
        return int(pos);
    for (size_t i = 0; i < container->m_aItems.size(); ++i) {
        if (container->m_aItems[i].get() == item)
            return int(i);
    }
    return -1;
}

// The single place where indexes are created, which is why wrapperAt() may read the internal
// pointer back as an IBackupItem. The index holds a bare pointer and does not keep the wrapper
// alive.
QModelIndex CBackupItemsModel::makeIndex(int row, int column, CBackupItem* item) const {
    IBackupItem* wrapper = IBackupItem::of(item);
    wrapper->setStamp(m_nStamp);
    return createIndex(row, column, wrapper);
}

// Tests the two ends of the item's chain of parents: the item has to be a row of its own
// container, and its topmost ancestor a row of the backup. The second test is what refuses an item
// from another backup, since such an item is still a proper row of its own folder.
QModelIndex CBackupItemsModel::indexOf(CBackupItem* item, int column) const {
    if (column < 0 || column >= kColumnCount)
        return {};
    // The item must belong to the shown tree: its top-level item is a child
    // of the shown backup.
    const int row = rowOf(item);
    if (row < 0)
        return {};
    const CBackupItem* top = item;
    while (top->m_pParent)
        top = top->m_pParent.get();
    if (top != item && rowOf(const_cast<CBackupItem*>(top)) < 0)
        return {};
    return makeIndex(row, column, item);
}

// Children hang below column 0 only, the usual Qt convention, so a parent in another column has
// none. A row out of range makes childAt() answer null, which becomes an invalid index.
QModelIndex CBackupItemsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumnCount || (parent.isValid() && parent.column() != 0))
        return {};
    CBackupItem* item = childAt(containerFor(parent), row);
    return item ? makeIndex(row, column, item) : QModelIndex();
}

QModelIndex CBackupItemsModel::parent(const QModelIndex& index) const {
    CBackupItem* item = itemAt(index);
    if (!item || !item->m_pParent)
        return {};
    // The parent index is made in column 0 whatever column was asked about, because index() and
    // rowCount() accept no other column as a parent.
    CBackupItem* parentItem = item->m_pParent.get();
    const int row = rowOf(parentItem);
    return row < 0 ? QModelIndex() : makeIndex(row, 0, parentItem);
}

// Counting is what triggers the disk read. The folder is read before childCount() looks at the
// container, so the view gets the count that includes the new children. With the filter on, this
// step is skipped and only the snapshot is counted.
int CBackupItemsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const CBackupItemsContainer* container = containerFor(parent);
    if (!container)
        return 0;
    if (parent.isValid() && !isFiltered()) {
        IBackupItem* wrapper = wrapperAt(parent);
        CBackupItem* item = wrapper->getBackupItem();
        if (!isExpandable(*item))
            return 0;
        // rowCount() is const by Qt's interface, yet the first count has to fill the folder, hence
        // the cast.
        if (wrapper->getShouldRefresh())
            const_cast<CBackupItemsModel*>(this)->readFolder(item);
    }
    return childCount(container);
}

int CBackupItemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() && parent.column() != 0 ? 0 : kColumnCount;
}

bool CBackupItemsModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return childCount(m_pBackup.get()) > 0;
    if (parent.column() != 0)
        return false;
    const CBackupItem* item = itemAt(parent);
    if (!item)
        return false;
    // With the filter on, a folder has an expander only if rows are shown below it, even if the
    // real folder holds more.
    if (isFiltered())
        return childCount(asContainer(item)) > 0;
    // Answered from the attributes and not by counting, so that drawing an expander does not read
    // the folder. An empty directory that can be expanded therefore also reports children.
    return isExpandable(*item);
}

void CBackupItemsModel::readFolder(CBackupItem* item) {
    // Cleared before folderRead is emitted, so a slot that counts this folder again does not start
    // a second read.
    IBackupItem::of(item)->setShouldRefresh(false);
    item->addSubItmesFromDisk(m_pBackup.get(), false, false, false);
    // The view asked for the count: it takes the new children as they are.
    // Indexes held elsewhere (selection, current row) follow their items.
    remapPersistentIndexes();
    emit folderRead(item);
}

// Finds each persistent index's item again and points the index at the row it has now. If a new
// sibling sorts before an item at row 2, the item's index moves to row 3. This has to run after
// the tree and the filter lists have their final order, since indexOf() reads both.
void CBackupItemsModel::remapPersistentIndexes() {
    const QModelIndexList from = persistentIndexList();
    if (from.isEmpty())
        return;
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        CBackupItem* item = itemAt(index);
        // An item that has no row any more gets an invalid index and is not left out, because the
        // two lists have to match entry by entry.
        to.append(item ? indexOf(item, index.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
}

// ---- Cells --------------------------------------------------------------------

QString CBackupItemsModel::formatDate(const QDateTime& date) {
    if (!date.isValid())
        return QString();
    // In the user's locale, in local time.
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

// Directories show no size, only "--" or the word for a package. A file is given one decimal in
// steps of 1024: 1536 bytes read "1.5 KiB" in an English locale.
QString CBackupItemsModel::formatSize(const CBackupItem& item) {
    if (item.hasAttr(CBackupItem::attrDirectory))
        return item.hasAttr(CBackupItem::attrPackage) ? CStrings::localized("bundle") : QStringLiteral("--");
    // The one unit system of the window (the space line, the progress).
    return QLocale().formattedDataSize(qint64(item.m_nSize), 1);
}

// Called for each cell that is painted, so it takes what the item and its wrapper offer and starts
// no folder read. Roles a column does not handle leave the switch and get an empty QVariant.
QVariant CBackupItemsModel::data(const QModelIndex& index, int role) const {
    IBackupItem* wrapper = wrapperAt(index);
    const CBackupItem* item = wrapper ? wrapper->getBackupItem() : nullptr;
    if (!item)
        return {};
    switch (index.column()) {
    case colName:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole)
            return item->getName();
        if (role == Qt::DecorationRole)
            return wrapper->getIconRep();
        if (role == Qt::ToolTipRole)
            return item->getAbsolutePath();
        break;
    case colLocation:
        if (role == Qt::DecorationRole)
            return wrapper->getLocationImage();
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return locationText(*item);
        break;
    case colDate:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return formatDate(item->m_pModificationDate);
        break;
    case colSize:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return formatSize(*item);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case colIncluded: {
        // The box shows the effect, not the item's own switch alone: an item that is on below a
        // folder that is off appears unchecked.
        const bool checked = item->isIncluded() && item->isParentIncluded();
        if (role == Qt::CheckStateRole)
            return checked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return checked ? CStrings::localized("Included") : CStrings::localized("Not included");
        break;
    }
    default:
        break;
    }
    return {};
}

bool CBackupItemsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (index.column() != colIncluded || role != Qt::CheckStateRole || !value.isValid())
        return false;
    // Only Qt::Checked switches the item on; unchecked and partially checked both switch it off.
    return setIncluded(index, value.toInt() == Qt::Checked);
}

bool CBackupItemsModel::setIncluded(const QModelIndex& index, bool include) {
    CBackupItem* item = itemAt(index);
    if (!item || !m_pBackup)
        return false;
    m_pBackup->m_bModified = true;
    item->setIncludeByUser(include);
    // The check boxes below depend on isParentIncluded(), so the descendants' rows have to be
    // repainted along with the item's own.
    announceSubtree(item);
    return true;
}

// Walks down with a list of pending folders instead of recursion. It uses childCount() and not
// rowCount(), because rowCount() could read folders from disk merely to announce a change.
void CBackupItemsModel::announceSubtree(CBackupItem* item) {
    const QModelIndex first = indexOf(item, 0);
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(kColumnCount - 1));
    // Only rows a view can show: children that were counted (and not
    // collapsed since), or that the filter shows.
    std::vector<CBackupItem*> pending{item};
    while (!pending.empty()) {
        CBackupItem* folder = pending.back();
        pending.pop_back();
        if (!isFiltered()) {
            // No wrapper means that no index was handed out for the folder through makeIndex(),
            // and a set refresh flag means that its children are due to be read again. In both
            // cases there are no current rows to announce.
            auto* wrapper = static_cast<IBackupItem*>(folder->m_pIBackupItem.get());
            if (!wrapper || wrapper->getShouldRefresh())
                continue;
        }
        const int count = childCount(asContainer(folder));
        if (count == 0)
            continue;
        const QModelIndex parentIndex = indexOf(folder, 0);
        if (!parentIndex.isValid())
            continue;
        // One signal covers all children of the folder: with three children it runs from row 0,
        // column 0 to row 2, column 4.
        emit dataChanged(index(0, 0, parentIndex), index(count - 1, kColumnCount - 1, parentIndex));
        for (int row = 0; row < count; ++row)
            pending.push_back(childAt(asContainer(folder), row));
    }
}

Qt::ItemFlags CBackupItemsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return m_pBackup ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    const CBackupItem* item = itemAt(index);
    if (!item)
        return Qt::NoItemFlags;
    // Each row accepts drops, although none of them receives the files: dropMimeData() adds them
    // at the top level wherever they land.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // The test follows the source of the rows. While the filter is on, a matching folder with no
    // shown rows below it is a leaf, even though it is a directory.
    if (isFiltered() ? childCount(asContainer(item)) == 0 : !isExpandable(*item))
        flags |= Qt::ItemNeverHasChildren;
    if (index.column() == colIncluded) {
        flags |= Qt::ItemIsUserCheckable;
        // A switch below a folder that is switched off has no effect.
        if (!item->isParentIncluded())
            flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

QVariant CBackupItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    // The location and "Included" columns have an icon as their header, so their titles are given
    // only as tooltip and accessible text.
    switch (section) {
    case colName:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return CStrings::localized("Folders and Files");
        break;
    case colLocation:
        if (role == Qt::DecorationRole)
            return IImages::icon(QStringLiteral("MixedLocation"));
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return CStrings::localized("Location");
        break;
    case colDate:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return CStrings::localized("Date Modified");
        break;
    case colSize:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return CStrings::localized("Size");
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case colIncluded:
        if (role == Qt::DecorationRole)
            return IImages::icon(QStringLiteral("target"));
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return CStrings::localized("Included");
        break;
    default:
        break;
    }
    return {};
}

// ---- Commands -------------------------------------------------------------------

bool CBackupItemsModel::addPaths(const QStringList& paths) {
    if (!m_pBackup || paths.isEmpty())
        return false;
    CBackup* backup = m_pBackup.get();
    for (const QString& path : paths) {
        if (!path.startsWith(QLatin1Char('/')))
            continue;  // top-level items hold absolute paths
        // The rows on show come from the filter lists, which adding to the tree does not touch. No
        // insertion is announced here; the reload after the loop brings all the paths in at once.
        if (isFiltered()) {
            backup->addItemFromDisk(path);
            continue;
        }
        // The row the item will take, as the tree inserts it.
        const CObjPointer<CBackupItem> probe(new CBackupItem(path, {}));
        auto pos = std::lower_bound(backup->m_aItems.begin(), backup->m_aItems.end(), probe, &CBackupItem::lessFunc);
        // An existing name has to be skipped before beginInsertRows(), or the views would be told
        // of a row that never arrives.
        if (pos != backup->m_aItems.end() && **pos == *probe)
            continue;
        // In ascending order, with "/a" and "/c" present, "/b" finds position 1, and row 1 is
        // announced before the item goes in. This holds only while the search here and the
        // insertion in addItemFromDisk() agree on the order.
        const int row = int(pos - backup->m_aItems.begin());
        beginInsertRows(QModelIndex(), row, row);
        backup->addItemFromDisk(path);
        endInsertRows();
    }
    backup->m_bModified = true;
    if (isFiltered())
        reload();
    return true;
}

// Each item is handled on its own, with its row looked up at that moment, since earlier removals
// may have moved it. The caller's list holds the items, so one that leaves the tree stays alive
// until the call ends.
void CBackupItemsModel::removeItems(const std::vector<CObjPointer<CBackupItem>>& items) {
    if (!m_pBackup || items.empty())
        return;
    CBackup* backup = m_pBackup.get();
    const bool filtered = isFiltered();
    for (const CObjPointer<CBackupItem>& item : items) {
        if (!item || rowOf(item.get()) < 0)
            continue;  // not (or no longer) a row of this tree
        // A held copy, so the parent stays alive while its child is taken out.
        const CObjPointer<CBackupItem> parentItem = item->m_pParent;
        if (parentItem && item->hasAttr(CBackupItem::attrInArchive | CBackupItem::attrOnDisk)) {
            // Still in the archive or on disk: it stays, switched off.
            item->setIncludeByUser(false);
            // With the filter on, the reload at the end refreshes everything, so single
            // announcements are left out.
            if (!filtered)
                announceSubtree(item.get());
            continue;
        }
        CBackupItemsContainer* container = parentItem ? static_cast<CBackupItemsContainer*>(parentItem.get())
                                                      : static_cast<CBackupItemsContainer*>(backup);
        // The index has to be taken before the removal, while the item still has a row. It stays
        // invalid while the filter is on, and the item then leaves without a row announcement.
        const QModelIndex index = filtered ? QModelIndex() : indexOf(item.get(), 0);
        if (!index.isValid()) {
            container->removeItem(item);
            continue;
        }
        beginRemoveRows(index.parent(), index.row(), index.row());
        container->removeItem(item);
        endRemoveRows();
    }
    backup->m_bModified = true;
    if (filtered)
        reload();
}

// The order of steps matters: the views are warned while the old rows are still valid, then the
// tree is sorted, then the filter lists are rebuilt in the new order, and only then are the
// persistent indexes moved, because rowOf() searches by the current sort order. A layout change is
// used and not a reset, as a reset would drop the expanded folders and the selection.
void CBackupItemsModel::sortTree() {
    if (!m_pBackup)
        return;
    emit layoutAboutToBeChanged();
    m_pBackup->sortItems(true);
    rebuildFilter();
    remapPersistentIndexes();
    emit layoutChanged();
}

// Only sets the flag. The disk is read when rowCount() next asks about this folder with the filter
// off.
void CBackupItemsModel::setShouldRefresh(const QModelIndex& index) {
    if (IBackupItem* wrapper = wrapperAt(index))
        wrapper->setShouldRefresh(true);
}

// ---- Find ---------------------------------------------------------------------------

void CBackupItemsModel::setFilterText(const QString& text) {
    const QString trimmed = text.trimmed();
    // The same text again, or one that differs only in outer spaces ("odt " after "odt"), must not
    // reset the model, since a reset costs the views their selection and expanded folders.
    if (trimmed == m_sFilter)
        return;
    // Set before the reload, because isFiltered() and rebuildFilter() both read it.
    m_sFilter = trimmed;
    reload();
}

// Replaces every filtered row at once, so it may run only between the begin and end of a reset or
// a layout change, as its callers do. With no text the lists stay empty and the containers' own
// lists are shown.
void CBackupItemsModel::rebuildFilter() {
    m_aFilterChildren.clear();
    m_nFilterCount = 0;
    if (!m_pBackup || m_sFilter.isEmpty())
        return;
    // With a wildcard ("IMG_00?.jpg", "*.odt") the whole name matches the
    // pattern; otherwise the name contains the text.
    if (m_sFilter.contains(QLatin1Char('*')) || m_sFilter.contains(QLatin1Char('?'))) {
        // The converted pattern is anchored at both ends: "*.odt" matches "letter.odt" but not
        // "letter.odt.bak".
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(m_sFilter),
                                         QRegularExpression::CaseInsensitiveOption);
        m_pBackup->walkItems([&](CBackupItem& item) {
            if (pattern.match(item.nameView()).hasMatch())
                markVisible(&item);
            return true;
        });
        return;
    }
    // The matcher prepares the text once and is then used for all the names of the walk.
    const QStringMatcher matcher(m_sFilter, Qt::CaseInsensitive);
    m_pBackup->walkItems([&](CBackupItem& item) {
        if (matcher.indexIn(item.nameView()) >= 0)
            markVisible(&item);
        return true;
    });
}

void CBackupItemsModel::markVisible(CBackupItem* item) {
    // The walk visits the tree in order, each item before its subtree, so
    // an ancestor already shown is still the last row of its own list: the
    // chain goes up to the first such one, then the rows are added from the
    // top down, and every list stays in tree order.
    std::vector<CBackupItem*> chain;
    for (CBackupItem* at = item; at; at = at->m_pParent.get()) {
        auto found = m_aFilterChildren.constFind(containerOf(at));
        if (found != m_aFilterChildren.constEnd() && !found->empty() && found->back().get() == at)
            break;
        chain.push_back(at);
    }
    // Say "docs/a/x.odt" and "docs/a/y.odt" match. The first adds docs, a and x.odt, which makes
    // the count 3. For the second the climb stops at a, still the last row below docs, so only
    // y.odt is added and the count is 4.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        m_aFilterChildren[containerOf(*it)].emplace_back(*it);
        ++m_nFilterCount;
    }
}

// ---- Drops ----------------------------------------------------------------------------

QStringList CBackupItemsModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

bool CBackupItemsModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                        const QModelIndex&) const {
    // Always a copy: the files stay where they are.
    return m_pBackup && action == Qt::CopyAction && !CBackupsListModel::localPaths(data).isEmpty();
}

bool CBackupItemsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    // Whatever row the drop points at, the files become top-level items.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // localPaths() gives absolute paths, which addPaths() requires; it skips any path that does
    // not begin with a slash.
    return addPaths(CBackupsListModel::localPaths(data));
}

Qt::DropActions CBackupItemsModel::supportedDropActions() const {
    return Qt::CopyAction;
}
