#include "burn/CBurnJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>

#include "burn/CXorrisoCommand.h"
#include "burn/CXorrisoRun.h"
#include "platform/CAlerts.h"
#include "platform/CHomeFolder.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"

namespace {

// What every disc keeps back for its file systems before packing; xorriso
// then measures the packed disc, which usually needs more.
constexpr quint64 kFileSystemReserve = 4096;
constexpr quint64 kBlockSize = 2048;
// Each packing after a measure takes at least one block less: this bounds
// the rounds for a disc whose files can never fit with their file systems.
constexpr int kMaxPackings = 32;

CBackupContainer& registry() {
    return CBackupContainer::m_globalBackupContainer;
}

QString nodeName(const CDRNodePtr& node) {
    return QString::fromStdString(node->baseName());
}

// A job's outcome as the end of a task: an archive too large for the disc
// or an unusable medium is a failure, a cancel a stop, nothing to burn a
// job that never began.
CTaskOutcome::Kind taskOutcomeKind(CBurnJob::Outcome outcome) {
    switch (outcome) {
    case CBurnJob::outcomeSucceeded:
        return CTaskOutcome::succeeded;
    case CBurnJob::outcomeCancelled:
        return CTaskOutcome::terminated;
    case CBurnJob::outcomeNothing:
        return CTaskOutcome::notStarted;
    default:
        return CTaskOutcome::failed;
    }
}

}  // namespace

CBurnJob::CBurnJob(IBurnPanels& panels, QObject* parent) : QObject(parent), m_panels(panels) {}

CBurnJob::~CBurnJob() {
    // A run still working stops now; its end reaches nobody.
    m_pRun.reset();
    // A job left open (the window goes) still ends on the registry's side:
    // its temporary folders go, and no backup points at a disc it is not on.
    // The window may be half gone: it hears nothing of it.
    if (isRunning())
        clearBurnBackups();
}

void CBurnJob::clearBurnBackups() {
    registry().clearBurnBackups([this](const CBackup& backup) { return m_aBurnedBackups.contains(backup.m_sName); },
                                [this](const CBackup& backup) { return m_aFilesToBurn.value(backup.m_sName); });
}

bool CBurnJob::isMediumSuitable(const CDiscMedium& medium, QString* prompt) {
    if (medium.isWritableKind())
        return true;
    if (prompt)
        *prompt = CStrings::localized("That is not a writable CD or DVD!");
    return false;
}

void CBurnJob::burnDisc() {
    if (isRunning())
        return;
    m_nOutcome = outcomeNone;
    m_nDisc = 0;
    m_aWrittenDevices.clear();
    m_aBurnedBackups.clear();
    m_aCompletedOnDisc.clear();
    m_target = CBurnTarget();
    // Whatever an earlier job left goes.
    m_layout.destroyBurnCDFolder();
    m_layout.destroyRootCDFolder();

    // Started from the menu rather than by the task queue, the job still
    // keeps the registry busy: no build may replace the folders it burns.
    if (registry().m_nProcessingMode == 0)
        registry().m_nProcessingMode = 5;
    m_layout.createRootCDFolder();
    m_aFilesToBurn.clear();
    registry().addArchivesToDRFolder([this](const CObjPointer<CBackup>&, const QString& folder) {
        m_layout.addBackupFolder(QFile::encodeName(folder).toStdString());
    });
    for (const CDRNodePtr& folder : m_layout.rootCDFolder()->children()) {
        QStringList& files = m_aFilesToBurn[nodeName(folder)];
        for (const CDRNodePtr& file : static_cast<const CDRFolder&>(*folder).children())
            files.append(nodeName(file));
    }
    m_nState = stateSetup;
    runSetupBurnDisc();
}

void CBurnJob::runSetupBurnDisc() {
    // Nothing to burn at all: the job ends here rather than waiting for
    // ever with the registry busy.
    if (!m_layout.hasWorkLeft()) {
        endJob(m_nDisc == 0 ? outcomeNothing : outcomeSucceeded);
        return;
    }
    ++m_nDisc;
    m_bAfterErase = false;
    m_nState = stateSetup;
    m_panels.runSetup(*this, m_nDisc);
}

