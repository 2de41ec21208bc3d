// The dictionary form of a backup: the tree of dictionaries kept in XML info files.
#include <algorithm>

#include "core/CBackup.h"
#include "core/CDictKeys.h"
#include "core/CDictValues.h"

namespace {

// The parameter type settles what the variant holds: whatever integer type a member has, it is
// stored as an unsigned 64-bit number.
QVariant u64(quint64 v) {
    return QVariant::fromValue<quint64>(v);
}
// Signed counterpart: enums and the narrower time fields all reach the dictionary as one plain
// integer type, which the loader reads back through integers of its own.
QVariant i64(qint64 v) {
    return QVariant::fromValue<qint64>(v);
}

// A key that is missing or can't be read leaves the bit as it was, so one dictionary can be laid
// over existing settings. With word 0101 and bit 0100, a stored false gives 0001, a stored true
// keeps 0101, and no key changes nothing.
void readFilterBit(const QVariantMap& filters, const QString& key, quint32 bit, quint32& word) {
    bool on = false;
    if (CDictValues::readBool(filters, key, on))
        word = on ? (word | bit) : (word & ~bit);
}

}  // namespace

void CBackup::saveToDict(QVariantMap& dict) const {
    // Null and empty differ here: an empty string is written, a null one gets no key at all, and
    // the loader then sets nothing for it. The other isNull checks below work the same way.
    if (!m_sName.isNull())
        dict.insert(cnsName, m_sName);

    QVariantMap location;
    location.insert(cnsDeviceType, i64(m_nDeviceType));
    if (!m_sDeviceName.isNull())
        location.insert(cnsDeviceName, m_sDeviceName);
    if (!m_sDestPath.isNull())
        location.insert(cnsFolder, m_sDestPath);
    dict.insert(cnsBackupLocation, location);

    QVariantMap options;
    options.insert(cnsBackupMethod, i64(m_nMethod));
    // "UseCompression" stays what readers of earlier versions know: true
    // for any compression (they then make gzip archives and keep the size
    // limit off); the method beside it says which.
    options.insert(cnsUseCompression, m_bCompression);
    options.insert(cnsCompressionMethod, i64(compressionType()));
    options.insert(cnsBackupSizeLimit, u64(m_nSizeLimit));
    dict.insert(cnsOptions, options);

    QVariantMap filters;
    // Each bit is stored as a bool under its own key, not as part of a mask, so the file does not
    // depend on the bit values and readFilterBit can restore every filter separately.
    filters.insert(cnsExcludeInvisible, (m_nFilters & filterInvisible) != 0);
    filters.insert(cnsExcludeFinderData, (m_nFilters & filterFinderData) != 0);
    filters.insert(cnsExcludeApplications, (m_nFilters & filterApplications) != 0);
    filters.insert(cnsExcludeAliases, (m_nFilters & filterAliases) != 0);
    filters.insert(cnsExcludeByPattern, (m_nFilters & filterPattern) != 0);
    if (!m_sExcludePattern.isNull())
        filters.insert(cnsExcludePattern, m_sExcludePattern);
    dict.insert(cnsFilters, filters);

    QVariantMap schedule;
    schedule.insert(cnsUseScheduled, m_bScheduled);
    schedule.insert(cnsScheduleIntervalType, i64(m_nIntervalType));
    schedule.insert(cnsTimeHH, i64(m_nTimeHH));
    schedule.insert(cnsTimeMM, i64(m_nTimeMM));
    schedule.insert(cnsWeekDay, i64(m_nWeekDay));
    schedule.insert(cnsMonthDay, i64(m_nMonthDay));
    schedule.insert(cnsBuildWhenConnected, m_bBuildWhenConnected);
    schedule.insert(cnsConnectedBuildAge, i64(m_nConnectedBuildAge));
    dict.insert(cnsSchedule, schedule);

    if (m_pLastBuiltDate.isValid())
        dict.insert(cnsLastBuiltDate, m_pLastBuiltDate);
    if (!m_sSelectedArchive.isNull())
        dict.insert(cnsSelectedArchive, m_sSelectedArchive);

    if (!m_aArchiveNames.empty()) {
        QVariantMap names;
        // The index only makes the keys distinct; the loader takes the values and ignores the
        // numbers.
        for (size_t i = 0; i < m_aArchiveNames.size(); ++i)
            names.insert(cnsArchiveNameKeyPrefix + QString::number(i), m_aArchiveNames[i]);
        dict.insert(cnsArchiveNames, names);
        QVariantMap seals;
        // Going by the recorded names, not by the seals held, drops the seals of archives that are
        // no longer recorded.
        for (const QString& name : m_aArchiveNames) {
            if (const CArchiveSeals* archive = archiveSeals(name))
                seals.insert(name, archive->toDict());
        }
        if (!seals.isEmpty())
            dict.insert(cnsArchiveSeals, seals);
    }
    QVariantList warned;
    for (const QString& name : m_aWarnedArchives) {
        // The binary search needs m_aArchiveNames sorted by strLessFunc. A warning whose archive
        // is no longer recorded is left out of the file.
        if (std::binary_search(m_aArchiveNames.begin(), m_aArchiveNames.end(), name, &CBackup::strLessFunc))
            warned.append(name);
    }
    if (!warned.isEmpty())
        dict.insert(cnsArchivesWithWarnings, warned);
    if (!m_sArchivesFolder.isEmpty())
        dict.insert(cnsArchivesFolder, m_sArchivesFolder);
    vanishedItemsToDict(dict);
    markedArchivesToDict(dict);

    // The base class adds the item tree to the same dictionary. The call must stay qualified, or
    // this method would call itself.
    CBackupItemsContainer::saveToDict(dict);
}

