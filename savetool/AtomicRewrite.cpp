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
        if (ok_ && !calls_.Flush(file_)) {
            Failed("flush");
        }
        return ok_;
    }

    // The step that failed and the system's error code for it (0 for a write
    // that wrote less without an error).
    const char* FailedStep() const { return failedStep_; }
    DWORD Error() const { return error_; }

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
            if (!calls_.Write(file_, bytes.data(), size, &written)) {
                Failed("write");
            } else if (written != size) {
                SetLastError(ERROR_SUCCESS);
                Failed("write");
            }
            bytes.remove_prefix(size);
        }
    }

    void Failed(const char* step) {
        error_ = GetLastError();
        failedStep_ = step;
        ok_ = false;
    }

    platform::FileCalls& calls_;
    HANDLE file_;
    std::string gathered_;
    bool ok_ = true;
    const char* failedStep_ = "";
    DWORD error_ = ERROR_SUCCESS;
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
    const bool shareRoot =
        folder.rfind(L"\\\\", 0) == 0 && std::count(folder.begin(), folder.end(), L'\\') <= 4;
    if (!driveRoot && !shareRoot) {
        folder.pop_back();
    }
    return folder;
}

// A final path as a path for the file calls: without the "\\?\" that
// GetFinalPathNameByHandleW puts before it, a share's as \\server\share.
std::wstring WithoutVerbatimPrefix(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\" + path.substr(7);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path.substr(4);
    }
    return path;
}

void AppendHex(std::wstring& text, unsigned long long value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += L"0123456789abcdef"[(value >> shift) & 0xF];
    }
}

// The name of a file's lock, the same whatever path leads to the file: its
// folder by volume and file index (so that a drive letter, a share, a short
// name or a link to the folder makes no other lock), and its own name in upper
// case, as the file system compares names. Hashed to fit the length an object
// name may have; two files that met in the hash would only share a lock. Wine
// gives every file system mounted below a drive one volume serial (0, or the
// drive letter's code), so there two folders of one inode number on two file
// systems share a lock too: a second copy on the other one hears that the file
// is being changed while the first rewrites, and changes nothing.
std::wstring LockNameOf(const std::wstring& folder, const std::wstring& leaf) {
    std::wstring identity;
    // A look at the folder, not a step of the rewrite: opened for no access.
    const platform::unique_handle handle(
        CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle && GetFileInformationByHandle(handle.get(), &information)) {
        AppendHex(identity, information.dwVolumeSerialNumber, 8);
        AppendHex(identity, information.nFileIndexHigh, 8);
        AppendHex(identity, information.nFileIndexLow, 8);
    } else {
        identity = folder;
    }
    identity += L'\\' + leaf;
    CharUpperBuffW(identity.data(), static_cast<DWORD>(identity.size()));
    unsigned long long hash = 14695981039346656037ull; // FNV-1a
    for (const wchar_t c : identity) {
        hash = (hash ^ static_cast<unsigned short>(c)) * 1099511628211ull;
    }
    std::wstring name = L"Tavrel.rewrite.";
    AppendHex(name, hash, 16);
    return name;
}

} // namespace

AtomicRewrite::AtomicRewrite(platform::FileCalls& calls, ByteString path, DWORD holdMs)
    : calls_(calls), path_(std::move(path)), file_(WidePathOf(path_)), holdMs_(holdMs) {
    device_ = NamesADevice(file_);
    shown_ = platform::WideOfAnsi(path_);
    target_ = platform::FullPathOf(file_);
    if (target_.empty()) {
        target_ = file_;
    }
    const auto folderOf = [](const std::wstring& full) {
        return full.substr(0, full.find_last_of(L"\\/") + 1);
    };
    if (!device_) {
        // The file the player's descriptor names may be a link: the file it
        // leads to is the one the game reads, so that one is rewritten, where
        // it lies, and the link stays. Under Wine a replace of the link's own
        // name moves the file it leads to into this folder as the backup, which
        // the rewrite then removes.
        entries_.emplace(calls_, folderOf(target_));
        platform::EntryFacts facts;
        if (entries_->Inspect(target_.substr(entries_->Folder().size())).kind ==
                platform::EntryKind::Link &&
            calls_.Inspect(target_.c_str(), true, facts)) {
            target_ = WithoutVerbatimPrefix(facts.finalPath);
            resolved_ = true;
            entries_.reset();
        }
    }
    part_ = target_ + L".tavrel-part";
    pending_ = target_ + L".tavrel-new";
    backup_ = target_ + L".tavrel-old";
    folder_ = FolderOf(target_);
    if (!entries_) {
        entries_.emplace(calls_, folderOf(target_));
    }
}