void CBurnJob::setupEnded(const CBurnTarget& target) {
    if (m_nState != stateSetup)
        return;
    if (!target.isValid()) {
        setupCancelled();
        return;
    }
    m_target = target;
    m_iPackings = 0;
    if (target.isImage()) {
        // The room of an image: the capacity picked, bounded by the free
        // space of the file system that will hold the file.
        const QString folder = QFileInfo(target.imagePath).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            failJob("Burning failed: %@", CStrings::localizedFormat("The folder \"%@\" does not exist.", {folder}));
            return;
        }
        const QStorageInfo storage(folder);
        const quint64 available = storage.isValid() ? quint64(std::max<qint64>(storage.bytesAvailable(), 0)) : 0;
        beginBurnCD(std::min(target.capacity, available) / kBlockSize);
        return;
    }
    m_sDevice = target.device;
    m_nState = stateChecking;
    startRun(CXorrisoCommand::mediumQuery(m_sDevice), &CBurnJob::mediumChecked);
}

void CBurnJob::setupCancelled() {
    if (m_nState != stateSetup)
        return;
    endJob(outcomeCancelled);
}

void CBurnJob::cancel() {
    if (m_nState == stateSetup) {
        setupCancelled();
        return;
    }
    if (m_pRun && m_pRun->isRunning())
        m_pRun->cancel();
}

void CBurnJob::startRun(const QStringList& arguments, void (CBurnJob::*then)(), bool withProgress) {
    // The run before may be the one whose end brought us here: it goes
    // once the event loop has left its callbacks.
    if (m_pRun) {
        CXorrisoRun* old = m_pRun.release();
        QTimer::singleShot(0, qApp, [old] { delete old; });
    }
    m_pRun = std::make_unique<CXorrisoRun>(arguments, m_sXorriso);
    m_pThen = then;
    if (withProgress) {
        m_progressClock.start();
        m_pRun->setOnProgress([this](double percent) {
            int secondsLeft = -1;
            const qint64 elapsed = m_progressClock.elapsed();
            if (percent >= 1.0 && percent < 100.0 && elapsed >= 1000)
                secondsLeft = int(double(elapsed) * (100.0 - percent) / percent / 1000.0 + 0.5);
            m_panels.progressChanged(std::clamp(percent, 0.0, 100.0), secondsLeft);
        });
    }
    m_pRun->setOnFinished([this] {
        void (CBurnJob::*next)() = m_pThen;
        m_pThen = nullptr;
        if (next)
            (this->*next)();
    });
    m_pRun->start();
}

QString CBurnJob::reasonOfRun() const {
    if (!m_pRun)
        return QString();
    if (m_pRun->wasCancelled())
        return CStrings::localized("Cancelled by the user.");
    return m_pRun->failureReason();
}

void CBurnJob::mediumChecked() {
    if (m_pRun->wasCancelled()) {
        endJob(outcomeCancelled);
        return;
    }
    const CDiscMedium medium = CDiscMedium::parse(m_pRun->texts());
    // No answer about a medium at all: the drive could not be used.
    if (medium.m_sType.isEmpty() && !m_pRun->succeeded()) {
        failJob("Burning failed: %@", reasonOfRun());
        return;
    }
    QString prompt;
    if (!isMediumSuitable(medium, &prompt)) {
        endJob(outcomeUnusable, prompt);
        return;
    }
    if (medium.isBlank()) {
        beginBurnCD(medium.usableBlocks());
    } else if (medium.isRewritable() && !m_bAfterErase) {
        if (m_panels.confirmErase(m_target, medium))
            beginEraseCD(m_sDevice);
        else
            endJob(outcomeCancelled);
    } else {
        endJob(outcomeUnusable,
               CStrings::localizedFormat("The disc in \"%@\" is neither blank nor erasable.", {m_target.title()}));
    }
}

void CBurnJob::beginEraseCD(const QString& device) {
    m_nState = stateErasing;
    m_bErasingCD = true;
    m_panels.progressBegan(*this, IBurnPanels::operationErase, m_target, m_nDisc);
    startRun(CXorrisoCommand::erase(device), &CBurnJob::eraseFinished, true);
}

