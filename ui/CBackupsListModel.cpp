/*
 * Shows the registry as a flat table: first the backups, then the info files that could not be
 * used, greyed. The rows are not copied but read from the global container on every call, so
 * whoever adds or removes entries there has to call reload(). What is kept here is a cache of
 * glances, filled on demand by data() and emptied by reload() and refreshStates(), and the set of
 * busy backups. Renames and drops are passed on to the callbacks m_rename and m_drop.
 */
#include "ui/CBackupsListModel.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include "core/CBackup.h"
#include "core/CBackupLock.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "registry/CDamagedInfoFile.h"
#include "ui/IImages.h"

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

}  // namespace

CBackupsListModel::CBackupsListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Null means that the row is out of range or belongs to a damaged info file; data() and flags()
// use this to tell the two kinds of row apart.
CBackup* CBackupsListModel::backupAt(int row) {
    const auto& backups = CBackupContainer::m_globalBackupContainer.m_aBackups;
    if (row < 0 || size_t(row) >= backups.size())
        return nullptr;
    return backups[size_t(row)].get();
}

// The glances are keyed by the backup's address, and a new backup may be given the address of a
// removed one, so they have to go whenever the rows change.
void CBackupsListModel::reload() {
    beginResetModel();
    m_aGlances.clear();
    endResetModel();
}

// For changes of state with the same rows: the views repaint but keep their selection, which a
// reset would drop.
void CBackupsListModel::refreshStates() {
    m_aGlances.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, colBackups), index(rowCount() - 1, columnCount_ - 1));
}

// Built on first request with the time of that moment, so a text such as "5 minutes ago" stands
// still until the cache is emptied. The reference points into the hash and may become invalid when
// another glance is inserted, so use it at once.
const CBackupGlance& CBackupsListModel::glanceOf(const CBackup& backup) const {
    auto found = m_aGlances.find(&backup);
    if (found == m_aGlances.end())
        found = m_aGlances.insert(&backup, CBackupGlance::of(backup));
    return *found;
}

const CDamagedInfoFile* CBackupsListModel::damagedAt(int row) {
    const CBackupContainer& reg = CBackupContainer::m_globalBackupContainer;
    const auto& damaged = reg.damagedInfoFiles();
    // Damaged files follow the backups: with 3 backups and 2 damaged files, row 3 gives index 0,
    // row 4 gives 1, and row 5 is out of range. The subtraction is signed so that a backup's row
    // comes out negative and does not wrap round.
    const qsizetype index = qsizetype(row) - qsizetype(reg.m_aBackups.size());
    if (row < 0 || index < 0 || index >= qsizetype(damaged.size()))
        return nullptr;
    return &damaged[size_t(index)];
}

int CBackupsListModel::rowCount(const QModelIndex& parent) const {
    const CBackupContainer& reg = CBackupContainer::m_globalBackupContainer;
    return parent.isValid() ? 0 : int(reg.m_aBackups.size() + reg.damagedInfoFiles().size());
}

int CBackupsListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columnCount_);
}

QVariant CBackupsListModel::data(const QModelIndex& index, int role) const {
    const CBackup* backup = index.isValid() ? backupAt(index.row()) : nullptr;
    if (!backup)
        return index.isValid() ? damagedData(index, role) : QVariant();
    if (index.column() == colBackups) {
        // The key is the case-folded name, so the names handed to setBusy() have to be folded in
        // the same way to be found.
        const auto busy = m_aBusy.constFind(backup->m_sName.toCaseFolded());
        if (busy != m_aBusy.constEnd()) {
            // A busy backup replaces only its tooltip, its accessible description and its text
            // colour. The other roles go on to the switch below, so name, image and status lines
            // stay.
            switch (role) {
            case Qt::ToolTipRole:
            case Qt::AccessibleDescriptionRole:
                return CBackupLock::busyText(backup->m_sName, *busy);
            case Qt::ForegroundRole:
                return QPalette().brush(QPalette::Disabled, QPalette::Text);
            default:
                break;
            }
        }
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return backup->m_sName;
        case Qt::ToolTipRole:
            return backup->m_sName + QLatin1Char('\n') + glanceOf(*backup).description();
        case Qt::AccessibleDescriptionRole:
            return glanceOf(*backup).description();
        case Qt::DecorationRole:
            return IImages::icon(QStringLiteral("backupDoc"));
        case StatusLineRole:
            return glanceOf(*backup).statusLine();
        case DetailLineRole:
            return glanceOf(*backup).detailLine();
        // A damaged archive keeps its own image as well: an overdue backup that succeeded shows
        // statusOverdue, an overdue one with a damaged archive does not.
        case StatusImageRole: {
            const CBackupGlance& glance = glanceOf(*backup);
            // Overdue shows its own image unless the last build failed or
            // one runs now.
            if (glance.isOverdue() && glance.status() != CBackupGlance::failed &&
                glance.status() != CBackupGlance::building && glance.status() != CBackupGlance::damagedArchive)
                return IImages::icon(QStringLiteral("statusOverdue"));
            return IImages::icon(CBackupGlance::statusImage(glance.status()));
        }
        case StatusRole:
            return int(glanceOf(*backup).status());
        case OverdueRole:
            return glanceOf(*backup).isOverdue();
        default:
            return {};
        }
    }
    // Without a schedule the cell stays empty, tooltip included.
    if (index.column() == colSchedule && backup->m_bScheduled) {
        switch (role) {
        case Qt::DecorationRole:
            return IImages::icon(QStringLiteral("schedule"));
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return tr("Scheduled");
        default:
            return {};
        }
    }
    return {};
}

