/*
 * Checks that pinLocal sets TZ only when it is unset.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "platform/CTimeZone.h"

namespace {

// Restores the test process's TZ afterwards.
class CTimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept apart from the value, because qgetenv returns an empty array both for an unset and
        // for an empty variable.
        m_bHadZone = qEnvironmentVariableIsSet("TZ");
        m_zone = qgetenv("TZ");
    }
    void TearDown() override {
        if (m_bHadZone)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
    }
    bool m_bHadZone = false;
    QByteArray m_zone;
};

TEST_F(CTimeZoneTest, UnsetZoneIsPinnedToTheSystemFile) {
    qunsetenv("TZ");
    CTimeZone::pinLocal();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
}

TEST_F(CTimeZoneTest, ZoneChosenByTheUserIsKept) {
    // A variable that is set but empty is a choice too and must not be replaced.
    for (const char* zone : {"Europe/Paris", "UTC0", ""}) {
        qputenv("TZ", zone);
        CTimeZone::pinLocal();
        EXPECT_EQ(qgetenv("TZ"), QByteArray(zone)) << zone;
    }
}

}  // namespace
