// Application preferences in the user's preferences domain, and the identity
// of the running application: its bundle path and the tar tool it runs.
#include "platform/CAlerts.h"
#include "platform/CMainBundle.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"
#include "registry/CBundleInfo.h"
#include "registry/CPrefKeys.h"
#include "registry/CPreferencesDomain.h"

namespace {

const QString kDefaultTarTool = QStringLiteral("/usr/bin/gnutar");

// Both loaders fetch exactly these keys. A new preference needs its key here as well as in
// takePreferenceValues and savePreferences: without it the value is saved but never fetched, and
// the field keeps what it had.
const QStringList& preferenceKeys() {
    static const QStringList keys = {cnsAppFullPath,
                                     cnsScheduleEnabled,
                                     cnsUseAgent,
                                     cnsCollectLogs,
                                     cnsLogDetailsLevel,
                                     cnsBackupInfoFormat,
                                     cnsCaptureExcludePatternRule,
                                     cnsCombineExcludePattern,
                                     cnsResolveBundlesAsDir,
                                     cnsPrivateBackups,
                                     cnsKeepExtendedAttributes,
                                     cnsParallelGzip};
    return keys;
}

// Numbers of the domain: booleans, integers and reals all count, as the
// preference store keeps them alike. Anything else reads as absent.
bool numberValue(const QVariantMap& values, const QString& key, double& out) {
    // An absent key gives an invalid QVariant, which ends in the default branch like a string
    // does: even the text "1" is no number here, and out stays untouched.
    const QVariant value = values.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        out = value.toBool() ? 1.0 : 0.0;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        out = value.toDouble();
        return true;
    default:
        return false;
    }
}

// Any number but zero is true, so 2 and 0.5 both set the flag, while readInt would turn 0.5 into
// 0.
bool readFlag(const QVariantMap& values, const QString& key, bool& field) {
    double number = 0;
    if (!numberValue(values, key, number))
        return false;
    field = number != 0;
    return true;
}

// The range is tested before the cast, since converting a double outside int is undefined in C++.
// The test is written as a negated "inside", so NaN, which fails each comparison, is rejected too.
// A stored 3000000000 returns false and leaves the field alone; -1.9 becomes -1.
bool readInt(const QVariantMap& values, const QString& key, int& field) {
    double number = 0;
    // An integer the field cannot hold is not a value of this key.
    if (!numberValue(values, key, number) || !(number >= -2147483648.0 && number <= 2147483647.0))
        return false;
    field = int(number);  // a real counts by its integer part
    return true;
}

// The preference fields of the registry, from the values fetched; a key
// that is absent or not a number leaves its field alone.
void takePreferenceValues(const QVariantMap& values, CBackupContainer& registry) {
    readFlag(values, cnsScheduleEnabled, registry.m_bScheduleEnabled);
    readFlag(values, cnsUseAgent, registry.m_bUseAgent);
    readFlag(values, cnsCollectLogs, registry.m_bCollectLogs);
    // The level isn't clamped: isTarOutputTraced takes any nonzero level as tracing builds, but
    // only 2 as tracing the other runs.
    readInt(values, cnsLogDetailsLevel, registry.m_nLogDetailsLevel);
    // Read into a local first, so that a number other than 1 can be turned into 0 (a stored 2
    // gives 0) while an absent key still leaves the field as it was.
    int format = 0;
    if (readInt(values, cnsBackupInfoFormat, format))
        registry.m_nBackupInfoFormat = format == 1 ? 1 : 0;
    readInt(values, cnsCaptureExcludePatternRule, registry.m_nCaptureExcludePatternRule);
    readFlag(values, cnsCombineExcludePattern, registry.m_bCombineExcludePattern);
    readFlag(values, cnsResolveBundlesAsDir, registry.m_bResolveBundlesAsDir);
    readFlag(values, cnsPrivateBackups, registry.m_bPrivateBackups);
    readFlag(values, cnsKeepExtendedAttributes, registry.m_bKeepExtendedAttributes);
    readFlag(values, cnsParallelGzip, registry.m_bParallelGzip);
}

}  // namespace

bool CBackupContainer::loadPreferences() {
    return loadPreferences(CMainBundle::mainBundlePath());
}

// The result tells only whether the domain's values were fetched. The bundle path and the tar tool
// are set either way.
bool CBackupContainer::loadPreferences(const QString& bundlePath) {
    checkCreateAppSupportPath();
    bool read = false;
    const QString domain = getApplicationID();
    QVariantMap values;
    // A damaged file gives the defaults; kept beside, it is told once.
    QString keptAs, reason;
    if (!domain.isEmpty() && CPreferencesDomain(domain).keepDamagedFile(&keptAs, &reason)) {
        // The text carries its own line end, as traceToLog writes with fputs and adds none.
        const QString text = CStrings::localizedFormat(
            "The preferences file \"%@\" is damaged (%@): it is kept as \"%@\" and the defaults are used.\n",
            {CPreferencesDomain::pathForDomain(domain), reason, keptAs});
        // Without a main window the line goes to the session log, with the time put in front here
        // because traceToLog writes text as it gets it. The values aren't fetched yet, so
        // m_bCollectLogs still holds its earlier setting, and if that is false nothing is written.
        if (m_pMainWnd)
            m_pMainWnd->appendLog(text, true);
        else
            traceToLog(formatLogLine(text, true, QDateTime::currentDateTime()).toUtf8().constData());
    }
    if (!domain.isEmpty() && CPreferencesDomain(domain).copyMultiple(preferenceKeys(), values)) {
        takePreferenceValues(values, *this);
        // "AppFullPath" is the agent's: the application knows where it is.
        read = true;
    }
    updateAppFullPath(bundlePath);
    return read;
}

