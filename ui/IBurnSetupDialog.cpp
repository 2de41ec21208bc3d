/*
 * Lets the user pick a drive or an image file for one disc and allows the burn only after xorriso
 * has read that medium. A change of target leads through targetChanged to checkMedium, which
 * starts a query; its end calls mediumRead, and showState publishes the verdict. The drive scan
 * runs separately and, when it ends, selects a row and starts the same path. Both runs end
 * asynchronously, so target() answers an empty target until a check has succeeded.
 */
#include "ui/IBurnSetupDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>

#include "burn/CBurnJob.h"
#include "burn/CXorrisoCommand.h"
#include "burn/CXorrisoRun.h"
#include "platform/CHomeFolder.h"
#include "platform/CStrings.h"
#include "ui/CBurnTargetsModel.h"
#include "ui/ui_BurnSetup.h"

namespace {

// Disc sizes as disc labels give them (decimal units).
QString discSize(quint64 bytes) {
    // Sizes from 1,000,000,000 bytes on are shown in GB: 4,700,000,000 gives "4.7 GB", while
    // 700,000,000 gives "700.0 MB".
    if (bytes >= 1000000000ull)
        return CStrings::localizedFormat("%@ GB", {QString::number(double(bytes) / 1e9, 'f', 1)});
    return CStrings::localizedFormat("%@ MB", {QString::number(double(bytes) / 1e6, 'f', 1)});
}

// Runs a one-off xorriso, replacing the one before (which ends unheard).
void restart(std::unique_ptr<CXorrisoRun>& run, const QStringList& arguments, const QString& xorriso,
             std::function<void()> then) {
    if (run) {
        // The old run is deleted from the event loop, not here, so a restart made while one of its
        // handlers is still on the stack does not destroy it under that handler.
        CXorrisoRun* old = run.release();
        QTimer::singleShot(0, qApp, [old] { delete old; });
    }
    // The new run is stored in the caller's member before it starts, because the handlers read
    // their texts through that member.
    run = std::make_unique<CXorrisoRun>(arguments, xorriso);
    run->setOnFinished(std::move(then));
    run->start();
}

}  // namespace

