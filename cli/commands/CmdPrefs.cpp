// kastell prefs: the application preferences, read and written through the
// registry as the preferences dialog does.
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"
#include "registry/CPrefKeys.h"

namespace Cli {

namespace {

// Prints or changes the registry's preferences, driven by one table. Each row ties a key to a
// member of CBackupContainer, and the help text, the listing, the lookup and the range check all
// work from the rows. cmdPrefs fills the registry from the stored preferences, finds the row of
// the key, then reads or writes the member through the row's pointer; a change is saved at once.
struct Pref {
    // The address of the key, not a copy: the table then does not depend on the strings being
    // constructed before it, and they are read only when the command runs.
    const QString* key;
    // Exactly one of flag and number is set in a row. The code tests flag and, when it is null,
    // uses number without another test, so a row with neither would go through a null member
    // pointer.
    bool CBackupContainer::*flag;   // a yes/no preference, or
    int CBackupContainer::*number;  // a number in [min, max]
    int min;
    int max;
};

// The order of the rows is the order of the help text and of the listing. Flag rows leave min and
// max at 0, as nothing reads them there.
const Pref kPrefs[] = {
    {&cnsScheduleEnabled, &CBackupContainer::m_bScheduleEnabled, nullptr, 0, 0},
    {&cnsUseAgent, &CBackupContainer::m_bUseAgent, nullptr, 0, 0},
    {&cnsCollectLogs, &CBackupContainer::m_bCollectLogs, nullptr, 0, 0},
    {&cnsLogDetailsLevel, nullptr, &CBackupContainer::m_nLogDetailsLevel, 0, 2},
    {&cnsBackupInfoFormat, nullptr, &CBackupContainer::m_nBackupInfoFormat, 0, 1},
    {&cnsCaptureExcludePatternRule, nullptr, &CBackupContainer::m_nCaptureExcludePatternRule, 0, 2},
    {&cnsCombineExcludePattern, &CBackupContainer::m_bCombineExcludePattern, nullptr, 0, 0},
    {&cnsResolveBundlesAsDir, &CBackupContainer::m_bResolveBundlesAsDir, nullptr, 0, 0},
    {&cnsPrivateBackups, &CBackupContainer::m_bPrivateBackups, nullptr, 0, 0},
    {&cnsKeepExtendedAttributes, &CBackupContainer::m_bKeepExtendedAttributes, nullptr, 0, 0},
    {&cnsParallelGzip, &CBackupContainer::m_bParallelGzip, nullptr, 0, 0},
};

// Reads the registry's current member, so the preferences must be loaded before the call. Flags
// come out as the words that setting them takes.
QString valueText(const Pref& pref) {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (pref.flag)
        return registry.*pref.flag ? QStringLiteral("on") : QStringLiteral("off");
    return QString::number(registry.*pref.number);
}

}  // namespace

int cmdPrefs(const QStringList& args) {
    QString keys;
    // Built before the command line, whose help text includes it. A row with the range 0 and 2
    // ends in "(0 to 2)".
    for (const Pref& pref : kPrefs)
        keys += QStringLiteral("  %1 (%2)\n")
                    .arg(*pref.key, pref.flag ? QStringLiteral("on or off")
                                              : QStringLiteral("%1 to %2").arg(pref.min).arg(pref.max));
    CommandLine line(QStringLiteral("prefs"), QStringLiteral("[KEY [VALUE]]"),
                     QStringLiteral("Without arguments prints every preference as \"KEY VALUE\"; with KEY prints\n"
                                    "its value; with KEY and VALUE sets it and saves the preferences.\n"
                                    "Keys:\n%1BackupInfoFormat 1 writes binary info files (.bif), 0 XML (.bifx).\n"
                                    "PrivateBackups on makes a backup's folder, archives and info file readable\n"
                                    "by you alone; off leaves them to your umask (a folder shared with a group).\n"
                                    "KeepExtendedAttributes on stores files' extended attributes (tags, comments)\n"
                                    "and ACLs in the archives and gives them back on restore.\n"
                                    "ParallelGzip on compresses and reads gzip archives with pigz on every core\n"
                                    "when it is installed; off, tar's own gzip does it.")
                         .arg(keys));
    if (!line.parse(args, 0, 2))
        return line.exitCode();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.loadPreferences();
    const QStringList pos = line.positional();
    if (pos.isEmpty()) {
        for (const Pref& pref : kPrefs)
            out(QStringLiteral("%1 %2").arg(*pref.key, valueText(pref)));
        return exitOk;
    }
    const Pref* found = nullptr;
    // The case of the typed key does not matter; messages below use the table's spelling. found
    // points into the static table and stays valid after the loop.
    for (const Pref& pref : kPrefs) {
        if (pref.key->compare(pos.at(0), Qt::CaseInsensitive) == 0)
            found = &pref;
    }
    if (!found)
        return error(QStringLiteral("\"%1\" is not a preference (see \"kastell prefs --help\").").arg(pos.at(0)));
    if (pos.size() == 1) {
        out(valueText(*found));
        return exitOk;
    }
    if (found->flag) {
        const std::optional<bool> on = parseOnOff(pos.at(1));
        if (!on)
            return error(QStringLiteral("%1 takes on or off, not \"%2\".").arg(*found->key, pos.at(1)));
        registry.*found->flag = *on;
    } else {
        const std::optional<qint64> number = parseNumber(pos.at(1), found->min, found->max);
        // The user's text is filled in last, so a "%1" typed in it is printed as it is and not
        // taken for a placeholder.
        if (!number)
            return error(QStringLiteral("%1 takes a number from %2 to %3, not \"%4\".")
                             .arg(*found->key)
                             .arg(found->min)
                             .arg(found->max)
                             .arg(pos.at(1)));
        registry.*found->number = int(*number);
    }
    // The member has already changed here; when the save fails, the new value lives only in this
    // process.
    if (!registry.savePreferences())
        return error(QStringLiteral("the preferences could not be written."));
    return exitOk;
}

}  // namespace Cli
