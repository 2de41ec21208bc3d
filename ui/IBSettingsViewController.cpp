/*
 * Shows the settings of the first selected backup in one panel and writes the user's edits back to
 * the global backup registry. setupView fills the fixed pop-ups once, and updateControls then
 * copies the backup's fields into the widgets, so it must run again whenever the selection
 * changes. In the other direction, user signals reach the change slots, which store through the
 * registry and refresh the dependent lines for space and next build. Disc writers are listed on a
 * worker thread, and a changed answer runs updateControls again. The mounted volumes and device
 * items read by fillBackupDevice are shared by the location, space and connected-build code.
 */
#include "ui/IBSettingsViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QThread>

#include "burn/CDiscDrives.h"
#include "core/CBackupItem.h"
#include "platform/CAlerts.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"
#include "registry/CScheduleForecast.h"
#include "ui/CBackupGlance.h"
#include "ui/CCapturePattern.h"
#include "ui/CLocationSpace.h"
#include "ui/CSizeLimitPresets.h"
#include "ui/IBViewController.h"
#include "ui/ICapturePatternController.h"
#include "ui/IImages.h"
#include "ui/MainWndController.h"
#include "ui_IBSettingsView.h"

namespace {

// Readers here take the first selected backup from this container, while edits go through its
// setters instead of changing the CBackup directly.
CBackupContainer& registry() {
    return CBackupContainer::m_globalBackupContainer;
}

// Method cells: tag 211 full, 212 incremental, 213 versions.
constexpr int kMethodFullTag = 211;
// A cell's tag is kMethodFullTag plus the CBMethodType value: selectBackupMethod adds the base and
// changeBackupMethod subtracts it. The two constants are also the bounds of the tags accepted
// there, so the tags have to stay contiguous and in the enum's order.
constexpr int kMethodVersionsTag = 213;

// How long a list of disc writers stands before the panel asks again.
constexpr qint64 kDiscWritersMaxAgeMs = 30000;

// Called by the default lister on a worker thread, so it works on its argument alone and touches
// no widget or member. The display names it returns are what CDeviceMenu gets as the list of
// writers.
QStringList writersOfDrives(const QList<CDiscDrive>& drives) {
    QStringList writers;
    for (const CDiscDrive& drive : drives) {
        if (drive.writable)
            writers.append(drive.displayName);
    }
    return writers;
}

// The first call starts the clock and returns about 0, and later calls return the milliseconds
// since then. Results are not negative, which leaves -1 free to mean that writers have not been
// listed yet. Setting the wall clock does not disturb the measured age.
qint64 monotonicMs() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// "~" and "~/x" are the user's home; every other text is kept as typed.
QString expandHome(const QString& text) {
    // The form "~name" is not expanded, because only a lone "~" or a "~" followed by a slash
    // matches.
    if (text == QLatin1String("~"))
        return QDir::homePath();
    // Dropping one character keeps the slash: "~/Backups" becomes the home path followed by
    // "/Backups".
    if (text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

// The panel's scroll area asks for the height of its controls and no more,
// so that the window's splitter gives the rest to the contents browser; a
// window too small for the panel scrolls it instead of squeezing it.
class CPanelScrollArea : public QScrollArea {
public:
    // Maximum makes the height from sizeHint an upper limit: a layout may shrink the area, which
    // then scrolls, but does not stretch it past its controls.
    CPanelScrollArea() { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); }
    // The height depends on the current width, because wrapped labels need more lines in a narrow
    // panel. Whoever changes the form's contents therefore has to call updateGeometry on this
    // area, or the old height stays in use.
    QSize sizeHint() const override {
        const QWidget* form = widget();
        if (!form)
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        // Before a layout has given the viewport a width, the form's preferred width stands in for
        // it.
        const int width = viewport()->width() > 0 ? viewport()->width() : form->sizeHint().width();
        const int height = form->hasHeightForWidth() ? form->heightForWidth(width) : form->sizeHint().height();
        // The form's minimum height is the lower bound, in case heightForWidth reports less than
        // the controls need. The frame is added on both sides, so a frame 1 pixel wide adds 2 to
        // each dimension.
        return QSize(form->sizeHint().width() + frame, qMax(height, form->minimumSizeHint().height()) + frame);
    }

protected:
    // Only a change of width asks the layout for a new height. Reacting to height changes as well
    // would make each answer of the layout trigger another request.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // Wrapped texts take more or fewer lines at another width.
        if (event->size().width() != event->oldSize().width())
            updateGeometry();
    }
};

}  // namespace

// Builds the widgets and connects them but leaves the pop-ups empty, so setupView has to be called
// before the panel is of use. The view starts without a parent, and whoever embeds it becomes its
// owner.
IBSettingsViewController::IBSettingsViewController(MainWndController* mainController, QObject* parent)
    : QObject(parent),
      m_pMainController(mainController),
      m_pUi(std::make_unique<Ui::IBSettingsView>()),
      m_discWriterLister([] { return writersOfDrives(CDiscDrives::list()); }) {
    auto* form = new QWidget;
    m_pUi->setupUi(form);
    // A small window scrolls the panel instead of squeezing its controls.
    m_pView = new CPanelScrollArea;
    m_pView->setObjectName(QStringLiteral("settingsView"));
    m_pView->setAccessibleName(CStrings::localized("Backup settings"));
    m_pView->setFrameShape(QFrame::NoFrame);
    // The form follows the viewport's width, so its texts wrap to the panel. setWidget then hands
    // ownership of the form to the scroll area.
    m_pView->setWidgetResizable(true);
    m_pView->setWidget(form);

    // The group turns the method buttons into one value: idClicked delivers the tag given here to
    // changeBackupMethod, and button(tag) finds the cell to check.
    m_pMethodGroup = new QButtonGroup(this);
    m_pMethodGroup->setObjectName(QStringLiteral("backupMethodGroup"));
    m_pMethodGroup->addButton(m_pUi->methodFull, kMethodFullTag);
    m_pMethodGroup->addButton(m_pUi->methodIncremental, kMethodFullTag + 1);
    m_pMethodGroup->addButton(m_pUi->methodVersions, kMethodVersionsTag);
    // The number field and its unit belong to the custom size limit and stay hidden until
    // showCustomSizeLimit shows them.
    m_pUi->customSizeLimit->hide();
    m_pUi->customSizeUnit->hide();
    connectActions();
}

