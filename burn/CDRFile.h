#pragma once
// A file of a disc layout: a name on the disc and the path of the file on
// disk whose bytes go there.
#include <cstdint>

#include "burn/CDRNode.h"

class CDRFile final : public CDRNode {
public:
    // A file named like the last component of path.
    static std::shared_ptr<CDRFile> fileWithPath(const std::string& path);
    // A file with its own name on the disc.
    static std::shared_ptr<CDRFile> fileWithPath(const std::string& path, const std::string& name);

    bool isFolder() const override { return false; }
    const std::string& sourcePath() const { return m_sSourcePath; }
    // The size of the source in bytes, following symbolic links; 0 when it
    // cannot be read. Read at each call.
    uint64_t size() const;

private:
    CDRFile(std::string path, std::string name) : CDRNode(std::move(name)), m_sSourcePath(std::move(path)) {}
    std::string m_sSourcePath;
};

using CDRFilePtr = std::shared_ptr<CDRFile>;
