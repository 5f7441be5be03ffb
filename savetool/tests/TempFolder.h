#pragma once

#include "UniqueHandle.h"

#include <string>
#include <vector>

namespace savetool::testing {

// A fresh folder under the system's temporary folder, removed with its files.
// `leaf` may hold code page 932 bytes: paths stay ANSI byte strings.
class TempFolder {
public:
    explicit TempFolder(const std::string& leaf);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in a backslash.
    const std::string& Path() const { return path_; }

    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    void MakeFolder(const std::string& name) const;
    // Names of the entries directly in the folder, sorted.
    std::vector<std::string> Entries() const;

private:
    void RemoveTree(const std::string& path) const;
    std::string path_;
};

} // namespace savetool::testing
