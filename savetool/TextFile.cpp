#include "TextFile.h"

#include "Errors.h"

#include <algorithm>
#include <climits>

namespace savetool {
namespace {

// Antivirus programs and search indexers open a freshly written file for a
// moment: a replace or delete refused for sharing or access is tried again for
// this long before it counts as failed.
constexpr DWORD TransientHoldMs = 2000;

template <class Step> BOOL RetriedWhileHeld(const Step& step) {
    DWORD waited = 0;
    DWORD pause = 10;
    for (;;) {
        if (step()) {
            return TRUE;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            waited >= TransientHoldMs) {
            SetLastError(error);
            return FALSE;
        }
        Sleep(pause);
        waited += pause;
        pause = std::min<DWORD>(pause * 2, 200);
    }
}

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

// Writes the pieces of a text into a new file: small pieces are gathered, large
// ones written straight from where they lie.
class PieceWriter {
public:
    PieceWriter(FileCalls& calls, HANDLE file) : calls_(calls), file_(file) {}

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

    // The rest written and flushed to the disk.
    bool Finish() {
        Drain();
        return ok_ && calls_.Flush(file_);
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

bool Exists(const ByteString& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The pending file of one rewrite: removed again unless it took the file's place.
class PendingFile {
public:
    PendingFile(FileCalls& calls, ByteString path) : calls_(calls), path_(std::move(path)) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        handle.reset();
        if (!placed_ && Exists(path_)) {
            // Nothing to tell the player beyond the error on its way: a pending
            // file that stays is removed by the next run.
            RetriedWhileHeld([&] { return calls_.Delete(path_.c_str()); });
        }
    }

    const ByteString& Path() const { return path_; }
    void Placed() { placed_ = true; }

    unique_handle handle;

private:
    FileCalls& calls_;
    ByteString path_;
    bool placed_ = false;
};

// The absolute form of a path: the system's replace refuses relative ones under
// Wine.
ByteString FullPathOf(const ByteString& path) {
    std::string full(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return path;
        }
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

// Windows maps reserved names (CON, NUL, COM1, LPT1, also with an extension) in
// any folder to devices; opening one may block for good.
bool NamesADevice(const ByteString& path) {
    const auto isDevicePath = [](const ByteString& p) { return p.rfind("\\\\.\\", 0) == 0; };
    return !isDevicePath(path) && isDevicePath(FullPathOf(path));
}

unique_handle OpenForReading(FileCalls& calls, const ByteString& path) {
    if (NamesADevice(path)) {
        throw EFOpenError(AnsiToWide(path));
    }
    unique_handle file(calls.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    // A pipe or a device reached another way is no configuration file either.
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) {
        throw EFOpenError(AnsiToWide(path));
    }
    return file;
}

// The attributes a rewritten file takes over. Read-only, hidden and system
// files are never rewritten.
DWORD KeptAttributes(DWORD attributes) {
    constexpr DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
    const DWORD taken = attributes & kept;
    return taken != 0 ? taken : FILE_ATTRIBUTE_NORMAL;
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
    const unique_handle file = OpenForReading(calls, path);
    ByteString bytes;
    if (!ReadToEnd(calls, file.get(), bytes)) {
        throw EFOpenError(AnsiToWide(path));
    }
    return bytes;
}

ByteString PendingPathOf(const ByteString& path) {
    return path + ".tavrel-new";
}

void FinishInterruptedRewrite(FileCalls& calls, const ByteString& path) {
    if (NamesADevice(path)) {
        return;
    }
    const ByteString target = FullPathOf(path);
    const ByteString pending = PendingPathOf(target);
    if (!Exists(pending)) {
        return;
    }
    // The pending file is flushed whole before the replace starts, and the file
    // goes only inside the replace: without the file, the pending text is the
    // file's new content. A step that fails here is tried again by the next run.
    if (Exists(target)) {
        RetriedWhileHeld([&] { return calls.Delete(pending.c_str()); });
    } else {
        calls.Move(pending.c_str(), target.c_str());
    }
}

void RewriteFile(FileCalls& calls, const ByteString& path, const Rewrite& rewrite) {
    FinishInterruptedRewrite(calls, path);
    OpenForReading(calls, path);

    // Windows refuses to empty a read-only, hidden or system file; so does this
    // tool also where the file system would let it (Wine running as root).
    const DWORD attributes = GetFileAttributesA(path.c_str());
    constexpr DWORD refused =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0) {
        throw EFCreateError(AnsiToWide(path));
    }

    const ByteString target = FullPathOf(path);
    PendingFile pending(calls, PendingPathOf(target));
    {
        // Held for this tool alone while it is read, so that the new text is
        // made from what the file holds now and no other program has it open.
        const unique_handle held(calls.Open(path.c_str(), GENERIC_READ, 0, OPEN_EXISTING));
        if (!held) {
            throw EFCreateError(AnsiToWide(path));
        }
        ByteString before;
        if (!ReadToEnd(calls, held.get(), before)) {
            throw EFOpenError(AnsiToWide(path));
        }
        pending.handle.reset(
            calls.Open(pending.Path().c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS));
        if (!pending.handle) {
            throw EFCreateError(AnsiToWide(path));
        }
        PieceWriter writer(calls, pending.handle.get());
        rewrite(before, [&](std::string_view piece) { writer.Put(piece); });
        if (!writer.Finish()) {
            throw EWriteError();
        }
        pending.handle.reset();
        // The hold ends here: the file cannot be replaced while it is open.
    }

    // Wine's replace carries no attributes over; Windows' does.
    if (!calls.SetAttributes(pending.Path().c_str(), KeptAttributes(attributes))) {
        throw EFCreateError(AnsiToWide(path));
    }
    if (RetriedWhileHeld([&] { return calls.Replace(target.c_str(), pending.Path().c_str()); })) {
        pending.Placed();
        return;
    }
    // A replace that failed after the file went leaves the new text whole under
    // the pending name: it becomes the file.
    if (!Exists(target) && Exists(pending.Path()) &&
        calls.Move(pending.Path().c_str(), target.c_str())) {
        pending.Placed();
        return;
    }
    throw EFCreateError(AnsiToWide(path));
}

} // namespace savetool
