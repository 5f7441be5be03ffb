// Starting, finding and ending programs, and what they hold.
#include "DriverInternal.h"
#include "SettleHook.h"
#include "UiDriver.h"

#include <cwchar>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace uidriver {

using internal::AnswerTimeout;
using internal::unique_hook;
using internal::unique_kernel_handle;

namespace {

constexpr DWORD PollInterval = 15;

struct EnumState {
    DWORD processId;
    bool visibleOnly;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    auto& state = *reinterpret_cast<EnumState*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == state.processId && (!state.visibleOnly || IsWindowVisible(window))) {
        state.windows.push_back(window);
    }
    return TRUE;
}

bool SameText(const std::wstring& a, const wchar_t* b) {
    return b == nullptr || lstrcmpiW(a.c_str(), b) == 0;
}

// The kernel handles of a process as the system's list of all handles shows
// them: where GetProcessHandleCount gives nothing (Wine), this list still does.
std::optional<DWORD> HandlesInSystemList(DWORD processId) {
    // SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX and SYSTEM_HANDLE_INFORMATION_EX, which
    // mingw's headers do not declare.
    struct Entry {
        void* object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG access;
        USHORT creatorBackTrace;
        USHORT objectType;
        ULONG attributes;
        ULONG reserved;
    };
    struct List {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    constexpr ULONG SystemExtendedHandleInformation = 64;
    constexpr LONG InfoLengthMismatch = static_cast<LONG>(0xC0000004);
    using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return std::nullopt;
    }
    // The list grows between calls as handles are opened: ask until it fits.
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(SystemExtendedHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
        if (status == InfoLengthMismatch) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
            continue;
        }
        if (status < 0) {
            return std::nullopt;
        }
        const auto* list = reinterpret_cast<const List*>(buffer.data());
        DWORD count = 0;
        for (ULONG_PTR i = 0; i < list->count; ++i) {
            count += list->entries[i].processId == processId ? 1 : 0;
        }
        return count;
    }
    return std::nullopt;
}

// The settle hook's DLL, loaded into this process for the system to load it by
// its path into the programs that the hook is set on.
struct SettleHookDll {
    HMODULE module = nullptr;
    HOOKPROC proc = nullptr;
    UINT marker = 0;

    static const SettleHookDll& Get() {
        static const SettleHookDll dll = [] {
            const std::wstring path = FolderOfThisProgram() + settlehook::DllName;
            SettleHookDll loaded;
            loaded.module = LoadLibraryW(path.c_str());
            if (loaded.module == nullptr) {
                throw std::runtime_error(Utf8(path) + " must be built beside the test (error " +
                                         std::to_string(GetLastError()) + ")");
            }
            loaded.proc = reinterpret_cast<HOOKPROC>(
                reinterpret_cast<void*>(GetProcAddress(loaded.module, settlehook::ProcName)));
            loaded.marker = RegisterWindowMessageW(settlehook::MarkerName);
            if (loaded.proc == nullptr || loaded.marker == 0) {
                throw std::runtime_error("the settle hook's DLL has no hook procedure");
            }
            return loaded;
        }();
        return dll;
    }
};

} // namespace

std::wstring CommandLineOf(const std::wstring& exePath, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    return commandLine;
}

DWORD Scaled(DWORD ms) {
    static const DWORD factor = [] {
        wchar_t text[16] = {};
        const DWORD length = GetEnvironmentVariableW(L"UIDRIVER_TIME_SCALE", text, 16);
        const long value = length > 0 && length < 16 ? std::wcstol(text, nullptr, 10) : 1;
        return value >= 1 && value <= 100 ? static_cast<DWORD>(value) : 1;
    }();
    return ms * factor;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + Scaled(timeoutMs);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(PollInterval);
    }
}