// Answers the same roles as a backup's row, but from the info file's record and without a glance.
// The status is given as failed, so a view that knows nothing of damaged files still draws a
// fitting row.
QVariant CBackupsListModel::damagedData(const QModelIndex& index, int role) {
    const CDamagedInfoFile* damaged = damagedAt(index.row());
    if (!damaged || index.column() != colBackups)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return damaged->m_sName;
    case Qt::ToolTipRole:
        return damaged->m_sName + QLatin1Char('\n') + damaged->message();
    case Qt::AccessibleDescriptionRole:
        return damaged->message();
    case Qt::ForegroundRole:
        return QPalette().brush(QPalette::Disabled, QPalette::Text);
    case Qt::DecorationRole:
        return IImages::icon(QStringLiteral("backupDoc"));
    case StatusLineRole:
        return CStrings::localized("Damaged info file");
    case DetailLineRole:
        return damaged->m_sReason;
    case StatusImageRole:
        return IImages::icon(CBackupGlance::statusImage(CBackupGlance::failed));
    case StatusRole:
        return int(CBackupGlance::failed);
    // Backup rows give no value for this role, which reads as false, so it tells the two kinds of
    // row apart.
    case DamagedInfoFileRole:
        return true;
    default:
        return {};
    }
}

// An unchanged set returns early to spare the views a repaint. The roles announced are the ones
// data() takes from m_aBusy; a further role used there has to be added here too.
void CBackupsListModel::setBusy(const QHash<QString, qint64>& busy) {
    if (busy == m_aBusy)
        return;
    m_aBusy = busy;
    if (rowCount() > 0)
        emit dataChanged(index(0, colBackups), index(rowCount() - 1, colBackups),
                         {Qt::ToolTipRole, Qt::AccessibleDescriptionRole, Qt::ForegroundRole});
}

QVariant CBackupsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (section == colBackups && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return tr("Backups");
    if (section == colSchedule) {
        if (role == Qt::DecorationRole)
            return IImages::icon(QStringLiteral("schedule"));
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return tr("Schedule");
    }
    return {};
}

// Only the invalid index, the list as a whole, accepts drops; no row does. Backups can be renamed
// in the first column alone.
Qt::ItemFlags CBackupsListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // A damaged info file is shown greyed: it can be activated (to offer
    // its recovery), not selected, renamed or built.
    if (!backupAt(index.row()))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == colBackups)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// The row and the new text go to m_rename, whose answer is returned as it is. Without a callback,
// or with a value that is not a string, the edit is refused.
bool CBackupsListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != colBackups ||
        value.typeId() != QMetaType::QString || !m_rename)
        return false;
    return m_rename(index.row(), value.toString());
}

QStringList CBackupsListModel::mimeTypes() const {
    return {kUriList};
}

Qt::DropActions CBackupsListModel::supportedDropActions() const {
    return Qt::CopyAction;
}

// Shared with CBackupItemsModel. Keeps the order of the URLs and skips those that are not local
// files, such as web links. Null data gives an empty list, which both models' canDropMimeData()
// refuse.
QStringList CBackupsListModel::localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
    }
    return paths;
}

bool CBackupsListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                        const QModelIndex&) const {
    // Only a copy: a drag that moves would let the file manager delete
    // what was dropped.
    return action == Qt::CopyAction && !localPaths(data).isEmpty();
}

bool CBackupsListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    // Checked again here, because a drop can arrive without a preceding question, and m_drop may
    // not be set.
    if (!canDropMimeData(data, action, row, column, parent) || !m_drop)
        return false;
    return m_drop(localPaths(data));
}
