/*
 * Runs the modal preferences dialog over the global CBackupContainer, which holds the settings
 * themselves. runDialog builds the dialog on first use, fills its controls from the registry and
 * blocks in exec(). OK copies the controls back, saves them and ends with 1, while Cancel ends
 * with 0 and leaves those settings untouched. The buttons for clearing logs, showing their folder
 * and opening help act at once, so Cancel does not undo them.
 */
#include "ui/IBPreferencesController.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

#include "platform/CMainBundle.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "registry/CBundleInfo.h"
#include "ui/IImages.h"
#include "ui/MainWndController.h"
#include "ui_IBPreferencesDialog.h"

namespace {

CBackupContainer& registry() {
    return CBackupContainer::m_globalBackupContainer;
}

// Info-file format cells: tag 0 binary (format 1), tag 1 XML (format 0).
constexpr int kBinaryTag = 0;
constexpr int kXmlTag = 1;

}  // namespace

IBPreferencesController::IBPreferencesController(MainWndController* mainController, QObject* parent)
    : QObject(parent), m_pMainController(mainController) {}

// If the dialog was never built the pointer is null and the delete does nothing.
IBPreferencesController::~IBPreferencesController() {
    delete dlgWindow.data();
}

// Builds the dialog on the first call and hands out the same one while the pointer is set;
// setupDialog and runDialog both go through here before they touch m_pUi.
QDialog* IBPreferencesController::dialog() {
    if (!dlgWindow)
        makeDialog();
    return dlgWindow.data();
}

void IBPreferencesController::makeDialog() {
    m_pUi = std::make_unique<Ui::IBPreferencesDialog>();
    dlgWindow = new QDialog;
    m_pUi->setupUi(dlgWindow);
    dlgWindow->setWindowModality(Qt::ApplicationModal);

    // Both groups are children of the dialog and go with it. The ids 0 to 2 are the log detail
    // levels as stored, so they need no mapping in either direction.
    logsDetailLevel = new QButtonGroup(dlgWindow);
    logsDetailLevel->setObjectName(QStringLiteral("logsDetailLevelGroup"));
    logsDetailLevel->addButton(m_pUi->detailBrief, 0);
    logsDetailLevel->addButton(m_pUi->detailNormal, 1);
    logsDetailLevel->addButton(m_pUi->detailFull, 2);
    saveBackupInfo = new QButtonGroup(dlgWindow);
    saveBackupInfo->setObjectName(QStringLiteral("saveBackupInfoGroup"));
    saveBackupInfo->addButton(m_pUi->formatBinary, kBinaryTag);
    saveBackupInfo->addButton(m_pUi->formatXml, kXmlTag);

    // Qt has no round help button: the desktop's help icon, else our own.
    m_pUi->helpButton->setIcon(
        QIcon::fromTheme(QStringLiteral("help-contents"), IImages::icon(QStringLiteral("HelpIcon"))));
    m_pUi->helpButton->setAutoRaise(true);

    connect(m_pUi->buttonBox, &QDialogButtonBox::accepted, this, &IBPreferencesController::okPressed);
    connect(m_pUi->buttonBox, &QDialogButtonBox::rejected, this, &IBPreferencesController::cancelPressed);
    connect(m_pUi->enableSchedule, &QAbstractButton::clicked, this, &IBPreferencesController::changeEnableSchedule);
    connect(m_pUi->clearLogs, &QAbstractButton::clicked, this, &IBPreferencesController::clearLogsFolder);
    connect(m_pUi->revealLogs, &QAbstractButton::clicked, this, &IBPreferencesController::revealInFinder);
    connect(m_pUi->helpButton, &QAbstractButton::clicked, this, &IBPreferencesController::helpPressed);
}