IBurnSetupDialog::IBurnSetupDialog(int disc, const CBurnTarget& previous, const QString& xorriso, QWidget* parent)
    : QDialog(parent),
      m_pUi(new Ui::BurnSetup),
      m_pModel(new CBurnTargetsModel(this)),
      m_nDisc(disc),
      m_sXorriso(xorriso) {
    m_pUi->setupUi(this);
    setWindowTitle(disc > 1 ? CStrings::localizedFormat("Burn Disc %d", {QString::number(disc)})
                            : CStrings::localized("Burn Disc"));
    m_pUi->headingLabel->setText(
        disc > 1
            ? CStrings::localizedFormat("The backups need another disc. Insert disc %d and choose where it is burned.",
                                        {QString::number(disc)})
            : CStrings::localized("Choose where the archives of the backups are burned."));
    m_pUi->deviceBox->setModel(m_pModel);
    m_pBurnButton = m_pUi->buttonBox->addButton(CStrings::localized("Burn"), QDialogButtonBox::AcceptRole);
    m_pBurnButton->setDefault(true);
    // The button stays off until showState reports a usable medium.
    m_pBurnButton->setEnabled(false);
    m_pUi->buttonBox->button(QDialogButtonBox::Cancel)->setText(CStrings::localized("Cancel"));
    for (const CBurnTarget::CCapacity& capacity : CBurnTarget::capacities())
        m_pUi->capacityBox->addItem(CStrings::localized(capacity.title), QVariant::fromValue(capacity.bytes));
    m_pUi->capacityBox->setCurrentIndex(2);  // DVD
    m_pUi->promptLabel->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));

    m_bPreferImage = previous.isImage();
    if (previous.isImage()) {
        m_pUi->imagePathEdit->setText(previous.imagePath);
        // When no entry has the previous capacity, the default chosen above remains.
        for (int i = 0; i < m_pUi->capacityBox->count(); ++i) {
            if (m_pUi->capacityBox->itemData(i).toULongLong() == previous.capacity)
                m_pUi->capacityBox->setCurrentIndex(i);
        }
    } else {
        m_pUi->imagePathEdit->setText(QDir(CHomeFolder::path()).filePath(QStringLiteral("Backup Disc.iso")));
        m_sPreviousDevice = previous.device;
    }

    // The signals are connected after the fields are filled, so restoring the previous target
    // starts no check of half-set values.
    connect(m_pUi->deviceBox, &QComboBox::currentIndexChanged, this, [this] { targetChanged(); });
    connect(m_pUi->capacityBox, &QComboBox::currentIndexChanged, this, [this] { targetChanged(); });
    connect(m_pUi->imagePathEdit, &QLineEdit::editingFinished, this, [this] { targetChanged(); });
    connect(m_pUi->checkButton, &QPushButton::clicked, this, [this] { checkMedium(); });
    connect(m_pUi->chooseButton, &QPushButton::clicked, this, [this] { chooseImageFile(); });
    connect(m_pUi->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pUi->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The drives come when the scan of the buses has answered; a disc
    // writer chosen for the disc before is chosen again.
    m_pUi->deviceBox->setCurrentIndex(m_pModel->imageRow());
    restart(m_pDevicesRun, CXorrisoCommand::devices(), m_sXorriso, [this] {
        const QList<CDiscDrive> drives = CDiscDrives::parse(m_pDevicesRun->texts());
        // The drive of the disc before, else the first writable drive,
        // else (or after an image) the image file.
        int row = -1;
        // The previous drive is taken even when it is not writable, so its own state is shown.
        // With drives A (not writable) and B (writable) and the previous one gone, the second loop
        // picks row 1. After an image both loops are skipped and row stays -1.
        for (int i = 0; !m_bPreferImage && row < 0 && i < drives.size(); ++i) {
            if (drives.at(i).device == m_sPreviousDevice)
                row = i;
        }
        for (int i = 0; !m_bPreferImage && row < 0 && i < drives.size(); ++i) {
            if (drives.at(i).writable)
                row = i;
        }
        // Replacing the drives and choosing the row can each change the current index. The blocker
        // silences both, and one check is queued instead.
        const QSignalBlocker block(m_pUi->deviceBox);
        m_pModel->setDrives(drives);
        m_pUi->deviceBox->setCurrentIndex(row >= 0 ? row : m_pModel->imageRow());
        // The check waits for the event loop, so it starts after this handler has returned and the
        // blocker is gone; with the dialog as context it is dropped if the dialog is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { targetChanged(); });
    });
    // Called directly because setting an index that is already current emits nothing, and the
    // image group and the first check must not depend on that.
    targetChanged();
}

IBurnSetupDialog::~IBurnSetupDialog() {
    delete m_pUi;
}

bool IBurnSetupDialog::isChecking() const {
    // A run that was never started counts as not checking.
    return (m_pDevicesRun && !m_pDevicesRun->hasFinished()) || (m_pMediumRun && !m_pMediumRun->hasFinished());
}

void IBurnSetupDialog::selectRow(int row) {
    m_pUi->deviceBox->setCurrentIndex(row);
}

void IBurnSetupDialog::selectImage(const QString& path, quint64 capacity) {
    // The capacity box is silenced so that its change does not start a check before the image row
    // is chosen.
    QSignalBlocker block(m_pUi->capacityBox);
    m_pUi->imagePathEdit->setText(path);
    for (int i = 0; i < m_pUi->capacityBox->count(); ++i) {
        if (m_pUi->capacityBox->itemData(i).toULongLong() == capacity)
            m_pUi->capacityBox->setCurrentIndex(i);
    }
    block.unblock();
    // If the row changes, the box's signal starts the check; if the image row is already current
    // no signal comes, so targetChanged is called by hand. Either way it runs once.
    if (m_pUi->deviceBox->currentIndex() != m_pModel->imageRow())
        m_pUi->deviceBox->setCurrentIndex(m_pModel->imageRow());
    else
        targetChanged();
}

