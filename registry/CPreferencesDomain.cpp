#include "registry/CPreferencesDomain.h"

#include <QDir>
#include <QFileInfo>

#include "core/CPropertyList.h"
#include "platform/CFileModes.h"
#include "platform/CHomeFolder.h"

CPreferencesDomain::CPreferencesDomain(const QString& domain) : m_sDomain(domain) {}

bool CPreferencesDomain::isValidDomain(const QString& domain) {
    // The name becomes a file name: nothing in it may lead out of the folder.
    return !domain.isEmpty() && !domain.contains(QLatin1Char('/')) && !domain.contains(QChar(0)) &&
           domain != QLatin1String(".") && domain != QLatin1String("..");
}

QString CPreferencesDomain::pathForDomain(const QString& domain) {
    if (!isValidDomain(domain))
        return QString();
    return CHomeFolder::path() + QStringLiteral("/Library/Preferences/") + domain + QStringLiteral(".plist");
}

bool CPreferencesDomain::readFile(QVariantMap& dict) const {
    const QString file = path();
    QVariant root;
    if (file.isEmpty() || !CPropertyList::readFile(file, root) || root.typeId() != QMetaType::QVariantMap)
        return false;
    dict = root.toMap();
    return true;
}

void CPreferencesDomain::applyPending(QVariantMap& dict) const {
    for (const QString& key : m_aRemoved)
        dict.remove(key);
    for (auto it = m_aSet.cbegin(); it != m_aSet.cend(); ++it)
        dict.insert(it.key(), it.value());
}

bool CPreferencesDomain::copyMultiple(const QStringList& keys, QVariantMap& out) const {
    QVariantMap dict;
    if (!readFile(dict) && !hasPendingChanges())
        return false;
    applyPending(dict);
    out.clear();
    for (const QString& key : keys) {
        auto it = dict.constFind(key);
        if (it != dict.cend())
            out.insert(key, it.value());
    }
    return true;
}

QVariant CPreferencesDomain::copyValue(const QString& key) const {
    QVariantMap values;
    if (!copyMultiple({key}, values))
        return QVariant();
    return values.value(key);
}

void CPreferencesDomain::setMultiple(const QVariantMap& toSet, const QStringList& toRemove) {
    for (const QString& key : toRemove) {
        m_aSet.remove(key);
        m_aRemoved.insert(key);
    }
    for (auto it = toSet.cbegin(); it != toSet.cend(); ++it) {
        m_aRemoved.remove(it.key());
        m_aSet.insert(it.key(), it.value());
    }
}

void CPreferencesDomain::setValue(const QString& key, const QVariant& value) {
    if (value.isValid())
        setMultiple({{key, value}}, {});
    else
        setMultiple({}, {key});
}

bool CPreferencesDomain::synchronize() {
    if (!hasPendingChanges())
        return true;
    const QString file = path();
    if (file.isEmpty())
        return false;
    // Merge into what is on disk now: another program may have written
    // keys since this one last read. A damaged file holds nothing to keep;
    // one that cannot be read may, so it is not replaced.
    const QFileInfo info(file);
    if (info.exists() && !info.isReadable())
        return false;
    QVariantMap dict;
    readFile(dict);
    applyPending(dict);
    if (!QFileInfo(info.absolutePath()).isDir())
        QDir().mkpath(info.absolutePath());
    if (!CPropertyList::writeFile(file, dict))
        return false;
    // The owner's alone; later writes keep the mode of the file they replace.
    CFileModes::narrowToOwner(file);
    m_aSet.clear();
    m_aRemoved.clear();
    return true;
}
