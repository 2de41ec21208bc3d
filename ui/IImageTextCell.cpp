/*
 * Draws a cell in two parts, the picture by hand and the text by the style. Painting, sizing and
 * editor placement each ask imageFor() for the picture first, and painting and editor placement
 * then split the cell with the same frame methods, so an editor opens where the text was drawn.
 * The style must not see the decoration while it handles the text, or it would reserve room for
 * the picture a second time.
 */
#include "ui/IImageTextCell.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

IImageTextCell::IImageTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

QIcon IImageTextCell::imageFor(const QModelIndex& index) const {
    if (!m_image.isNull())
        return m_image;
    return index.data(Qt::DecorationRole).value<QIcon>();
}

QRect IImageTextCell::imageFrameForCellFrame(const QRect& cellFrame, const QIcon& image) const {
    if (image.isNull())
        return QRect();
    // An odd remainder is rounded up: in a cell 21 high, (21 - 16) / 2 = 2.5 puts the picture 3
    // below the top.
    const int top = cellFrame.y() + int(std::ceil((cellFrame.height() - kImageSide) / 2.0));
    return QRect(cellFrame.x() + kGap, top, kImageSide, kImageSide);
}

QRect IImageTextCell::textFrameForCellFrame(const QRect& cellFrame, const QIcon& image) const {
    const int imagePart = image.isNull() ? kGap : kImageSide + kGap;
    QRect text = cellFrame;
    // With a picture the text starts 16 + 3 = 19 in, so a cell 100 wide leaves 81 for it. In a
    // cell only 10 wide the shift is held to 10, which leaves a width of 0 and not a negative one.
    text.setLeft(cellFrame.left() + std::min(imagePart, cellFrame.width()));
    return text;
}

void IImageTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QIcon image = imageFor(index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // The background (and the selection) spans the whole cell, image part
    // included.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (!image.isNull()) {
        const QIcon::Mode mode = !(opt.state & QStyle::State_Enabled)   ? QIcon::Disabled
                                 : (opt.state & QStyle::State_Selected) ? QIcon::Selected
                                                                        : QIcon::Normal;
        image.paint(painter, imageFrameForCellFrame(opt.rect, image), Qt::AlignCenter, mode);
    }
    // Then the text as an ordinary cell in the text part.
    QStyleOptionViewItem text = opt;
    text.rect = textFrameForCellFrame(opt.rect, image);
    text.icon = QIcon();
    text.features &= ~QStyleOptionViewItem::HasDecoration;
    // The panel was painted over the whole cell above; a brush left here could paint the text part
    // once more.
    text.backgroundBrush = Qt::NoBrush;
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
}

QSize IImageTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QIcon image = imageFor(index);
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    size.rwidth() += image.isNull() ? kGap : kImageSide + kGap;
    // The row is at least 18 high, so the picture keeps a point of air above and below even with a
    // small font.
    size.setHeight(std::max(size.height(), kImageSide + 2));
    return size;
}

void IImageTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // Narrowed before the base class places the editor, so the editor does not start at the cell's
    // left edge.
    opt.rect = textFrameForCellFrame(option.rect, imageFor(index));
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
}
