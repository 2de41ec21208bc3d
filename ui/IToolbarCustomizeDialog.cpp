/*
 * Edits a toolbar arrangement in two lists: the allowed items, and a working copy of the toolbar's
 * items whose row order is the arrangement. No separate record is kept: itemIdentifiers reads the
 * identifiers back from the right list's rows, and displayMode reads the combo box. Buttons,
 * activation and dragging change the right list, after which updateButtons works out again which
 * allowed items are greyed and which buttons can act. Nothing here writes to the toolbar or the
 * preferences; the result leaves through those two getters.
 */
#include "ui/IToolbarCustomizeDialog.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "platform/CStrings.h"
#include "ui/IImages.h"
#include "ui/ui_CustomizeToolbar.h"

namespace {

// Rows are compared and read back by the identifier under this role, because their visible text is
// only a label.
constexpr int kIdentifierRole = Qt::UserRole + 1;

// The items that may appear more than once. addItem and updateButtons both ask here, so what is
// greyed and what is refused stay in step.
bool repeats(const QString& identifier) {
    return identifier == TII_Separator || identifier == TII_Space || identifier == TII_FlexibleSpace;
}

// An identifier without an entry gives an empty name, which makeItem takes as "no icon". The table
// is filled on the first call because the TII_ constants are defined in another source file, and a
// table at file scope could be built before them.
QString imageOf(const QString& identifier) {
    static const QHash<QString, QString> images{{TII_NewBackup, QStringLiteral("newBackup")},
                                                {TII_AddFiles, QStringLiteral("addFolderFile")},
                                                {TII_RemoveSelectedFiles, QStringLiteral("removeFolderFile")},
                                                {TII_Build, QStringLiteral("build")},
                                                {TII_Stop, QStringLiteral("stop")},
                                                {TII_Restore, QStringLiteral("restoreBackup")},
                                                {TII_ToggleLog, QStringLiteral("log")},
                                                {TII_Customize, QStringLiteral("customizeToolbar")},
                                                {TII_Separator, QStringLiteral("toolbarSeparator")},
                                                {TII_Space, QStringLiteral("toolbarSpace")},
                                                {TII_FlexibleSpace, QStringLiteral("toolbarFlexibleSpace")}};
    return images.value(identifier);
}

}  // namespace

IToolbarCustomizeDialog::IToolbarCustomizeDialog(const QStringList& items, IToolbarController::DisplayMode mode,
                                                 QWidget* parent)
    : QDialog(parent), m_pUi(new Ui::CustomizeToolbar) {
    m_pUi->setupUi(this);
    setWindowTitle(CStrings::localized("Customize Toolbar"));
    for (const QString& identifier : IToolbarController::allowedItemIdentifiers())
        m_pUi->allowedList->addItem(makeItem(identifier));
    m_pUi->displayModeBox->addItem(CStrings::localized("Icon and Label"), int(IToolbarController::displayIconAndLabel));
    m_pUi->displayModeBox->addItem(CStrings::localized("Icon Only"), int(IToolbarController::displayIconOnly));
    // The index follows the order of the two addItem calls above: 0 is icon and label, 1 is icon
    // only. restoreDefaultSet relies on the same order.
    m_pUi->displayModeBox->setCurrentIndex(mode == IToolbarController::displayIconOnly ? 1 : 0);
    m_pUi->defaultSetButton->setAccessibleName(CStrings::localized("Default Set"));
    setItems(items);

    connect(m_pUi->addButton, &QPushButton::clicked, this, [this] { addItem(m_pUi->allowedList->currentRow()); });
    connect(m_pUi->allowedList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { addItem(m_pUi->allowedList->row(item)); });
    connect(m_pUi->removeButton, &QPushButton::clicked, this, [this] { removeItem(m_pUi->currentList->currentRow()); });
    connect(m_pUi->upButton, &QPushButton::clicked, this, [this] { moveItem(m_pUi->currentList->currentRow(), -1); });
    connect(m_pUi->downButton, &QPushButton::clicked, this, [this] { moveItem(m_pUi->currentList->currentRow(), 1); });
    connect(m_pUi->defaultSetButton, &QPushButton::clicked, this, &IToolbarCustomizeDialog::restoreDefaultSet);
    connect(m_pUi->allowedList, &QListWidget::currentRowChanged, this, &IToolbarCustomizeDialog::updateButtons);
    connect(m_pUi->currentList, &QListWidget::currentRowChanged, this, &IToolbarCustomizeDialog::updateButtons);
    // A drag within the right list does not go through moveItem, yet it can change whether the
    // chosen row is first or last.
    connect(m_pUi->currentList->model(), &QAbstractItemModel::rowsMoved, this, &IToolbarCustomizeDialog::updateButtons);
    m_pUi->allowedList->setCurrentRow(0);
    updateButtons();
}

