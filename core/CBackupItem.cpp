/*
 * Keeps the state of one node in the backup tree and answers questions about it from its own
 * fields and the chain of parent pointers. Absolute paths, the inherited time zone and the
 * included state of the folders above are worked out on each call by climbing that chain. The
 * filters' verdict and the user's choice sit in separate flag bits, which isIncluded combines. The
 * comparison operators share sortKey, and lessFunc applies the sort order common to all items.
 * Saving and loading handle the item's own fields first, then hand over to the container part.
 */
#include "core/CBackupItem.h"

#include <QTimeZone>

#include "core/CDictKeys.h"
#include "core/CDictValues.h"
#include "platform/CPath.h"

// One value for the whole program; assigning it does not reorder lists that are already sorted.
int CBackupItem::m_nSortOrder = 1;

CBackupItem::CBackupItem(const QString& path, const CObjPointer<CBackupItem>& parent) : m_pParent(parent) {
    setPath(path);
}

CBackupItem::~CBackupItem() {
    // The parent goes first; the container part then empties the subtree.
    m_pParent.reset();
    // The wrapper is reference counted and may outlive this item, so it is detached before the
    // pointer is dropped.
    if (m_pIBackupItem) {
        m_pIBackupItem->detachItem();
        m_pIBackupItem.reset();
    }
}

void CBackupItem::setPath(const QString& path) {
    // A null path is the mark for "no path" that the isNull tests elsewhere rely on, so an empty
    // string is turned into null.
    if (path.isEmpty()) {
        m_sPath = QString();
        return;
    }
    m_sPath = (path.size() > 1 && path.endsWith(QLatin1Char('/'))) ? path.left(path.size() - 1) : path;
}

void CBackupItem::setModificationDate(const QDateTime& date) {
    m_pModificationDate = date;
}

QString CBackupItem::getName() const {
    if (m_sPath.isNull())
        return QStringLiteral("");
    return CPath::lastComponent(m_sPath);
}

CObjPointer<CBackupItem> CBackupItem::getRootItem() const {
    const CBackupItem* item = this;
    while (item->m_pParent)
        item = item->m_pParent.get();
    return CObjPointer<CBackupItem>(const_cast<CBackupItem*>(item));
}

QString CBackupItem::getAbsolutePath() const {
    if (!m_pParent)
        return m_sPath.isNull() ? QStringLiteral("") : m_sPath;
    const CObjPointer<CBackupItem> root = getRootItem();
    // Stored paths of deeper items begin with the top-level item's name, so the base is the folder
    // above it: with root "/data/work" and stored path "work/a.txt", "/data" is joined to give
    // "/data/work/a.txt".
    const QString base = root->m_sPath.isNull() ? QStringLiteral("/") : CPath::deletingLastComponent(root->m_sPath);
    return CPath::join(base, m_sPath.isNull() ? QStringLiteral("") : m_sPath);
}

bool CBackupItem::isIncluded() const {
    // hasAttr is true when at least one of the given bits is set, so either inclusion flag is
    // enough, but a user exclusion overrides both.
    return hasAttr(attrIncluded | attrIncludedByUser) && !hasAttr(attrExcludedByUser);
}

bool CBackupItem::isParentIncluded() const {
    // The item's own state is not looked at; a top-level item has nothing above it and yields
    // true.
    for (const CBackupItem* parent = m_pParent.get(); parent; parent = parent->m_pParent.get()) {
        if (!parent->isIncluded())
            return false;
    }
    return true;
}

void CBackupItem::setIncludeByUser(bool include) {
    // The folder of mounted volumes directly below a top-level folder is
    // never switched on: it would pull every mounted disk into the backup.
    if (include && isMountsFolder())
        include = false;
    // A user flag is added only where the choice differs from the filters. Switching off an item
    // with 0x0800 gives 0x2800, and switching it on again gives back 0x0800; an item the filters
    // left out gets 0x1000 when switched on.
    if (include) {
        m_nAttributes &= ~attrExcludedByUser;
        if (!hasAttr(attrIncluded))
            m_nAttributes |= attrIncludedByUser;
    } else {
        m_nAttributes &= ~attrIncludedByUser;
        if (hasAttr(attrIncluded))
            m_nAttributes |= attrExcludedByUser;
    }
}

