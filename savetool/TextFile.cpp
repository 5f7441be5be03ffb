#include "TextFile.h"

#include "Errors.h"

#include <climits>

namespace savetool {
namespace {

// Reads from the current position to the end of the file.
bool ReadToEnd(FileCalls& calls, HANDLE file, ByteString& bytes) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < INT_MAX) {
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!calls.Read(file, chunk, sizeof chunk, &got)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes.append(chunk, got);
    }
}

// The whole text in one write from the start, the file cut after it, and flushed.
bool WriteWhole(FileCalls& calls, HANDLE file, std::string_view text) {
    if (text.size() > MAXDWORD) {
        return false;
    }
    const auto size = static_cast<DWORD>(text.size());
    DWORD written = 0;
    return calls.Rewind(file) && calls.Write(file, text.data(), size, &written) &&
           written == size && calls.SetEnd(file) && calls.Flush(file);
}

} // namespace

bool IsAnsiLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

std::wstring AnsiToWide(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
    return wide;
}

bool FileExists(const ByteString& path) {
    WIN32_FIND_DATAA entry;
    const unique_find search(FindFirstFileA(path.c_str(), &entry));
    return search && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

ByteString ReadFileBytes(FileCalls& calls, const ByteString& path) {
    const unique_handle file(calls.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ByteString bytes;
    if (!file || !ReadToEnd(calls, file.get(), bytes)) {
        throw EFOpenError(AnsiToWide(path));
    }
    return bytes;
}

void RewriteFile(FileCalls& calls, const ByteString& path, std::string_view text) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    // Windows refuses to empty a read-only, hidden or system file; so does this
    // tool also where the file system would let it (Wine running as root).
    constexpr DWORD refused = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (existed && (attributes & refused) != 0) {
        throw EFCreateError(AnsiToWide(path));
    }

    unique_handle file(calls.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS));
    if (!file) {
        throw EFCreateError(AnsiToWide(path));
    }
    // A file that the open had to create (it went away after it was read) is not
    // left behind by a failure.
    const auto discardIfCreated = [&] {
        if (!existed) {
            file.reset();
            calls.Delete(path.c_str());
        }
    };
    // Kept to put back if the write fails: the file never stays half written.
    ByteString before;
    if (!ReadToEnd(calls, file.get(), before)) {
        discardIfCreated();
        throw EFCreateError(AnsiToWide(path));
    }
    if (!WriteWhole(calls, file.get(), text)) {
        if (existed) {
            WriteWhole(calls, file.get(), before);
        }
        discardIfCreated();
        throw EWriteError();
    }
}

} // namespace savetool
