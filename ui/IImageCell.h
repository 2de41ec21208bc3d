#pragma once
// An item delegate that draws one centred picture: the index's check box
// when it has a check state (switched by a click on it or by the space
// key), else its decoration image. The browser's location and "Included"
// columns use it.
#include <QStyledItemDelegate>

class IImageCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit IImageCell(QObject* parent = nullptr);

    // The check box's frame, centred in a cell frame.
    QRect checkFrameForCellFrame(const QStyleOptionViewItem& option) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};
