/*
 * Builds and edits the tree of folders and files that a disc is packed from. folderWithPath makes
 * a folder without children, and makeVirtual later fills in one level from disk. addChild and
 * removeChild keep the child list and the node's parent pointer in step, so a node sits in one
 * folder at a time. Copying, counting and summing walk the children recursively and see only what
 * has been listed.
 */
#include "burn/CDRFolder.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "burn/CDRFile.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Names compared byte by byte, except that runs of digits compare by their
// value: volume "n2" of an archive comes before "n10".
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i;
            size_t je = j;
            while (ie < a.size() && isDigit(a[ie]))
                ++ie;
            while (je < b.size() && isDigit(b[je]))
                ++je;
            size_t is = i;
            size_t js = j;
            // Leading zeros are skipped but the last digit stays, so "000" still compares as "0".
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            // Without leading zeros the longer run is the larger number: one digit against two
            // puts "n9" before "n10". Nothing is converted to an integer, so long runs cannot
            // overflow.
            if (ie - is != je - js)
                return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        // Unsigned, so that UTF-8 bytes above 127 sort after ASCII whether or not char is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    // Names equal by value, such as "n02" and "n2", still need a fixed order, so the bytes decide:
    // "n02" first.
    return a < b;
}

std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<CDRFolder> CDRFolder::virtualFolderWithName(const std::string& name) {
    return std::shared_ptr<CDRFolder>(new CDRFolder(name, std::string(), true));
}

std::shared_ptr<CDRFolder> CDRFolder::folderWithPath(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    return std::shared_ptr<CDRFolder>(new CDRFolder(lastComponent(path), path, false));
}

bool CDRFolder::makeVirtual() {
    if (m_bVirtual)
        return true;
    DIR* dir = ::opendir(m_sSourcePath.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir promises no order, and packing takes the children in list order.
    std::sort(names.begin(), names.end(), naturalLess);
    for (const std::string& name : names) {
        const std::string path = m_sSourcePath + "/" + name;
        struct stat info {};
        // Links are followed: the disc receives what they point at.
        const bool isFolder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        // A link whose target is missing fails stat and is added as a file, whose size() is then
        // 0.
        if (isFolder)
            addChild(folderWithPath(path));
        else
            addChild(CDRFile::fileWithPath(path, name));
    }
    m_bVirtual = true;
    return true;
}

// The node is taken by value: a caller may pass a reference into the old parent's child list, and
// the copy keeps the node alive while that list drops it.
void CDRFolder::addChild(CDRNodePtr node) {
    if (!node || node.get() == this)
        return;
    if (CDRFolder* old = node->m_pParent) {
        if (old == this)
            return;
        old->removeChild(node);
    }
    node->m_pParent = this;
    m_aChildren.push_back(node);
}

void CDRFolder::removeChild(CDRNodePtr node) {
    const auto it = std::find(m_aChildren.begin(), m_aChildren.end(), node);
    if (it == m_aChildren.end())
        return;
    (*it)->m_pParent = nullptr;
    m_aChildren.erase(it);
}

std::shared_ptr<CDRFolder> CDRFolder::childFolderNamed(const std::string& name) const {
    for (const CDRNodePtr& child : m_aChildren) {
        if (child->isFolder() && child->baseName() == name)
            return std::static_pointer_cast<CDRFolder>(child);
    }
    return nullptr;
}

// Nodes are made anew because adding an existing child to the copy would take it out of this
// folder. A folder not yet listed is copied unlisted.
std::shared_ptr<CDRFolder> CDRFolder::deepCopy() const {
    std::shared_ptr<CDRFolder> copy(new CDRFolder(baseName(), m_sSourcePath, m_bVirtual));
    copy->m_nFilesystemMask = m_nFilesystemMask;
    for (const CDRNodePtr& child : m_aChildren) {
        if (child->isFolder()) {
            copy->addChild(static_cast<const CDRFolder&>(*child).deepCopy());
        } else {
            const auto& file = static_cast<const CDRFile&>(*child);
            copy->addChild(CDRFile::fileWithPath(file.sourcePath(), file.baseName()));
        }
    }
    return copy;
}

// A folder that has not been made virtual has no children and counts as 0, whatever its real
// folder holds.
uint64_t CDRFolder::fileCount() const {
    uint64_t count = 0;
    for (const CDRNodePtr& child : m_aChildren)
        count += child->isFolder() ? static_cast<const CDRFolder&>(*child).fileCount() : 1;
    return count;
}

uint64_t CDRFolder::totalSize() const {
    uint64_t total = 0;
    for (const CDRNodePtr& child : m_aChildren)
        total += child->isFolder() ? static_cast<const CDRFolder&>(*child).totalSize()
                                   : static_cast<const CDRFile&>(*child).size();
    return total;
}
