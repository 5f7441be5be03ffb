#pragma once

// A fresh folder under the system's temporary folder for a test, removed with
// its content. The core works in wide paths (Ombrix's tests); AnsiTempFolder
// shows the same folder as byte strings in the system's ANSI code page, the
// only paths Tavrel knows (code page 932 in the test prefix).

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class TempFolder {
public:
    // `leaf`, if given, is a folder made inside the fresh one, and Path() is
    // the leaf's; the whole tree goes when the object does.
    explicit TempFolder(const std::wstring& leaf = L"");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Ends in a backslash.
    const std::wstring& Path() const { return path_; }
    void Write(const std::wstring& name, const std::string& bytes) const;
    // Throws std::runtime_error naming the file when it cannot be read.
    std::string Read(const std::wstring& name) const;
    void MakeFolder(const std::wstring& name) const;
    // The names directly inside, sorted.
    std::vector<std::wstring> Entries() const;
    // The bytes of each file inside by its name (in a subfolder "folder\name"),
    // to tell that nothing changed. The files named in `byPresence` (a large program's copy, say)
    // count by their presence only.
    std::map<std::wstring, std::string> Content(const std::vector<std::wstring>& byPresence = {}) const;

private:
    std::wstring root_; // the folder made first, removed with all below it
    std::wstring path_;
};

// The bytes of a file given by its full path; throws when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);

// Conversions through the system's ANSI code page.
std::string Ansi(const std::wstring& text);
std::wstring Wide(const std::string& bytes);

class AnsiTempFolder {
public:
    explicit AnsiTempFolder(const std::string& leaf = "");

    // Ends in a backslash.
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    void MakeFolder(const std::string& name) const;
    std::vector<std::string> Entries() const;

private:
    TempFolder folder_;
    std::string path_;
};

} // namespace testsupport
