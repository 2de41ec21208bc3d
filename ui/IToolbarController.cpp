/*
 * Runs the main window's toolbar as an ordered list of string identifiers, kept in m_aItems, from
 * which the QToolBar is filled again whenever the list is set. The constructor makes one action
 * per table item and one for Customize, then sets the default mode and list. Restoring goes
 * through the same two setters, so a stored list gets the same filtering as one set in code. A
 * click is only passed on as a signal and carries out nothing here. The setters do not store
 * anything; an arrangement is kept when saveConfiguration() is called.
 */
#include "ui/IToolbarController.h"

#include <QAction>
#include <QMainWindow>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>

#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "registry/CPreferencesDomain.h"
#include "ui/IImages.h"

// These strings are stored in the preferences, as part of the key or as list entries. A changed
// one no longer matches what was saved: the item is dropped on restoring, or the whole arrangement
// is not found.
const QString MainToolbarIdentifier = QStringLiteral("Tessaly_Toolbar_Identifier");
const QString TII_NewBackup = QStringLiteral("Tessaly_TII_NewBackup");
const QString TII_AddFiles = QStringLiteral("Tessaly_TII_AddFiles");
const QString TII_RemoveSelectedFiles = QStringLiteral("Tessaly_TII_RemoveSelectedFiles");
const QString TII_Build = QStringLiteral("Tessaly_TII_Build");
const QString TII_Stop = QStringLiteral("Tessaly_TII_Stop");
const QString TII_Restore = QStringLiteral("Tessaly_TII_Restore");
const QString TII_Verify = QStringLiteral("Tessaly_TII_Verify");
const QString TII_ToggleLog = QStringLiteral("Tessaly_TII_ToggleLog");
const QString TII_Separator = QStringLiteral("NSToolbarSeparatorItem");
const QString TII_Space = QStringLiteral("NSToolbarSpaceItem");
const QString TII_FlexibleSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString TII_Customize = QStringLiteral("NSToolbarCustomizeToolbarItem");

namespace {

const QString kItemsKey = QStringLiteral("TB Item Identifiers");
const QString kDisplayModeKey = QStringLiteral("TB Display Mode");
const QString kShownKey = QStringLiteral("TB Is Shown");

// The texts are kept untranslated and go through CStrings::localized() when they are used.
struct ItemInfo {
    const QString* identifier;
    const char* label;
    const char* tooltip;
    const char* image;
};

// The order here has no effect on the toolbar, which follows m_aItems.
const ItemInfo kItems[] = {
    {&TII_NewBackup, "New Backup", "Create New Backup", "newBackup"},
    {&TII_AddFiles, "Add Files", "Add Folders and Files to the Backup", "addFolderFile"},
    {&TII_RemoveSelectedFiles, "Remove Files", "Remove selected files from the Backup", "removeFolderFile"},
    {&TII_Build, "Build", "Build selected Backups", "build"},
    {&TII_Stop, "Stop", "Stop processing of the selected Backups", "stop"},
    {&TII_Restore, "Restore", "Restore files from selected Backups to original location", "restoreBackup"},
    {&TII_ToggleLog, "Log", "Show/Hide log drawer", "log"},
    {&TII_Verify, "Verify", "Check the archives of the selected Backups against their seals", "verify"},
};

// Returns null for separators, spaces, Customize and unknown identifiers; callers use that to tell
// them from the table's items.
const ItemInfo* findItem(const QString& identifier) {
    for (const ItemInfo& item : kItems) {
        if (*item.identifier == identifier)
            return &item;
    }
    return nullptr;
}

bool isStandardItem(const QString& identifier) {
    return identifier == TII_Separator || identifier == TII_Space || identifier == TII_FlexibleSpace ||
           identifier == TII_Customize;
}

}  // namespace

