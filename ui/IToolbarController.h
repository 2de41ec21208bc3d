#pragma once
// The main window's toolbar: its seven items (New Backup, Build, Stop,
// Restore, Add Files, Remove Files, Log) with their labels, tooltips,
// images and commands, the standard spaces and separators, the default and
// allowed item lists, the display mode, and the arrangement the user made
// with the customisation dialog, kept in the application's preferences
// under the toolbar's identifier.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QMainWindow;
class QToolBar;
class QWidget;

extern const QString MainToolbarIdentifier;
extern const QString TII_NewBackup;
extern const QString TII_AddFiles;
extern const QString TII_RemoveSelectedFiles;
extern const QString TII_Build;
extern const QString TII_Stop;
extern const QString TII_Restore;
extern const QString TII_Verify;
extern const QString TII_ToggleLog;
// The standard items.
extern const QString TII_Separator;
extern const QString TII_Space;
extern const QString TII_FlexibleSpace;
extern const QString TII_Customize;

class IToolbarController : public QObject {
    Q_OBJECT
public:
    enum DisplayMode { displayIconAndLabel = 1, displayIconOnly = 2 };

    // The toolbar is made and attached to window; each item's action is
    // connected to command(identifier) on the window.
    explicit IToolbarController(QMainWindow* window);
    ~IToolbarController() override;

    QToolBar* toolbar() const { return m_pToolbar; }

    static QStringList defaultItemIdentifiers();
    static QStringList allowedItemIdentifiers();
    // The label of an identifier as the customisation dialog lists it.
    static QString paletteLabel(const QString& identifier);

    // The items shown now, in order.
    QStringList itemIdentifiers() const { return m_aItems; }
    // Shows these items (unknown identifiers are left out).
    void setItemIdentifiers(const QStringList& items);
    DisplayMode displayMode() const { return m_nDisplayMode; }
    void setDisplayMode(DisplayMode mode);
    bool isVisible() const;
    void setVisible(bool visible);

    // The action of an item (one per item kind), or null.
    QAction* action(const QString& identifier) const { return m_aActions.value(identifier); }
    // The identifier of an item's action, or "".
    QString identifier(const QAction* action) const;

    // Reads the arrangement, display mode and visibility kept in the
    // preferences; with none kept, the default items with icons and labels.
    void restoreConfiguration();
    // Keeps them in the preferences.
    void saveConfiguration() const;
    // The preference key of the configuration.
    static QString configurationKey();

signals:
    // An item's command was chosen.
    void itemTriggered(const QString& identifier);
    // The customize item was chosen.
    void customizeRequested();

private:
    void rebuild();
    QAction* makeItemAction(const QString& identifier);

    QMainWindow* m_pWindow;
    QToolBar* m_pToolbar;
    QHash<QString, QAction*> m_aActions;
    QStringList m_aItems;
    DisplayMode m_nDisplayMode = displayIconAndLabel;
};
