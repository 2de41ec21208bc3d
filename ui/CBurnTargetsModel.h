#pragma once
// The list of the burn setup dialog: the disc writers of the machine, then
// the "Disc image file" pseudo-drive, which is always offered. The drives
// arrive when the scan of the buses has answered (setDrives); until then
// the list holds the image file alone.
#include <QAbstractListModel>
#include <QList>

#include "burn/CDiscDrives.h"

class CBurnTargetsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CBurnTargetsModel(QObject* parent = nullptr);

    void setDrives(const QList<CDiscDrive>& drives);
    const QList<CDiscDrive>& drives() const { return m_aDrives; }
    // The row of the image pseudo-drive (the last), and of a drive's device
    // (-1 when not listed).
    int imageRow() const { return int(m_aDrives.size()); }
    int rowOfDevice(const QString& device) const;
    bool isImageRow(int row) const { return row == imageRow(); }
    // The drive of a row that is not the image's.
    const CDiscDrive& driveAt(int row) const { return m_aDrives.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CDiscDrive> m_aDrives;
};