// Unlike loadPreferences this takes the application's path from the stored values, not from the
// running bundle, and leaves the tar tool as it is. When the fetch fails no field changes.
bool CBackupContainer::loadAgentPreferences() {
    const QString domain = getApplicationID();
    QVariantMap values;
    if (domain.isEmpty() || !CPreferencesDomain(domain).copyMultiple(preferenceKeys(), values))
        return false;
    takePreferenceValues(values, *this);
    // getAgentPath builds on this path; a missing or non-text value keeps the one already set.
    const QVariant appPath = values.value(cnsAppFullPath);
    if (appPath.typeId() == QMetaType::QString)
        setAppFullPath(appPath.toString());
    return true;
}

bool CBackupContainer::savePreferences() {
    checkCreateAppSupportPath();
    const QString domain = getApplicationID();
    if (domain.isEmpty())
        return false;
    QVariantMap values;
    // Tests for null, not for empty: the null path set by updateAppFullPath for an empty bundle
    // path is left out, while an empty but non-null one would be written.
    if (!m_sAppFullPath.isNull())
        values.insert(cnsAppFullPath, m_sAppFullPath);
    values.insert(cnsScheduleEnabled, m_bScheduleEnabled);
    values.insert(cnsUseAgent, m_bUseAgent);
    values.insert(cnsCollectLogs, m_bCollectLogs);
    values.insert(cnsLogDetailsLevel, qint64(m_nLogDetailsLevel));
    // Any nonzero format is written as 1, so the stored value is always 0 or 1.
    values.insert(cnsBackupInfoFormat, qint64(m_nBackupInfoFormat != 0 ? 1 : 0));
    values.insert(cnsCaptureExcludePatternRule, qint64(m_nCaptureExcludePatternRule));
    values.insert(cnsCombineExcludePattern, m_bCombineExcludePattern);
    values.insert(cnsResolveBundlesAsDir, m_bResolveBundlesAsDir);
    values.insert(cnsPrivateBackups, m_bPrivateBackups);
    values.insert(cnsKeepExtendedAttributes, m_bKeepExtendedAttributes);
    values.insert(cnsParallelGzip, m_bParallelGzip);
    CPreferencesDomain preferences(domain);
    preferences.setMultiple(values, {});
    return preferences.synchronize();
}

void CBackupContainer::updateAppFullPath() {
    updateAppFullPath(CMainBundle::mainBundlePath());
}

void CBackupContainer::updateAppFullPath(const QString& bundlePath) {
    // With no bundle there is nowhere to look for a tool, so the one set before stays in use.
    if (bundlePath.isEmpty()) {
        setAppFullPath(QString());
        return;
    }
    const QVariant tool = CBundleInfo::objectForInfoDictionaryKey(bundlePath, cnsVKTarTool);
    // Without this key an earlier tool stays and is checked next; an empty string brings back the
    // default of getTarToolPath.
    if (tool.typeId() == QMetaType::QString)
        setTarTool(tool.toString());
    // Not interactive, so a missing tool raises no alert here. The gnutar beside the executable is
    // taken without a check of its own; checkTarToolAtStartup tests whichever path results.
    if (checkFileExisting(getTarToolPath(), false) != presencePresent)
        setTarTool(CMainBundle::executableFolder(bundlePath) + QStringLiteral("/gnutar"));
    setAppFullPath(bundlePath);
}

void CBackupContainer::setTarTool(const QString& path) {
    m_sTarTool = path;
}

void CBackupContainer::setAppFullPath(const QString& path) {
    m_sAppFullPath = path;
}

QString CBackupContainer::getTarToolPath() const {
    return m_sTarTool.isEmpty() ? kDefaultTarTool : m_sTarTool;
}

bool CBackupContainer::checkTarToolAtStartup() {
    if (checkFileExisting(getTarToolPath(), false) == presencePresent)
        return true;
    const QString title = CStrings::localized("Warning! The required 'gnutar' tool has not been detected!");
    const QString message =
        CStrings::format(QStringLiteral("%@ %@ %@"),
                         {CStrings::localized("The program will not work properly without 'gnutar' tool installed."),
                          CStrings::localized("You have to install this tool first."),
                          CStrings::localized("Please contact Quorvane technical support for more information.")});
    const int answer =
        CAlerts::critical(title, message, {CStrings::localized("Exit"), CStrings::localized("Continue")});
    // The answer is the button's index: 0 is "Exit", 1 is "Continue". Anything but 1, also an
    // alert closed without a button, counts as a wish to stop, so the order of the buttons must
    // stay in step with this test.
    return answer == 1;
}
