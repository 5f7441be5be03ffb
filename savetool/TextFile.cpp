#include "TextFile.h"

#include "Errors.h"

#include <algorithm>
#include <climits>

namespace savetool {
namespace {

// Reads from the current position to the end of the file.
bool ReadToEnd(FileCalls& calls, HANDLE file, ByteString& bytes) {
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

// Writes the pieces of a text from the start of a file: small pieces are
// gathered, large ones written straight from where they lie.
class PieceWriter {
public:
    PieceWriter(FileCalls& calls, HANDLE file) : calls_(calls), file_(file) {
        ok_ = calls_.Rewind(file_) != FALSE;
    }

    void Put(std::string_view piece) {
        if (piece.size() >= Gathered) {
            Drain();
            Write(piece);
            return;
        }
        gathered_ += piece;
        if (gathered_.size() >= Gathered) {
            Drain();
        }
    }

    // The rest written, the file cut after the text, and flushed.
    bool Finish() {
        Drain();
        return ok_ && calls_.SetEnd(file_) && calls_.Flush(file_);
    }

private:
    static constexpr std::size_t Gathered = 256 * 1024;

    void Drain() {
        Write(gathered_);
        gathered_.clear();
    }

    void Write(std::string_view bytes) {
        while (ok_ && !bytes.empty()) {
            const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            // Fewer bytes written than asked (a full disk) is a failed write.
            ok_ = calls_.Write(file_, bytes.data(), size, &written) && written == size;
            bytes.remove_prefix(size);
        }
    }

    FileCalls& calls_;
    HANDLE file_;
    std::string gathered_;
    bool ok_ = true;
};

bool WriteWhole(FileCalls& calls, HANDLE file, std::string_view text) {
    PieceWriter writer(calls, file);
    writer.Put(text);
    return writer.Finish();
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

namespace {

unique_handle OpenForReading(FileCalls& calls, const ByteString& path) {
    unique_handle file(calls.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file) {
        throw EFOpenError(AnsiToWide(path));
    }
    return file;
}

} // namespace

ByteString ReadFileBytes(FileCalls& calls, const ByteString& path) {
    const unique_handle file = OpenForReading(calls, path);
    ByteString bytes;
    if (!ReadToEnd(calls, file.get(), bytes)) {
        throw EFOpenError(AnsiToWide(path));
    }
    return bytes;
}

void RewriteFile(FileCalls& calls, const ByteString& path, const Rewrite& rewrite) {
    OpenForReading(calls, path);

    // Windows refuses to empty a read-only, hidden or system file; so does this
    // tool also where the file system would let it (Wine running as root).
    const DWORD attributes = GetFileAttributesA(path.c_str());
    constexpr DWORD refused =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0) {
        throw EFCreateError(AnsiToWide(path));
    }
    const unique_handle file(
        calls.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
    if (!file) {
        throw EFCreateError(AnsiToWide(path));
    }
    // Kept to put back if the write fails: the file never stays half written.
    ByteString before;
    if (!ReadToEnd(calls, file.get(), before)) {
        throw EFOpenError(AnsiToWide(path));
    }
    PieceWriter writer(calls, file.get());
    rewrite(before, [&](std::string_view piece) { writer.Put(piece); });
    if (!writer.Finish()) {
        WriteWhole(calls, file.get(), before);
        throw EWriteError();
    }
}

} // namespace savetool
