#include "DriverInternal.h"

#include <psapi.h>

#include <cwctype>
#include <stdexcept>
#include <string>

namespace uidriver {
namespace {

using internal::unique_kernel_handle;

// The file name of the module mapped at `base`, in lower case. The mapped
// file's name is the one the system loaded it by (Wine gives its builtin DLLs
// their system32 names there); the handle's, the file's real place.
std::wstring ModuleName(HANDLE process, void* base, HANDLE file) {
    wchar_t path[MAX_PATH * 2] = L"";
    DWORD length = GetMappedFileNameW(process, base, path, MAX_PATH * 2);
    if (length == 0 && file != nullptr) {
        length = GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, 0);
        if (length >= MAX_PATH * 2) {
            length = 0;
        }
    }
    std::wstring name(path, length);
    name.erase(0, name.find_last_of(L"\\/") + 1);
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return name.empty() ? L"(unnamed)" : name;
}

} // namespace

LoadedModules RunListingModules(const std::wstring& exePath, const std::wstring& folder,
                                const std::wstring& arguments, const std::wstring& stopAt,
                                DWORD timeoutMs) {
    std::wstring commandLine = CommandLineOf(exePath, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &startup, &info)) {
        throw std::runtime_error("cannot start the program (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    const unique_kernel_handle process(info.hProcess);
    const unique_kernel_handle thread(info.hThread);
    LoadedModules result;
    // A stopped run is killed and its events read on to the process's end, so
    // that nothing of it is left when this returns.
    bool stopped = false;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, Scaled(timeoutMs))) {
            if (stopped) {
                DebugActiveProcessStop(info.dwProcessId);
                return result;
            }
            stopped = true;
            TerminateProcess(process.get(), 1);
            continue;
        }
        DWORD continueWith = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            // The executable itself; the system closes the process and thread
            // handles of this event, the file's is the debugger's.
            if (event.u.CreateProcessInfo.hFile != nullptr) {
                CloseHandle(event.u.CreateProcessInfo.hFile);
            }
            break;
        case LOAD_DLL_DEBUG_EVENT:
            result.names.push_back(
                ModuleName(process.get(), event.u.LoadDll.lpBaseOfDll, event.u.LoadDll.hFile));
            if (event.u.LoadDll.hFile != nullptr) {
                CloseHandle(event.u.LoadDll.hFile);
            }
            if (!stopped && !stopAt.empty() && result.names.back() == stopAt) {
                stopped = true;
                TerminateProcess(process.get(), 1);
            }
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The system's breakpoint at start is the debugger's; every other
            // exception goes to the program's own handlers, as without a debugger.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                continueWith = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            if (!stopped) {
                result.exitCode = event.u.ExitProcess.dwExitCode;
            }
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return result;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueWith);
    }
}

} // namespace uidriver
