// The device pop-up over real mounts: small volumes mounted in a private
// mount namespace (see tests/support/MountSandbox.h), which needs root.
#include <QAbstractButton>
#include <QLabel>
#include <sys/mount.h>

#include "MountSandbox.h"
#include "SettingsPanelSupport.h"
#include "platform/CMountWatcher.h"

namespace {

using SettingsPanelVolumesTest = SettingsPanelFixture;

// Drives one panel through mounting, choosing a folder and unmounting. The steps inside the
// sandbox assert nothing themselves: each appends a line of text to a list, and the list is
// compared as a whole at the end, so the order of the steps is part of the expectation.
TEST_F(SettingsPanelVolumesTest, MountedVolumesReadOnlyOnesAndUnmounting) {
    // 2 MiB to back up, more than a small volume holds.
    writeFile(QStringLiteral("Docs/big.bin"), QByteArray(2 * 1024 * 1024, 'x'));
    auto a = addBackup(QStringLiteral("a"), true);
    a->addItemFromDisk(homePath(QStringLiteral("Docs")));
    a->refreshFromDisk(a.get(), true, false, false);
    a->m_bCompression = false;
    makePanel();

    QStringList observed;
    QString whyNot;
    const bool ran = runInMountSandbox(
        [&]() {
            QStringList out;
            auto note = [&](const QString& what) {
                out.append(what + QStringLiteral(": ") + deviceItems().join(QStringLiteral(", ")) +
                           QStringLiteral(" / ") + widget<QComboBox>("backupDevice")->currentText());
            };
            // A remount changes only the flags of an existing mount, so source and type may be
            // null, and Frozen has to be mounted first. A failure here returns a one-entry list,
            // which fails the final comparison instead of skipping the test.
            if (!sandboxMount(QStringLiteral("/media/ann/Stick")) || !sandboxMount(QStringLiteral("/mnt/Frozen")) ||
                ::mount(nullptr, "/mnt/Frozen", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return QStringList{QStringLiteral("mounting failed")};
            // The panel was made before these mounts existed, so it has to read the volumes again.
            panel->updateControls();
            note(QStringLiteral("mounted"));

            // A folder on the stick makes the stick the backup's device.
            m_pAlerts->planPanelAnswer({QStringLiteral("/media/ann/Stick/Backups")});
            widget<QAbstractButton>("chooseLocation")->click();
            out.append(
                QStringLiteral("device %1 %2 at %3").arg(a->m_sDeviceName).arg(a->m_nDeviceType).arg(a->m_sDestPath));
            const QString space = widget<QLabel>("spaceInfo")->text();
            // The expected wording is reduced to "no"; any other text goes in whole, so a mismatch
            // shows what the label said.
            out.append(QStringLiteral("fits: %1")
                           .arg(space.contains(QStringLiteral("on \"Stick\"")) &&
                                        space.contains(QStringLiteral("will not fit"))
                                    ? QStringLiteral("no")
                                    : space));

            // Unmounted, the notification rebuilds the pop-up: the stored
            // device stays, as an added item.
            CMountWatcher watcher;
            QObject::connect(&watcher, &CMountWatcher::mountsChanged, panel.get(),
                             &IBSettingsViewController::updateControls);
            // Problems from here on add an extra entry, so the list no longer matches the five
            // expected ones and the entry names the step that failed.
            if (!watcher.isWatching())
                out.append(QStringLiteral("no mount notifications"));
            // Taken before unmounting, as the wait below ends when the items differ from these.
            // Nothing here calls updateControls directly, so the change has to come through the
            // watcher's signal.
            const QStringList before = deviceItems();
            if (::umount("/media/ann/Stick") != 0)
                out.append(QStringLiteral("unmounting failed"));
            if (!waitFor([&] { return deviceItems() != before; }, 10000))
                out.append(QStringLiteral("the pop-up was not rebuilt"));
            note(QStringLiteral("unmounted"));
            out.append(widget<QLabel>("spaceInfo")->text());
            return out;
        },
        observed, &whyNot);
    if (!ran)
        GTEST_SKIP() << whyNot.toStdString();
    const QString startup = CLocalVolumes::startupFallbackName();
    // Both %1 in an entry are filled by the single arg call. After unmounting, Stick moves from
    // among the mounted volumes to below the separator and is still the current choice.
    EXPECT_EQ(observed, QStringList({
                            QStringLiteral("mounted: 0 %1, 1 Stick, 1 Frozen (disabled) / %1").arg(startup),
                            QStringLiteral("device Stick 1 at /media/ann/Stick/Backups"),
                            QStringLiteral("fits: no"),
                            QStringLiteral("unmounted: 0 %1, 1 Frozen (disabled), ---, 1 Stick / Stick").arg(startup),
                            QStringLiteral("The volume \"Stick\" is not mounted."),
                        }));
}

}  // namespace
