#include "FileAccess.h"
#include "Text.h"

#include "AnsiText.h"
#include "Errors.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace savetool {

std::wstring WidePathOf(const ByteString& path) {
    // The A-calls take a path as a C string: it ends at the first zero byte.
    return platform::WideOfAnsi(std::string_view(path.c_str(), std::strlen(path.c_str())));
}

bool NamesADevice(const std::wstring& path) {
    const auto isDevicePath = [](const std::wstring& p) { return p.rfind(L"\\\\.\\", 0) == 0; };
    return !isDevicePath(path) && isDevicePath(platform::FullPathOf(path));
}

bool FileExists(const ByteString& path) {
    WIN32_FIND_DATAW entry;
    const unique_find search(FindFirstFileW(WidePathOf(path).c_str(), &entry));
    return search && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

unique_handle OpenForReading(platform::FileCalls& calls, const ByteString& path) {
    const std::wstring wide = WidePathOf(path);
    if (NamesADevice(wide)) {
        throw EFOpenError(platform::WideOfAnsi(path), "device name", 0);
    }
    unique_handle file(calls.Open(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file) {
        const DWORD error = GetLastError();
        throw EFOpenError(platform::WideOfAnsi(path), "open", error);
    }
    // A pipe or a device reached another way is no configuration file either.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        throw EFOpenError(platform::WideOfAnsi(path), "not a file on disk", 0);
    }
    return file;
}

bool ReadToEnd(platform::FileCalls& calls, HANDLE file, ByteString& bytes) {
    // Sized from the file, read until a read returns nothing: a file that grows
    // meanwhile is still read whole.
    LARGE_INTEGER size{};
    std::size_t chunk = 64 * 1024;
    if (GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < INT_MAX) {
        chunk = std::max<std::size_t>(chunk, static_cast<std::size_t>(size.QuadPart) + 1);
    }
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + chunk);
        DWORD got = 0;
        if (!calls.Read(file, bytes.data() + used, static_cast<DWORD>(chunk), &got)) {
            bytes.resize(used);
            return false;
        }
        bytes.resize(used + got);
        // A file read returns less than asked only at its end.
        if (got < chunk) {
            return true;
        }
        chunk = 64 * 1024;
    }
}

ByteString ReadFileBytes(platform::FileCalls& calls, const ByteString& path) {
    const unique_handle file = OpenForReading(calls, path);
    ByteString bytes;
    if (!ReadToEnd(calls, file.get(), bytes)) {
        const DWORD error = GetLastError();
        throw EFOpenError(platform::WideOfAnsi(path), "read", error);
    }
    return bytes;
}

} // namespace savetool