// Runs before each exec(), so edits left behind by a cancelled run are overwritten with the stored
// values.
void IBPreferencesController::setupDialog() {
    dialog();
    const CBackupContainer& reg = registry();
    m_pUi->enableSchedule->setChecked(reg.m_bScheduleEnabled);
    m_pUi->useAgent->setChecked(reg.m_bUseAgent);
    // Follows the schedule box as it is shown now: a dialog cancelled after
    // the box was switched off must not leave the agent box dead.
    m_pUi->useAgent->setEnabled(reg.m_bScheduleEnabled);
    m_pUi->collectLogs->setChecked(reg.m_bCollectLogs);
    m_pUi->privateBackups->setChecked(reg.m_bPrivateBackups);
    m_pUi->keepExtendedAttributes->setChecked(reg.m_bKeepExtendedAttributes);
    m_pUi->parallelGzip->setChecked(reg.m_bParallelGzip);
    auto selectCell = [](QButtonGroup* group, int tag) {
        if (QAbstractButton* cell = group->button(tag)) {
            cell->setChecked(true);
            return;
        }
        // A level no cell stands for: none is chosen, and none is stored.
        group->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, hence the switch around this
        // loop. With a stored level of 7, button(7) is null, all cells go off, checkedId() is -1
        // and okPressed leaves the 7 in place.
        for (QAbstractButton* button : group->buttons())
            button->setChecked(false);
        group->setExclusive(true);
    };
    selectCell(logsDetailLevel, reg.m_nLogDetailsLevel);
    // Tags and formats run opposite ways: format 0 picks tag 1, and any other value picks tag 0,
    // which OK then stores as 1.
    selectCell(saveBackupInfo, reg.m_nBackupInfoFormat != 0 ? kBinaryTag : kXmlTag);
    m_pUi->logsFolder->setText(CBackupContainer::getLogsPath());
    m_pUi->logsFolder->setToolTip(CBackupContainer::getLogsPath());
    m_pUi->logsFolder->setCursorPosition(0);
}

int IBPreferencesController::runDialog(QWidget* parent) {
    QDialog* window = dialog();
    if (window->parentWidget() != parent) {
        // Without Qt::Dialog among the flags, a widget given a parent would be embedded in it
        // instead of staying a window of its own.
        window->setParent(parent, window->windowFlags() | Qt::Dialog);
        window->setWindowModality(Qt::ApplicationModal);
    }
    setupDialog();
    const int code = window->exec();
    window->hide();
    // Closing the window or pressing Escape rejects the dialog, which also gives 0.
    return code == 1 ? 1 : 0;
}

void IBPreferencesController::okPressed() {
    CBackupContainer& reg = registry();
    reg.m_bScheduleEnabled = m_pUi->enableSchedule->isChecked();
    reg.m_bUseAgent = m_pUi->useAgent->isChecked();
    reg.m_bCollectLogs = m_pUi->collectLogs->isChecked();
    reg.m_bPrivateBackups = m_pUi->privateBackups->isChecked();
    reg.m_bKeepExtendedAttributes = m_pUi->keepExtendedAttributes->isChecked();
    reg.m_bParallelGzip = m_pUi->parallelGzip->isChecked();
    if (logsDetailLevel->checkedId() >= 0)
        reg.m_nLogDetailsLevel = logsDetailLevel->checkedId();
    if (saveBackupInfo->checkedId() >= 0)
        reg.m_nBackupInfoFormat = saveBackupInfo->checkedId() == kBinaryTag ? 1 : 0;
    reg.savePreferences();
    dlgWindow->done(1);
}

void IBPreferencesController::cancelPressed() {
    dlgWindow->done(0);
}

// Connected to clicked, which setChecked() does not emit, so filling the dialog never runs this.
// Switching the schedule off and on again leaves the agent box enabled but unchecked.
void IBPreferencesController::changeEnableSchedule() {
    const bool on = m_pUi->enableSchedule->isChecked();
    m_pUi->useAgent->setEnabled(on);
    if (!on)
        m_pUi->useAgent->setChecked(false);
}

void IBPreferencesController::clearLogsFolder() {
    const QDir logs(CBackupContainer::getLogsPath());
    // Hidden and System bring in dot files and broken links, which a plain listing omits. The logs
    // folder itself stays.
    const QFileInfoList entries =
        logs.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link goes, never what it points to.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void IBPreferencesController::revealInFinder() {
    CBackupContainer::checkCreateAppSupportPath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(CBackupContainer::getLogsPath()));
}

// Returns an empty string when the bundle names no help folder. With the folder "Help" the result
// is the resources path plus "/Help/preferences.html"; whether that file exists is left to
// helpPressed.
QString IBPreferencesController::helpPagePath(const QString& bundlePath) {
    if (bundlePath.isEmpty())
        return QString();
    const QVariant folder =
        CBundleInfo::objectForInfoDictionaryKey(bundlePath, QStringLiteral("CFBundleHelpBookFolder"));
    // The type is tested first because toString() would also turn a number into text and pass it
    // off as a folder name.
    if (folder.typeId() != QMetaType::QString || folder.toString().isEmpty())
        return QString();
    return CMainBundle::resourcesPath(bundlePath) + QLatin1Char('/') + folder.toString() +
           QStringLiteral("/preferences.html");
}

void IBPreferencesController::helpPressed() {
    const QString page = helpPagePath(registry().m_sAppFullPath);
    if (!page.isEmpty() && QFileInfo(page).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
