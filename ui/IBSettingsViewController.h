#pragma once
// The settings panel of the main window: every option of the selected
// backups (location device and folder, method, compression, size limit,
// filters and pattern, schedule). It always shows the first selected
// backup; every change goes to all selected backups at once through the
// registry's 4Selected setters. The widgets are named after the panel's
// outlets (backupDevice, backupLocation, ...), each control sends the
// action named after it, and the pop-up items carry their tags as data.
// The window places view() below the contents browser.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/CBackup.h"
#include "platform/CLocalVolumes.h"
#include "ui/CDeviceMenu.h"
#include "ui/CScheduleTimeForm.h"

class CBackupContainer;
class ICapturePatternController;
class MainWndController;
class QButtonGroup;
class QComboBox;
class QScrollArea;
class QThread;
class QWidget;

namespace Ui {
class IBSettingsView;
}

class IBSettingsViewController : public QObject {
    Q_OBJECT
public:
    explicit IBSettingsViewController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBSettingsViewController() override;

    QWidget* view() const;
    // Once at start-up: fills the fixed pop-ups, then shows the selection.
    void setupView();
    // Shows the first selected backup again (the device pop-up is rebuilt
    // from the volumes mounted now); without a selection every control is
    // disabled.
    void updateControls();
    // Takes the edits of the text fields that were not confirmed yet into
    // the selected backups (before the selection changes or a command acts).
    void updateData();

    // The pop-ups and what they show.
    void fillCompression();
    void fillSizeLimit();
    void fillSchedulePeriodType();
    // The ages after which a connection of the drive builds: an hour, six
    // hours, a day, two days, a week (tags in seconds).
    void fillConnectedBuildAge();
    // The day pop-up for a period: "1" to "31" for monthly, the week days
    // (tags 0-6) otherwise.
    void fillTheDay(int intervalType);
    // The hour, minute and AM/PM pop-ups in the form of the locale.
    void fillTheTime();
    void fillBackupDevice();
    // Selects the device of that name and type; with addIfNotFound a device
    // that is not there is added after a separator. False when nothing was
    // selected.
    bool selectBackupDevice(const QString& name, CBDeviceType type, bool addIfNotFound);
    void selectBackupMethod(CBMethodType method);
    void selectSizeLimit(quint64 limit);
    void selectCompression(CBCompressionType compression);
    void selectSchedule(int intervalType);
    void selectScheduleTime(qint16 hour, qint16 minute);

    // The disc writers of the device pop-up come from a lister (by default
    // xorriso's drive list, the drives that write CD or DVD). It runs in
    // the background, now and then when the panel is shown again, never
    // while a disc is burned; when its answer differs the pop-up is made
    // again.
    using DiscWriterLister = std::function<QStringList()>;
    void setDiscWriterLister(DiscWriterLister lister);
    void refreshDiscWriters();
    bool isListingDiscWriters() const { return m_pListing != nullptr; }
    QStringList discWriters() const { return m_aDiscWriters; }

    // The 12- or 24-hour form in use, and the volumes of the device pop-up.
    const CScheduleTimeForm& timeForm() const { return m_timeForm; }
    const QList<CLocalVolume>& volumes() const { return m_aVolumes; }
    ICapturePatternController* captureController() const { return capturePatAccController; }

public slots:
    void changeBackupdrive();
    void changeBackupLocation();
    void chooseBackupLocation();
    void changeUseCompression();
    void changeBackupMethod(int tag);
    void changeBackupSizeLimit();
    void changeCustomSizeLimit();
    void changeExcludeInvisible();
    void changeExcludeFinderData();
    void changeExcludeApplications();
    void changeExcludeAliases();
    void changeUseExcludePattern();
    void changeExcludePattern();
    void captureExcludePattern();
    void changeUseScheduled();
    void changeSchedulePeriodType();
    void changeScheduleDay();
    void changeScheduleTimeHH();
    void changeScheduleTimeAM();
    void changeScheduleTimeMM();
    void changeBuildWhenConnected();
    void changeConnectedBuildAge();
    void applySchedule() {}

private:
    void connectActions();
    void setFolderControlsEnabled(bool enabled);
    void showCustomSizeLimit(bool shown);
    void updateScheduleEnabling(bool scheduled);
    // The option to build when the drive is connected: offered for a
    // backup on a volume other than the start-up one (a removable drive, a
    // network share), shown for the first selected backup (none: off).
    void updateConnectedBuild(const CBackup* backup);
    void updateSpaceInfo();
    // The schedule box's line of the next build, and the list's rows,
    // after a schedule value changed.
    void updateNextBuild();
    void scheduleChanged();
    // The tag of the chosen item of a pop-up (-1 without one).
    static int selectedTag(const QComboBox* popup);
    static bool selectItemWithTag(QComboBox* popup, int tag);
    const CDeviceMenuItem* selectedDeviceItem() const;
    void storeHour();
    // A filter switched: stored on the selection, the trees filtered again.
    void changeFilter(void (CBackupContainer::*setter)(bool), bool on);
    void discWritersListed(const QStringList& writers);

    MainWndController* m_pMainController;
    std::unique_ptr<Ui::IBSettingsView> m_pUi;
    QPointer<QScrollArea> m_pView;
    QButtonGroup* m_pMethodGroup = nullptr;
    ICapturePatternController* capturePatAccController = nullptr;
    CScheduleTimeForm m_timeForm;
    QList<CLocalVolume> m_aVolumes;
    QList<CDeviceMenuItem> m_aDeviceItems;
    QStringList m_aDiscWriters;
    DiscWriterLister m_discWriterLister;
    QThread* m_pListing = nullptr;
    qint64 m_nDiscWritersListedAt = -1;  // monotonic ms of the last answer
};
