#pragma once
// Which of the extended attributes this system keeps a file has, learnt in
// one listing call: a scan reads the FinderInfo only of files that have one,
// and a build stages the resource fork only of files that have one (most
// files have neither, and each read would cost a call per file). A build
// also learns from it whether tar has extended attributes or ACLs to store
// at all. Final symbolic links are never followed.
#include <QByteArray>
#include <QtGlobal>

class CAttributeNames {
public:
    enum : quint8 {
        hasFinderInfo = 0x01,
        hasRsrcFork = 0x02,
        // An attribute builds keep: the user namespace, except the
        // user.com.apple.* ones that have an archive of their own.
        hasKeptAttribute = 0x04,
        // An access or default ACL (system.posix_acl_*).
        hasAcl = 0x08,
        unknown = 0x80,  // not listed (never scanned, or the listing failed)
    };

    // The bits for the file at nativePath; unknown when it cannot be listed.
    static quint8 read(const QByteArray& nativePath);
};
