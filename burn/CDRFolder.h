#pragma once
// A folder of a disc layout. It is either virtual (it exists only in the
// layout; its children are whatever was added) or read from disk (it
// mirrors a real folder and has no children of its own until it is made
// virtual). makeVirtual turns a folder read from disk into a virtual one
// whose children are the real folder's files and subfolders, so that they
// can be moved one by one; its subfolders stay read from disk. Children are
// kept in order: a new child goes at the end.
//
// The explicit file-system mask says which file systems the folder is
// written into: ISO 9660 (1), Joliet (2), UDF (4), HFS+ (8).
#include <cstdint>
#include <vector>

#include "burn/CDRNode.h"

class CDRFolder final : public CDRNode {
public:
    enum FilesystemMask : uint32_t { fsISO9660 = 1, fsJoliet = 2, fsUDF = 4, fsHFSPlus = 8 };
    // What every folder of a backup disc is written into: ISO 9660, Joliet
    // and HFS+, no UDF.
    static constexpr uint32_t kBackupDiscMask = fsISO9660 | fsJoliet | fsHFSPlus;

    static std::shared_ptr<CDRFolder> virtualFolderWithName(const std::string& name);
    // A folder mirroring the folder at path (named like its last
    // component); null when path is not a folder.
    static std::shared_ptr<CDRFolder> folderWithPath(const std::string& path);

    bool isFolder() const override { return true; }
    bool isVirtual() const { return m_bVirtual; }
    // The real folder a folder read from disk mirrors; empty for a folder
    // that was virtual from the start.
    const std::string& sourcePath() const { return m_sSourcePath; }
    // Lists the real folder (entries in natural name order: "v2" before
    // "v10") and makes the folder virtual. Nothing for a virtual folder.
    // False when the real folder cannot be listed (the folder stays as it was).
    bool makeVirtual();

    void setExplicitFilesystemMask(uint32_t mask) { m_nFilesystemMask = mask; }
    uint32_t explicitFilesystemMask() const { return m_nFilesystemMask; }

    const std::vector<CDRNodePtr>& children() const { return m_aChildren; }
    size_t count() const { return m_aChildren.size(); }
    // Appends node; a node that belongs to another folder leaves it first.
    void addChild(CDRNodePtr node);
    // Takes node out of this folder; nothing when it is not a child here.
    void removeChild(CDRNodePtr node);
    // The first child folder named name (exact comparison), or null.
    std::shared_ptr<CDRFolder> childFolderNamed(const std::string& name) const;

    // A copy of the whole subtree (the same source paths, new nodes).
    std::shared_ptr<CDRFolder> deepCopy() const;
    // The number of files below this folder and their total size.
    uint64_t fileCount() const;
    uint64_t totalSize() const;

private:
    CDRFolder(std::string name, std::string sourcePath, bool isVirtual)
        : CDRNode(std::move(name)), m_sSourcePath(std::move(sourcePath)), m_bVirtual(isVirtual) {}

    std::string m_sSourcePath;
    bool m_bVirtual;
    uint32_t m_nFilesystemMask = 0;  // 0: as the parent folder
    std::vector<CDRNodePtr> m_aChildren;
};

using CDRFolderPtr = std::shared_ptr<CDRFolder>;