template <class Step> bool AtomicRewrite::Retried(const Step& step) const {
    return platform::RetriedWhileHeld(holdMs_, step) == ERROR_SUCCESS;
}

bool AtomicRewrite::Rename(const std::wstring& from, const std::wstring& to, bool replace) const {
    return Retried([&] { return calls_.Move(from.c_str(), to.c_str(), replace); });
}

platform::EntryKind AtomicRewrite::KindOf(const std::wstring& name) const {
    return entries_->Inspect(name.substr(entries_->Folder().size())).kind;
}

void AtomicRewrite::Remove(const std::wstring& name) const {
    // Nothing to tell the player beyond what is on its way: a name that stays is
    // removed by the next start. A link, a folder or what cannot be looked at is
    // not the tool's own file and stays as it is.
    if (KindOf(name) == platform::EntryKind::File) {
        Retried([&] { return calls_.Delete(name.c_str()); });
    }
}

std::wstring AtomicRewrite::Shown(const std::wstring& name) const {
    return resolved_ ? name : shown_ + name.substr(target_.size());
}

AtomicRewrite::Lock AtomicRewrite::TakeLock() const {
    const std::wstring name = LockNameOf(folder_, target_.substr(entries_->Folder().size()));
    // Global, so that a copy in another session (another user's, elevated too)
    // meets the same lock; a process without the right to make global objects
    // (not elevated, which Tavrel's manifest rules out) uses its session's.
    for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
        platform::unique_handle mutex(CreateMutexW(nullptr, FALSE, (space + name).c_str()));
        if (!mutex) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED && space[0] == L'G') {
                continue;
            }
            throw EFCreateError(shown_, "lock", error);
        }
        const DWORD waited = WaitForSingleObject(mutex.get(), 0);
        if (waited == WAIT_TIMEOUT) {
            throw EInUseError(shown_);
        }
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            const DWORD error = GetLastError();
            throw EFCreateError(shown_, "lock", error);
        }
        // Abandoned: a copy ended while it held the lock (the system releases
        // a dead holder's); what it left is put right under this one.
        return Lock(mutex.release());
    }
    throw EFCreateError(shown_, "lock", ERROR_ACCESS_DENIED);
}

void AtomicRewrite::FinishInterruptedRewrite() {
    if (device_) {
        return;
    }
    const Lock lock = TakeLock();
    Repair();
}

void AtomicRewrite::Repair() const {
    using platform::EntryKind;
    // One look at each name, before any is acted on: a link refuses the whole
    // repair, and only a plain file is renamed or removed.
    const EntryKind part = KindOf(part_);
    const EntryKind pending = KindOf(pending_);
    const EntryKind backup = KindOf(backup_);
    for (const auto& [name, kind] :
         {std::pair{&part_, part}, {&pending_, pending}, {&backup_, backup}}) {
        if (kind == EntryKind::Link) {
            throw ELinkError(Shown(*name), "link", 0);
        }
    }
    const auto remove = [&](const std::wstring& name, EntryKind kind) {
        // Nothing to tell the player: a name that stays is removed by the next start.
        if (kind == EntryKind::File) {
            Retried([&] { return calls_.Delete(name.c_str()); });
        }
    };
    // Written under this name only until it was flushed whole.
    remove(part_, part);
    if (platform::Exists(calls_, target_)) {
        remove(pending_, pending);
        remove(backup_, backup);
        return;
    }
    // The file goes only inside the replace. Its former text is kept under the
    // backup name from the replace's first step until the new text is in place:
    // the former text comes back, as for any rewrite not reported done. Without
    // a backup (a replace that removed the file), the new text is complete by
    // its name and all that is left.
    if (backup == EntryKind::File) {
        if (Rename(backup_, target_, false)) {
            remove(pending_, pending);
        }
    } else if (pending == EntryKind::File) {
        Rename(pending_, target_, false);
    }
}