void CBackupItem::resetLocationInBackup() {
    // walkItems visits only the items below this one, so its own flag is cleared separately.
    m_nAttributes &= ~attrInArchive;
    walkItems([](CBackupItem& item) {
        item.m_nAttributes &= ~attrInArchive;
        return true;
    });
}

QString CBackupItem::getPreferredTimeZone() const {
    QDateTime date = QDateTime::currentDateTime();
    for (const CBackupItem* item = this; item; item = item->m_pParent.get()) {
        if (item->m_pModificationDate.isValid()) {
            date = item->m_pModificationDate;
            break;
        }
    }
    // The offset is the local one in force on that date, so a summer date and a winter date can
    // give different results.
    const int offset = date.toLocalTime().offsetFromUtc();
    // The sign is written separately, so the division works on the absolute value: -12600 seconds
    // becomes 210 minutes and then "-0330".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1%2%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CBackupItem::sortKey() const {
    if (m_sPath.isNull())
        return QString();
    // Top-level items compare by name alone, so "/a/docs" and "/b/docs" count as equal.
    return m_pParent ? m_sPath : getName();
}

bool CBackupItem::operator<(const CBackupItem& other) const {
    const QString a = sortKey(), b = other.sortKey();
    return !a.isNull() && !b.isNull() && a.compare(b, Qt::CaseInsensitive) < 0;
}

bool CBackupItem::operator>(const CBackupItem& other) const {
    const QString a = sortKey(), b = other.sortKey();
    return !a.isNull() && !b.isNull() && a.compare(b, Qt::CaseInsensitive) > 0;
}

bool CBackupItem::operator==(const CBackupItem& other) const {
    const QString a = sortKey(), b = other.sortKey();
    // An item without a path does not equal even itself, so != is true for it.
    return !a.isNull() && !b.isNull() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool CBackupItem::lessFunc(const CObjPointer<CBackupItem>& a, const CObjPointer<CBackupItem>& b) {
    if (m_nSortOrder == 1)
        return *a < *b;
    if (m_nSortOrder == -1)
        return *a > *b;
    // With any other order value no item precedes another, so a stable sort leaves the sequence as
    // it was.
    return false;
}

void CBackupItem::saveToDict(QVariantMap& dict) const {
    dict.insert(cnsPath, m_sPath);
    if (m_pModificationDate.isValid())
        dict.insert(cnsModificationDate, m_pModificationDate);
    dict.insert(cnsSize, QVariant::fromValue<quint64>(m_nSize));
    dict.insert(cnsAttributes, QVariant::fromValue<quint32>(m_nAttributes));
    dict.insert(cnsFileCreator, QVariant::fromValue<quint32>(m_nCreator));
    dict.insert(cnsFileType, QVariant::fromValue<quint32>(m_nType));
    if (!m_aArchiveMarks.isEmpty())
        dict.insert(cnsArchiveMarks, m_aArchiveMarks.toText());
    CBackupItemsContainer::saveToDict(dict);
}

// The path is not read here; the item keeps the one it already has. Without a readable date the
// current date stays too.
void CBackupItem::loadFromDict(const QVariantMap& dict) {
    QDateTime date;
    if (CDictValues::readDate(dict, cnsModificationDate, date))
        setModificationDate(date);
    CDictValues::readInteger(dict, cnsSize, m_nSize);
    CDictValues::readInteger(dict, cnsAttributes, m_nAttributes);
    CDictValues::readInteger(dict, cnsFileCreator, m_nCreator);
    CDictValues::readInteger(dict, cnsFileType, m_nType);
    QString marks;
    if (CDictValues::readString(dict, cnsArchiveMarks, marks))
        archiveMarks().fromText(marks);
    CBackupItemsContainer::loadFromDict(dict);
}
