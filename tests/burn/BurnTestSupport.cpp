/*
 * Stands in for the burn dialogs with answers queued by the test, records what the job asks and
 * reports, and builds the disc backups to burn. A test adds a backup, queues the answers, then
 * runs the job, whose setup answers arrive through the event loop.
 */
#include "BurnTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include "EventLoopWait.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

void CScriptedBurnPanels::runSetup(CBurnJob& job, int disc) {
    m_aSetups.append(disc);
    // Taken now, not in the timer, so answers follow the order of the requests. An empty queue
    // cancels the setup, as does a queued empty answer.
    const std::optional<CBurnTarget> answer =
        m_aSetupAnswers.isEmpty() ? std::optional<CBurnTarget>() : m_aSetupAnswers.takeFirst();
    // A dialog answers from the event loop, after the job has returned.
    QTimer::singleShot(0, &job, [this, &job, disc, answer] {
        // The hook runs before the job resumes, so a test can still change things for it.
        if (m_onSetup)
            m_onSetup(disc);
        if (answer)
            job.setupEnded(*answer);
        else
            job.setupCancelled();
    });
}

bool CScriptedBurnPanels::confirmErase(const CBurnTarget&, const CDiscMedium&) {
    ++m_iErasesAsked;
    if (m_onErase)
        m_onErase();
    // Read after the hook, which may thus set the answer.
    return m_bEraseAnswer;
}

void CScriptedBurnPanels::progressBegan(CBurnJob&, Operation operation, const CBurnTarget&, int) {
    m_aOperations.append(operation);
    if (m_onProgressBegan)
        m_onProgressBegan(operation);
}

void CScriptedBurnPanels::progressChanged(double percent, int) {
    m_aPercents.append(percent);
    if (m_onProgress)
        m_onProgress(percent);
}

void CScriptedBurnPanels::progressEnded() {
    ++m_iProgressEnds;
}

void BurnTest::SetUp() {
    TempHome::SetUp();
    ASSERT_TRUE(m_images.isValid());
}

void BurnTest::TearDown() {
    for (const QString& folder : m_aScratchFolders)
        QDir(folder).removeRecursively();
    // Objects left to deleteLater go now, while the temporary HOME still stands.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TempHome::TearDown();
}

BurnTest::CBuilt BurnTest::addBuiltDiscBackup(const QString& name, const QList<qint64>& archiveSizes) {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    CBuilt built;
    built.backup = registry.addNewBackup(name);
    CBackup& backup = *built.backup;
    backup.setLocationDevice(QStringLiteral("Writer"), devDiscWriter);
    built.scratch = CBackup::createTmpFolder(QLatin1String(CBackup::kDiscBuildFolderPrefix));
    m_aScratchFolders.append(built.scratch);
    backup.setDestPath(built.scratch);
    const QString folder = CPath::join(built.scratch, name);
    QDir().mkpath(folder);
    for (int i = 0; i < archiveSizes.size(); ++i) {
        // The index is padded to four digits to keep names distinct: 0 gives
        // full20240101120000n.tgz, 12 gives full20240101120012n.tgz.
        const QString archive = QStringLiteral("full2024010112%1n.tgz").arg(i, 4, 10, QLatin1Char('0'));
        QByteArray bytes(archiveSizes.at(i), Qt::Uninitialized);
        // Fills whole 32-bit words: 10 bytes get 8 random ones. The expected content is this same
        // array, so it equals what is written regardless.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(CPath::join(folder, archive));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        backup.addArchName(archive);
        built.files.insert(name + QLatin1Char('/') + archive, bytes);
    }
    backup.setLastBuiltDate(QDateTime::currentDateTime());
    // Saved only after the archives and the date are set, then read back, since its bytes are
    // known only once written.
    const QString info = backup.makeBifFileName(folder);
    EXPECT_TRUE(backup.saveTo(info));
    built.files.insert(name + QLatin1Char('/') + CPath::lastComponent(info), readFile(info));
    registry.m_aBurnBackups.push_back(built.backup);
    return built;
}

bool BurnTest::runJob(CBurnJob& job) {
    CBackupContainer::m_globalBackupContainer.m_nProcessingMode = 5;
    job.burnDisc();
    // Spinning the event loop lets the queued setup answers reach the job; a plain wait would
    // block them.
    return spinUntil([&] { return !job.isRunning(); }, 120000);
}
