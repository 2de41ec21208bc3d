#pragma once
// One preferences domain of the current user: an XML property list at
// $HOME/Library/Preferences/<domain>.plist (the application's domain is its
// identifier; the login items live in "loginwindow"). Values set here are
// pending until synchronize() merges them into the file, written atomically
// and readable by its owner alone from the first write on, so keys that
// another program wrote in the meantime are kept. Reads see the
// file as last written plus this object's pending changes.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class CPreferencesDomain {
public:
    explicit CPreferencesDomain(const QString& domain);

    // A domain is one plain file name: not empty, no "/", not "." or "..".
    static bool isValidDomain(const QString& domain);
    // "$HOME/Library/Preferences/<domain>.plist" ("" for an invalid domain).
    static QString pathForDomain(const QString& domain);
    QString path() const { return pathForDomain(m_sDomain); }
    const QString& domain() const { return m_sDomain; }

    // Fills out with those of keys that have a value. False when the domain
    // cannot be read: no file (and nothing pending), not a property list,
    // or not a dictionary.
    bool copyMultiple(const QStringList& keys, QVariantMap& out) const;
    // The value of key, or an invalid QVariant.
    QVariant copyValue(const QString& key) const;
    // Sets the values of toSet and removes the keys of toRemove.
    void setMultiple(const QVariantMap& toSet, const QStringList& toRemove);
    // Sets key; an invalid QVariant removes it.
    void setValue(const QString& key, const QVariant& value);
    // Writes the pending changes into the domain's file. True when there
    // was nothing to write or the file was replaced; on failure the
    // changes stay pending and the old file is left as it was.
    bool synchronize();
    bool hasPendingChanges() const { return !m_aSet.isEmpty() || !m_aRemoved.isEmpty(); }
    // A domain file that is there and readable but no property-list
    // dictionary (damaged) is moved aside to "<file>.damaged" (or
    // ".damaged-2" ...), so that the next write does not drop what it held
    // unseen. True when it was moved: keptAs and reason (the reader's
    // message) are filled. synchronize does this too before it writes.
    bool keepDamagedFile(QString* keptAs = nullptr, QString* reason = nullptr);

private:
    // The file's dictionary; false when it is missing or not a dictionary.
    bool readFile(QVariantMap& dict) const;
    void applyPending(QVariantMap& dict) const;

    QString m_sDomain;
    QVariantMap m_aSet;
    QSet<QString> m_aRemoved;
};