// The worker thread has to end before the object goes, since a QThread must not be destroyed while
// it runs. This can block for as long as the lister takes.
IBSettingsViewController::~IBSettingsViewController() {
    if (m_pListing) {
        // The lister does not know about cancelling: wait for its answer.
        disconnect(m_pListing, nullptr, this, nullptr);
        // The disconnect comes first, so that the finished handler cannot run on an object that is
        // being destroyed. It would also have released the thread, which is why the thread is
        // deleted by hand here.
        m_pListing->wait();
        delete m_pListing;
    }
    // A view that was put into a window belongs to its parent widget, and deleting it here too
    // would take it away from that window. Only a view without a parent is deleted.
    if (m_pView && !m_pView->parent())
        delete m_pView.data();
}

QWidget* IBSettingsViewController::view() const {
    return m_pView.data();
}

// The signals activated, clicked and idClicked come from the user and not from setCurrentIndex or
// setChecked, and setText does not raise editingFinished. That lets updateControls fill the
// widgets without storing anything. With currentIndexChanged or toggled instead, merely showing a
// backup would write to the registry.
void IBSettingsViewController::connectActions() {
    Ui::IBSettingsView& ui = *m_pUi;
    connect(ui.backupDevice, &QComboBox::activated, this, &IBSettingsViewController::changeBackupdrive);
    connect(ui.backupLocation, &QLineEdit::editingFinished, this, &IBSettingsViewController::changeBackupLocation);
    connect(ui.chooseLocation, &QAbstractButton::clicked, this, &IBSettingsViewController::chooseBackupLocation);
    connect(ui.compressionMethod, &QComboBox::activated, this, &IBSettingsViewController::changeUseCompression);
    connect(m_pMethodGroup, &QButtonGroup::idClicked, this, &IBSettingsViewController::changeBackupMethod);
    connect(ui.backupSizeLimit, &QComboBox::activated, this, &IBSettingsViewController::changeBackupSizeLimit);
    connect(ui.customSizeLimit, &QLineEdit::editingFinished, this, &IBSettingsViewController::changeCustomSizeLimit);
    connect(ui.excludeInvisible, &QAbstractButton::clicked, this, &IBSettingsViewController::changeExcludeInvisible);
    connect(ui.excludeFinderData, &QAbstractButton::clicked, this, &IBSettingsViewController::changeExcludeFinderData);
    connect(ui.excludeApplications, &QAbstractButton::clicked, this,
            &IBSettingsViewController::changeExcludeApplications);
    connect(ui.excludeAliases, &QAbstractButton::clicked, this, &IBSettingsViewController::changeExcludeAliases);
    connect(ui.useExcludePattern, &QAbstractButton::clicked, this, &IBSettingsViewController::changeUseExcludePattern);
    connect(ui.exludePattern, &QLineEdit::editingFinished, this, &IBSettingsViewController::changeExcludePattern);
    connect(ui.capturePattern, &QAbstractButton::clicked, this, &IBSettingsViewController::captureExcludePattern);
    connect(ui.useScheduled, &QAbstractButton::clicked, this, &IBSettingsViewController::changeUseScheduled);
    connect(ui.schedulePeriodType, &QComboBox::activated, this, &IBSettingsViewController::changeSchedulePeriodType);
    connect(ui.onTheDayDay, &QComboBox::activated, this, &IBSettingsViewController::changeScheduleDay);
    connect(ui.atTheTimeHH, &QComboBox::activated, this, &IBSettingsViewController::changeScheduleTimeHH);
    connect(ui.atTheTimeMM, &QComboBox::activated, this, &IBSettingsViewController::changeScheduleTimeMM);
    connect(ui.atTheTimeAM, &QComboBox::activated, this, &IBSettingsViewController::changeScheduleTimeAM);
    connect(ui.buildWhenConnected, &QAbstractButton::clicked, this,
            &IBSettingsViewController::changeBuildWhenConnected);
    connect(ui.connectedBuildAge, &QComboBox::activated, this, &IBSettingsViewController::changeConnectedBuildAge);
}

// --- Pop-ups -------------------------------------------------------------------

int IBSettingsViewController::selectedTag(const QComboBox* popup) {
    // Gives -1 when nothing is selected or the item carries no tag, such as a separator. Callers
    // have to rule that value out before they store it as a number.
    const QVariant tag = popup->currentData();
    return tag.isValid() ? tag.toInt() : -1;
}

// A tag that is not in the list leaves the selection as it was and returns false.
// updateConnectedBuild relies on that to add the missing item.
bool IBSettingsViewController::selectItemWithTag(QComboBox* popup, int tag) {
    const int index = popup->findData(tag);
    if (index < 0)
        return false;
    popup->setCurrentIndex(index);
    return true;
}

// The fixed pop-ups come first because updateControls selects items by tag and would find nothing
// in empty lists. fillTheTime also sets m_timeForm, which the selection of the hour needs.
void IBSettingsViewController::setupView() {
    fillCompression();
    fillSizeLimit();
    fillSchedulePeriodType();
    fillConnectedBuildAge();
    fillTheTime();
    // Returns at once, so the panel first appears without disc writers; discWritersListed adds
    // them when the answer arrives. The call inside updateControls does not start a second listing
    // while this one is running.
    refreshDiscWriters();
    updateControls();
}