CBurnTarget IBurnSetupDialog::target() const {
    const int row = m_pUi->deviceBox->currentIndex();
    // While a check is running, or after it has failed, the answer is an empty target, so callers
    // can't pick up a medium that has not been approved.
    if (row < 0 || !m_bUsable)
        return CBurnTarget();
    if (m_pModel->isImageRow(row))
        return CBurnTarget::image(m_pUi->imagePathEdit->text().trimmed(),
                                  m_pUi->capacityBox->currentData().toULongLong());
    return CBurnTarget::drive(m_pModel->driveAt(row));
}

bool IBurnSetupDialog::canBurn() const {
    return m_bUsable;
}

QString IBurnSetupDialog::mediumText() const {
    return m_pUi->mediumLabel->text();
}

QString IBurnSetupDialog::promptText() const {
    return m_pUi->promptLabel->text();
}

void IBurnSetupDialog::targetChanged() {
    const bool image = m_pModel->isImageRow(m_pUi->deviceBox->currentIndex());
    m_pUi->imageGroup->setVisible(image);
    m_pUi->checkButton->setVisible(!image);
    updateImageNote();
    // The medium is read again on each change, as the verdict belongs to one device or path and,
    // for an image, to the chosen capacity.
    checkMedium();
}

void IBurnSetupDialog::checkMedium() {
    const int row = m_pUi->deviceBox->currentIndex();
    if (row < 0)
        return;
    QString device;
    if (m_pModel->isImageRow(row)) {
        const QString path = m_pUi->imagePathEdit->text().trimmed();
        const QFileInfo file(path);
        // A relative path is refused, since it would depend on the program's working folder.
        if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
            showState(QString(), CStrings::localized("Choose the image file to write."), false);
            return;
        }
        // The file itself may be absent, as it can be created, but its folder must already exist.
        if (!QFileInfo(file.absolutePath()).isDir()) {
            showState(QString(), CStrings::localizedFormat("The folder \"%@\" does not exist.", {file.absolutePath()}),
                      false);
            return;
        }
        if (file.isDir()) {
            showState(QString(), CStrings::localizedFormat("\"%@\" is a folder.", {path}), false);
            return;
        }
        device = CXorrisoCommand::imageDevice(path);
    } else {
        device = m_pModel->driveAt(row).device;
    }
    // The device is remembered as it was queried, so mediumRead judges that one and does not
    // rebuild it from fields that may have been edited since.
    m_sCheckedDevice = device;
    // The former verdict is withdrawn before the query starts, so target() and the Burn button
    // can't use it for the new device.
    m_bUsable = false;
    m_pBurnButton->setEnabled(false);
    m_pUi->mediumLabel->setText(CStrings::localized("Reading the disc..."));
    m_pUi->promptLabel->clear();
    restart(m_pMediumRun, CXorrisoCommand::mediumQuery(device), m_sXorriso, [this] { mediumRead(); });
}