// The widgets are children of the dialog and go with it; only the structure that points to them is
// freed here.
IToolbarCustomizeDialog::~IToolbarCustomizeDialog() {
    delete m_pUi;
}

// The new item belongs to no list yet; the list it is added to takes ownership.
QListWidgetItem* IToolbarCustomizeDialog::makeItem(const QString& identifier) const {
    auto* item = new QListWidgetItem(IToolbarController::paletteLabel(identifier));
    item->setData(kIdentifierRole, identifier);
    const QString image = imageOf(identifier);
    if (!image.isEmpty())
        item->setIcon(IImages::icon(image));
    // Without the drop flag a dragged row can only land between rows, not on top of another one.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    return item;
}

// Replaces the whole right list. Clearing it also drops the chosen row.
void IToolbarCustomizeDialog::setItems(const QStringList& items) {
    m_pUi->currentList->clear();
    for (const QString& identifier : items)
        m_pUi->currentList->addItem(makeItem(identifier));
    updateButtons();
}

QStringList IToolbarCustomizeDialog::itemIdentifiers() const {
    QStringList items;
    for (int row = 0; row < m_pUi->currentList->count(); ++row)
        items.append(m_pUi->currentList->item(row)->data(kIdentifierRole).toString());
    return items;
}

IToolbarController::DisplayMode IToolbarCustomizeDialog::displayMode() const {
    return IToolbarController::DisplayMode(m_pUi->displayModeBox->currentData().toInt());
}

void IToolbarCustomizeDialog::addItem(int allowedRow) {
    QListWidgetItem* source = m_pUi->allowedList->item(allowedRow);
    // Covers both a row outside the list, such as -1 when nothing is chosen, and an item greyed by
    // updateButtons.
    if (!source || !(source->flags() & Qt::ItemIsEnabled))
        return;
    const QString identifier = source->data(kIdentifierRole).toString();
    if (!repeats(identifier) && itemIdentifiers().contains(identifier))
        return;
    // With four items and row 1 chosen the new item goes in at row 2; with none chosen it goes in
    // at row 4, the end. The new row becomes the chosen one, so items added one after another keep
    // their order.
    const int current = m_pUi->currentList->currentRow();
    const int row = current < 0 ? m_pUi->currentList->count() : current + 1;
    m_pUi->currentList->insertItem(row, makeItem(identifier));
    m_pUi->currentList->setCurrentRow(row);
    updateButtons();
}

void IToolbarCustomizeDialog::removeItem(int row) {
    // takeItem hands the item over to the caller, so it must be deleted here. For a row outside
    // the list it returns null, and deleting null does nothing.
    delete m_pUi->currentList->takeItem(row);
    updateButtons();
}

void IToolbarCustomizeDialog::moveItem(int row, int delta) {
    const int target = row + delta;
    // The row needs its own check: with nothing chosen, row -1 moved by 1 would give target 0,
    // which looks valid.
    if (row < 0 || row >= m_pUi->currentList->count() || target < 0 || target >= m_pUi->currentList->count())
        return;
    QListWidgetItem* item = m_pUi->currentList->takeItem(row);
    // The target needs no correction for the removed row. In a list A, B, C, moving A by 1 leaves
    // B, C, and inserting at 1 gives B, A, C.
    m_pUi->currentList->insertItem(target, item);
    m_pUi->currentList->setCurrentRow(target);
    updateButtons();
}

void IToolbarCustomizeDialog::restoreDefaultSet() {
    setItems(IToolbarController::defaultItemIdentifiers());
    m_pUi->displayModeBox->setCurrentIndex(0);
}

void IToolbarCustomizeDialog::updateButtons() {
    // Items that show once are greyed on the left while on the toolbar.
    const QStringList current = itemIdentifiers();
    for (int row = 0; row < m_pUi->allowedList->count(); ++row) {
        QListWidgetItem* item = m_pUi->allowedList->item(row);
        const QString identifier = item->data(kIdentifierRole).toString();
        const bool available = repeats(identifier) || !current.contains(identifier);
        item->setFlags(available ? (item->flags() | Qt::ItemIsEnabled) : (item->flags() & ~Qt::ItemIsEnabled));
    }
    // Must come after the loop, since it reads the enabled flag the loop has just set.
    QListWidgetItem* chosen = m_pUi->allowedList->currentItem();
    m_pUi->addButton->setEnabled(chosen && (chosen->flags() & Qt::ItemIsEnabled));
    const int row = m_pUi->currentList->currentRow();
    m_pUi->removeButton->setEnabled(row >= 0);
    m_pUi->upButton->setEnabled(row > 0);
    // With three rows, row 0 can only go down, row 2 only up, and row 1 both ways.
    m_pUi->downButton->setEnabled(row >= 0 && row + 1 < m_pUi->currentList->count());
}
