/*
 * Paints, measures and switches a cell that holds either a check box or a 16-point picture.
 * Whether the index has a valid Qt::CheckStateRole value decides between the two in painting,
 * sizing and event handling alike. A switch goes straight to the model through setData(), with no
 * editor opened, and the delegate keeps no state of its own.
 */
#include "ui/IImageCell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kImageSide = 16;

// An option may come without a widget; the application's style then stands in.
QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

bool hasCheckState(const QModelIndex& index) {
    return index.data(Qt::CheckStateRole).isValid();
}

}  // namespace

IImageCell::IImageCell(QObject* parent) : QStyledItemDelegate(parent) {}

// Both paint() and editorEvent() take the frame from here, so the area that reacts to a click is
// the one where the box is drawn.
QRect IImageCell::checkFrameForCellFrame(const QStyleOptionViewItem& option) const {
    QStyle* style = styleOf(option);
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(width, height), option.rect);
}

void IImageCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = styleOf(opt);
    // The panel is drawn first, so the selection background lies under the check box or picture.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    if (hasCheckState(index)) {
        QStyleOptionViewItem check = opt;
        check.rect = checkFrameForCellFrame(opt);
        check.state &= ~QStyle::State_HasFocus;
        // Only Qt::Checked is drawn as on; a partially checked index looks off, and the next
        // switch makes it checked.
        check.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        if (!(index.flags() & Qt::ItemIsEnabled))
            check.state &= ~QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, opt.widget);
        return;
    }
    const QIcon image = index.data(Qt::DecorationRole).value<QIcon>();
    if (!image.isNull()) {
        const QRect frame =
            QStyle::alignedRect(opt.direction, Qt::AlignCenter, QSize(kImageSide, kImageSide), opt.rect);
        image.paint(painter, frame, Qt::AlignCenter,
                    (opt.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled);
    }
}

QSize IImageCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = styleOf(opt);
    const int side =
        hasCheckState(index) ? style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, opt.widget) : kImageSide;
    // A picture asks for 16 + 8 by 16 + 2, that is 24 x 18; a check box 13 wide asks for 21 x 18,
    // as the height does not go below the picture's.
    return QSize(side + 8, std::max(side, kImageSide) + 2);
}

bool IImageCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    // The flags come from the model at the time of the event, so an item that has been disabled or
    // made uncheckable since it was drawn is left alone.
    const Qt::ItemFlags flags = model->flags(index);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled) || !hasCheckState(index))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A click beside the box is not taken, so the view can still use it to select the row.
        if (mouse->button() != Qt::LeftButton || !checkFrameForCellFrame(option).contains(mouse->position().toPoint()))
            return false;
        // The release switches; the press and a double click are taken so
        // that they do not also select or open the row.
        if (event->type() != QEvent::MouseButtonRelease)
            return true;
        // A double click arrives as press, release, double click, release, so it switches twice
        // and ends at the first state.
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The model has the last word: when it refuses the value, false is returned and the event
    // counts as not handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