void CBurnJob::eraseFinished() {
    const bool ok = m_pRun->succeeded();
    const QString reason = reasonOfRun();
    m_bErasingCD = false;
    if (!ok) {
        m_panels.progressEnded();
        failJob("The erase failed: %@", reason, m_pRun->wasCancelled() ? outcomeCancelled : outcomeFailed);
        return;
    }
    showStatus(CStrings::localized("The erase succeeded"));
    m_panels.progressEnded();
    // The erased medium is burned without asking again.
    if (m_target.isImage()) {
        startBurn();
        return;
    }
    m_bAfterErase = true;
    m_nState = stateChecking;
    startRun(CXorrisoCommand::mediumQuery(m_sDevice), &CBurnJob::mediumChecked);
}

void CBurnJob::beginBurnCD(quint64 mediumBlocks) {
    m_layout.destroyBurnCDFolder();
    if (!m_layout.rootCDFolder()) {
        endJob(outcomeNothing);
        return;
    }
    m_nMediumBlocks = mediumBlocks;
    m_pRootBeforePacking = m_layout.rootCDFolder()->deepCopy();
    const quint64 room = mediumBlocks * kBlockSize;
    packDisc(room > kFileSystemReserve ? room - kFileSystemReserve : 0);
}

void CBurnJob::packDisc(quint64 sizeLimit) {
    ++m_iPackings;
    m_nSizeLimit = sizeLimit;
    switch (m_layout.buildBurnCDFolder(sizeLimit)) {
    case CDiscLayout::buildTooLarge:
        CAlerts::critical(
            CStrings::localized("There is a too large archive. The archive size is bigger then available disc space."),
            CStrings::localizedFormat("Please make sure all archives have size limit under %qu bytes.",
                                      {QString::number(sizeLimit)}),
            {CStrings::localized("OK")});
        endJob(outcomeTooLarge);
        return;
    case CDiscLayout::buildNothing:
        endJob(outcomeNothing);
        return;
    case CDiscLayout::buildDone:
        break;
    }
    m_nState = stateMeasuring;
    startRun(CXorrisoCommand::measure(measuringDevice(), *m_layout.burnCDFolder()), &CBurnJob::measured);
}

QString CBurnJob::measuringDevice() const {
    if (!m_target.isImage())
        return m_sDevice;
    // A file that does not exist: xorriso sizes a blank image there and
    // reports the free space of its file system, writing nothing.
    const QString folder = QFileInfo(m_target.imagePath).absolutePath();
    for (int i = 0;; ++i) {
        const QString path =
            QStringLiteral("%1/.vk-measure-%2-%3.iso").arg(folder).arg(QCoreApplication::applicationPid()).arg(i);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return CXorrisoCommand::imageDevice(path);
    }
}

void CBurnJob::measured() {
    if (m_pRun->wasCancelled()) {
        endJob(outcomeCancelled);
        return;
    }
    const std::optional<quint64> imageBlocks = CXorrisoCommand::imageBlocks(m_pRun->texts());
    if (!imageBlocks || !m_pRun->succeeded()) {
        failJob("Burning failed: %@", reasonOfRun());
        return;
    }
    quint64 room = m_nMediumBlocks;
    if (m_target.isImage()) {
        const CDiscMedium space = CDiscMedium::parse(m_pRun->texts());
        if (space.m_bHasFreeFigure)
            room = std::min(room, space.m_nFreeBlocks);
    }
    if (*imageBlocks > room) {
        // The file systems need more than was kept back: the disc is
        // packed again with room for that much less data, so that the last
        // files go back to the next disc. A disc whose files never fit
        // ends with the limit 1: every archive is too large for it.
        const quint64 overshoot = (*imageBlocks - room) * kBlockSize;
        const quint64 packed = m_layout.burnCDFolder()->totalSize();
        const quint64 limit = m_iPackings >= kMaxPackings || packed <= overshoot ? 1 : packed - overshoot + 1;
        m_layout.setRootCDFolder(m_pRootBeforePacking->deepCopy());
        packDisc(limit);
        return;
    }
    m_pRootBeforePacking.reset();

    // The backups whose last files go on this disc.
    m_aCompletedOnDisc.clear();
    for (const CDRNodePtr& folder : m_layout.burnCDFolder()->children()) {
        if (folder->isFolder() && !m_layout.rootCDFolder()->childFolderNamed(folder->baseName()))
            m_aCompletedOnDisc.insert(nodeName(folder));
    }
    if (!m_target.isImage()) {
        startBurn();
        return;
    }
    const bool several = m_layout.hasWorkLeft() || m_nDisc > 1;
    m_sDevice = m_target.deviceFor(m_nDisc, several);
    m_nState = stateChecking;
    startRun(CXorrisoCommand::mediumQuery(m_sDevice), &CBurnJob::imageMediumChecked);
}

