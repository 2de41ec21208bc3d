/*
 * Carries out the steps shared by the settings panel's tests: adding backups, building a panel in
 * a chosen locale and acting on its controls. makePanel() has to run before widget() or
 * deviceItems(), which read the panel it creates. Setting a Qt widget from code does not emit the
 * signals reserved for the user, so the gestures set the value and then emit the signal
 * themselves.
 */
#include "SettingsPanelSupport.h"

#include <QStandardItemModel>

#include "core/CBackupItem.h"

void SettingsPanelFixture::SetUp() {
    UiTest::SetUp();
    // The default locale is global to the process, and makePanel() replaces it.
    m_savedLocale = QLocale();
}

void SettingsPanelFixture::TearDown() {
    // The panel goes first, while the locale and the registry it was built on are still in place.
    panel.reset();
    QLocale::setDefault(m_savedLocale);
    UiTest::TearDown();
}

CObjPointer<CBackup> SettingsPanelFixture::addBackup(const QString& name, bool selected) {
    CObjPointer<CBackup> backup = registry.addNewBackup(name);
    EXPECT_TRUE(backup) << name.toStdString();
    if (backup)
        backup->m_bSelected = selected;
    return backup;
}

IBSettingsViewController& SettingsPanelFixture::makePanel(const QLocale& locale, const QStringList& discWriters) {
    // Set before the panel is constructed, so that its texts and time format follow this locale.
    QLocale::setDefault(locale);
    panel.reset();
    panel = std::make_unique<IBSettingsViewController>(nullptr);
    // The lister must be in place before setupView(), after which the listing may still be
    // running; hence the wait below.
    panel->setDiscWriterLister([discWriters] { return discWriters; });
    panel->setupView();
    EXPECT_TRUE(waitFor([this] { return !panel->isListingDiscWriters(); }));
    EXPECT_EQ(panel->discWriters(), discWriters);
    return *panel;
}

void SettingsPanelFixture::choose(QComboBox* popup, const QString& text) {
    const int index = popup->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    chooseIndex(popup, index);
}

void SettingsPanelFixture::chooseIndex(QComboBox* popup, int index) {
    popup->setCurrentIndex(index);
    // setCurrentIndex() emits currentIndexChanged but not activated.
    emit popup->activated(index);
}

void SettingsPanelFixture::type(QLineEdit* field, const QString& text) {
    field->setText(text);
    // setText() clears the modified flag, so it is set again afterwards.
    field->setModified(true);
    emit field->editingFinished();
}

QStringList SettingsPanelFixture::deviceItems() const {
    QStringList items;
    auto* popup = panel->view()->findChild<QComboBox*>(QStringLiteral("backupDevice"));
    auto* model = qobject_cast<QStandardItemModel*>(popup->model());
    for (int i = 0; i < popup->count(); ++i) {
        // Qt marks the separators of a combo box with this description.
        if (popup->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")) {
            items.append(QStringLiteral("---"));
            continue;
        }
        const bool enabled = !model || model->item(i)->isEnabled();
        items.append(QStringLiteral("%1 %2%3")
                         .arg(popup->itemData(i).toInt())
                         .arg(popup->itemText(i), enabled ? QString() : QStringLiteral(" (disabled)")));
    }
    return items;
}

bool SettingsPanelFixture::isIncluded(const CObjPointer<CBackup>& backup, const char* name) {
    bool included = false;
    bool found = false;
    backup->walkItems([&](CBackupItem& item) {
        if (item.getName() == QLatin1String(name)) {
            found = true;
            included = item.isIncluded();
        }
        return true;
    });
    EXPECT_TRUE(found) << name;
    return included;
}
