#pragma once
// The cell of a backup in the backups list: its name after the image
// "backupDoc" on the first line (edited there to rename), then in smaller
// text the last result after its image ("Failed", "Overdue" after it when
// it is), then the last build's date and age and the next scheduled build.
// The current row gets a visible focus frame.
#include "ui/IImageTextCell.h"

class IBackupRowCell : public IImageTextCell {
    Q_OBJECT
public:
    explicit IBackupRowCell(QObject* parent = nullptr);

    // The frame of the name line in a cell frame.
    QRect nameFrameForCellFrame(const QRect& cellFrame, const QStyleOptionViewItem& option) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
