// The floor of the silent-install benchmark: the least a program can do that
// installs the installer's three files crash-safely into its own folder. It
// carries them as the installer does (the same resources, built from the same
// files), refuses a folder without the game's two marker files (exit code 2,
// as Ombrix /S), and writes each file under a temporary name, flushes it,
// renames it over its target, then flushes the folder's entries once. Built
// with the programs' compiler and flags; imports KERNEL32 and msvcrt only.
#include "BenchPayload.h"

#include <windows.h>

namespace {


constexpr int PathLength = MAX_PATH * 2;

// `folder` then `name`, into `out`.
bool Join(wchar_t* out, const wchar_t* folder, const wchar_t* name, const wchar_t* suffix = L"") {
    return lstrlenW(folder) + lstrlenW(name) + lstrlenW(suffix) < PathLength &&
           lstrcpyW(out, folder) && lstrcatW(out, name) && lstrcatW(out, suffix);
}

bool Exists(const wchar_t* folder, const wchar_t* name) {
    wchar_t path[PathLength];
    return Join(path, folder, name) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool WriteFlushed(const wchar_t* path, const void* bytes, DWORD size) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size &&
                    FlushFileBuffers(file);
    return CloseHandle(file) && ok;
}

bool Install(const wchar_t* folder) {
    for (const BenchPayload& target : BenchPayloads) {
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(target.id), L"DATA");
        const void* bytes = found ? LockResource(LoadResource(nullptr, found)) : nullptr;
        wchar_t path[PathLength];
        wchar_t temporary[PathLength];
        if (bytes == nullptr || !Join(path, folder, target.target) ||
            !Join(temporary, folder, target.target, L".floor-new") ||
            !WriteFlushed(temporary, bytes, SizeofResource(nullptr, found)) ||
            !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
            return false;
        }
    }
    HANDLE entries = CreateFileW(folder, GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entries == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = FlushFileBuffers(entries);
    return CloseHandle(entries) && flushed;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t folder[PathLength];
    const DWORD length = GetModuleFileNameW(nullptr, folder, PathLength);
    if (length == 0 || length >= PathLength) {
        return 3;
    }
    for (DWORD i = length; i > 0; --i) {
        if (folder[i - 1] == L'\\') {
            folder[i] = L'\0';
            break;
        }
    }
    if (!Exists(folder, L"brevanto.exe") || !Exists(folder, L"ver")) {
        return 2;
    }
    return Install(folder) ? 0 : 3;
}
