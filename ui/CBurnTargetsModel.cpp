/*
 * Serves the rows straight from m_aDrives: a row below the list's size is the index of a drive,
 * and the row equal to it is the image file. Nothing is stored for the image, so its row moves
 * whenever setDrives changes the list. data() settles which kind of row it has before it calls
 * driveAt, which has no entry for the image.
 */
#include "ui/CBurnTargetsModel.h"

#include "platform/CStrings.h"
#include "ui/IImages.h"

CBurnTargetsModel::CBurnTargetsModel(QObject* parent) : QAbstractListModel(parent) {}

void CBurnTargetsModel::setDrives(const QList<CDiscDrive>& drives) {
    // The reset makes attached views drop their indexes, so a chosen row has to be found again
    // afterwards, by rowOfDevice for a drive.
    beginResetModel();
    m_aDrives = drives;
    endResetModel();
}

int CBurnTargetsModel::rowOfDevice(const QString& device) const {
    for (int row = 0; row < m_aDrives.size(); ++row) {
        if (m_aDrives.at(row).device == device)
            return row;
    }
    return -1;
}

int CBurnTargetsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children. With three drives there are four rows,
    // and the image is row 3.
    return parent.isValid() ? 0 : int(m_aDrives.size()) + 1;
}

QVariant CBurnTargetsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const bool image = isImageRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (image)
            return CStrings::localized("Disc image file");
        return QStringLiteral("%1 (%2)").arg(driveAt(index.row()).displayName, driveAt(index.row()).device);
    case Qt::DecorationRole:
        return IImages::icon(image ? QStringLiteral("diskimagedoc") : QStringLiteral("CDAudioVolumeIcon"));
    case Qt::ToolTipRole:
        if (image)
            return CStrings::localized("Writes each disc to an .iso file instead of a disc");
        return driveAt(index.row()).writable
                   ? driveAt(index.row()).device
                   : CStrings::localizedFormat("You may not write to \"%@\"", {driveAt(index.row()).device});
    default:
        return QVariant();
    }
}