Process Process::Start(const std::wstring& exePath, const std::wstring& folder,
                       const std::wstring& arguments, const std::wstring& errorOutput) {
    std::wstring commandLine = CommandLineOf(exePath, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE error = INVALID_HANDLE_VALUE;
    if (!errorOutput.empty()) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        error = CreateFileW(errorOutput.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (error == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot create the standard error file");
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = error;
    }
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr,
                                        error != INVALID_HANDLE_VALUE, 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    const DWORD failure = GetLastError();
    if (error != INVALID_HANDLE_VALUE) {
        CloseHandle(error);
    }
    if (!started) {
        throw std::runtime_error("cannot start the program (error " + std::to_string(failure) +
                                 ")");
    }
    return Process(info.hProcess, info.hThread, info.dwProcessId);
}

Process Process::Attach(DWORD id) {
    HANDLE process = OpenProcess(
        PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) {
        throw std::runtime_error("cannot open process " + std::to_string(id) + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    return Process(process, nullptr, id);
}

Process::Process(HANDLE process, HANDLE thread, DWORD id)
    : process_(process), thread_(thread), id_(id) {}

Process::Process(Process&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      thread_(std::exchange(other.thread_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Close();
        process_ = std::exchange(other.process_, nullptr);
        thread_ = std::exchange(other.thread_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Process::~Process() {
    Close();
}

void Process::Close() {
    if (process_ != nullptr) {
        Kill();
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (thread_ != nullptr) {
        CloseHandle(thread_);
        thread_ = nullptr;
    }
}

bool Process::Running() const {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void Process::Kill() {
    if (Running()) {
        TerminateProcess(process_, 0xDEAD);
        WaitForSingleObject(process_, Scaled(AnswerTimeout));
    }
}

std::optional<DWORD> Process::WaitForExit(DWORD timeoutMs) {
    if (process_ == nullptr) {
        return std::nullopt;
    }
    if (WaitForSingleObject(process_, Scaled(timeoutMs)) != WAIT_OBJECT_0) {
        Kill();
        return std::nullopt;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) {
        return std::nullopt;
    }
    return code;
}

std::vector<HWND> Process::TopLevelWindows(bool visibleOnly) const {
    EnumState state{id_, visibleOnly, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
    return state.windows;
}

HWND Process::WaitForWindow(const wchar_t* className, const wchar_t* title, DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND window : TopLevelWindows(true)) {
                if (SameText(ClassName(window), className) &&
                    (title == nullptr || Text(window) == title)) {
                    found = window;
                    return true;
                }
            }
            return !Running();
        },
        timeoutMs);
    return found;
}

HWND Process::FindMessageBox(HWND owner, bool evenHidden) const {
    for (HWND window : TopLevelWindows(!evenHidden)) {
        if (ClassName(window) == L"#32770" &&
            (owner == nullptr || GetWindow(window, GW_OWNER) == owner)) {
            return window;
        }
    }
    return nullptr;
}

HWND Process::WaitForMessageBox(DWORD timeoutMs, HWND owner) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = FindMessageBox(owner);
            return found != nullptr || !Running();
        },
        timeoutMs);
    return found;
}

bool Process::Settle(HWND window) const {
    // The window's thread is asked to say when it has nothing left to do, by
    // the settle hook set on it for this call (SettleHook.cpp tells why its
    // answer means that, under Wine). WaitForInputIdle cannot tell it: Wine
    // sets the process's idle event the first time a thread of it waits for
    // messages and never resets it (server/queue.c, process.c), so after the
    // start it returns at once, whatever the thread has still to do.
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(window, &processId);
    if (threadId == 0 || processId != id_ || !Running()) {
        return false;
    }
    const SettleHookDll& hook = SettleHookDll::Get();
    static std::atomic<DWORD> lastNumber{0};
    const DWORD number = ++lastNumber;
    const DWORD self = GetCurrentProcessId();
    const unique_kernel_handle answered(
        CreateEventW(nullptr, TRUE, FALSE, settlehook::EventFor(self, number).text));
    const unique_kernel_handle thread(OpenThread(SYNCHRONIZE, FALSE, threadId));
    if (!answered || !thread) {
        return false;
    }
    const unique_hook installed(SetWindowsHookExW(WH_GETMESSAGE, hook.proc, hook.module, threadId));
    if (!installed) {
        // The thread has ended meanwhile, or the hook cannot be set at all.
        return false;
    }
    // Posted to the thread, not to the window: it still comes through when the
    // window is destroyed meanwhile, and after everything posted before it to
    // any window of the thread.
    if (!PostThreadMessageW(threadId, hook.marker, number, self)) {
        return false;
    }
    // The thread or the program ending ends the wait too: nothing is left to wait for.
    const HANDLE ends[] = {answered.get(), thread.get(), process_};
    return WaitForMultipleObjects(3, ends, FALSE, Scaled(DefaultTimeout)) == WAIT_OBJECT_0;
}

ResourceUse Process::Resources() const {
    ResourceUse use;
    if (process_ == nullptr) {
        return use;
    }
    // A program with a window always holds some of each kind, so a zero means
    // the platform does not count them.
    const auto counted = [](DWORD n) { return n != 0 ? std::optional<DWORD>(n) : std::nullopt; };
    use.gdiObjects = counted(GetGuiResources(process_, GR_GDIOBJECTS));
    use.userObjects = counted(GetGuiResources(process_, GR_USEROBJECTS));
    DWORD handles = 0;
    if (GetProcessHandleCount(process_, &handles) && handles != 0) {
        use.handles = handles;
    } else {
        use.handles = HandlesInSystemList(id_);
    }
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process_, &memory, sizeof memory) && memory.PagefileUsage != 0) {
        use.privateBytes = memory.PagefileUsage;
    }
    return use;
}

std::vector<DWORD> ProcessIdsNamed(const wchar_t* imageName) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return ids;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, imageName) == 0) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

} // namespace uidriver
