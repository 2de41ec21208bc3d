#pragma once
// What the burn tests share: disc backups "built" into their temporary
// folders (an info file and archives of planned sizes, as a build leaves
// them), the scripted answers of the burn job's questions, and waiting for
// the job on the event loop. Discs are image files written by the real
// xorriso.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

#include "TempHome.h"
#include "burn/CBurnJob.h"
#include "burn/IBurnPanels.h"
#include "core/CBackup.h"
#include "core/CObjPointer.h"

// Answers the job's questions as planned: each setup (from the event loop,
// as a dialog would) with the next planned target, or cancels when the
// plan says none or is used up; an erase with eraseAnswer. The hooks let a
// test act while a question is open or an operation runs.
class CScriptedBurnPanels final : public IBurnPanels {
public:
    void planSetup(const std::optional<CBurnTarget>& target) { m_aSetupAnswers.append(target); }

    void runSetup(CBurnJob& job, int disc) override;
    bool confirmErase(const CBurnTarget& target, const CDiscMedium& medium) override;
    void progressBegan(CBurnJob& job, Operation operation, const CBurnTarget& target, int disc) override;
    void progressChanged(double percent, int secondsLeft) override;
    void progressEnded() override;

    QList<int> m_aSetups;            // the disc number of each setup
    QList<Operation> m_aOperations;  // each progress display begun
    QList<double> m_aPercents;
    int m_iErasesAsked = 0;
    int m_iProgressEnds = 0;
    bool m_bEraseAnswer = true;
    std::function<void(int disc)> m_onSetup;
    std::function<void()> m_onErase;
    std::function<void(Operation)> m_onProgressBegan;
    std::function<void(double)> m_onProgress;

private:
    QList<std::optional<CBurnTarget>> m_aSetupAnswers;
};

class BurnTest : public TempHome {
protected:
    void SetUp() override;
    void TearDown() override;

    struct CBuilt {
        CObjPointer<CBackup> backup;
        QString scratch;                  // the temporary build folder
        QMap<QString, QByteArray> files;  // "NAME/file" -> bytes, as on the disc
    };
    // A disc backup as its build leaves it: built into a temporary folder
    // holding NAME/NAME.bif and one archive per size (random bytes), its
    // archives recorded, a last-built date, and on the burn list.
    CBuilt addBuiltDiscBackup(const QString& name, const QList<qint64>& archiveSizes);
    // Runs a burn job over the burn list as the task queue starts it, and
    // waits until it has ended; false when it did not end in time.
    bool runJob(CBurnJob& job);
    // A scratch folder for image files.
    QString imageFolder() const { return m_images.path(); }

    CScriptedBurnPanels m_panels;
    QTemporaryDir m_images;
    QStringList m_aScratchFolders;
};