void IBSettingsViewController::fillCompression() {
    QComboBox* popup = m_pUi->compressionMethod;
    popup->clear();
    const struct {
        const char* title;
        const char* tip;
        CBCompressionType compression;
    } items[] = {
        {"None", "Plain tar archives; only these can be split into volumes by a size limit", compressionNone},
        {"gzip", "Gzip archives (.tgz), opened by every archive tool", compressionGzip},
        {"zstd", "Zstandard archives (.tar.zst): compressed on every processor core, several times faster than gzip",
         compressionZstd},
    };
    for (const auto& item : items) {
        // The tag is the CBCompressionType value itself, which selectCompression looks up and
        // changeUseCompression casts back.
        popup->addItem(CStrings::localized(item.title), int(item.compression));
        popup->setItemData(popup->count() - 1, CStrings::localized(item.tip), Qt::ToolTipRole);
    }
}

void IBSettingsViewController::fillSizeLimit() {
    QComboBox* popup = m_pUi->backupSizeLimit;
    popup->clear();
    // Tags run from 0 to tagCount - 1 and include the custom entry. Their meaning lies in
    // CSizeLimitPresets, so a new preset there appears here without a change.
    for (int tag = 0; tag < CSizeLimitPresets::tagCount; ++tag)
        popup->addItem(CSizeLimitPresets::title(tag), tag);
    // As wide as its longest title at any window size ("Unlimited" whole).
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// The tags are ages in seconds, stored as they are: "6 hours" carries 21600. Refilling also
// removes ages that updateConnectedBuild has added.
void IBSettingsViewController::fillConnectedBuildAge() {
    QComboBox* popup = m_pUi->connectedBuildAge;
    popup->clear();
    popup->addItem(CStrings::localized("1 hour"), 3600);
    popup->addItem(CStrings::localized("6 hours"), 6 * 3600);
    popup->addItem(CStrings::localized("1 day"), 86400);
    popup->addItem(CStrings::localized("2 days"), 2 * 86400);
    popup->addItem(CStrings::localized("1 week"), 7 * 86400);
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// Accepts null for no selection: the box is then unchecked and disabled, and the age shows one
// day. It looks the destination up in m_aVolumes, so fillBackupDevice must have run before it.
void IBSettingsViewController::updateConnectedBuild(const CBackup* backup) {
    QAbstractButton* box = m_pUi->buildWhenConnected;
    QComboBox* age = m_pUi->connectedBuildAge;
    bool offered = false;
    if (backup && !backup->m_sDestPath.isEmpty()) {
        const CLocalVolume* volume = CLocalVolumes::volumeForPath(m_aVolumes, backup->m_sDestPath);
        // The option is offered for a destination that can come and go: either the device type is
        // a local volume, for which no mounted volume is needed, or the path lies on a mounted
        // removable or network volume other than the startup one.
        offered = backup->m_nDeviceType == devLocalVolume ||
                  (volume && !volume->isStartup() && (volume->removable || volume->network));
    }
    box->setEnabled(offered);
    box->setChecked(backup && backup->m_bBuildWhenConnected);
    const qint32 seconds = backup ? backup->m_nConnectedBuildAge : 86400;
    // For example, 5400 seconds is not among the fixed ages, so an item reading 1.5 hours with the
    // tag 5400 is added and then selected.
    if (!selectItemWithTag(age, seconds)) {
        // An age set elsewhere (the command line) is shown as it is.
        age->addItem(CStrings::localizedFormat("%@ hours", {QString::number(double(seconds) / 3600.0, 'g', 3)}),
                     seconds);
        selectItemWithTag(age, seconds);
    }
    // The age counts only while the option is both offered and checked; its label follows the same
    // state.
    age->setEnabled(offered && box->isChecked());
    m_pUi->signConnectedAge->setEnabled(age->isEnabled());
}

void IBSettingsViewController::changeBuildWhenConnected() {
    const bool on = m_pUi->buildWhenConnected->isChecked();
    registry().setBuildWhenConnected4Selected(on);
    m_pUi->connectedBuildAge->setEnabled(on && m_pUi->buildWhenConnected->isEnabled());
    m_pUi->signConnectedAge->setEnabled(m_pUi->connectedBuildAge->isEnabled());
}

void IBSettingsViewController::changeConnectedBuildAge() {
    const int seconds = selectedTag(m_pUi->connectedBuildAge);
    // Leaves out the -1 of an empty selection, so the stored age stays positive.
    if (seconds > 0)
        registry().setConnectedBuildAge4Selected(qint32(seconds));
}

void IBSettingsViewController::fillSchedulePeriodType() {
    QComboBox* popup = m_pUi->schedulePeriodType;
    popup->clear();
    popup->addItem(CStrings::localized("Daily"), int(intervalDaily));
    popup->addItem(CStrings::localized("Weekly"), int(intervalWeekly));
    popup->addItem(CStrings::localized("Monthly"), int(intervalMonthly));
}

// Days of the month are tagged 1 to 31, weekdays 0 to 6 starting with Sunday. changeScheduleDay
// tells the two lists apart by their length, so a change to the number of items here affects it
// too.
void IBSettingsViewController::fillTheDay(int intervalType) {
    QComboBox* popup = m_pUi->onTheDayDay;
    popup->clear();
    if (intervalType == intervalMonthly) {
        for (int day = 1; day <= 31; ++day)
            popup->addItem(QString::number(day), day);
        return;
    }
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (int day = 0; day < 7; ++day)
        popup->addItem(CStrings::localized(kDays[day]), day);
}

// The locale decides between a 12-hour and a 24-hour form. The same m_timeForm later turns the
// stored hour into items and back, so it must not be replaced without refilling these pop-ups.
void IBSettingsViewController::fillTheTime() {
    m_timeForm = CScheduleTimeForm(QLocale());
    QComboBox* hours = m_pUi->atTheTimeHH;
    hours->clear();
    for (int hour = 0; hour < m_timeForm.hourCount(); ++hour)
        hours->addItem(m_timeForm.hourTitle(hour), hour);
    QComboBox* minutes = m_pUi->atTheTimeMM;
    minutes->clear();
    for (int minute = 0; minute < 60; ++minute)
        minutes->addItem(QString::number(minute), minute);
    QComboBox* amPm = m_pUi->atTheTimeAM;
    amPm->clear();
    if (m_timeForm.isTwelveHour()) {
        const QStringList texts = m_timeForm.amPmTexts();
        amPm->addItem(texts.at(0), 0);
        amPm->addItem(texts.at(1), 1);
    }
    // In the 24-hour form this pop-up is empty as well as hidden, and storeHour does not read it.
    amPm->setVisible(m_timeForm.isTwelveHour());
}

// Reads the mounted volumes again and rebuilds the device pop-up from them and the last known disc
// writers. Clearing the pop-up loses its selection, which updateControls restores through
// selectBackupDevice.
void IBSettingsViewController::fillBackupDevice() {
    m_aVolumes = CLocalVolumes::mounted();
    m_aDeviceItems = CDeviceMenu::build(m_aVolumes, m_aDiscWriters);
    QComboBox* popup = m_pUi->backupDevice;
    popup->clear();
    auto* model = qobject_cast<QStandardItemModel*>(popup->model());
    // Row n of the pop-up must stay item n of m_aDeviceItems, because selectedDeviceItem uses the
    // row as an index. That is why a separator takes a row in both.
    for (const CDeviceMenuItem& item : m_aDeviceItems) {
        if (item.kind == CDeviceMenuItem::Separator) {
            popup->insertSeparator(popup->count());
            continue;
        }
        const QIcon fallback = IImages::icon(item.imageName);
        const QIcon icon = item.themeIcon.isEmpty() ? fallback : QIcon::fromTheme(item.themeIcon, fallback);
        popup->addItem(icon, item.title, item.tag);
        if (item.kind == CDeviceMenuItem::Volume)
            popup->setItemData(popup->count() - 1, item.path, Qt::ToolTipRole);
        // A disabled item keeps its row and is greyed through the model, as QComboBox has no call
        // for it; leaving it out would shift the rows after it.
        if (!item.enabled && model) {
            if (QStandardItem* row = model->item(popup->count() - 1))
                row->setEnabled(false);
        }
    }
}

// Selects the device by name and type for display only, without storing it. With addIfNotFound, a
// device that is not in the list is appended, so a backup whose drive is unplugged still shows it.
bool IBSettingsViewController::selectBackupDevice(const QString& name, CBDeviceType type, bool addIfNotFound) {
    const qsizetype before = m_aDeviceItems.size();
    const int index = CDeviceMenu::select(m_aDeviceItems, name, type, addIfNotFound);
    if (index < 0)
        return false;
    QComboBox* popup = m_pUi->backupDevice;
    // A grown list means that the device was added, and the pop-up has to grow by the same two
    // rows. With 6 rows before, the separator becomes row 6 and the device row 7.
    if (m_aDeviceItems.size() > before) {
        // The separator and the added item.
        popup->insertSeparator(popup->count());
        const CDeviceMenuItem& added = m_aDeviceItems.at(index);
        popup->addItem(IImages::icon(added.imageName), added.title, added.tag);
        popup->setItemData(popup->count() - 1, CStrings::localized("Not present"), Qt::ToolTipRole);
    }
    popup->setCurrentIndex(index);
    // A disc writer takes no folder, so the path field and its button are enabled for the other
    // device types only.
    setFolderControlsEnabled(type != devDiscWriter);
    return true;
}

// The result points into m_aDeviceItems and is good only until that list is rebuilt or extended.
// Null stands for no selection.
const CDeviceMenuItem* IBSettingsViewController::selectedDeviceItem() const {
    const int index = m_pUi->backupDevice->currentIndex();
    if (index < 0 || index >= m_aDeviceItems.size())
        return nullptr;
    return &m_aDeviceItems.at(index);
}

void IBSettingsViewController::selectBackupMethod(CBMethodType method) {
    // Method value 2, for example, gives tag 213. A value without a cell leaves the checked cell
    // as it is.
    if (QAbstractButton* cell = m_pMethodGroup->button(kMethodFullTag + int(method)))
        cell->setChecked(true);
}

void IBSettingsViewController::selectCompression(CBCompressionType compression) {
    selectItemWithTag(m_pUi->compressionMethod, int(compression));
}

// Display only: the callers store the limit themselves. A limit that matches no preset selects the
// custom item and is written into the number field.
void IBSettingsViewController::selectSizeLimit(quint64 limit) {
    const int tag = CSizeLimitPresets::tagForLimit(limit);
    selectItemWithTag(m_pUi->backupSizeLimit, tag);
    if (tag == CSizeLimitPresets::tagCustom)
        m_pUi->customSizeLimit->setText(CSizeLimitPresets::customTextForLimit(limit));
    showCustomSizeLimit(tag == CSizeLimitPresets::tagCustom);
}

void IBSettingsViewController::showCustomSizeLimit(bool shown) {
    m_pUi->customSizeLimit->setVisible(shown);
    m_pUi->customSizeUnit->setVisible(shown);
    // Showing or hiding the field can change the height of the form, so the layout has to ask for
    // it again.
    m_pView->updateGeometry();
}

// Shows the given period type together with the day and time stored in the first selected backup.
// The day list is refilled before its selection, because weekly and monthly use different tags.
void IBSettingsViewController::selectSchedule(int intervalType) {
    selectItemWithTag(m_pUi->schedulePeriodType, intervalType);
    const CObjPointer<CBackup> backup = registry().findFirstSelected();
    if (!backup)
        return;
    if (intervalType == intervalDaily) {
        m_pUi->onTheDay->hide();
    } else if (intervalType == intervalMonthly) {
        m_pUi->onTheDay->show();
        fillTheDay(intervalMonthly);
        selectItemWithTag(m_pUi->onTheDayDay, backup->m_nMonthDay);
    } else {
        // Every type other than daily and monthly is shown as weekly.
        m_pUi->onTheDay->show();
        fillTheDay(intervalWeekly);
        selectItemWithTag(m_pUi->onTheDayDay, backup->m_nWeekDay);
    }
    selectScheduleTime(backup->m_nTimeHH, backup->m_nTimeMM);
}

// Takes the stored hour of the day and lets m_timeForm split it into item tags. storeHour does the
// reverse with the same object.
void IBSettingsViewController::selectScheduleTime(qint16 hour, qint16 minute) {
    const CScheduleTimeForm::CShown shown = m_timeForm.show(hour);
    if (m_timeForm.isTwelveHour())
        selectItemWithTag(m_pUi->atTheTimeAM, shown.amPmTag);
    selectItemWithTag(m_pUi->atTheTimeHH, shown.hourTag);
    selectItemWithTag(m_pUi->atTheTimeMM, minute);
}

// --- Showing the selection -------------------------------------------------------

void IBSettingsViewController::setFolderControlsEnabled(bool enabled) {
    m_pUi->signFolder->setEnabled(enabled);
    m_pUi->backupLocation->setEnabled(enabled);
    m_pUi->chooseLocation->setEnabled(enabled);
}

void IBSettingsViewController::updateScheduleEnabling(bool scheduled) {
    m_pUi->schedulePeriodType->setEnabled(scheduled);
    m_pUi->atTheTimeHH->setEnabled(scheduled);
    m_pUi->atTheTimeMM->setEnabled(scheduled);
    m_pUi->atTheTimeAM->setEnabled(scheduled);
    // Daily schedules have no day to choose. The period is read from its pop-up, so that one must
    // show the right type before this is called.
    m_pUi->onTheDayDay->setEnabled(scheduled && selectedTag(m_pUi->schedulePeriodType) != intervalDaily);
}

// Copies the first selected backup into the widgets and enables what applies to it; without a
// selection the controls are emptied or disabled. The device list comes first, since the later
// steps use the volumes it has just read.
void IBSettingsViewController::updateControls() {
    Ui::IBSettingsView& ui = *m_pUi;
    fillBackupDevice();
    // A negative time means no answer so far, and an answer older than 30000 ms is out of date.
    // The listing runs in the background, so this pass still shows the old writers.
    if (m_nDiscWritersListedAt < 0 || monotonicMs() - m_nDiscWritersListedAt > kDiscWritersMaxAgeMs)
        refreshDiscWriters();
    const CObjPointer<CBackup> backup = registry().findFirstSelected();
    if (backup) {
        ui.backupDevice->setEnabled(true);
        ui.backupLocation->setText(backup->getDestPath(false));
        // The modified flag marks text typed by the user that is not stored yet. It is cleared
        // after filling, or updateData would write the shown value back.
        ui.backupLocation->setModified(false);
        selectBackupDevice(backup->m_sDeviceName, backup->m_nDeviceType, true);
        ui.backupMethod->setEnabled(true);
        ui.compressionMethod->setEnabled(true);
        selectCompression(backup->compressionType());
        selectBackupMethod(backup->m_nMethod);
        selectSizeLimit(backup->m_nSizeLimit);
        ui.customSizeLimit->setModified(false);
        // Only plain tar archives can be split into volumes, so a compressed backup offers no size
        // limit.
        ui.backupSizeLimit->setEnabled(!backup->m_bCompression);
        const quint32 filters = backup->m_nFilters;
        const struct {
            QAbstractButton* box;
            quint32 bit;
        } boxes[] = {{ui.excludeInvisible, CBackup::filterInvisible},
                     {ui.excludeFinderData, CBackup::filterFinderData},
                     {ui.excludeApplications, CBackup::filterApplications},
                     {ui.excludeAliases, CBackup::filterAliases},
                     {ui.useExcludePattern, CBackup::filterPattern}};
        // Each box shows one bit of m_nFilters. The pattern bit also decides whether the pattern
        // field and the capture button can be used.
        for (const auto& b : boxes) {
            b.box->setEnabled(true);
            b.box->setChecked((filters & b.bit) != 0);
        }
        const bool byPattern = (filters & CBackup::filterPattern) != 0;
        ui.exludePattern->setText(backup->m_sExcludePattern);
        ui.exludePattern->setModified(false);
        ui.exludePattern->setEnabled(byPattern);
        ui.capturePattern->setEnabled(byPattern);
        selectSchedule(backup->m_nIntervalType);
        ui.useScheduled->setEnabled(true);
        ui.useScheduled->setChecked(backup->m_bScheduled);
        updateScheduleEnabling(backup->m_bScheduled);
    } else {
        ui.backupDevice->setEnabled(false);
        ui.backupLocation->clear();
        ui.backupLocation->setEnabled(false);
        ui.chooseLocation->setEnabled(false);
        ui.backupMethod->setEnabled(false);
        // Only the display changes here: with nothing selected, the disabled pop-up rests on gzip.
        selectCompression(compressionGzip);
        ui.compressionMethod->setEnabled(false);
        ui.backupSizeLimit->setEnabled(false);
        for (QAbstractButton* box :
             {static_cast<QAbstractButton*>(ui.excludeInvisible), static_cast<QAbstractButton*>(ui.excludeFinderData),
              static_cast<QAbstractButton*>(ui.excludeApplications), static_cast<QAbstractButton*>(ui.excludeAliases)})
            box->setEnabled(false);
        ui.useExcludePattern->setChecked(false);
        ui.useExcludePattern->setEnabled(false);
        ui.exludePattern->clear();
        ui.exludePattern->setEnabled(false);
        ui.capturePattern->setEnabled(false);
        ui.useScheduled->setChecked(false);
        ui.useScheduled->setEnabled(false);
        // Nothing to edit: the day and time pop-ups rest too.
        updateScheduleEnabling(false);
        showCustomSizeLimit(false);
    }
    // These three run in both cases and handle a missing selection themselves. The first two
    // depend on the volumes read at the top.
    updateConnectedBuild(backup.get());
    updateSpaceInfo();
    updateNextBuild();
}

// The line stays empty, and so hidden, when nothing is selected, the backup is not scheduled, or
// the forecast gives no valid time.
void IBSettingsViewController::updateNextBuild() {
    QLabel* line = m_pUi->nextBuild;
    const CObjPointer<CBackup> backup = registry().findFirstSelected();
    QString text;
    if (backup && backup->m_bScheduled) {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime next = CScheduleForecast::nextBuild(*backup, now);
        // The application-wide switch goes before the forecast, since a time shown while scheduled
        // builds are off would be misleading.
        if (!registry().m_bScheduleEnabled)
            text = CStrings::localized("Scheduled builds are switched off in Preferences.");
        else if (next.isValid())
            text = CStrings::localizedFormat("Next build: %@", {CBackupGlance::dayAndTime(next, now)});
    }
    line->setText(text);
    line->setAccessibleName(text.isEmpty() ? CStrings::localized("Next build") : text);
    line->setVisible(!text.isEmpty());
}

// Must follow the registry setter, because the forecast is worked out from the stored schedule and
// not from the pop-ups.
void IBSettingsViewController::scheduleChanged() {
    updateNextBuild();
    // The backups list shows the schedule and the next build.
    if (m_pMainController && m_pMainController->backupsViewController)
        m_pMainController->backupsViewController->refreshStates();
}

// Stores text that was typed but not finished. The fields otherwise store on Return or loss of
// focus, so a caller that needs current settings while the cursor is still in a field has to call
// this first.
void IBSettingsViewController::updateData() {
    if (!registry().findFirstSelected())
        return;
    if (m_pUi->backupLocation->isModified())
        changeBackupLocation();
    // isHidden asks whether the field itself was hidden, that is, whether a preset is selected.
    // isVisible would also be false when the whole panel is off screen, and the typed limit would
    // then be lost.
    if (m_pUi->customSizeLimit->isModified() && !m_pUi->customSizeLimit->isHidden())
        changeCustomSizeLimit();
    if (m_pUi->exludePattern->isModified())
        changeExcludePattern();
}

// Measures the stored backup against m_aVolumes, so it belongs after the setter in a slot that
// changes the destination, the filters or the compression.
void IBSettingsViewController::updateSpaceInfo() {
    QLabel* line = m_pUi->spaceInfo;
    const CObjPointer<CBackup> backup = registry().findFirstSelected();
    if (!backup) {
        line->clear();
        line->setAccessibleName(CStrings::localized("Space on the location"));
        m_pView->updateGeometry();
        return;
    }
    const CLocationSpace space = CLocationSpace::measure(*backup, m_aVolumes);
    line->setText(space.text());
    // Screen readers read what is shown.
    line->setAccessibleName(space.text().isEmpty() ? CStrings::localized("Space on the location") : space.text());
    // Starts from the application's palette and not the label's own, so the red of an earlier
    // warning disappears once there is enough space.
    QPalette palette = QApplication::palette(line);
    if (space.isWarning())
        palette.setColor(QPalette::WindowText, QColor(0xb0, 0x20, 0x20));
    line->setPalette(palette);
    // The line may take another number of lines: the splitter asks again.
    m_pView->updateGeometry();
}

// --- Disc writers ------------------------------------------------------------------

void IBSettingsViewController::setDiscWriterLister(DiscWriterLister lister) {
    // The function is run on a worker thread and must not touch widgets. An empty one switches the
    // listing off. Resetting the time to -1 makes the next updateControls ask again.
    m_discWriterLister = std::move(lister);
    m_nDiscWritersListedAt = -1;
}

// Asking the drives can take long, so it runs on its own thread, one listing at a time. When it
// returns early, the time of the last answer stays as it was and a later updateControls tries
// again.
void IBSettingsViewController::refreshDiscWriters() {
    // xorriso would take the drive from a running burn.
    if (m_pListing || registry().m_nProcessingMode == 5 || !m_discWriterLister)
        return;
    auto answer = std::make_shared<QStringList>();
    // The thread works on its own copy of the lister and on a shared answer, so it reads no member
    // of the controller while the user goes on working.
    DiscWriterLister lister = m_discWriterLister;
    m_pListing = QThread::create([lister, answer] { *answer = lister(); });
    // With this as the context the handler runs on the controller's thread after the worker
    // function has returned, so the answer can be read without a lock.
    connect(m_pListing, &QThread::finished, this, [this, answer] {
        m_pListing->deleteLater();
        // Cleared before the answer is handled, since a set pointer stands for a running listing
        // and would block the next one.
        m_pListing = nullptr;
        discWritersListed(*answer);
    });
    m_pListing->start();
}

void IBSettingsViewController::discWritersListed(const QStringList& writers) {
    // Set before updateControls, which would otherwise find the list out of date and start another
    // listing at once. An unchanged answer counts as fresh too.
    m_nDiscWritersListedAt = monotonicMs();
    if (writers == m_aDiscWriters)
        return;
    m_aDiscWriters = writers;
    updateControls();
}

// --- Actions -------------------------------------------------------------------------

void IBSettingsViewController::changeBackupdrive() {
    // Stores the item's title and type, the same pair by which updateControls finds the item
    // again.
    const CDeviceMenuItem* item = selectedDeviceItem();
    if (!item || item->kind == CDeviceMenuItem::Separator) {
        setFolderControlsEnabled(false);
        return;
    }
    setFolderControlsEnabled(item->tag != devDiscWriter);
    registry().setLocationDevice4Selected(item->title, CBDeviceType(item->tag));
    updateSpaceInfo();
}

// Runs when the user finishes the field and when updateData flushes it. The expanded path is what
// gets both shown and stored.
void IBSettingsViewController::changeBackupLocation() {
    QLineEdit* field = m_pUi->backupLocation;
    const QString path = expandHome(field->text());
    if (path != field->text())
        field->setText(path);
    field->setModified(false);
    registry().setDestPath4Selected(path);
    updateSpaceInfo();
}

void IBSettingsViewController::chooseBackupLocation() {
    const CDeviceMenuItem* item = selectedDeviceItem();
    // Only the startup volume and local volumes have a folder to browse; for other devices the
    // call does nothing.
    if (!item || (item->tag != devStartupVolume && item->tag != devLocalVolume))
        return;
    const CLocalVolume* deviceVolume = nullptr;
    for (const CLocalVolume& volume : m_aVolumes) {
        if (volume.displayName == item->title) {
            deviceVolume = &volume;
            break;
        }
    }
    COpenPanelRequest request;
    request.title = CStrings::localized("Choose folder where backup should be stored");
    request.prompt = CStrings::localized("Choose");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = true;
    // The panel opens in the folder already entered, or at the top of the selected volume when the
    // field is empty.
    request.directory = m_pUi->backupLocation->text();
    if (request.directory.isEmpty() && deviceVolume)
        request.directory = deviceVolume->path;
    const QStringList chosen = CAlerts::instance().runOpenPanel(request);
    if (chosen.isEmpty())
        return;
    const QString path = chosen.first();
    // setText raises no editingFinished, so the path is stored here directly.
    m_pUi->backupLocation->setText(path);
    m_pUi->backupLocation->setModified(false);
    registry().setDestPath4Selected(path);
    // A folder on another volume takes that volume as the device.
    const CLocalVolume* target = CLocalVolumes::volumeForPath(m_aVolumes, path);
    if (target && (!deviceVolume || deviceVolume->path != target->path)) {
        // selectBackupDevice changes the display alone, so changeBackupdrive is called to store
        // the new device. For instance, choosing a folder on an external disk while the startup
        // volume is selected switches the device to that disk.
        if (selectBackupDevice(target->displayName, target->isStartup() ? devStartupVolume : devLocalVolume, true))
            changeBackupdrive();
    }
    updateSpaceInfo();
}

// Compression and a size limit exclude each other. Turning compression on stores a limit of 0 and
// disables the limit pop-up; going back to "None" enables the pop-up again but does not bring the
// earlier limit back.
void IBSettingsViewController::changeUseCompression() {
    const int tag = selectedTag(m_pUi->compressionMethod);
    if (!CArchiveCompression::isValid(tag))
        return;
    const bool on = tag != compressionNone;
    registry().setCompression4Selected(CBCompressionType(tag));
    if (on) {
        registry().setSizeLimit4Selected(0);
        selectSizeLimit(0);
    }
    m_pUi->backupSizeLimit->setEnabled(!on);
    updateSpaceInfo();
}

void IBSettingsViewController::changeBackupMethod(int tag) {
    // Keeps the cast below within the known methods: 212 gives 1, while a tag such as 210 or 214
    // is ignored.
    if (tag < kMethodFullTag || tag > kMethodVersionsTag)
        return;
    registry().setBackupMethod4Selected(CBMethodType(tag - kMethodFullTag), true);
}

void IBSettingsViewController::changeBackupSizeLimit() {
    const int tag = selectedTag(m_pUi->backupSizeLimit);
    // A preset has a value and is stored at once. The custom item has none and only opens the
    // number field.
    if (const std::optional<quint64> value = CSizeLimitPresets::valueForTag(tag)) {
        registry().setSizeLimit4Selected(*value);
        showCustomSizeLimit(false);
    } else if (tag == CSizeLimitPresets::tagCustom) {
        // Nothing is stored until the field is edited.
        QLineEdit* field = m_pUi->customSizeLimit;
        // The field starts from the limit stored now, selected as a whole so that typing replaces
        // it.
        if (const CObjPointer<CBackup> backup = registry().findFirstSelected())
            field->setText(CSizeLimitPresets::customTextForLimit(backup->m_nSizeLimit));
        field->setModified(false);
        showCustomSizeLimit(true);
        field->setFocus();
        field->selectAll();
    }
}

void IBSettingsViewController::changeCustomSizeLimit() {
    // Picking a preset hides the number field, and the loss of focus can raise editingFinished.
    // Without this check the old number would then overwrite the preset.
    if (selectedTag(m_pUi->backupSizeLimit) != CSizeLimitPresets::tagCustom)
        return;
    const quint64 limit = CSizeLimitPresets::limitFromCustomText(m_pUi->customSizeLimit->text());
    m_pUi->customSizeLimit->setModified(false);
    registry().setSizeLimit4Selected(limit);
    // Shows what was stored: a preset by its item, anything else as a number.
    selectSizeLimit(limit);
}

// Common path of the exclude boxes. The flag has to be stored before the filters are applied, and
// the space is measured last so that it reflects both.
void IBSettingsViewController::changeFilter(void (CBackupContainer::*setter)(bool), bool on) {
    (registry().*setter)(on);
    registry().applyFilters4Selected();
    updateSpaceInfo();
}

void IBSettingsViewController::changeExcludeInvisible() {
    changeFilter(&CBackupContainer::setExcludeInvisible4Selected, m_pUi->excludeInvisible->isChecked());
}

void IBSettingsViewController::changeExcludeFinderData() {
    changeFilter(&CBackupContainer::setExcludeFinderData4Selected, m_pUi->excludeFinderData->isChecked());
}

void IBSettingsViewController::changeExcludeApplications() {
    changeFilter(&CBackupContainer::setExcludeApplications4Selected, m_pUi->excludeApplications->isChecked());
}

void IBSettingsViewController::changeExcludeAliases() {
    changeFilter(&CBackupContainer::setExcludeAliases4Selected, m_pUi->excludeAliases->isChecked());
}

void IBSettingsViewController::changeUseExcludePattern() {
    // The field and the button are switched here because changeFilter does not run updateControls.
    const bool on = m_pUi->useExcludePattern->isChecked();
    m_pUi->exludePattern->setEnabled(on);
    m_pUi->capturePattern->setEnabled(on);
    changeFilter(&CBackupContainer::setExcludeByPattern4Selected, on);
}

// Also called by captureExcludePattern and updateData. The flag is cleared first, so the same text
// is not stored again by a later updateData.
void IBSettingsViewController::changeExcludePattern() {
    m_pUi->exludePattern->setModified(false);
    // An emptied field clears the pattern.
    registry().setExcludePattern4Selected(m_pUi->exludePattern->text());
    registry().applyFilters4Selected();
    updateSpaceInfo();
}

// Lets the user pick an example file or folder and turns it into an exclude pattern by the rule
// chosen in the panel's accessory view.
void IBSettingsViewController::captureExcludePattern() {
    COpenPanelRequest request;
    request.title = CStrings::localized("Capture exclude pattern");
    request.prompt = CStrings::localized("Capture");
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    // Created on first use and kept for later captures, with this controller as its parent.
    if (!capturePatAccController)
        capturePatAccController = new ICapturePatternController(this);
    if (!capturePatAccController->loadAccessoryView()) {
        if (IMainWndStatus* window = registry().m_pMainWnd)
            window->appendLog(CStrings::localized("Failed to load CapturePatternAccessoryView.nib"), true);
        QApplication::beep();
        return;
    }
    CBackupContainer& reg = registry();
    request.accessoryView = capturePatAccController->getAccessoryView();
    // The accessory view starts with the last used options. They are written back only after the
    // panel is confirmed, so cancelling leaves them alone.
    capturePatAccController->setPatternRule(reg.m_nCaptureExcludePatternRule);
    capturePatAccController->setCombPatWithPrev(reg.m_bCombineExcludePattern);
    const QStringList chosen = CAlerts::instance().runOpenPanel(request);
    if (chosen.isEmpty())
        return;
    reg.m_nCaptureExcludePatternRule = capturePatAccController->getPatternRule();
    reg.m_bCombineExcludePattern = capturePatAccController->isCombPatWithPrev();
    const QString pattern = CCapturePattern::makePattern(chosen.first(), reg.m_nCaptureExcludePatternRule);
    // A null pattern means that none could be made from the choice; the field then keeps its text.
    if (pattern.isNull())
        return;
    QLineEdit* field = m_pUi->exludePattern;
    // Depending on the option, the new pattern is combined with the one in the field. Setting the
    // text raises no signal, so changeExcludePattern is called to store and apply it.
    field->setText(CCapturePattern::combine(field->text(), pattern, reg.m_bCombineExcludePattern));
    changeExcludePattern();
}

// Stores the switch first, since scheduleChanged reads the schedule back from the registry.
void IBSettingsViewController::changeUseScheduled() {
    const bool on = m_pUi->useScheduled->isChecked();
    registry().setScheduled4Selected(on);
    updateScheduleEnabling(on);
    scheduleChanged();
}

void IBSettingsViewController::changeSchedulePeriodType() {
    const int type = selectedTag(m_pUi->schedulePeriodType);
    registry().setScheduleIntervalType4Selected(CBSchedIntervalType(type));
    // Refills the day list for the new type from the stored day. The enabling comes after it, as
    // it depends on the period now shown.
    selectSchedule(type);
    updateScheduleEnabling(m_pUi->useScheduled->isChecked());
    scheduleChanged();
}

void IBSettingsViewController::changeScheduleDay() {
    const int day = selectedTag(m_pUi->onTheDayDay);
    // Only the monthly list has more than 7 items, so the length tells which field the tag belongs
    // to: tag 5 is the fifth of the month in one list and Friday in the other.
    if (m_pUi->onTheDayDay->count() > 7)
        registry().setScheduleMonthDay4Selected(qint16(day));
    else
        registry().setScheduleWeekDay4Selected(qint16(day));
    scheduleChanged();
}

// The hour and AM/PM pop-ups together make one stored hour, so a change to either has to combine
// both.
void IBSettingsViewController::storeHour() {
    const int hourTag = selectedTag(m_pUi->atTheTimeHH);
    if (hourTag < 0)
        return;
    // A missing AM/PM selection gives -1, which is raised to 0, the first of the two items.
    const int amPm = m_timeForm.isTwelveHour() ? qMax(0, selectedTag(m_pUi->atTheTimeAM)) : 0;
    registry().setScheduleTimeHH4Selected(qint16(m_timeForm.hourFromItems(hourTag, amPm)));
    scheduleChanged();
}

void IBSettingsViewController::changeScheduleTimeHH() {
    storeHour();
}

void IBSettingsViewController::changeScheduleTimeAM() {
    storeHour();
}

void IBSettingsViewController::changeScheduleTimeMM() {
    const int minute = selectedTag(m_pUi->atTheTimeMM);
    // Minute 0 is valid, so only the -1 of an empty selection is left out.
    if (minute >= 0)
        registry().setScheduleTimeMM4Selected(qint16(minute));
    scheduleChanged();
}
