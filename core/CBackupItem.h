#pragma once
// One file system object of a backup's item tree: its stored path, size,
// modification date, creator and type codes and a word of flags. A top-level
// item stores its absolute path; every other item stores its path relative to
// the folder holding its top-level item (the form of archive member names).
#include <QDateTime>
#include <QString>

#include "core/CBackupItemsContainer.h"
#include "core/CObjPointer.h"

class CBackupItem : public CRefCounter, public CBackupItemsContainer {
public:
    enum Attributes : quint32 {
        attrDirectory = 0x0001,
        attrInvisible = 0x0002,
        attrSymLink = 0x0004,
        attrApplication = 0x0040,
        attrFinderData = 0x0080,
        attrPackage = 0x0100,
        attrRsrcFork = 0x0200,
        attrIncluded = 0x0800,
        attrIncludedByUser = 0x1000,
        attrExcludedByUser = 0x2000,
        attrInArchive = 0x4000,
        attrOnDisk = 0x8000,
    };

    CBackupItem(const QString& path, const CObjPointer<CBackupItem>& parent);
    ~CBackupItem() override;

    void resetLocationInBackup() override;
    CObjPointer<CBackupItem> getParent() const override { return m_pParent; }
    void saveToDict(QVariantMap& dict) const override;
    void loadFromDict(const QVariantMap& dict) override;
    // Block 3, then for a folder its children.
    void serialize(CUDArch& ar) override;

    // Stores the path without one trailing "/" ("/" stays); "" is stored as none.
    void setPath(const QString& path);
    void setModificationDate(const QDateTime& date);
    QString getName() const;
    QString getAbsolutePath() const;
    CObjPointer<CBackupItem> getRootItem() const;
    bool isParentIncluded() const;
    // Included by the filters or switched on, and not switched off.
    bool isIncluded() const;
    void setIncludeByUser(bool include);
    // The "%z" offset of the nearest modification date up the tree (or now).
    QString getPreferredTimeZone() const;

    bool hasAttr(quint32 bits) const { return (m_nAttributes & bits) != 0; }
    void setAttr(quint32 bits, bool on) { m_nAttributes = on ? (m_nAttributes | bits) : (m_nAttributes & ~bits); }

    // Order and equality by path (top-level items by name), ignoring case.
    // When either key is none, <, > and == are false.
    bool operator<(const CBackupItem& other) const;
    bool operator>(const CBackupItem& other) const;
    bool operator==(const CBackupItem& other) const;
    bool operator!=(const CBackupItem& other) const { return !(*this == other); }
    static bool lessFunc(const CObjPointer<CBackupItem>& a, const CObjPointer<CBackupItem>& b);

    // 1 ascending (initial), -1 descending.
    static int m_nSortOrder;

    QString m_sPath;
    QDateTime m_pModificationDate;
    quint64 m_nSize = 0;
    quint32 m_nAttributes = attrIncluded;
    quint32 m_nCreator = 0;
    quint32 m_nType = 0;
    CObjPointer<CBackupItem> m_pParent;

protected:
    CBackupItem* containerItem() override { return this; }

private:
    QString sortKey() const;
};
