#include "AtomicRewrite.h"
#include "Text.h"

#include "AnsiText.h"
#include "Errors.h"
#include "FileAccess.h"

#include <algorithm>

namespace savetool {
namespace {

// Writes the pieces of a text into a new file: small pieces are gathered, large
// ones written straight from where they lie.
class PieceWriter {
public:
    PieceWriter(platform::FileCalls& calls, HANDLE file) : calls_(calls), file_(file) {}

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

    platform::FileCalls& calls_;
    HANDLE file_;
    std::string gathered_;
    bool ok_ = true;
};

// The attributes a rewritten file takes over. Read-only, hidden and system
// files are never rewritten.
DWORD KeptAttributes(DWORD attributes) {
    constexpr DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
    const DWORD taken = attributes & kept;
    return taken != 0 ? taken : FILE_ATTRIBUTE_NORMAL;
}

// The folder that holds an absolute path's last name: without a final backslash,
// except a drive's or a share's root, which is named with it.
std::wstring FolderOf(const std::wstring& full) {
    const std::size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return L".";
    }
    std::wstring folder = full.substr(0, slash + 1);
    const bool driveRoot = folder.size() == 3 && folder[1] == L':';
    const bool shareRoot = folder.rfind(L"\\\\", 0) == 0 &&
                           std::count(folder.begin(), folder.end(), L'\\') <= 4;
    if (!driveRoot && !shareRoot) {
        folder.pop_back();
    }
    return folder;
}

} // namespace

AtomicRewrite::AtomicRewrite(platform::FileCalls& calls, ByteString path, DWORD holdMs)
    : calls_(calls), path_(std::move(path)), file_(WidePathOf(path_)), holdMs_(holdMs) {
    device_ = NamesADevice(file_);
    target_ = FullPathOf(file_);
    part_ = target_ + L".tavrel-part";
    pending_ = target_ + L".tavrel-new";
    backup_ = target_ + L".tavrel-old";
    folder_ = FolderOf(target_);
}

template <class Step> bool AtomicRewrite::Retried(const Step& step) const {
    return platform::RetriedWhileHeld(holdMs_, step) == ERROR_SUCCESS;
}

bool AtomicRewrite::Rename(const std::wstring& from, const std::wstring& to, bool replace) const {
    return Retried([&] { return calls_.Move(from.c_str(), to.c_str(), replace); });
}

void AtomicRewrite::Remove(const std::wstring& name) const {
    // Nothing to tell the player beyond what is on its way: a name that stays is
    // removed by the next start.
    if (Exists(name)) {
        Retried([&] { return calls_.Delete(name.c_str()); });
    }
}

void AtomicRewrite::FinishInterruptedRewrite() {
    if (device_) {
        return;
    }
    // Written under this name only until it was flushed whole.
    Remove(part_);
    if (!Exists(target_)) {
        // The file goes only inside the replace. Its former text is kept under
        // the backup name from the replace's first step until the new text is in
        // place: the former text comes back, as for any rewrite not reported
        // done. Without a backup (a replace that removed the file), the new text
        // is complete by its name and all that is left.
        const std::wstring& kept = Exists(backup_) ? backup_ : pending_;
        if (!Exists(kept) || !Rename(kept, target_, false)) {
            return;
        }
    }
    Remove(pending_);
    Remove(backup_);
}