// The window is the parent of both the controller and the toolbar, so both go with it.
IToolbarController::IToolbarController(QMainWindow* window)
    : QObject(window), m_pWindow(window), m_pToolbar(new QToolBar(window)) {
    m_pToolbar->setObjectName(MainToolbarIdentifier);
    m_pToolbar->setWindowTitle(CStrings::localized("Toolbar"));
    m_pToolbar->setAccessibleName(CStrings::localized("Toolbar"));
    m_pToolbar->setMovable(false);
    m_pToolbar->setFloatable(false);
    m_pToolbar->setIconSize(QSize(32, 32));
    // The window's own toggle would bypass the tag 1302 command.
    m_pToolbar->toggleViewAction()->setVisible(false);
    // Keeps the window from offering its own context menu, from which toolbars can be hidden.
    window->setContextMenuPolicy(Qt::PreventContextMenu);
    window->addToolBar(Qt::TopToolBarArea, m_pToolbar);
    // The actions must exist before the item list is set below, because rebuild() looks them up
    // and passes over an identifier that has none.
    for (const ItemInfo& item : kItems)
        m_aActions.insert(*item.identifier, makeItemAction(*item.identifier));
    m_aActions.insert(TII_Customize, makeItemAction(TII_Customize));
    setDisplayMode(displayIconAndLabel);
    setItemIdentifiers(defaultItemIdentifiers());
}

IToolbarController::~IToolbarController() = default;

// An identifier that is not in the table becomes a Customize action, so call this only for table
// items and TII_Customize.
QAction* IToolbarController::makeItemAction(const QString& identifier) {
    auto* action = new QAction(this);
    action->setObjectName(identifier);
    if (const ItemInfo* item = findItem(identifier)) {
        action->setText(CStrings::localized(item->label));
        action->setIconText(CStrings::localized(item->label));
        action->setToolTip(CStrings::localized(item->tooltip));
        action->setStatusTip(CStrings::localized(item->tooltip));
        action->setIcon(IImages::icon(QString::fromLatin1(item->image)));
        // The identifier is captured by value, since the reference passed in may be gone when the
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, identifier] { emit itemTriggered(identifier); });
    } else {
        action->setText(CStrings::localized("Customize"));
        action->setIconText(CStrings::localized("Customize"));
        action->setToolTip(CStrings::localized("Customize Toolbar"));
        action->setIcon(IImages::icon(QStringLiteral("customizeToolbar")));
        connect(action, &QAction::triggered, this, &IToolbarController::customizeRequested);
    }
    return action;
}

QString IToolbarController::identifier(const QAction* action) const {
    // Searches by value; an action that was not made here, or null, gives an empty string.
    for (auto it = m_aActions.cbegin(); it != m_aActions.cend(); ++it) {
        if (it.value() == action)
            return it.key();
    }
    return QString();
}

// Verify and Customize are allowed but not shown by default.
QStringList IToolbarController::defaultItemIdentifiers() {
    return {TII_NewBackup,
            TII_Separator,
            TII_Build,
            TII_Space,
            TII_Stop,
            TII_Space,
            TII_Restore,
            TII_Separator,
            TII_Space,
            TII_AddFiles,
            TII_RemoveSelectedFiles,
            TII_FlexibleSpace,
            TII_ToggleLog};
}

// setItemIdentifiers() drops whatever is not listed here, so a new table item has to be added to
// this list as well before it can appear.
QStringList IToolbarController::allowedItemIdentifiers() {
    return {TII_NewBackup, TII_Build,  TII_Stop,      TII_Restore,       TII_AddFiles, TII_RemoveSelectedFiles,
            TII_ToggleLog, TII_Verify, TII_Customize, TII_FlexibleSpace, TII_Space,    TII_Separator};
}

QString IToolbarController::paletteLabel(const QString& identifier) {
    if (const ItemInfo* item = findItem(identifier))
        return CStrings::localized(item->label);
    if (identifier == TII_Separator)
        return CStrings::localized("Separator");
    if (identifier == TII_Space)
        return CStrings::localized("Space");
    if (identifier == TII_FlexibleSpace)
        return CStrings::localized("Flexible Space");
    if (identifier == TII_Customize)
        return CStrings::localized("Customize");
    return QString();
}

// Unknown identifiers are skipped and the first of several equal items wins: Build, Space, Build,
// Space becomes Build, Space, Space. An empty list is accepted and leaves the toolbar empty.
void IToolbarController::setItemIdentifiers(const QStringList& items) {
    m_aItems.clear();
    const QStringList allowed = allowedItemIdentifiers();
    for (const QString& item : items) {
        if (!allowed.contains(item))
            continue;
        // An item of its own kind shows once; spaces and separators repeat.
        if (!isStandardItem(item) || item == TII_Customize) {
            if (m_aItems.contains(item))
                continue;
        }
        m_aItems.append(item);
    }
    rebuild();
}