void AtomicRewrite::Run(const Rewrite& rewrite) {
    const Lock lock = TakeLock();
    if (!device_) {
        Repair();
    }
    OpenForReading(calls_, path_);

    // Windows refuses to empty a read-only, hidden or system file; so does this
    // tool also where the file system would let it (Wine running as root).
    const DWORD attributes = calls_.Attributes(file_.c_str());
    constexpr DWORD refused =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0) {
        throw EFCreateError(shown_, "attributes", 0);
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
            const DWORD error = GetLastError();
            throw EFCreateError(shown_, "hold", error);
        }
        ByteString before;
        if (!ReadToEnd(calls_, held.get(), before)) {
            const DWORD error = GetLastError();
            throw EFOpenError(shown_, "read", error);
        }
        // Made new: a name that something took since the look above (a link
        // planted meanwhile, whose target a CREATE_ALWAYS would empty) fails it.
        part.handle.reset(calls_.Open(part_.c_str(), GENERIC_WRITE, 0, CREATE_NEW));
        if (!part.handle) {
            const DWORD error = GetLastError();
            // Taken, but not by a file that can be opened: a link to nowhere,
            // which Wine does not show as an entry.
            const platform::EntryKind kind = KindOf(part_);
            if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) &&
                (kind == platform::EntryKind::Link || kind == platform::EntryKind::Missing)) {
                throw ELinkError(Shown(part_), "create new text", error);
            }
            throw EFCreateError(shown_, "create new text", error);
        }
        PieceWriter writer(calls_, part.handle.get());
        rewrite(before, [&](std::string_view piece) { writer.Put(piece); });
        if (!writer.Finish()) {
            throw EWriteError(writer.FailedStep(), writer.Error());
        }
        part.handle.reset();
        // The hold ends here: the file cannot be replaced while it is open.
    }

    // Wine's replace carries no attributes over; Windows' does.
    if (!calls_.SetAttributes(part_.c_str(), KeptAttributes(attributes))) {
        const DWORD error = GetLastError();
        throw EFCreateError(shown_, "set attributes", error);
    }
    // From here on a text under the pending name is complete. A stale one (its
    // removal refused at the start) is replaced: the file is there.
    if (!Rename(part_, pending_, true)) {
        const DWORD error = GetLastError();
        throw EFCreateError(shown_, "name complete", error);
    }
    part.named = true;

    // A sharing violation, access denied or ERROR_UNABLE_TO_REMOVE_REPLACED
    // leave both files under their names: tried again for the hold time, as long
    // as the file is still there.
    const DWORD error = platform::RetriedWhileHeld(
        holdMs_, [&] { return calls_.Replace(target_.c_str(), pending_.c_str(), backup_.c_str()); },
        [&](DWORD e) { return platform::IsTransientHold(e) && platform::Exists(calls_, target_); });
    if (error == ERROR_SUCCESS || AfterFailedReplace()) {
        Commit();
        return;
    }
    throw EFCreateError(shown_, "replace", error);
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
    if (!platform::Exists(calls_, target_)) {
        if (KindOf(pending_) == platform::EntryKind::File && Rename(pending_, target_, false)) {
            return true;
        }
        if (KindOf(backup_) != platform::EntryKind::File || !Rename(backup_, target_, false)) {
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
        if (KindOf(backup_) == platform::EntryKind::File && Rename(backup_, target_, true)) {
            throw EFCreateError(shown_, "flush folder", error);
        }
    }
    Remove(backup_);
}

} // namespace savetool