void AtomicRewrite::Run(const Rewrite& rewrite) {
    FinishInterruptedRewrite();
    OpenForReading(calls_, path_);

    // Windows refuses to empty a read-only, hidden or system file; so does this
    // tool also where the file system would let it (Wine running as root).
    const DWORD attributes = GetFileAttributesW(file_.c_str());
    constexpr DWORD refused =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0) {
        throw EFCreateError(platform::WideOfAnsi(path_));
    }

    // The text being written: removed again unless it was named complete.
    struct Part {
        const AtomicRewrite& owner;
        unique_handle handle;
        bool named = false;
        ~Part() {
            handle.reset();
            if (!named) {
                owner.Remove(owner.part_);
            }
        }
    } part{*this, {}};
    {
        // Held for this tool alone while it is read, so that the new text is
        // made from what the file holds now and no other program has it open.
        const unique_handle held(calls_.Open(file_.c_str(), GENERIC_READ, 0, OPEN_EXISTING));
        if (!held) {
            throw EFCreateError(platform::WideOfAnsi(path_));
        }
        ByteString before;
        if (!ReadToEnd(calls_, held.get(), before)) {
            throw EFOpenError(platform::WideOfAnsi(path_));
        }
        part.handle.reset(calls_.Open(part_.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS));
        if (!part.handle) {
            throw EFCreateError(platform::WideOfAnsi(path_));
        }
        PieceWriter writer(calls_, part.handle.get());
        rewrite(before, [&](std::string_view piece) { writer.Put(piece); });
        if (!writer.Finish()) {
            throw EWriteError();
        }
        part.handle.reset();
        // The hold ends here: the file cannot be replaced while it is open.
    }

    // Wine's replace carries no attributes over; Windows' does.
    if (!calls_.SetAttributes(part_.c_str(), KeptAttributes(attributes))) {
        throw EFCreateError(platform::WideOfAnsi(path_));
    }
    // From here on a text under the pending name is complete. A stale one (its
    // removal refused at the start) is replaced: the file is there.
    if (!Rename(part_, pending_, true)) {
        throw EFCreateError(platform::WideOfAnsi(path_));
    }
    part.named = true;

    // A sharing violation, access denied or ERROR_UNABLE_TO_REMOVE_REPLACED
    // leave both files under their names: tried again for the hold time, as long
    // as the file is still there.
    const DWORD error = platform::RetriedWhileHeld(
        holdMs_, [&] { return calls_.Replace(target_.c_str(), pending_.c_str(), backup_.c_str()); },
        [&](DWORD e) { return platform::IsTransientHold(e) && Exists(target_); });
    if (error == ERROR_SUCCESS || AfterFailedReplace()) {
        Commit();
        return;
    }
    throw EFCreateError(platform::WideOfAnsi(path_));
}

bool AtomicRewrite::AfterFailedReplace() const {
    // What the replace documents, by the names it leaves:
    // - file there (ERROR_UNABLE_TO_REMOVE_REPLACED; ERROR_UNABLE_TO_MOVE_REPLACEMENT
    //   with a backup name; any other error): both files keep their names, the
    //   file its former text;
    // - file gone, former text under the backup name
    //   (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2; Wine's replace when its second rename
    //   fails): the new text is put in with a rename, or else the former one back;
    // - file gone without a backup (ERROR_UNABLE_TO_MOVE_REPLACEMENT without a
    //   backup name): the new text is all that is left and is put in.
    // With the file gone, no name is removed: the next start puts back what this
    // could not.
    if (!Exists(target_)) {
        if (Exists(pending_) && Rename(pending_, target_, false)) {
            return true;
        }
        if (!Exists(backup_) || !Rename(backup_, target_, false)) {
            return false;
        }
    }
    Remove(pending_);
    Remove(backup_);
    return false;
}

void AtomicRewrite::Commit() const {
    // Under Wine the renames are plain rename() calls that live in memory until
    // the file system's next commit; only the folder's flush puts them on the
    // disk. A refused open of the folder for this is retried like any hold.
    const DWORD error = platform::RetriedWhileHeld(
        holdMs_, [&] { return calls_.FlushFolder(folder_.c_str()); },
        [](DWORD e) { return e == ERROR_SHARING_VIOLATION; });
    if (error != ERROR_SUCCESS && !platform::FolderFlushRefusalIsHarmless(error)) {
        // The new text's name may not survive a power cut: the former text goes
        // back and the player hears that the file could not be written. Where it
        // cannot go back, the file holds the new text whole, which is what the
        // player asked for: reported as done, as on a file system without the
        // flush.
        if (Exists(backup_) && Rename(backup_, target_, true)) {
            throw EFCreateError(platform::WideOfAnsi(path_));
        }
    }
    Remove(backup_);
}

} // namespace savetool
