#pragma once

#include <string>

namespace ombrix {

// The folder of a module path: everything up to and including its last
// backslash. A forward slash is an ordinary character here.
std::wstring DeriveGameFolder(const std::wstring& modulePath);

// "Notepad.exe " followed by the readme's path, unquoted, as Notepad's command
// line.
std::wstring BuildNotepadCommand(const std::wstring& gameFolder);

#ifdef _WIN32
// The running executable's full path, and its folder: the game folder it
// installs into.
std::wstring ThisProgramPath();
std::wstring GameFolderOfThisProgram();
// Notepad on the installed readme (BuildNotepadCommand), started and left to run.
void StartNotepadOnReadme(const std::wstring& gameFolder);
#endif

} // namespace ombrix