void IToolbarController::rebuild() {
    // Clearing takes the actions off the toolbar without deleting them, as they belong to the
    // controller; the same ones are added again below.
    m_pToolbar->clear();
    for (const QString& item : m_aItems) {
        if (item == TII_Separator) {
            m_pToolbar->addSeparator();
        } else if (item == TII_Space || item == TII_FlexibleSpace) {
            auto* space = new QWidget(m_pToolbar);
            space->setAccessibleName(paletteLabel(item));
            if (item == TII_Space)
                space->setFixedWidth(16);
            else
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            m_pToolbar->addWidget(space);
        } else if (QAction* action = m_aActions.value(item)) {
            m_pToolbar->addAction(action);
            // The toolbar makes a new button each time an action is added, so the names have to be
            // set again at every rebuild.
            if (auto* button = qobject_cast<QToolButton*>(m_pToolbar->widgetForAction(action))) {
                button->setObjectName(item);
                button->setAccessibleName(action->text());
            }
        }
    }
}

void IToolbarController::setDisplayMode(DisplayMode mode) {
    // Any value but displayIconOnly falls back to icons with labels, so m_nDisplayMode holds one
    // of these two.
    m_nDisplayMode = mode == displayIconOnly ? displayIconOnly : displayIconAndLabel;
    m_pToolbar->setToolButtonStyle(m_nDisplayMode == displayIconOnly ? Qt::ToolButtonIconOnly
                                                                     : Qt::ToolButtonTextUnderIcon);
}

bool IToolbarController::isVisible() const {
    // Asks whether the toolbar itself was hidden. QWidget::isVisible() would also be false while
    // the window is not shown, and saving then would store the toolbar as hidden.
    return !m_pToolbar->isHidden();
}

void IToolbarController::setVisible(bool visible) {
    m_pToolbar->setVisible(visible);
}

QString IToolbarController::configurationKey() {
    return QStringLiteral("NSToolbar Configuration ") + MainToolbarIdentifier;
}

void IToolbarController::restoreConfiguration() {
    const CPreferencesDomain domain(CBackupContainer::getApplicationID());
    // A missing value or one that is not a map turns into an empty map, which leads to the
    // defaults below and a shown toolbar.
    const QVariantMap config = domain.copyValue(configurationKey()).toMap();
    const QVariant items = config.value(kItemsKey);
    // The type of the list decides, not its length: a stored empty list is a kept arrangement and
    // gives an empty toolbar, not the default one.
    if (items.typeId() == QMetaType::QVariantList || items.typeId() == QMetaType::QStringList) {
        QStringList identifiers;
        for (const QVariant& item : items.toList()) {
            // Entries of another type are left out; strings are checked against the allowed items
            // by the setter.
            if (item.typeId() == QMetaType::QString)
                identifiers.append(item.toString());
        }
        setItemIdentifiers(identifiers);
        // A missing mode reads as 0 and goes through the same choice as a stored one.
        const int mode = config.value(kDisplayModeKey).toInt();
        setDisplayMode(mode == displayIconOnly ? displayIconOnly : displayIconAndLabel);
    } else {
        // No arrangement kept: the default items, with icons and labels.
        setItemIdentifiers(defaultItemIdentifiers());
        setDisplayMode(displayIconAndLabel);
    }
    const QVariant shown = config.value(kShownKey);
    // Read apart from the items, so a stored hidden state holds even when the item list is
    // missing.
    setVisible(shown.isValid() ? shown.toBool() : true);
}

void IToolbarController::saveConfiguration() const {
    CPreferencesDomain domain(CBackupContainer::getApplicationID());
    QVariantList items;
    for (const QString& item : m_aItems)
        items.append(item);
    // The keys and value types mirror what restoreConfiguration() reads: a list of strings, a
    // number and a boolean. Change both together.
    const QVariantMap config{{kItemsKey, items}, {kDisplayModeKey, int(m_nDisplayMode)}, {kShownKey, isVisible()}};
    domain.setValue(configurationKey(), config);
    domain.synchronize();
}
