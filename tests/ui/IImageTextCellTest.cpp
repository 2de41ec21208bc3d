// The image-and-text cell: where the image and the text go, the size it
// asks for, and where its editor sits.
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

#include "ui/IImageTextCell.h"
#include "ui/IImages.h"

TEST(ImageTextCellTest, ImageGapAndTextParts) {
    IImageTextCell cell;
    const QIcon image = IImages::icon(QStringLiteral("backupDoc"));
    ASSERT_FALSE(image.isNull());
    // A 16-point image in a 22-point row: 3 points in, centred (rounded up).
    EXPECT_EQ(cell.imageFrameForCellFrame(QRect(10, 100, 200, 22), image), QRect(13, 103, 16, 16));
    EXPECT_EQ(cell.imageFrameForCellFrame(QRect(10, 100, 200, 21), image), QRect(13, 103, 16, 16));
    EXPECT_TRUE(cell.imageFrameForCellFrame(QRect(10, 100, 200, 22), QIcon()).isNull());
    // The text follows the image part (image width and the gap), or the gap alone.
    EXPECT_EQ(cell.textFrameForCellFrame(QRect(10, 100, 200, 22), image), QRect(29, 100, 181, 22));
    EXPECT_EQ(cell.textFrameForCellFrame(QRect(10, 100, 200, 22), QIcon()), QRect(13, 100, 197, 22));
}

TEST(ImageTextCellTest, SizeAndEditorMakeRoomForTheImage) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("Documents backup"));
    QTableView table;
    table.setModel(&model);
    auto* cell = new IImageTextCell(&table);
    table.setItemDelegateForColumn(0, cell);
    table.resize(400, 200);
    table.show();

    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.widget = &table;
    const QSize plain = cell->sizeHint(option, model.index(0, 0));
    cell->setImage(IImages::icon(QStringLiteral("backupDoc")));
    const QSize withImage = cell->sizeHint(option, model.index(0, 0));
    EXPECT_EQ(withImage.width() - plain.width(), IImageTextCell::kImageSide);
    EXPECT_GE(withImage.height(), IImageTextCell::kImageSide);

    // The cell's own image is drawn whatever the model's decoration is.
    EXPECT_FALSE(cell->image().isNull());
    table.edit(model.index(0, 0));
    auto* editor = table.viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    const QRect cellRect = table.visualRect(model.index(0, 0));
    EXPECT_GE(editor->geometry().left(), cellRect.left() + IImageTextCell::kImageSide + IImageTextCell::kGap);
    EXPECT_EQ(editor->text(), QStringLiteral("Documents backup"));
}