void IBurnSetupDialog::mediumRead() {
    const CDiscMedium medium = CDiscMedium::parse(m_pMediumRun->texts());
    // Cleared before any early return, so an erase announced for an earlier disc does not carry
    // over to this one.
    m_sAnnouncedErase.clear();
    // No medium type means nothing could be read, and the run's own failure reason becomes the
    // prompt.
    if (medium.m_sType.isEmpty()) {
        showState(CStrings::localized("No disc"), m_pMediumRun->failureReason(), false);
        return;
    }
    QString prompt;
    if (!CBurnJob::isMediumSuitable(medium, &prompt)) {
        showState(medium.describe(), prompt, false);
        return;
    }
    const bool image = medium.isImageFile();
    // Dropping the first six characters of the device name leaves the image's path. It shows
    // whether an existing file is described or a new one announced.
    QString text =
        image ? (QFileInfo::exists(m_sCheckedDevice.mid(6)) ? medium.describe() : CStrings::localized("New image file"))
              : medium.describe();
    if (!medium.isUsable()) {
        showState(text,
                  CStrings::localizedFormat("The disc in \"%@\" is neither blank nor erasable.",
                                            {m_pUi->deviceBox->currentText()}),
                  false);
        return;
    }
    // A usable medium that is not blank has to be erased first, so its device is noted.
    if (!medium.isBlank())
        m_sAnnouncedErase = m_sCheckedDevice;
    // Blocks are 2048 bytes: 2,295,104 of them make 4,700,372,992 bytes, shown as "4.7 GB".
    quint64 room = medium.usableBlocks() * 2048;
    if (image) {
        const quint64 capacity = m_pUi->capacityBox->currentData().toULongLong();
        const QStorageInfo storage(QFileInfo(m_sCheckedDevice.mid(6)).absolutePath());
        // An image is limited by both the chosen capacity and the free space of its volume: 4.7 GB
        // chosen with 1.2 GB free leaves room for 1.2 GB. bytesAvailable() can be -1, which would
        // become a huge number once unsigned, so it is raised to 0; an invalid volume also counts
        // as 0.
        room =
            std::min<quint64>(capacity, storage.isValid() ? quint64(std::max<qint64>(storage.bytesAvailable(), 0)) : 0);
    }
    text += QStringLiteral(" \u2014 ") + CStrings::localizedFormat("room for %@", {discSize(room)});
    // More than two blocks must be free: exactly 4096 bytes still leaves the button off.
    showState(text, QString(), room > 4096);
}

// Sets the flag and the button together, so that canBurn and target() agree with what the user can
// click. An empty prompt is hidden and takes no space.
void IBurnSetupDialog::showState(const QString& medium, const QString& prompt, bool usable) {
    m_pUi->mediumLabel->setText(medium);
    m_pUi->promptLabel->setText(prompt);
    m_pUi->promptLabel->setVisible(!prompt.isEmpty());
    m_bUsable = usable;
    m_pBurnButton->setEnabled(usable);
}

void IBurnSetupDialog::updateImageNote() {
    const QString path = m_pUi->imagePathEdit->text().trimmed();
    if (path.isEmpty()) {
        m_pUi->imageNote->clear();
        return;
    }
    // Only the file names are needed here, so the capacity is given as 0.
    const CBurnTarget image = CBurnTarget::image(path, 0);
    // From the second disc on it is certain that there are several, so one name is enough. For the
    // first disc the number is still open, and both the single name and the numbered ones are
    // shown.
    if (m_nDisc > 1)
        m_pUi->imageNote->setText(CStrings::localizedFormat("This disc is written to \"%@\".",
                                                            {QFileInfo(image.imagePathFor(m_nDisc, true)).fileName()}));
    else
        m_pUi->imageNote->setText(CStrings::localizedFormat(
            "One disc is written to \"%@\"; several to \"%@\", \"%@\" and so on.",
            {QFileInfo(image.imagePathFor(1, false)).fileName(), QFileInfo(image.imagePathFor(1, true)).fileName(),
             QFileInfo(image.imagePathFor(2, true)).fileName()}));
}

void IBurnSetupDialog::chooseImageFile() {
    const QString chosen =
        QFileDialog::getSaveFileName(this, CStrings::localized("Disc image file"), m_pUi->imagePathEdit->text(),
                                     CStrings::localized("Disc images (*.iso)"));
    // An empty name means the file dialog was cancelled, and the path and verdict stay as they
    // were.
    if (chosen.isEmpty())
        return;
    m_pUi->imagePathEdit->setText(chosen);
    // setText does not emit editingFinished, so the new path has to be checked explicitly.
    targetChanged();
}
