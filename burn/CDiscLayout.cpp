#include "burn/CDiscLayout.h"

#include "burn/CDRFile.h"

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isInfoFile(const CDRNode& node) {
    if (node.isFolder())
        return false;
    const std::string& path = static_cast<const CDRFile&>(node).sourcePath();
    return endsWith(path, ".bif") || endsWith(path, ".bifx");
}

// Whether a file of size goes on this disc; otherwise, whether it is too
// large for any disc, which is added to the total so that nothing more is
// packed on this disc and the caller can tell. A file exactly as large as
// the limit counts as too large: no disc of this limit can take it.
bool fits(uint64_t size, uint64_t& total, uint64_t limit) {
    if (total + size < limit && total + size >= total)
        return true;
    if (size >= limit)
        total += size;
    return false;
}

bool holdsOnlyInfoFiles(const CDRFolder& folder) {
    for (const CDRNodePtr& child : folder.children()) {
        if (child->isFolder() ? !holdsOnlyInfoFiles(static_cast<const CDRFolder&>(*child)) : !isInfoFile(*child))
            return false;
    }
    return true;
}

}  // namespace

void CDiscLayout::createRootCDFolder() {
    m_pRootCDFolder = CDRFolder::virtualFolderWithName(kDiscName);
    m_pRootCDFolder->setExplicitFilesystemMask(CDRFolder::kBackupDiscMask);
}

bool CDiscLayout::addBackupFolder(const std::string& path) {
    if (!m_pRootCDFolder)
        return false;
    CDRFolderPtr folder = CDRFolder::folderWithPath(path);
    if (!folder)
        return false;
    folder->setExplicitFilesystemMask(CDRFolder::kBackupDiscMask);
    if (!folder->makeVirtual())
        return false;
    // A build leaves only files here (the info file, the archives and their
    // volumes, the resource-fork companions). A folder is none of the
    // backup's: it stays off the discs, and the backup is burned once its
    // files are.
    const std::vector<CDRNodePtr> children = folder->children();
    for (const CDRNodePtr& child : children) {
        if (child->isFolder())
            folder->removeChild(child);
    }
    m_pRootCDFolder->addChild(folder);
    return true;
}

uint64_t CDiscLayout::moveCDFolderContent(CDRFolder* source, CDRFolder* dest, uint64_t& totalSize, uint64_t sizeLimit) {
    if (totalSize >= sizeLimit || !source || !dest || source->count() == 0)
        return 0;
    uint64_t moved = 0;

    // The info file first: it goes on the disc that receives the folder's
    // first file, or the whole folder waits for the next disc.
    for (const CDRNodePtr& child : source->children()) {
        if (!isInfoFile(*child))
            continue;
        const CDRNodePtr info = child;
        const uint64_t size = static_cast<const CDRFile&>(*info).size();
        if (!fits(size, totalSize, sizeLimit))
            return 0;
        dest->addChild(info);
        totalSize += size;
        ++moved;
        break;
    }

    // The children as listed now; each is visited once.
    const std::vector<CDRNodePtr> children = source->children();
    for (const CDRNodePtr& child : children) {
        if (!child->isFolder()) {
            const uint64_t size = static_cast<const CDRFile&>(*child).size();
            if (!fits(size, totalSize, sizeLimit))
                return moved;
            dest->addChild(child);
            totalSize += size;
            ++moved;
            continue;
        }
        const auto folder = std::static_pointer_cast<CDRFolder>(child);
        // A folder read from disk stays where it is.
        if (!folder->isVirtual())
            continue;
        CDRFolderPtr target = dest->childFolderNamed(folder->baseName());
        const bool created = !target;
        if (created)
            target = CDRFolder::virtualFolderWithName(folder->baseName());
        target->setExplicitFilesystemMask(CDRFolder::kBackupDiscMask);
        moved += moveCDFolderContent(folder.get(), target.get(), totalSize, sizeLimit);
        if (created)
            dest->addChild(target);
        if (folder->count() == 0)
            source->removeChild(folder);
    }
    return moved;
}

CDiscLayout::BuildResult CDiscLayout::buildBurnCDFolder(uint64_t sizeLimit) {
    m_pBurnCDFolder.reset();
    if (!hasWorkLeft() || sizeLimit == 0)
        return buildNothing;
    m_pBurnCDFolder = CDRFolder::virtualFolderWithName(kDiscName);
    m_pBurnCDFolder->setExplicitFilesystemMask(CDRFolder::kBackupDiscMask);
    uint64_t total = 0;
    const uint64_t moved = moveCDFolderContent(m_pRootCDFolder.get(), m_pBurnCDFolder.get(), total, sizeLimit);
    // A file too large for the disc was met (it is counted in the total).
    // When nothing but info files went on the disc, no disc of this size
    // can go on: a disc of info files alone would be burned for nothing.
    if (total >= sizeLimit && holdsOnlyInfoFiles(*m_pBurnCDFolder)) {
        m_pBurnCDFolder.reset();
        m_pRootCDFolder.reset();
        return buildTooLarge;
    }
    if (moved == 0) {
        m_pBurnCDFolder.reset();
        return buildNothing;
    }
    return buildDone;
}
