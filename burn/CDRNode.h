#pragma once
// One node of a disc layout: a folder (CDRFolder) or a file (CDRFile), with
// its name on the disc. A node belongs to at most one folder at a time;
// moving it from one folder to another (removeChild, then addChild) changes
// the layout only, never a file on disk. Plain C++: the layout and the
// packing know nothing of the toolkit.
#include <memory>
#include <string>

class CDRFolder;

class CDRNode {
public:
    CDRNode(const CDRNode&) = delete;
    CDRNode& operator=(const CDRNode&) = delete;
    virtual ~CDRNode() = default;

    virtual bool isFolder() const = 0;
    // The name on the disc (UTF-8).
    const std::string& baseName() const { return m_sBaseName; }
    // The folder holding this node, or null.
    CDRFolder* parent() const { return m_pParent; }

protected:
    explicit CDRNode(std::string name) : m_sBaseName(std::move(name)) {}

private:
    friend class CDRFolder;
    std::string m_sBaseName;
    CDRFolder* m_pParent = nullptr;
};

using CDRNodePtr = std::shared_ptr<CDRNode>;
