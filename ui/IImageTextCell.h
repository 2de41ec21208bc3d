#pragma once
// An item delegate that draws an image, a gap of 3 points and the text
// after it (the backups list's names, the contents browser's files). The
// image is the cell's own when one is set (setImage), else the index's
// decoration; editing happens in the text part only, and the cell's size is
// the text's widened by the image and the gap.
#include <QIcon>
#include <QStyledItemDelegate>

class IImageTextCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kGap = 3;
    static constexpr int kImageSide = 16;

    explicit IImageTextCell(QObject* parent = nullptr);

    void setImage(const QIcon& image) { m_image = image; }
    QIcon image() const { return m_image; }

    // Where the image goes in a cell frame: 3 points in from the left,
    // centred vertically; empty without an image.
    QRect imageFrameForCellFrame(const QRect& cellFrame, const QIcon& image) const;
    // The text part of a cell frame: what follows the image part (the image's
    // width and the gap; the gap alone without an image).
    QRect textFrameForCellFrame(const QRect& cellFrame, const QIcon& image) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // The image drawn for an index: the cell's own, else the decoration.
    QIcon imageFor(const QModelIndex& index) const;

private:
    QIcon m_image;
};
