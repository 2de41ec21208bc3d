/*
 * Tests the settings panel as an editor of the selected backups: a change is expected in both
 * selected ones, an unselected one keeps its values, and the controls show the first selected. A
 * test writes backup fields directly, calls makePanel() or updateControls() to have them shown,
 * then works the controls and compares the fields. updateData() is the path for text typed but not
 * yet confirmed. Open panels are answered through m_pAlerts, whose answer is planned before the
 * click. The last test measures the panel inside a real main window.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>

#include "SettingsPanelSupport.h"
#include "core/CBackupItem.h"
#include "ui/IBContentViewController.h"
#include "ui/ICapturePatternController.h"
#include "ui/MainWndController.h"

namespace {

using SettingsPanelTest = SettingsPanelFixture;

TEST_F(SettingsPanelTest, WithoutSelectionEveryControlRests) {
    auto a = addBackup(QStringLiteral("a"), true);
    // With compression on the size limit would be out of use. Off, and with a limit no preset has,
    // the custom field is visible, and the pattern and schedule controls are live as well, so that
    // there is something to disable.
    a->m_bCompression = false;
    a->m_nFilters = CBackup::filterPattern;
    a->m_sExcludePattern = QStringLiteral("*.tmp");
    a->m_bScheduled = true;
    a->m_nSizeLimit = 1500000;
    makePanel();
    // The panel is not shown as a window, so isVisible() would be false for everything.
    // isVisibleTo() tells whether the control would appear if the view did.
    ASSERT_TRUE(widget<QLineEdit>("customSizeLimit")->isVisibleTo(panel->view()));

    // The field is changed behind the panel's back, so the controls follow at the next
    // updateControls().
    a->m_bSelected = false;
    panel->updateControls();
    // Looked up as QWidget, because the list mixes types. The names must match the object names as
    // spelt, "exludePattern" included.
    for (const char* name : {"backupDevice", "backupLocation", "chooseLocation", "backupMethod", "compressionMethod",
                             "backupSizeLimit", "excludeInvisible", "excludeFinderData", "excludeApplications",
                             "excludeAliases", "useExcludePattern", "exludePattern", "capturePattern", "useScheduled",
                             "schedulePeriodType", "onTheDayDay", "atTheTimeHH", "atTheTimeMM", "atTheTimeAM"})
        EXPECT_FALSE(widget<QWidget>(name)->isEnabled()) << name;
    // Without a selection the pop-up shows gzip, although the one backup has compression off.
    EXPECT_EQ(widget<QComboBox>("compressionMethod")->currentText(), QStringLiteral("gzip"));
    EXPECT_FALSE(widget<QCheckBox>("useExcludePattern")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("useScheduled")->isChecked());
    EXPECT_TRUE(widget<QLineEdit>("backupLocation")->text().isEmpty());
    EXPECT_TRUE(widget<QLineEdit>("exludePattern")->text().isEmpty());
    EXPECT_FALSE(widget<QLineEdit>("customSizeLimit")->isVisibleTo(panel->view()));
    EXPECT_TRUE(widget<QLabel>("spaceInfo")->text().isEmpty());

    // Selected again, everything is back.
    a->m_bSelected = true;
    panel->updateControls();
    for (const char* name : {"backupDevice", "backupLocation", "useScheduled", "exludePattern", "atTheTimeHH"})
        EXPECT_TRUE(widget<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(widget<QLineEdit>("exludePattern")->text(), QStringLiteral("*.tmp"));
}

TEST_F(SettingsPanelTest, SizeLimitPresetsAndTheCustomField) {
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    auto c = addBackup(QStringLiteral("c"), false);
    // The size limit can be chosen for uncompressed backups only.
    for (const auto& x : {a, b, c})
        x->m_bCompression = false;
    makePanel();
    QComboBox* popup = widget<QComboBox>("backupSizeLimit");
    QLineEdit* custom = widget<QLineEdit>("customSizeLimit");
    ASSERT_TRUE(popup->isEnabled());

    // The rows run in order, each from the state the row before left. The custom field counts in
    // thousands of the stored number: 4580000 is shown as 4580, and typing 1.5 stores 1500.
    // Negative or unreadable text stores 0, which is shown as Unlimited with the field hidden.
    const struct {
        bool choose;  // choose the pop-up item, else type into the custom field
        const char* text;
        quint64 stored;
        const char* shown;
        const char* customText;  // null: the custom field is hidden
    } cases[] = {
        {true, "4.7GB DVD", 4580000, "4.7GB DVD", nullptr},
        {true, "Custom", 4580000, "Custom", "4580"},  // nothing stored before the field is edited
        {false, "1500", 1500000, "Custom", "1500"},
        {false, "1.5", 1500, "Custom", "1.5"},
        {false, "-5", 0, "Unlimited", nullptr},
        {true, "Custom", 0, "Custom", "0"},
        {false, "abc", 0, "Unlimited", nullptr},
        {true, "Custom", 0, "Custom", "0"},
        {false, "650", 650000, "650MB CD", nullptr},  // a preset's value shows the preset
        {true, "700MB CD", 700000, "700MB CD", nullptr},
        {true, "2.3GB DVD", 2240000, "2.3GB DVD", nullptr},
        {true, "Unlimited", 0, "Unlimited", nullptr},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.text);
        if (step.choose)
            choose(popup, QString::fromUtf8(step.text));
        else
            type(custom, QString::fromUtf8(step.text));
        EXPECT_EQ(a->m_nSizeLimit, step.stored);
        EXPECT_EQ(b->m_nSizeLimit, step.stored);
        // c is not selected, so it keeps its 0 through every row.
        EXPECT_EQ(c->m_nSizeLimit, 0u);
        EXPECT_EQ(popup->currentText(), QString::fromUtf8(step.shown));
        EXPECT_EQ(custom->isVisibleTo(panel->view()), step.customText != nullptr);
        if (step.customText) {
            EXPECT_EQ(custom->text(), QString::fromUtf8(step.customText));
        }
    }

    // An edit not yet confirmed is taken before a command acts.
    choose(popup, QStringLiteral("Custom"));
    custom->setText(QStringLiteral("3000"));
    // The modified flag without editingFinished stands for text still being typed, with the focus
    // in the field.
    custom->setModified(true);
    panel->updateData();
    EXPECT_EQ(a->m_nSizeLimit, 3000000u);
    EXPECT_EQ(b->m_nSizeLimit, 3000000u);

    // A stored limit outside the presets.
    a->m_nSizeLimit = 1500000;
    panel->updateControls();
    EXPECT_EQ(popup->currentText(), QStringLiteral("Custom"));
    // 5 is the tag the Custom item carries as its data.
    EXPECT_EQ(popup->currentData().toInt(), 5);
    EXPECT_TRUE(custom->isVisibleTo(panel->view()));
    EXPECT_EQ(custom->text(), QStringLiteral("1500"));
}

TEST_F(SettingsPanelTest, CompressionOnResetsTheSizeLimitAndDisablesThePresets) {
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    auto c = addBackup(QStringLiteral("c"), false);
    for (const auto& x : {a, b, c}) {
        x->m_bCompression = false;
        x->m_nSizeLimit = 700000;
        // Cleared so that the flag found set later was raised after this point, and so that c can
        // be seen to stay untouched.
        x->m_bModified = false;
    }
    makePanel();
    QComboBox* compression = widget<QComboBox>("compressionMethod");
    QComboBox* popup = widget<QComboBox>("backupSizeLimit");
    EXPECT_EQ(compression->currentText(), QStringLiteral("None"));
    EXPECT_TRUE(popup->isEnabled());
    EXPECT_EQ(popup->currentText(), QStringLiteral("700MB CD"));
    // Named for screen readers, with a label that reaches it by keyboard.
    EXPECT_FALSE(compression->accessibleName().isEmpty());
    // A label passes its mnemonic to its buddy, so without this link the shortcut would not reach
    // the pop-up.
    EXPECT_EQ(widget<QLabel>("signCompression")->buddy(), compression);
    EXPECT_EQ(compression->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ((QStringList{compression->itemText(0), compression->itemText(1), compression->itemText(2)}),
              (QStringList{QStringLiteral("None"), QStringLiteral("gzip"), QStringLiteral("zstd")}));

    // Each compressed choice turns the size limit off, as tar cannot split
    // a compressed archive; None turns the presets on again.
    const struct {
        const char* choice;
        CBCompressionType stored;
    } steps[] = {{"gzip", compressionGzip}, {"zstd", compressionZstd}, {"None", compressionNone}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.choice);
        choose(compression, QString::fromUtf8(step.choice));
        for (const auto& x : {a, b}) {
            EXPECT_EQ(x->compressionType(), step.stored);
            EXPECT_EQ(x->m_bCompression, step.stored != compressionNone);
            // The 700000 is lost with the first choice, gzip, and does not come back with None,
            // which merely enables the presets again.
            EXPECT_EQ(x->m_nSizeLimit, 0u);
            EXPECT_TRUE(x->m_bModified);
        }
        EXPECT_EQ(c->compressionType(), compressionNone);
        EXPECT_EQ(c->m_nSizeLimit, 700000u);
        EXPECT_FALSE(c->m_bModified);
        EXPECT_EQ(popup->currentText(), QStringLiteral("Unlimited"));
        EXPECT_EQ(popup->isEnabled(), step.stored == compressionNone);
    }

    // The panel shows the first selected backup's choice.
    a->setCompressionType(compressionZstd);
    panel->updateControls();
    // b still has None from the last step, so the zstd shown can come from a alone.
    EXPECT_EQ(compression->currentText(), QStringLiteral("zstd"));
    EXPECT_FALSE(popup->isEnabled());
}

TEST_F(SettingsPanelTest, MethodCells) {
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    makePanel();
    EXPECT_TRUE(widget<QRadioButton>("methodFull")->isChecked());
    // Full is checked when the panel opens, so as the first row its click would change nothing; as
    // the last row it is a real change and leaves a known value for the stray tags below.
    const struct {
        const char* cell;
        CBMethodType method;
    } cases[] = {
        {"methodIncremental", methodIncremental}, {"methodVersions", methodVersions}, {"methodFull", methodFull}};
    for (const auto& c : cases) {
        widget<QRadioButton>(c.cell)->click();
        EXPECT_EQ(a->m_nMethod, c.method) << c.cell;
        EXPECT_EQ(b->m_nMethod, c.method) << c.cell;
    }
    // Tags outside the cells change nothing.
    panel->changeBackupMethod(214);
    panel->changeBackupMethod(0);
    EXPECT_EQ(a->m_nMethod, methodFull);
}

TEST_F(SettingsPanelTest, FilterBoxesSetTheirBitAndFilterTheTreeAgain) {
    // Docs gets an item for each of the four filters, and b.txt, which none of them should catch.
    writeFile(QStringLiteral("Docs/.hidden"), "h");
    writeFile(QStringLiteral("Docs/.DS_Store"), "d");
    writeFile(QStringLiteral("Docs/b.txt"), "b");
    ASSERT_TRUE(QDir().mkpath(homePath(QStringLiteral("Docs/Tool.app"))));
    // The target is relative, so the link resolves to b.txt beside it in Docs.
    ASSERT_TRUE(QFile::link(QStringLiteral("b.txt"), homePath(QStringLiteral("Docs/link"))));
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    for (const auto& x : {a, b}) {
        // Both backups need their tree read from disk, as the filters are checked by which of its
        // items are included.
        x->addItemFromDisk(homePath(QStringLiteral("Docs")));
        x->refreshFromDisk(x.get(), true, false, false);
    }
    makePanel();

    const struct {
        const char* box;
        quint32 bit;
        const char* item;
    } cases[] = {
        {"excludeInvisible", CBackup::filterInvisible, ".hidden"},
        {"excludeFinderData", CBackup::filterFinderData, ".DS_Store"},
        {"excludeApplications", CBackup::filterApplications, "Tool.app"},
        {"excludeAliases", CBackup::filterAliases, "link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        for (const auto& x : {a, b}) {
            // Both start without a filter and with the tree filtered anew. So the item is included
            // before the click, and the comparison with c.bit can demand exactly that one bit.
            x->m_nFilters = 0;
            x->applyFilters(x.get(), true, true);
        }
        // The filters were changed without the panel, whose boxes would otherwise still show the
        // round before.
        panel->updateControls();
        QCheckBox* box = widget<QCheckBox>(c.box);
        EXPECT_FALSE(box->isChecked());
        ASSERT_TRUE(isIncluded(a, c.item));

        box->click();
        for (const auto& x : {a, b}) {
            EXPECT_EQ(x->m_nFilters, c.bit);
            EXPECT_FALSE(isIncluded(x, c.item));
        }
        // Guards against a filter that excludes the whole folder.
        EXPECT_TRUE(isIncluded(a, "b.txt"));

        // The second click must clear the bit and bring the item back without another read from
        // disk.
        box->click();
        EXPECT_EQ(a->m_nFilters, 0u);
        EXPECT_EQ(b->m_nFilters, 0u);
        EXPECT_TRUE(isIncluded(a, c.item));
    }
}

TEST_F(SettingsPanelTest, ThePatternBoxAndFieldFilterByName) {
    writeFile(QStringLiteral("Docs/a.tmp"), "a");
    writeFile(QStringLiteral("Docs/b.txt"), "b");
    auto a = addBackup(QStringLiteral("a"), true);
    a->addItemFromDisk(homePath(QStringLiteral("Docs")));
    a->refreshFromDisk(a.get(), true, false, false);
    makePanel();
    QCheckBox* byPattern = widget<QCheckBox>("useExcludePattern");
    QLineEdit* pattern = widget<QLineEdit>("exludePattern");
    // The pattern filter is off at first, so the field and the capture button rest until the box
    // is checked.
    EXPECT_FALSE(pattern->isEnabled());
    EXPECT_FALSE(widget<QWidget>("capturePattern")->isEnabled());

    byPattern->click();
    EXPECT_TRUE(pattern->isEnabled());
    EXPECT_TRUE(widget<QWidget>("capturePattern")->isEnabled());
    EXPECT_TRUE(a->m_nFilters & CBackup::filterPattern);

    // The bar separates alternatives and case is ignored: a.tmp is caught by *.TMP, while b.txt
    // matches neither part.
    type(pattern, QStringLiteral("*.TMP|*.o"));
    EXPECT_EQ(a->m_sExcludePattern, QStringLiteral("*.TMP|*.o"));
    EXPECT_FALSE(isIncluded(a, "a.tmp"));
    EXPECT_TRUE(isIncluded(a, "b.txt"));

    // An emptied field clears the pattern.
    type(pattern, QString());
    // An empty field is stored as a null string, which is stricter than isEmpty().
    EXPECT_TRUE(a->m_sExcludePattern.isNull());
    EXPECT_TRUE(isIncluded(a, "a.tmp"));

    // An edit not yet confirmed is taken before a command acts.
    pattern->setText(QStringLiteral("b.*"));
    pattern->setModified(true);
    // Takes the text because the field is marked as modified, and filters the tree again: b.* now
    // catches b.txt and no longer a.tmp.
    panel->updateData();
    EXPECT_EQ(a->m_sExcludePattern, QStringLiteral("b.*"));
    EXPECT_FALSE(isIncluded(a, "b.txt"));

    // Unchecking removes the bit, and that alone brings b.txt back; the pattern is not emptied
    // here.
    byPattern->click();
    EXPECT_FALSE(pattern->isEnabled());
    EXPECT_FALSE(a->m_nFilters & CBackup::filterPattern);
    EXPECT_TRUE(isIncluded(a, "b.txt"));
}

TEST_F(SettingsPanelTest, CaptureMakesAPatternByTheRuleOfTheAccessory) {
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    for (const auto& x : {a, b}) {
        x->m_nFilters |= CBackup::filterPattern;
        // The same path is chosen in the panel below, so the tree has an x.jpg that the captured
        // pattern can exclude.
        x->addItemFromDisk(QStringLiteral("/Users/a/Pictures/x.jpg"));
    }
    makePanel();
    QLineEdit* pattern = widget<QLineEdit>("exludePattern");
    const QString chosen = QStringLiteral("/Users/a/Pictures/x.jpg");

    // For x.jpg, rule 0 gives *.jpg, rule 1 gives x.* and rule 2 gives x.jpg. With combine the
    // result is added after a bar, otherwise it replaces the old pattern. An empty old pattern
    // gets no leading bar, and in the last row *.jpg is not added, because *.JPG is there already
    // and case does not count.
    const struct {
        // The preset pair is what the registry holds before the click and the accessory must show.
        // It differs from the user's pick in all but the last row.
        int presetRule;
        bool presetCombine;
        int rule;  // what the user picks in the accessory
        bool combine;
        const char* before;
        const char* after;
    } cases[] = {
        {2, false, 0, true, "*.tmp", "*.tmp|*.jpg"},
        {0, true, 1, false, "*.tmp", "x.*"},
        {1, true, 2, false, "*.tmp", "x.jpg"},
        {2, false, 2, true, "", "x.jpg"},
        {0, true, 0, true, "*.tmp|*.JPG", "*.tmp|*.JPG"},  // already there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        registry.m_nCaptureExcludePatternRule = c.presetRule;
        registry.m_bCombineExcludePattern = c.presetCombine;
        type(pattern, QString::fromUtf8(c.before));
        // Forgets the panels of earlier rows, so that exactly one is expected after the click.
        m_pAlerts->clear();
        bool presetShown = false;
        // The accessory view is worked from this callback, while the panel is up. An ASSERT in
        // here ends the lambda and not the test, which is why presetShown starts as false and is
        // checked outside.
        m_pAlerts->setOnPanel([&](const COpenPanelRequest& request) {
            auto* view = qobject_cast<QWidget*>(request.accessoryView);
            ASSERT_TRUE(view);
            const auto rules = view->findChildren<QRadioButton*>();
            ASSERT_EQ(rules.size(), 3);
            auto* combine = view->findChild<QCheckBox*>(QStringLiteral("combinePatternWithPrev"));
            ASSERT_TRUE(combine);
            presetShown =
                panel->captureController()->getPatternRule() == c.presetRule && combine->isChecked() == c.presetCombine;
            // Listed in the order of the rule numbers, so that c.rule can serve as the index.
            const char* names[] = {"ruleExtension", "ruleBaseName", "ruleFileName"};
            view->findChild<QRadioButton*>(QString::fromLatin1(names[c.rule]))->click();
            // Clicked just when it differs, since a click toggles whatever the preset left.
            if (combine->isChecked() != c.combine)
                combine->click();
        });
        // Planned before the click, because the panel is asked for and answered while click() is
        // running.
        m_pAlerts->planPanelAnswer({chosen});
        widget<QAbstractButton>("capturePattern")->click();
        // The callback refers to variables of this loop round, so it is taken out before they go.
        m_pAlerts->setOnPanel({});

        ASSERT_EQ(m_pAlerts->panels().size(), 1);
        const COpenPanelRequest& request = m_pAlerts->panels().first();
        EXPECT_EQ(request.title, QStringLiteral("Capture exclude pattern"));
        EXPECT_EQ(request.prompt, QStringLiteral("Capture"));
        EXPECT_TRUE(request.canChooseFiles && request.canChooseDirectories);
        EXPECT_FALSE(request.allowsMultipleSelection);
        EXPECT_TRUE(presetShown);
        EXPECT_EQ(pattern->text(), QString::fromUtf8(c.after));
        EXPECT_EQ(a->m_sExcludePattern, QString::fromUtf8(c.after));
        EXPECT_EQ(b->m_sExcludePattern, QString::fromUtf8(c.after));
        // The choices made in the accessory are kept in the registry once the panel is confirmed.
        EXPECT_EQ(registry.m_nCaptureExcludePatternRule, c.rule);
        EXPECT_EQ(registry.m_bCombineExcludePattern, c.combine);
        EXPECT_FALSE(isIncluded(a, "x.jpg"));  // filtered again at once
    }

    // Cancelled: nothing changes, the accessory's choices included.
    registry.m_nCaptureExcludePatternRule = 1;
    registry.m_bCombineExcludePattern = false;
    m_pAlerts->clear();
    // Picks rule 2 against the stored 1. No answer is planned this time, so the panel counts as
    // cancelled and the pick must be dropped.
    m_pAlerts->setOnPanel([](const COpenPanelRequest& request) {
        qobject_cast<QWidget*>(request.accessoryView)
            ->findChild<QRadioButton*>(QStringLiteral("ruleFileName"))
            ->click();
    });
    widget<QAbstractButton>("capturePattern")->click();
    m_pAlerts->setOnPanel({});
    EXPECT_EQ(registry.m_nCaptureExcludePatternRule, 1);
    EXPECT_FALSE(registry.m_bCombineExcludePattern);
    // Still the pattern of the table's last row.
    EXPECT_EQ(a->m_sExcludePattern, QStringLiteral("*.tmp|*.JPG"));
}

// Hours are stored from 0 to 23 whatever the pop-ups show. In the American form 6 PM is stored as
// 18, 12 AM as 0, 12 PM as 12 and 11 PM as 23. In the 24-hour form the shown number is the stored
// one, and -1 means that there is no AM/PM choice to make.
TEST_F(SettingsPanelTest, TimeInTheFormOfTheLocale) {
    const struct {
        QLocale locale;
        bool twelveHour;
        const char* shownFor18;
        // Choices of hour and AM/PM (index) and the hour stored.
        QList<std::tuple<const char*, int, int>> choices;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates),
         true,
         "6",
         {{"6", 1, 18}, {"6", 0, 6}, {"12", 0, 0}, {"12", 1, 12}, {"11", 1, 23}}},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), false, "18", {{"7", -1, 7}, {"0", -1, 0}, {"23", -1, 23}}},
        {QLocale(QLocale::German, QLocale::Germany), false, "18", {{"18", -1, 18}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // The registry outlives the rounds, and an old backup left in it would be the first
        // selected one and so the one shown.
        registry.removeAllBackups();
        auto a = addBackup(QStringLiteral("a"), true);
        auto b = addBackup(QStringLiteral("b"), true);
        a->m_bScheduled = true;
        // b keeps its own time at first; it must take over the hour and minute chosen later.
        a->m_nTimeHH = 18;
        a->m_nTimeMM = 45;
        makePanel(c.locale);
        QComboBox* hours = widget<QComboBox>("atTheTimeHH");
        QComboBox* amPm = widget<QComboBox>("atTheTimeAM");
        QComboBox* minutes = widget<QComboBox>("atTheTimeMM");
        EXPECT_EQ(hours->count(), c.twelveHour ? 12 : 24);
        EXPECT_EQ(minutes->count(), 60);
        EXPECT_EQ(hours->currentText(), QString::fromUtf8(c.shownFor18));
        EXPECT_EQ(minutes->currentText(), QStringLiteral("45"));
        EXPECT_EQ(amPm->isVisibleTo(panel->view()), c.twelveHour);
        if (c.twelveHour) {
            EXPECT_EQ(amPm->count(), 2);
            // PM follows from the stored 18. The order, AM at 0 and PM at 1, is what the half
            // values of the table index.
            EXPECT_EQ(amPm->currentText(), c.locale.pmText());
            EXPECT_EQ(amPm->itemText(0), c.locale.amText());
        }
        for (const auto& [hour, half, stored] : c.choices) {
            choose(hours, QString::fromUtf8(hour));
            if (half >= 0)
                chooseIndex(amPm, half);
            // Checked after both pop-ups were used, since the hour alone does not settle the
            // stored value in the 12-hour form.
            EXPECT_EQ(a->m_nTimeHH, stored) << hour << " " << half;
            EXPECT_EQ(b->m_nTimeHH, stored) << hour << " " << half;
        }
        // findText() compares the whole text, so the item must read 5 and not 05.
        choose(minutes, QStringLiteral("5"));
        EXPECT_EQ(a->m_nTimeMM, 5);
        EXPECT_EQ(b->m_nTimeMM, 5);
    }
}

TEST_F(SettingsPanelTest, PeriodAndDayOfTheSchedule) {
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    a->m_bScheduled = true;
    a->m_nIntervalType = intervalWeekly;
    // Days of the week count from Monday as 1, so 3 is Wednesday and the Friday chosen later is 5.
    a->m_nWeekDay = 3;
    a->m_nMonthDay = 15;
    // b gets other days than a, to show that the panel displays a, the first selected, and that a
    // choice overwrites b as well.
    b->m_nWeekDay = 1;
    b->m_nMonthDay = 2;
    makePanel();
    QComboBox* period = widget<QComboBox>("schedulePeriodType");
    QComboBox* day = widget<QComboBox>("onTheDayDay");
    QWidget* onTheDay = widget<QWidget>("onTheDay");
    EXPECT_EQ(period->count(), 3);
    EXPECT_EQ(period->currentText(), QStringLiteral("Weekly"));
    EXPECT_EQ(day->count(), 7);
    EXPECT_EQ(day->currentText(), QStringLiteral("Wednesday"));
    EXPECT_TRUE(day->isEnabled());

    // The days of the week and of the month are separate fields. Monthly therefore shows a's 15,
    // and after 20 was chosen there, going back to Weekly still shows Wednesday. Daily has no day,
    // so the pop-up is hidden and disabled.
    const struct {
        bool period;  // choose a period, else a day
        const char* text;
        CBSchedIntervalType stored;
        int days;  // items of the day pop-up, 0 when it is hidden
        const char* dayShown;
    } steps[] = {
        {true, "Monthly", intervalMonthly, 31, "15"},   {false, "20", intervalMonthly, 31, "20"},
        {true, "Daily", intervalDaily, 0, nullptr},     {true, "Weekly", intervalWeekly, 7, "Wednesday"},
        {false, "Friday", intervalWeekly, 7, "Friday"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        // The day pop-up is refilled when the period changes and not replaced, so the pointer
        // taken above stays valid.
        choose(s.period ? period : day, QString::fromUtf8(s.text));
        EXPECT_EQ(a->m_nIntervalType, s.stored);
        EXPECT_EQ(b->m_nIntervalType, s.stored);
        EXPECT_EQ(onTheDay->isVisibleTo(panel->view()), s.days != 0);
        EXPECT_EQ(day->isEnabled(), s.days != 0);
        if (s.days) {
            EXPECT_EQ(day->count(), s.days);
            EXPECT_EQ(day->currentText(), QString::fromUtf8(s.dayShown));
        }
    }
    // The days b started with, 2 and 1, have given way to the ones chosen.
    EXPECT_EQ(a->m_nMonthDay, 20);
    EXPECT_EQ(b->m_nMonthDay, 20);
    EXPECT_EQ(a->m_nWeekDay, 5);
    EXPECT_EQ(b->m_nWeekDay, 5);

    // Switched off, the schedule's pop-ups rest; on again, they are back.
    widget<QCheckBox>("useScheduled")->click();
    EXPECT_FALSE(a->m_bScheduled);
    EXPECT_FALSE(b->m_bScheduled);
    for (const char* name : {"schedulePeriodType", "onTheDayDay", "atTheTimeHH", "atTheTimeMM"})
        EXPECT_FALSE(widget<QWidget>(name)->isEnabled()) << name;
    // Switching on again must reach both backups, not just the one shown.
    widget<QCheckBox>("useScheduled")->click();
    EXPECT_TRUE(b->m_bScheduled);
    for (const char* name : {"schedulePeriodType", "onTheDayDay", "atTheTimeHH", "atTheTimeMM"})
        EXPECT_TRUE(widget<QWidget>(name)->isEnabled()) << name;
}

TEST_F(SettingsPanelTest, DevicesStoredAndShown) {
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    a->setLocationDevice(QStringLiteral("Old Stick"), devLocalVolume);
    // The empty braces build a default QLocale, which is the one current in the process and not
    // the British default argument.
    makePanel({}, {QStringLiteral("ACME DVD-RW 8x")});
    QComboBox* devices = widget<QComboBox>("backupDevice");
    const QStringList items = deviceItems();

    // The start-up volume first; the writer after a separator; the stored
    // device that is not mounted added after another separator, selected.
    ASSERT_GE(items.size(), 5);
    // The first item and the last four are checked; how many volumes are listed between them
    // depends on the machine.
    EXPECT_TRUE(items.first().startsWith(QStringLiteral("0 "))) << items.first().toStdString();
    // The number is the item's tag: 2 for a disc writer, 1 for a local volume, 0 for the start-up
    // volume.
    EXPECT_EQ(items.mid(items.size() - 4), QStringList({"---", "2 ACME DVD-RW 8x", "---", "1 Old Stick"}));
    EXPECT_EQ(devices->currentIndex(), devices->count() - 1);
    EXPECT_TRUE(widget<QWidget>("backupLocation")->isEnabled());

    // The disc writer: stored with its tag, the folder rests.
    choose(devices, QStringLiteral("ACME DVD-RW 8x"));
    for (const auto& x : {a, b}) {
        EXPECT_EQ(x->m_sDeviceName, QStringLiteral("ACME DVD-RW 8x"));
        EXPECT_EQ(x->m_nDeviceType, devDiscWriter);
    }
    // A disc writer has no folder to choose, so the label, the field and the button are disabled
    // together.
    for (const char* name : {"signFolder", "backupLocation", "chooseLocation"})
        EXPECT_FALSE(widget<QWidget>(name)->isEnabled()) << name;
    panel->updateControls();
    EXPECT_EQ(devices->currentText(), QStringLiteral("ACME DVD-RW 8x"));
    // No selected backup stores Old Stick any more, so the added item and its separator are both
    // gone.
    EXPECT_EQ(deviceItems().size(), items.size() - 2);  // nothing added now
    EXPECT_FALSE(widget<QWidget>("chooseLocation")->isEnabled());

    // The start-up volume.
    chooseIndex(devices, 0);
    EXPECT_EQ(a->m_nDeviceType, devStartupVolume);
    EXPECT_EQ(a->m_sDeviceName, devices->itemText(0));
    EXPECT_TRUE(widget<QWidget>("chooseLocation")->isEnabled());

    // A new backup's device (none stored) is the start-up volume.
    registry.removeAllBackups();
    addBackup(QStringLiteral("new"), true);
    panel->updateControls();
    EXPECT_EQ(devices->currentIndex(), 0);
}

TEST_F(SettingsPanelTest, LocationTypedOrChosen) {
    auto a = addBackup(QStringLiteral("a"), true);
    auto b = addBackup(QStringLiteral("b"), true);
    makePanel();
    QLineEdit* location = widget<QLineEdit>("backupLocation");

    // The tilde is expanded to the home folder before storing, and the field then shows the
    // expanded path.
    type(location, QStringLiteral("~/Backups"));
    EXPECT_EQ(a->m_sDestPath, homePath(QStringLiteral("Backups")));
    EXPECT_EQ(b->m_sDestPath, homePath(QStringLiteral("Backups")));
    EXPECT_EQ(location->text(), homePath(QStringLiteral("Backups")));

    const QString chosen = homePath(QStringLiteral("Elsewhere"));
    m_pAlerts->planPanelAnswer({chosen});
    widget<QAbstractButton>("chooseLocation")->click();
    ASSERT_EQ(m_pAlerts->panels().size(), 1);
    const COpenPanelRequest& request = m_pAlerts->panels().first();
    EXPECT_EQ(request.title, QStringLiteral("Choose folder where backup should be stored"));
    EXPECT_EQ(request.prompt, QStringLiteral("Choose"));
    // The panel opens at the folder stored so far, here the one typed before.
    EXPECT_EQ(request.directory, homePath(QStringLiteral("Backups")));
    EXPECT_TRUE(request.canChooseDirectories && request.canCreateDirectories);
    EXPECT_FALSE(request.canChooseFiles || request.allowsMultipleSelection);
    EXPECT_EQ(location->text(), chosen);
    EXPECT_EQ(a->m_sDestPath, chosen);
    EXPECT_EQ(b->m_sDestPath, chosen);

    // Cancelled: nothing changes.
    widget<QAbstractButton>("chooseLocation")->click();
    // One answer was planned and has been used up, so this second panel counts as cancelled.
    EXPECT_EQ(a->m_sDestPath, chosen);

    // An edit not yet confirmed is taken before a command acts; one that
    // was confirmed is not taken twice.
    location->setText(QStringLiteral("/srv/backups"));
    location->setModified(true);
    panel->updateData();
    EXPECT_EQ(b->m_sDestPath, QStringLiteral("/srv/backups"));
    // Changes b while the field still reads /srv/backups. The first updateData() has used up the
    // edit, so the second must not write the old text over the new path.
    b->setDestPath(QStringLiteral("/elsewhere"));
    panel->updateData();
    EXPECT_EQ(b->m_sDestPath, QStringLiteral("/elsewhere"));
}

TEST_F(SettingsPanelTest, SpaceLineTellsFreeSpaceAndSize) {
    // Content of a known length, so that the size in the line can be predicted.
    writeFile(QStringLiteral("Docs/big.bin"), QByteArray(300000, 'x'));
    auto a = addBackup(QStringLiteral("a"), true);
    a->addItemFromDisk(homePath(QStringLiteral("Docs")));
    a->refreshFromDisk(a.get(), true, false, false);
    a->setDestPath(homePath(QStringLiteral("Backups")));
    makePanel();
    QLabel* line = widget<QLabel>("spaceInfo");
    // Must follow makePanel(), which sets the default locale that QLocale() returns here. 300000
    // bytes divided by 1024 and given one decimal are 293.0 KiB.
    const QString size = QLocale().formattedDataSize(300000, 1);
    EXPECT_TRUE(line->text().contains(QStringLiteral("free"))) << line->text().toStdString();
    EXPECT_TRUE(line->text().contains(size)) << line->text().toStdString();
    EXPECT_FALSE(line->text().contains(QStringLiteral("not fit")));

    // An emptied destination replaces the free space with the request for a folder.
    type(widget<QLineEdit>("backupLocation"), QString());
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("No folder chosen yet."))) << line->text().toStdString();
}

TEST_F(SettingsPanelTest, EveryControlCanBeReachedAndIsNamed) {
    addBackup(QStringLiteral("a"), true);
    makePanel();
    for (QWidget* control : panel->view()->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control) &&
            !qobject_cast<QLineEdit*>(control))
            continue;
        if (control->parent() && qobject_cast<QComboBox*>(control->parent()))
            continue;  // a pop-up's own line edit
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->objectName().toStdString();
        // A button's text can serve as its name; pop-ups and fields need an accessible name of
        // their own.
        const bool named =
            !control->accessibleName().isEmpty() ||
            (qobject_cast<QAbstractButton*>(control) && !qobject_cast<QAbstractButton*>(control)->text().isEmpty());
        EXPECT_TRUE(named) << control->objectName().toStdString();
    }
}

TEST_F(SettingsPanelTest, InTheWindowThePanelTakesItsHeightAndTheBrowserTheRest) {
    addBackup(QStringLiteral("a"), true);
    auto window = startWindow();
    ASSERT_TRUE(window);
    // Brings the panel in line with the backup before its height is measured.
    window->updateSettingsControls();
    for (const QSize& size : {QSize(1040, 720), QSize(1200, 900), QSize(800, 600)}) {
        SCOPED_TRACE(size.height());
        window->resize(size);
        // The new size reaches the nested layouts through events, so the heights are read after
        // these were handled.
        processEvents();
        auto* view = qobject_cast<QScrollArea*>(window->settingsViewController->view());
        ASSERT_TRUE(view && view->widget());
        QWidget* browser = window->contentViewController->view();
        // The least height at which the scrolled content shows all its controls.
        const int controls = view->widget()->minimumSizeHint().height();
        // Room for every control when the browser's own minimum leaves it,
        // otherwise a panel that scrolls to every control ...
        const int room = view->height() + browser->height() - browser->minimumSizeHint().height();
        // The room is what the panel could have if the browser shrank to its minimum. With a panel
        // of 300, a browser of 400 and a minimum of 250 it is 450: controls needing 420 must fit
        // without scrolling, while controls needing 500 must be reachable by the scroll bar.
        if (room >= controls) {
            EXPECT_GE(view->height(), controls);
        } else {
            // The scroll range has to cover the part that does not fit, with 10 pixels of
            // tolerance: controls of 500 in a view of 450 need a maximum of at least 40.
            EXPECT_GE(view->verticalScrollBar()->maximum(), controls - view->height() - 10);
        }
        // ... no blank band below the controls ...
        EXPECT_LE(view->height(), view->widget()->sizeHint().height() + 40);
        // ... and the browser has the rest.
        EXPECT_GT(browser->height(), size.height() - view->height() - 200);
    }
}

}  // namespace
