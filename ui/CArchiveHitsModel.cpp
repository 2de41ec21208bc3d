/*
 * Presents a vector of archive hits as a flat, read-only table, one row per hit. setHits replaces
 * the whole list, and data looks each row up through hitAt, so an index outside the list yields an
 * empty value. The same column set serves both uses of the model; setUpView hides the path column
 * in the view when paths are not wanted.
 */
#include "ui/CArchiveHitsModel.h"

#include <QHeaderView>
#include <QLocale>

#include "core/CBackup.h"
#include "platform/CStrings.h"

CArchiveHitsModel::CArchiveHitsModel(bool showPaths, QObject* parent)
    : QAbstractTableModel(parent), m_bShowPaths(showPaths) {}

// The reset makes attached views drop their selection and indexes. Pointers got earlier from hitAt
// or references from hits() must not be used after this call.
void CArchiveHitsModel::setHits(std::vector<CArchiveHit> hits) {
    beginResetModel();
    m_aHits = std::move(hits);
    endResetModel();
}

// The pointer leads into the model's own vector and holds until the next setHits. Row -1, as an
// invalid index gives, answers null.
const CArchiveHit* CArchiveHitsModel::hitAt(int row) const {
    return row >= 0 && size_t(row) < m_aHits.size() ? &m_aHits[size_t(row)] : nullptr;
}

int CArchiveHitsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_aHits.size());
}

int CArchiveHitsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CArchiveHitsModel::data(const QModelIndex& index, int role) const {
    const CArchiveHit* hit = index.isValid() ? hitAt(index.row()) : nullptr;
    if (!hit)
        return {};
    const QString differs =
        hit->m_bDiffersFromDisk ? CStrings::localized("Differs from disk") : CStrings::localized("Same as on disk");
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case colPath:
            return hit->m_sMember;
        case colArchive:
            return CBackup::archiveDisplayText(hit->m_sArchive);
        case colSize:
            return hit->m_bDirectory ? QStringLiteral("--") : QLocale().toString(hit->m_nSize);
        case colDate:
            return hit->m_pModificationDate.isValid()
                       ? QLocale().toString(hit->m_pModificationDate, QLocale::ShortFormat)
                       : QString();
        case colDiffers:
            return differs;
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // The path cell shows the member name as stored in the archive; its tooltip gives the full
        // path on disk.
        if (index.column() == colPath)
            return hit->m_sPath;
        if (index.column() == colArchive)
            return hit->m_sArchive;
        return {};
    }
    // Right-aligned so that the digits of the sizes line up; other columns keep the view's
    // default.
    if (role == Qt::TextAlignmentRole && index.column() == colSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CArchiveHitsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colPath:
        return CStrings::localized("Path");
    case colArchive:
        return CStrings::localized("Archive");
    case colSize:
        return CStrings::localized("Size");
    case colDate:
        return CStrings::localized("Date Modified");
    case colDiffers:
        return CStrings::localized("On Disk");
    default:
        return {};
    }
}

void CArchiveHitsModel::setUpView(QTableView* view, const QString& accessibleName) {
    view->setAccessibleName(accessibleName);
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    // Has to follow setModel: before that the header has no sections, and hiding one would have no
    // effect.
    view->setColumnHidden(colPath, !m_bShowPaths);
}