// Lays the settings in dict over the current ones. It also runs alone, from loadDefinition, where
// the item tree was not read, so nothing here may rely on items or archive names.
void CBackup::loadDefinitionFromDict(const QVariantMap& dict) {
    // Shared by the string keys below; it is used only after a successful read, so text left from
    // an earlier key is never taken for a later one.
    QString text;
    // A name from a file is only taken when it is a usable file name: it
    // becomes the name of the info file and of the archive folder.
    if (CDictValues::readString(dict, cnsName, text) && isValidName(text))
        setName(text);

    QVariantMap location;
    if (CDictValues::readDict(dict, cnsBackupLocation, location)) {
        qint32 type = 0;
        if (CDictValues::readInteger(location, cnsDeviceType, type))
            m_nDeviceType = CBDeviceType(type);
        // The type must be read before this, because setLocationDevice is given it together with
        // the name.
        if (CDictValues::readString(location, cnsDeviceName, text))
            setLocationDevice(text, m_nDeviceType);
        if (CDictValues::readString(location, cnsFolder, text))
            setDestPath(text);
    }

    QVariantMap options;
    if (CDictValues::readDict(dict, cnsOptions, options)) {
        qint32 method = 0;
        if (CDictValues::readInteger(options, cnsBackupMethod, method))
            m_nMethod = CBMethodType(method);
        CDictValues::readBool(options, cnsUseCompression, m_bCompression);
        // Files of earlier versions have the flag alone: gzip or none.
        qint64 compression = 0;
        // Read after the flag, so that a valid method has the last word; an unknown one leaves
        // what the flag said. The 64-bit variable lets isValid see the number before it is cast to
        // the enum.
        if (CDictValues::readInteger(options, cnsCompressionMethod, compression) &&
            CArchiveCompression::isValid(compression))
            setCompressionType(CBCompressionType(compression));
        CDictValues::readInteger(options, cnsBackupSizeLimit, m_nSizeLimit);
    }

    QVariantMap filters;
    if (CDictValues::readDict(dict, cnsFilters, filters)) {
        readFilterBit(filters, cnsExcludeInvisible, filterInvisible, m_nFilters);
        readFilterBit(filters, cnsExcludeFinderData, filterFinderData, m_nFilters);
        readFilterBit(filters, cnsExcludeApplications, filterApplications, m_nFilters);
        readFilterBit(filters, cnsExcludeAliases, filterAliases, m_nFilters);
        readFilterBit(filters, cnsExcludeByPattern, filterPattern, m_nFilters);
        if (CDictValues::readString(filters, cnsExcludePattern, text))
            setExcludePattern(text);
    }

    QVariantMap schedule;
    if (CDictValues::readDict(dict, cnsSchedule, schedule)) {
        CDictValues::readBool(schedule, cnsUseScheduled, m_bScheduled);
        qint32 interval = 0;
        if (CDictValues::readInteger(schedule, cnsScheduleIntervalType, interval))
            m_nIntervalType = CBSchedIntervalType(interval);
        CDictValues::readInteger(schedule, cnsTimeHH, m_nTimeHH);
        CDictValues::readInteger(schedule, cnsTimeMM, m_nTimeMM);
        CDictValues::readInteger(schedule, cnsWeekDay, m_nWeekDay);
        CDictValues::readInteger(schedule, cnsMonthDay, m_nMonthDay);
        CDictValues::readBool(schedule, cnsBuildWhenConnected, m_bBuildWhenConnected);
        qint32 age = 0;
        // Zero or a negative age is ignored and the present value stays.
        if (CDictValues::readInteger(schedule, cnsConnectedBuildAge, age) && age > 0)
            m_nConnectedBuildAge = age;
    }

    QDateTime date;
    if (CDictValues::readDate(dict, cnsLastBuiltDate, date))
        setLastBuiltDate(date);
    if (CDictValues::readString(dict, cnsSelectedArchive, text))
        setSelectedArchive(text);
}

