#pragma once
// The table model of the backups list: row i is the i-th backup of the
// registry, in the registry's order. Column 0 "Backups" shows the name after
// the image "backupDoc" (16 x 16) and is edited to rename; column 1
// "Schedule" shows the image "schedule" for a scheduled backup. Below the
// name, each row tells the backup's state at a glance (CBackupGlance): the
// last result with its image, the last build's date and age, the next
// scheduled build; the same in the name's tooltip and accessible
// description. After the backups come the info files of the backups
// folder that could not be loaded, greyed, with the reason. Accepts
// drops of local files and folders (text/uri-list). Renames and drops are
// handed to the list's controller, which decides.
#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <functional>

#include "ui/CBackupGlance.h"

class CBackup;
struct CDamagedInfoFile;

class CBackupsListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colBackups = 0, colSchedule = 1, columnCount_ = 2 };
    // Roles of the "Backups" column beside the name (the row cell draws
    // them): the status line ("Failed · Overdue"), its image, the line of
    // dates, and the status itself (CBackupGlance::Status) with the overdue
    // mark (bool).
    enum Role {
        StatusLineRole = Qt::UserRole + 1,
        StatusImageRole,
        DetailLineRole,
        StatusRole,
        OverdueRole,
        // True on the rows of damaged info files (after the backups).
        DamagedInfoFileRole,
    };

    explicit CBackupsListModel(QObject* parent = nullptr);

    // Answers whether the backup of row could be renamed to name.
    void setRenameHandler(std::function<bool(int row, const QString& name)> handler) { m_rename = std::move(handler); }
    // Answers whether a backup was made from the dropped paths.
    void setDropHandler(std::function<bool(const QStringList& paths)> handler) { m_drop = std::move(handler); }

    // The backup of row, or null for a row out of range.
    static CBackup* backupAt(int row);
    // The damaged info file of row (the rows after the backups: greyed,
    // with the reason and how to recover it), or null.
    static const CDamagedInfoFile* damagedAt(int row);
    // Shows the registry's list again (rows may have come, gone or moved).
    void reload();
    // The backups busy in another program (process id by case-folded
    // name): their names are greyed, with the reason in the tooltip.
    void setBusy(const QHash<QString, qint64>& busy);
    // The states shown are read again (a build started or ended, the
    // schedule or the clock moved on).
    void refreshStates();
    // The local paths of a drag, in order; empty when it holds none.
    static QStringList localPaths(const QMimeData* data);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    std::function<bool(int, const QString&)> m_rename;
    std::function<bool(const QStringList&)> m_drop;
    QHash<QString, qint64> m_aBusy;
    // The state of each backup shown, read once per refresh.
    mutable QHash<const CBackup*, CBackupGlance> m_aGlances;
    const CBackupGlance& glanceOf(const CBackup& backup) const;
    static QVariant damagedData(const QModelIndex& index, int role);
};
