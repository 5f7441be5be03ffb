#pragma once

#include <string>

namespace ombrix {

// The name the readme is installed under.
extern const wchar_t ReadmeName[];

// The folder of a module path: everything up to and including its last
// backslash. A forward slash is an ordinary character here.
std::wstring DeriveGameFolder(const std::wstring& modulePath);

// "Notepad.exe " followed by the readme's path, unquoted, as Notepad's command
// line.
std::wstring BuildNotepadCommand(const std::wstring& gameFolder);

} // namespace ombrix
