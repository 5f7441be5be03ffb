/*
 * Decides whether a log may be created at a path, before anything there is opened for writing.
 * LogRefusal first compares names, with the log's folder and the game folder both resolved through
 * links, then compares file identities, which finds a file of the installation under an unrelated
 * name. The first match ends the search and its name is the answer.
 */
#include "LogPath.h"

#include "FileCalls.h"
#include "GameFiles.h"
#include "Handles.h"
#include "Names.h"

#include <windows.h>

#include <vector>

namespace ombrix {
namespace {

// Asks for no access rights and shares everything, so that a file in use can still be identified;
// the backup flag is what lets a folder be opened.
platform::unique_handle OpenForIdentity(const std::wstring& path) {
    return platform::unique_handle(CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Where a name leads, through any link, as a folder path ending in a
// separator, or empty when it cannot be opened.
std::wstring FinalPathOf(const std::wstring& path) {
    platform::EntryFacts facts;
    if (!platform::FileCalls::System().Inspect(path.c_str(), true, facts)) {
        return {};
    }
    // The closing separator makes prefix tests stop at whole names: without it C:\Game would also
    // match C:\Game2. A drive's root already has one.
    if (facts.finalPath.empty() || facts.finalPath.back() != L'\\') {
        facts.finalPath += L'\\';
    }
    return facts.finalPath;
}

// Ordinal and without regard to case, so the result does not depend on the user's language.
bool Same(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool StartsWith(const std::wstring& path, const std::wstring& prefix) {
    return path.size() >= prefix.size() && Same(path.substr(0, prefix.size()), prefix);
}

// Volume serial number and file index together: two names with equal values lead to the same file.
struct Identity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const Identity& other) const {
        return volume == other.volume && high == other.high && low == other.low;
    }
};

bool IdentityOf(const std::wstring& path, Identity& identity) {
    const platform::unique_handle entry = OpenForIdentity(path);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!entry || !GetFileInformationByHandle(entry.get(), &information)) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                information.nFileIndexLow};
    return true;
}

} // namespace

std::wstring LogRefusal(const std::wstring& gameFolder, const std::wstring& logPath,
                        const std::wstring& programPath) {
    const std::wstring full = platform::FullPathOf(logPath);
    const std::size_t separator = full.rfind(L'\\');
    if (full.empty() || separator == std::wstring::npos) {
        return logPath;
    }
    std::wstring name = full.substr(separator + 1);
    if (!platform::IsPlainComponent(name)) {
        return logPath;
    }
    const std::size_t programSeparator = programPath.rfind(L'\\');
    // The program's name must stay last: own.back() stands for it below.
    const std::vector<std::wstring> own = {
        VersionFileName, ArchiveName, ReadmeName, GameExecutableName, JournalName,
        RunFolderName,   BackupFolderName,
        programPath.substr(programSeparator == std::wstring::npos ? 0 : programSeparator + 1)};
    // The folder as the file system names it, whatever spelling or link led
    // to it; where it does not exist (yet), the part that does, and the rest.
    std::wstring folder;
    for (std::size_t end = separator + 1; end != std::wstring::npos && end > 0;) {
        folder = FinalPathOf(full.substr(0, end));
        if (!folder.empty()) {
            folder += full.substr(end, separator + 1 - end);
            break;
        }
        end = end >= 2 ? full.rfind(L'\\', end - 2) : std::wstring::npos;
        if (end != std::wstring::npos) {
            ++end;
        }
    }
    const std::wstring game = FinalPathOf(gameFolder);
    if (!folder.empty() && !game.empty()) {
        for (const wchar_t* inside : {RunFolderName, BackupFolderName}) {
            // Anything below these two folders is refused, at whatever depth.
            if (StartsWith(folder, game + inside + L"\\")) {
                return inside;
            }
        }
        // The files' names are reserved directly in the game folder only; a subfolder may hold a
        // log called the same.
        if (Same(folder, game)) {
            // An existing file's long name, for a short one (PATCH~1.XP3).
            std::wstring longName(MAX_PATH, L'\0');
            const DWORD length = GetLongPathNameW(full.c_str(), longName.data(),
                                                  static_cast<DWORD>(longName.size()));
            // Zero means the call failed, as for a log that does not exist yet, and a larger
            // length that the buffer was too small. The name then stays as typed.
            if (length != 0 && length < longName.size()) {
                longName.resize(length);
                name = longName.substr(longName.rfind(L'\\') + 1);
            }
            for (const std::wstring& mine : own) {
                if (Same(name, mine)) {
                    return mine;
                }
            }
        }
    }
    // Another name for one of them (a hard link elsewhere) writes the same file.
    Identity log;
    // A log still to be created has no identity and skips this check.
    if (IdentityOf(full, log)) {
        for (const std::wstring& mine : own) {
            Identity file;
            // The names are joined directly, so `gameFolder` has to end in a separator.
            if (IdentityOf(gameFolder + mine, file) && file == log) {
                return mine;
            }
        }
        // The running program is looked up by its full path as well, which need not lie in
        // `gameFolder`.
        Identity program;
        if (IdentityOf(programPath, program) && program == log) {
            return own.back();
        }
    }
    return {};
}

} // namespace ombrix