// The order matters: adding archive names can start retention, so the definition, warnings, folder
// and seals are in place first. Names already held are not cleared here, which is why
// takeNewerCopyBesideArchives empties them before calling.
void CBackup::loadFromDict(const QVariantMap& dict) {
    loadDefinitionFromDict(dict);

    // Before the names: retention, which runs as full archives are added,
    // needs to know which ended with warnings.
    const QVariant warned = dict.value(cnsArchivesWithWarnings);
    // A value that is not a list is ignored, as is an entry that is not a string. A name already
    // held is not added twice.
    if (warned.typeId() == QMetaType::QVariantList) {
        for (const QVariant& name : warned.toList()) {
            if (name.typeId() == QMetaType::QString && !m_aWarnedArchives.contains(name.toString()))
                m_aWarnedArchives.append(name.toString());
        }
    }
    QString folder;
    if (CDictValues::readString(dict, cnsArchivesFolder, folder))
        m_sArchivesFolder = folder;

    // The seals first: retention, which may run as the names are read,
    // rewrites the checksum file from them.
    QVariantMap seals;
    if (CDictValues::readDict(dict, cnsArchiveSeals, seals)) {
        // An entry that can't be read loses only its own seals; one that can replaces the seals
        // held under that name.
        for (auto it = seals.cbegin(); it != seals.cend(); ++it) {
            CArchiveSeals archive;
            if (CArchiveSeals::fromDict(it.value(), archive))
                m_aArchiveSeals.insert(it.key(), archive);
        }
    }

    QVariantMap names;
    if (CDictValues::readDict(dict, cnsArchiveNames, names)) {
        // The map runs in text order of its keys, so with eleven names the one numbered 10 comes
        // before the one numbered 2. Nothing may depend on the names arriving in their saved
        // order.
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QString)
                addArchNameWithPattern(it.value().toString());
        }
    }
    vanishedItemsFromDict(dict);
    markedArchivesFromDict(dict);

    // The tree is loaded here and not with the definition, so that loadDefinition can skip the
    // largest part of the file.
    CBackupItemsContainer::loadFromDict(dict);
}