void CBurnJob::imageMediumChecked() {
    if (m_pRun->wasCancelled()) {
        endJob(outcomeCancelled);
        return;
    }
    const CDiscMedium medium = CDiscMedium::parse(m_pRun->texts());
    if (medium.m_sType.isEmpty()) {
        failJob("Burning failed: %@", reasonOfRun());
        return;
    }
    if (medium.isBlank())
        startBurn();
    else if (m_panels.confirmErase(m_target, medium))
        beginEraseCD(m_sDevice);
    else
        endJob(outcomeCancelled);
}

void CBurnJob::startBurn() {
    m_nState = stateBurning;
    m_bBurningCD = true;
    m_panels.progressBegan(*this, IBurnPanels::operationBurn, m_target, m_nDisc);
    startRun(CXorrisoCommand::burn(m_sDevice, *m_layout.burnCDFolder(), m_sWriteSpeed), &CBurnJob::burnFinished, true);
}

void CBurnJob::burnFinished() {
    if (!m_pRun->succeeded()) {
        const QString reason = reasonOfRun();
        m_bBurningCD = false;
        m_panels.progressEnded();
        removePartialImage();
        failJob("Burning failed: %@", reason, m_pRun->wasCancelled() ? outcomeCancelled : outcomeFailed);
        return;
    }
    m_aWrittenDevices.append(m_sDevice);
    m_aBurnedBackups.unite(m_aCompletedOnDisc);
    QString result = CStrings::localized("Burning succeeded");
    if (m_target.isImage()) {
        // A smaller image written over a larger one leaves the old tail in
        // the file: the file ends where the image does.
        const QString path = m_sDevice.mid(QStringLiteral("stdio:").size());
        const std::optional<quint64> end = CXorrisoCommand::writtenEndBlocks(m_pRun->texts());
        QFile file(path);
        if (end && quint64(file.size()) > *end * kBlockSize)
            file.resize(qint64(*end * kBlockSize));
        result = CStrings::localizedFormat("Disc image written to %@", {CHomeFolder::abbreviated(path)});
    }
    showStatus(result);
    m_panels.progressEnded();
    discFinished();
}

void CBurnJob::removePartialImage() {
    // Only a regular file of our own making: a device named as the image
    // (/dev/full, a drive's node) is never removed.
    if (!m_target.isImage() || !m_sDevice.startsWith(QLatin1String("stdio:")))
        return;
    const QFileInfo image(m_sDevice.mid(QStringLiteral("stdio:").size()));
    if (image.isFile() && !image.isSymLink())
        QFile::remove(image.filePath());
}

void CBurnJob::discFinished() {
    m_bBurningCD = false;
    m_layout.destroyBurnCDFolder();
    if (m_layout.hasWorkLeft()) {
        runSetupBurnDisc();
        return;
    }
    endJob(outcomeSucceeded);
}

void CBurnJob::failJob(const char* format, const QString& reason, Outcome outcome) {
    endJob(outcome, CStrings::localizedFormat(format, {reason}));
}

void CBurnJob::endJob(Outcome outcome, const QString& text) {
    if (m_nOutcome == outcomeNone)
        m_nOutcome = outcome;
    m_nState = stateIdle;
    m_bBurningCD = false;
    m_bErasingCD = false;
    if (IMainWndStatus* window = registry().m_pMainWnd)
        window->showOutcome(text, {CTaskOutcome::opBurn, taskOutcomeKind(m_nOutcome)});
    m_layout.destroyBurnCDFolder();
    m_layout.destroyRootCDFolder();
    m_pRootBeforePacking.reset();
    clearBurnBackups();
    if (IMainWndStatus* window = registry().m_pMainWnd) {
        window->reloadContentViewData(window->getViewIBackup());
        window->updateSettingsControls();
        window->startReady();
    }
    emit finished();
}

void CBurnJob::showStatus(const QString& text) {
    if (IMainWndStatus* window = registry().m_pMainWnd)
        window->showInfoStatus(text, true);
}
