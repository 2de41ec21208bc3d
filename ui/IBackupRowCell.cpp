/*
 * Draws a backup's row as a name line, left to the base image and text cell, with up to two
 * smaller lines of model text below it. Painting, the size hint and the rename editor share the
 * same helpers for the name line and the small font, so a change to one measure must go through
 * those helpers or rows get clipped. An empty status or detail line takes no room.
 */
#include "ui/IBackupRowCell.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>

#include "ui/CBackupsListModel.h"

namespace {

constexpr int kPadding = 3;

QFont smallFont(const QFont& font) {
    QFont small = font;
    if (small.pointSizeF() > 0)
        small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.88));
    else if (small.pixelSize() > 0)
        small.setPixelSize(std::max(9, small.pixelSize() * 88 / 100));
    return small;
}

// The line is as high as the taller of the padded text and the image with one pixel above and
// below.
int nameLineHeight(const QStyleOptionViewItem& option) {
    return std::max(option.fontMetrics.height() + 2 * kPadding, IImageTextCell::kImageSide + 2);
}

}  // namespace

IBackupRowCell::IBackupRowCell(QObject* parent) : IImageTextCell(parent) {}

QRect IBackupRowCell::nameFrameForCellFrame(const QRect& cellFrame, const QStyleOptionViewItem& option) const {
    QRect name = cellFrame;
    // A cell lower than the name line gives all of its height to the name, so the frame never
    // leaves the cell.
    name.setHeight(std::min(cellFrame.height(), nameLineHeight(option)));
    return name;
}

void IBackupRowCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The background and the selection span the whole cell.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    QStyleOptionViewItem name = option;
    name.rect = nameFrameForCellFrame(option.rect, opt);
    // Without the focus flag the base cell draws no focus frame around the name alone; the frame
    // goes around the whole cell further down.
    name.state &= ~QStyle::State_HasFocus;
    IImageTextCell::paint(painter, name, index);

    const QString status = index.data(CBackupsListModel::StatusLineRole).toString();
    const QString detail = index.data(CBackupsListModel::DetailLineRole).toString();
    const QIcon statusImage = index.data(CBackupsListModel::StatusImageRole).value<QIcon>();
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    QColor color = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected)
        color.setAlphaF(0.78f);
    const QFont small = smallFont(opt.font);
    const QFontMetrics metrics(small);
    const int lineHeight = metrics.height() + 1;
    const int left = opt.rect.left() + kGap;
    // QRect::bottom() is the last row inside the rectangle, so the next free row is one below it.
    int top = name.rect.bottom() + 1;

    painter->save();
    painter->setFont(small);
    painter->setPen(color);
    if (!status.isEmpty()) {
        const int side = std::min(kImageSide - 2, lineHeight);
        const QRect image(left + 1, top + (lineHeight - side) / 2, side, side);
        if (!statusImage.isNull())
            statusImage.paint(painter, image, Qt::AlignCenter);
        // The width makes the text end one pixel inside the cell's right edge, whatever the
        // image's side is.
        const QRect text(image.right() + 1 + kGap + 2, top, opt.rect.right() - image.right() - kGap - 3, lineHeight);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(status, Qt::ElideRight, text.width()));
        // The top moves down only when a status was drawn, so a detail without a status sits
        // directly under the name.
        top += lineHeight;
    }
    if (!detail.isEmpty()) {
        const QRect text(left + 1, top, opt.rect.right() - left - 2, lineHeight);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(detail, Qt::ElideRight, text.width()));
    }
    painter->restore();

    // A focus frame the keyboard user can see, whatever the style draws.
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        if (widget)
            focus.initFrom(widget);
        focus.rect = opt.rect.adjusted(1, 1, -1, -1);
        focus.state = opt.state | QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        painter->save();
        QPen pen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Highlight));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
        // height, so both are reduced to keep the dots inside the cell.
        painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

QSize IBackupRowCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = IImageTextCell::sizeHint(option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetrics metrics(smallFont(opt.font));
    int lines = 0;
    if (!index.data(CBackupsListModel::StatusLineRole).toString().isEmpty())
        ++lines;
    if (!index.data(CBackupsListModel::DetailLineRole).toString().isEmpty())
        ++lines;
    // The height mirrors the steps of paint: with small text 12 pixels high and both lines
    // present, it is the name line plus 2 * 13 plus 3 of padding.
    size.setHeight(nameLineHeight(opt) + lines * (metrics.height() + 1) + kPadding);
    return size;
}

void IBackupRowCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    // The editor gets the name line's frame only, so the status and detail stay visible during a
    // rename.
    QStyleOptionViewItem name = option;
    name.rect = nameFrameForCellFrame(option.rect, option);
    IImageTextCell::updateEditorGeometry(editor, name, index);
}
