/*
 * Keeps edits to a property list in memory as two collections, values to set and keys to remove,
 * and lays them over the file's dictionary both for reads and for the final write. synchronize()
 * moves a damaged file aside, reads what is on disk, applies the edits and replaces the file by a
 * rename. The edits are forgotten only after that rename.
 */
#include "registry/CPreferencesDomain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/CPropertyList.h"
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
    // The two loops cannot undo each other, since setMultiple() keeps a key in one collection at
    // most.
    for (const QString& key : m_aRemoved)
        dict.remove(key);
    for (auto it = m_aSet.cbegin(); it != m_aSet.cend(); ++it)
        dict.insert(it.key(), it.value());
}

bool CPreferencesDomain::copyMultiple(const QStringList& keys, QVariantMap& out) const {
    QVariantMap dict;
    // An unreadable file is a failure only when nothing is pending; otherwise the pending values
    // are laid over an empty dictionary and answered from there.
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
    // Removals come first, so a key named in both arguments ends up set. Each step also takes the
    // key out of the other collection, so the latest call decides.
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

namespace {

// Writes bytes to path atomically, the file the owner's alone from the
// start: a temporary file made exclusively beside it (mode 0600), flushed,
// renamed over the target.
bool writePrivateFile(const QString& path, const QByteArray& bytes) {
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // mkostemp replaces the X's in the array itself, so temporary then holds the real name that
    // the rename and the unlink below need.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    qint64 written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next turn
        // starts at offset 4096 with 5904 left.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    // The order of the tests matters: close runs even after a failed write, so the descriptor is
    // not leaked, and the rename is reached only when the bytes were written, flushed and closed
    // without error.
    if (::close(fd) != 0 || !ok || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

}  // namespace

bool CPreferencesDomain::keepDamagedFile(QString* keptAs, QString* reason) {
    const QString file = path();
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile() || !info.isReadable())
        return false;
    QVariant root;
    QString error;
    // Only a dictionary counts as undamaged. A file that parses as something else, such as an
    // array, gives no reader error, so the reason is filled in here.
    if (CPropertyList::readFile(file, root, &error)) {
        if (root.typeId() == QMetaType::QVariantMap)
            return false;
        error = QStringLiteral("not a dictionary");
    }
    QString target = file + QStringLiteral(".damaged");
    // exists() follows links and is false for a dangling one, hence the extra link test. With
    // ".damaged" and ".damaged-2" taken, the name becomes ".damaged-3".
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = file + QStringLiteral(".damaged-%1").arg(n);
    if (!QFile::rename(file, target))
        return false;
    if (keptAs)
        *keptAs = target;
    if (reason)
        *reason = error;
    return true;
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
    // A damaged file is kept beside: what it held is not dropped unseen.
    keepDamagedFile();
    QVariantMap dict;
    // The result is not needed: with no file left to read, dict stays empty and the pending values
    // alone are written.
    readFile(dict);
    applyPending(dict);
    if (!QFileInfo(info.absolutePath()).isDir())
        QDir().mkpath(info.absolutePath());
    QByteArray xml;
    if (!CPropertyList::toXml(dict, xml, nullptr) || !writePrivateFile(file, xml))
        return false;
    // The earlier returns skip this, so after a failed write the next synchronize() tries the same
    // changes again.
    m_aSet.clear();
    m_aRemoved.clear();
    return true;
}
