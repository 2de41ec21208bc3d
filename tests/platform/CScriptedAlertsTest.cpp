#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "platform/CScriptedAlerts.h"
#include "platform/CStrings.h"

TEST(ScriptedAlertsTest, RecordsQuestionsAndGivesPlannedAnswers) {
    {
        // The block ends the object's life, so that the last check runs without it.
        CScriptedAlerts alerts;
        alerts.planAlertAnswer(2);
        alerts.planPanelAnswer({QStringLiteral("/tmp/a")});
        EXPECT_EQ(CAlerts::critical(QStringLiteral("T"), QStringLiteral("M"), {"Retry", "Abort", "Skip"}), 2);
        EXPECT_EQ(CAlerts::critical(QStringLiteral("T2"), QString()), 0);  // nothing planned: the default
        COpenPanelRequest panel;
        panel.canChooseDirectories = true;
        EXPECT_EQ(CAlerts::instance().runOpenPanel(panel), QStringList{QStringLiteral("/tmp/a")});
        // The one planned answer is used up, so this panel returns no path, yet it is recorded
        // like the first.
        EXPECT_TRUE(CAlerts::instance().runOpenPanel(panel).isEmpty());
        ASSERT_EQ(alerts.alerts().size(), 2);
        EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"Retry", "Abort", "Skip"}));
        // An alert without buttons of its own is recorded with a single OK.
        EXPECT_EQ(alerts.alerts()[1].buttons, QStringList{"OK"});
        EXPECT_EQ(alerts.panels().size(), 2);
    }
    // Gone: the default answers without asking anybody.
    EXPECT_EQ(CAlerts::critical(QStringLiteral("after"), QString(), {"A", "B"}), 0);
}

TEST(StringsTest, FormatFillsPlaceholdersInOrder) {
    // Arguments are taken by position, whatever the type letter. "%%" gives a percent sign and
    // uses none, a missing argument becomes empty, a surplus one is ignored, and a lone % at the
    // end stays.
    const struct {
        const char* text;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"Path \"%@\" is too long - %d symbols!", {"/x", "75"}, "Path \"/x\" is too long - 75 symbols!"},
        {"%@%hu", {"Docs", "2"}, "Docs2"},
        {"100%% of %s", {"it"}, "100% of it"},
        {"%@ and %@", {"one"}, "one and "},
        {"no placeholders", {"x"}, "no placeholders"},
        {"trailing %", {}, "trailing %"},
        // A 64-bit number, as the disc-size alert writes it.
        {"size limit under %qu bytes.", {"1568768"}, "size limit under 1568768 bytes."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CStrings::format(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
}

TEST(ScriptedAlertsTest, LetsTheTestActWhileAnAlertIsOpen) {
    CScriptedAlerts alerts;
    QList<int> seen;
    // The index is the alert's place in the record; the callback runs for unplanned alerts too.
    alerts.setOnAlert([&](int index) { seen.append(index); });
    alerts.planAlertAnswer(1);
    EXPECT_EQ(CAlerts::critical(QStringLiteral("first"), QString(), {"A", "B"}), 1);
    EXPECT_EQ(CAlerts::critical(QStringLiteral("second"), QString(), {"A", "B"}), 0);
    EXPECT_EQ(seen, (QList<int>{0, 1}));
}

TEST(ScriptedAlertsDeathTest, EndlessUnplannedAlertsStopTheTest) {
    // A retry loop that is never answered otherwise would hang the suite.
    EXPECT_DEATH(
        {
            CScriptedAlerts alerts;
            for (;;)
                CAlerts::critical(QStringLiteral("Volume \"X\" has not mounted."), QString(), {"Continue", "Cancel"});
        },
        "1000 alerts without a planned answer");
}
