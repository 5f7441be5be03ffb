#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ombrix::testing {

// A fresh folder under the system's temporary folder, removed with its content.
class WideTempFolder {
public:
    WideTempFolder();
    ~WideTempFolder();
    WideTempFolder(const WideTempFolder&) = delete;
    WideTempFolder& operator=(const WideTempFolder&) = delete;

    // Ends in a backslash.
    const std::wstring& Path() const { return path_; }
    void Write(const std::wstring& name, const std::string& bytes) const;
    std::string Read(const std::wstring& name) const;
    void MakeFolder(const std::wstring& name) const;
    // The names directly inside, sorted.
    std::vector<std::wstring> Entries() const;

private:
    std::wstring path_;
};

// The bytes of a file given by its full path.
std::string ReadWholeFile(const std::wstring& path);

} // namespace ombrix::testing
