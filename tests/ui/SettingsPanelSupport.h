#pragma once
// The fixture of the settings panel's tests: a panel of its own (no window)
// over the registry of the temporary HOME, in a locale chosen per test,
// with the disc writers the test gives; and the user's gestures on its
// controls (choosing a pop-up item, typing and confirming a field).
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>
#include <memory>

#include "UiTestFixture.h"
#include "ui/IBSettingsViewController.h"

class SettingsPanelFixture : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A backup of the registry, selected or not.
    CObjPointer<CBackup> addBackup(const QString& name, bool selected);
    // A new panel set up in locale (British English when none is given:
    // English texts, 24-hour times) with these disc writers.
    IBSettingsViewController& makePanel(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedKingdom),
                                        const QStringList& discWriters = {});
    template <class T>
    T* widget(const char* name) const {
        T* found = panel->view()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // The user's gestures.
    static void choose(QComboBox* popup, const QString& text);
    static void chooseIndex(QComboBox* popup, int index);
    static void type(QLineEdit* field, const QString& text);
    // The device pop-up as "<tag> <title>" lines, "---" for a separator,
    // " (disabled)" after an item that cannot be chosen.
    QStringList deviceItems() const;
    // Whether the item named name of the backup's tree is included.
    static bool isIncluded(const CObjPointer<CBackup>& backup, const char* name);

    std::unique_ptr<IBSettingsViewController> panel;

private:
    QLocale m_savedLocale;
};
