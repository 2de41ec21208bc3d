#pragma once
// The list model of versions of a file and of the matches of a search
// across a backup's archives (CArchiveFinder's answers): one row each, with
// the archive's kind and date, the size, the file's date in the archive and
// whether it differs from the file on disk now; with paths shown (the
// search), the path first.
#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

#include "core/CArchiveFinder.h"

class CArchiveHitsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colPath = 0, colArchive, colSize, colDate, colDiffers, kColumnCount };

    explicit CArchiveHitsModel(bool showPaths, QObject* parent = nullptr);

    void setHits(std::vector<CArchiveHit> hits);
    const std::vector<CArchiveHit>& hits() const { return m_aHits; }
    // The hit of a row; null outside the list.
    const CArchiveHit* hitAt(int row) const;
    bool showsPaths() const { return m_bShowPaths; }
    // A table view of this model as the dialog and the browser show it: one
    // row chosen at a time, no editing, Tab leaves it, the path column only
    // when paths are shown.
    void setUpView(QTableView* view, const QString& accessibleName);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The model's columns are all columns; without paths the first is hidden
    // by the view (columnCount stays the same for both uses).
    std::vector<CArchiveHit> m_aHits;
    bool m_bShowPaths;
};
