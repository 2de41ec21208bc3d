// The shots of the burn dialogs (scripts/screenshots.sh): the setup of the
// first disc with the disc image file chosen, and the progress of a burn.
#include <QDir>
#include <QPushButton>
#include <QRandomGenerator>

#include "UiTestFixture.h"
#include "core/CBackup.h"
#include "ui/IBurnJobController.h"
#include "ui/IBurnProgressDialog.h"
#include "ui/IBurnSetupDialog.h"

namespace {

class BurnScreenshots : public UiTest {
protected:
    void TearDown() override {
        qunsetenv("VK_BURN_SPEED");
        UiTest::TearDown();
    }
};

TEST_F(BurnScreenshots, SetupAndProgressDialogs) {
    // Slow enough to be seen half way.
    qputenv("VK_BURN_SPEED", "4c");
    QByteArray data(20000000, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QString folder = makeFolder(QStringLiteral("Photos"), {{QStringLiteral("holiday.raw"), data}});
    CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Photos")));
    backup->addItemFromDisk(folder);
    backup->setLocationDevice(QStringLiteral("Writer"), devDiscWriter);
    ASSERT_TRUE(backup->save());

    auto window = startWindow();
    ASSERT_TRUE(window);
    window->resize(980, 640);
    selectRows(*window, {0});
    window->buildBackup();
    IBurnJobController* burn = window->burnJobController;
    ASSERT_TRUE(waitFor([&] { return burn->setupDialog() != nullptr; }, 60000));
    IBurnSetupDialog* setup = burn->setupDialog();
    QDir().mkpath(homePath(QStringLiteral("Discs")));
    setup->selectImage(homePath(QStringLiteral("Discs/Photos.iso")), 2295104ull * 2048);
    ASSERT_TRUE(waitFor([&] { return !setup->isChecking(); }, 60000));
    processEvents();
    renderToPng(setup, QStringLiteral("burn-setup"));

    setup->burnButton()->click();
    ASSERT_TRUE(waitFor([&] { return burn->progressDialog() != nullptr; }, 60000));
    // Some way in, with some time left, if the burn gets there first. (On
    // an image file xorriso's figure leaps to about 80 % as its buffer
    // fills, then stays while the slowed write catches up.)
    waitFor(
        [&] {
            const IBurnProgressDialog* progress = burn->progressDialog();
            return !progress ||
                   (progress->progressValue() >= 200 && progress->timeText().startsWith(QStringLiteral("Time left")) &&
                    progress->timeText() != QStringLiteral("Time left: 00:00"));
        },
        30000);
    ASSERT_TRUE(burn->progressDialog()) << "the burn ended before the shot";
    processEvents();
    renderToPng(burn->progressDialog(), QStringLiteral("burn-progress"));
    burn->job().cancel();
    ASSERT_TRUE(waitIdle());
}

}  // namespace
