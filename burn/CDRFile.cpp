/*
 * Makes file nodes that hold only a path and a disc name; the source is looked at when its size is
 * asked for.
 */
#include "burn/CDRFile.h"

#include <sys/stat.h>

std::shared_ptr<CDRFile> CDRFile::fileWithPath(const std::string& path) {
    std::string name = path;
    // Only the disc name loses trailing slashes; the source path stays as given.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    return fileWithPath(path, name);
}

std::shared_ptr<CDRFile> CDRFile::fileWithPath(const std::string& path, const std::string& name) {
    return std::shared_ptr<CDRFile>(new CDRFile(path, name));
}

uint64_t CDRFile::size() const {
    struct stat info {};
    if (::stat(m_sSourcePath.c_str(), &info) != 0)
        return 0;
    return uint64_t(info.st_size);
}
