/*
 * Drives another program's windows from outside: it starts or attaches to the process, finds its
 * windows by enumeration, reads them with messages that have a time limit, and compares what they
 * show pixel by pixel. Process owns the handles and ends the program when it is destroyed, while
 * the free functions take plain window handles and own nothing. Keys go through the system's input
 * queue and so need the target in the foreground; clicks are posted straight to a window. Waiting
 * goes through WaitUntil and Scaled, which stretches time limits by one factor for the whole run.
 * Pixels pass through CaptureFrom, whose rows are stored bottom-up in blue, green, red order, and
 * its users depend on that layout.
 */
#include "UiDriver.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <utility>

namespace uidriver {

namespace {

// Milliseconds between two looks of WaitUntil. It is not scaled, so a slow platform gets more
// looks rather than rarer ones.
constexpr DWORD PollInterval = 15;
// How long a program may take to answer a sent message before it counts as hung.
constexpr UINT AnswerTimeout = 5000;

// WM_NULL asks nothing of the window, so a result other than zero only says that its thread took a
// sent message within the limit.
bool Answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, Scaled(AnswerTimeout),
                               &result) != 0;
}

// Carries the filter into CollectTopLevel and the matches back out, through the single LPARAM that
// EnumWindows passes on.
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
    // Returning FALSE would stop the enumeration at this window.
    return TRUE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// EnumChildWindows also walks the children of children, so those whose parent is another window
// are taken out afterwards.
std::vector<HWND> DirectChildren(HWND parent) {
    std::vector<HWND> all;
    EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&all));
    all.erase(
        std::remove_if(all.begin(), all.end(), [parent](HWND w) { return GetParent(w) != parent; }),
        all.end());
    return all;
}

// A null pattern matches any text. Case is ignored, as the system does for window class names.
bool SameText(const std::wstring& a, const wchar_t* b) {
    return b == nullptr || lstrcmpiW(a.c_str(), b) == 0;
}

DWORD ThreadOf(HWND window) {
    return GetWindowThreadProcessId(window, nullptr);
}

// These keys share their scan codes with the numeric keypad. The extended flag is what tells the
// two apart, so a key missing here would arrive as its keypad twin.
bool IsExtendedKey(WORD vk) {
    switch (vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

// The scan code is filled in beside the virtual key, since a program can read it from the lParam
// of the key message.
INPUT KeyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

// A bitmap of the given size holding what the device context shows at (x, y).
struct Capture {
    // A width of 0 marks a capture that failed; callers test for it before they touch the bytes.
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr; // bottom-up rows, each padded to 4 bytes
    // Rounds the three bytes per pixel up to a multiple of 4: a width of 5 gives 15 bytes and a
    // stride of 16, a width of 16 gives 48 and stays 48.
    int Stride() const { return (width * 3 + 3) & ~3; }
};

// Copies the rectangle into a 24-bit bitmap whose memory can be read directly, then into the
// vector, so the result outlives the GDI objects. A null source, an empty size or a bitmap that
// cannot be created gives an empty Capture.
Capture CaptureFrom(HDC source, int x, int y, int width, int height) {
    Capture capture;
    if (source == nullptr || width <= 0 || height <= 0) {
        return capture;
    }
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A positive height makes the rows bottom-up, the order that Capture promises and WriteBmp
    // relies on.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
        // GDI may hold drawing calls back in a batch; without the flush the bits could be read
        // before BitBlt has filled them.
        GdiFlush();
        // The size must be set before the copy below, because Stride computes from width.
        capture.width = width;
        capture.height = height;
        const auto* first = static_cast<const std::uint8_t*>(bits);
        capture.bgr.assign(first, first + static_cast<std::size_t>(capture.Stride()) * height);
        // A bitmap cannot be deleted while it is selected, so the old one goes back first.
        SelectObject(memory, old);
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    return capture;
}

// What `icon` looks like drawn on `background`, at the given size.
Capture Render(HICON icon, COLORREF background, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made compatible with the screen and not with the memory context: a new memory context holds
    // a monochrome bitmap, and one modelled on it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, width, height};
    // The background comes first, since the icon's transparent parts let it show through.
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    Capture capture = CaptureFrom(memory, 0, 0, width, height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return capture;
}

// Sums the differences of all bytes: pixels (10, 20, 30) and (12, 20, 25) are 2 + 0 + 5 = 7 apart.
// Captures of different sizes give -1, which callers must keep apart from 0, a perfect match.
long long Distance(const Capture& a, const Capture& b) {
    if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size()) {
        return -1;
    }
    long long sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) {
        sum += std::abs(int(a.bgr[i]) - int(b.bgr[i]));
    }
    return sum;
}

// The message box's icon is a static control in icon mode; an icon of another
// process cannot be read through its handle, so the shown pixels are compared
// with the system's own icons drawn here on the same background.
BoxIcon ClassifyIconShown(HWND box) {
    HWND iconControl = nullptr;
    for (HWND child : DirectChildren(box)) {
        // SS_ICON is one value within the type bits and not a flag of its own, so the style is
        // masked before it is compared.
        if (ClassName(child) == L"Static" && (Style(child) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child)) {
            iconControl = child;
            break;
        }
    }
    if (iconControl == nullptr) {
        return BoxIcon::None;
    }
    DWORD_PTR handle = 0;
    SendMessageTimeoutW(iconControl, STM_GETICON, 0, 0, SMTO_NORMAL, Scaled(AnswerTimeout),
                        &handle);
    // An icon control that holds no icon counts as no icon. The handle serves only for this test.
    if (handle == 0) {
        return BoxIcon::None;
    }
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    // Read through the box's own device context: under Wine the device context
    // of a child control of another process gives no pixels.
    POINT origin{0, 0};
    MapWindowPoints(iconControl, box, &origin, 1);
    HDC dc = GetDC(box);
    // The pixel at the control's top left corner is taken as the background, which holds as long
    // as the icon leaves that corner transparent.
    const COLORREF background = GetPixel(dc, origin.x, origin.y);
    const Capture shown = CaptureFrom(dc, origin.x, origin.y, width, height);
    ReleaseDC(box, dc);

    const std::pair<LPCWSTR, BoxIcon> candidates[] = {
        {IDI_HAND, BoxIcon::Stop},
        {IDI_EXCLAMATION, BoxIcon::Warning},
        {IDI_ASTERISK, BoxIcon::Information},
        {IDI_QUESTION, BoxIcon::Question},
    };
    BoxIcon best = BoxIcon::Other;
    long long bestDistance = -1;
    for (const auto& [id, kind] : candidates) {
        // LoadIconW returns shared system icons, which must not be destroyed, so nothing is
        // released here.
        const long long d =
            Distance(shown, Render(LoadIconW(nullptr, id), background, width, height));
        // A distance of -1 means the sizes differ, as when the capture of the box failed, and must
        // not win as the smallest. On a tie the earlier candidate stays.
        if (d >= 0 && (bestDistance < 0 || d < bestDistance)) {
            bestDistance = d;
            best = kind;
        }
    }
    // A picture far from all of them is some other icon. The bound allows for
    // small differences of blending, not for another picture.
    if (bestDistance < 0 || bestDistance > static_cast<long long>(width) * height * 3 * 8) {
        // For an icon of 32 by 32 pixels the bound is 32 * 32 * 3 * 8 = 24576, an average
        // difference of 8 in each colour byte.
        return BoxIcon::Other;
    }
    return best;
}

// A box shows before its icon is drawn, the more so on a slow platform: a
// picture that is no known icon is read again until one shows or the time is up.
BoxIcon ClassifyIcon(HWND box) {
    BoxIcon icon = BoxIcon::None;
    WaitUntil(
        [&] {
            icon = ClassifyIconShown(box);
            // None ends the wait as well as a known icon does, so a box without an icon costs no
            // delay. A box with an icon of its own runs the full time and comes back as Other.
            return icon != BoxIcon::Other;
        },
        1000);
    return icon;
}

// Writes the capture's bytes as they are, since a 24-bit BMP file has the same bottom-up, padded
// rows. A file already at the path is replaced, and a failed write returns false but leaves what
// was written so far.
bool WriteBmp(const std::wstring& path, const Capture& capture) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = capture.width;
    info.biHeight = capture.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(capture.bgr.size());
    file.bfType = 0x4D42; // "BM"
    // The pixels follow both headers directly: 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;

    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) && written == sizeof file;
    // Once one write has failed the later ones are skipped, and control still reaches CloseHandle.
    ok = ok && WriteFile(out, &info, sizeof info, &written, nullptr) && written == sizeof info;
    ok = ok && WriteFile(out, capture.bgr.data(), info.biSizeImage, &written, nullptr) &&
         written == info.biSizeImage;
    CloseHandle(out);
    return ok;
}

// The kernel handles of a process as the system's list of all handles shows
// them: where GetProcessHandleCount gives nothing (Wine), this list still does.
std::optional<DWORD> HandlesInSystemList(DWORD processId) {
    // SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX and SYSTEM_HANDLE_INFORMATION_EX, which
    // mingw's headers do not declare.
    struct Entry {
        // The buffer that the system fills is read through these two structs, so the order and
        // width of their fields must stay as they are.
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
        // Stands for as many entries as count says; they lie one after another in the buffer.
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
    // The number of tries is bounded, so a list that keeps outgrowing the buffer ends in no value
    // instead of an endless loop.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(SystemExtendedHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
        if (status == InfoLengthMismatch) {
            // Takes the larger of double the size and the reported need with some room to spare.
            // With 65536 bytes and a need of 200000, doubling gives 131072, so the buffer becomes
            // 204096. A reported need of 0 still doubles it.
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
            continue;
        }
        // Error codes are negative when read as signed. The length mismatch is negative too, which
        // is why it is tested before this.
        if (status < 0) {
            return std::nullopt;
        }
        const auto* list = reinterpret_cast<const List*>(buffer.data());
        DWORD count = 0;
        for (ULONG_PTR i = 0; i < list->count; ++i) {
            count += list->entries[i].processId == processId ? 1 : 0;
        }
        // A process without entries in the list gives a count of 0, not an empty optional.
        return count;
    }
    return std::nullopt;
}

} // namespace

// The factor is read from the environment once, at the first call, so changing the variable later
// has no effect. With "3", 5000 becomes 15000. A limit of up to 42949672 ms still fits a DWORD at
// the largest factor, 100.
DWORD Scaled(DWORD ms) {
    static const DWORD factor = [] {
        wchar_t text[16] = {};
        const DWORD length = GetEnvironmentVariableW(L"UIDRIVER_TIME_SCALE", text, 16);
        // A length of 16 or more means that the value did not fit the buffer, and then the factor
        // is 1. Text that is no number parses as 0 and falls outside the range below, which gives
        // 1 as well.
        const long value = length > 0 && length < 16 ? std::wcstol(text, nullptr, 10) : 1;
        return value >= 1 && value <= 100 ? static_cast<DWORD>(value) : 1;
    }();
    return ms * factor;
}

// The timeout is scaled here, so callers pass plain milliseconds; scaling it before the call would
// apply the factor twice. The condition is tested before the clock, so it runs at least once even
// with a timeout of 0. It should return quickly, because the time limit cannot interrupt it.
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

// ---- Process --------------------------------------------------------------------

Process Process::Start(const std::wstring& exePath, const std::wstring& folder,
                       const std::wstring& arguments) {
    // The quotes keep a path with spaces together as the program's first argument. The arguments
    // are appended as given, so the caller quotes those that need it.
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the modifiable buffer. An empty folder
    // is passed as null, which lets the program inherit the current directory of the tests.
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        throw std::runtime_error("cannot start the program (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    return Process(info.hProcess, info.hThread, info.dwProcessId);
}

// The rights cover what the methods do later: query and read for Resources, terminate for Kill,
// synchronize for the waits. An attached program is owned like a started one and ends with this
// object.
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

// The source is left with null handles, so its destructor neither ends the program nor closes a
// handle twice.
Process::Process(Process&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      thread_(std::exchange(other.thread_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
    // Without this test, assigning an object to itself would end its own program in Close.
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

// Kill needs the process handle, so it runs before the handle is closed. The handles are then set
// to null, which makes a second call do nothing.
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

// A process handle is signalled once the process has ended, so a wait of 0 ms that times out means
// it still runs.
bool Process::Running() const {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void Process::Kill() {
    if (Running()) {
        TerminateProcess(process_, 0xDEAD);
        // TerminateProcess only starts the ending. The wait lets callers count on the program
        // being gone, up to the time limit.
        WaitForSingleObject(process_, Scaled(AnswerTimeout));
    }
}

// Gives the exit code only when the program ends by itself in time. A timeout also kills it, so a
// caller cannot come back and wait a little longer.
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

// The address of the local state is good for the whole enumeration, as EnumWindows returns only
// after its last callback.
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
                // The class is compared without regard to case but the title exactly. A null for
                // either accepts any window.
                if (SameText(ClassName(window), className) &&
                    (title == nullptr || Text(window) == title)) {
                    found = window;
                    return true;
                }
            }
            // An ended program will show no window, so the wait stops early and found stays null.
            return !Running();
        },
        timeoutMs);
    return found;
}

HWND Process::FindMessageBox(HWND owner) const {
    for (HWND window : TopLevelWindows(true)) {
        // This is the class of dialogs in general, so a visible dialog of the program's own
        // matches as well as a message box. Passing the owner narrows the search.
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
            // Stops as soon as the program has ended, in which case the result is null just as
            // after a timeout.
            return found != nullptr || !Running();
        },
        timeoutMs);
    return found;
}

void Process::Settle(HWND window) const {
    // A sent message is answered before the posted and input messages queued
    // ahead of it are handled, so one answer proves little; each further round
    // lets what the previous ones released (translated characters, notifications
    // posted by controls) run through the loop.
    for (int round = 0; round < 4; ++round) {
        // Work that an earlier round let through may have destroyed the window, so its existence
        // is checked in every round.
        if (!IsWindow(window) || !Answers(window)) {
            return;
        }
        Sleep(Scaled(40));
    }
}

// Each figure is optional and stays empty where the platform gives none, so that a test can tell
// an unknown figure from a real one.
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
    // A call that succeeds with 0 counts as no answer too, and leads to the system's list.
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

// Compares the bare file name, without folder or case, so programs of the same name from different
// folders are all listed. A failed snapshot gives the same empty list as no match.
std::vector<DWORD> ProcessIdsNamed(const wchar_t* imageName) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return ids;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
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

// ---- Reading a window -------------------------------------------------------------

std::wstring Text(HWND window) {
    // GetWindowText gives nothing for the controls of another process; WM_GETTEXT does.
    DWORD_PTR length = 0;
    // A window that does not answer in time reads as empty, the same as one without text.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, Scaled(AnswerTimeout),
                             &length)) {
        return {};
    }
    // WM_GETTEXT counts the terminator in the size it is given, so a text of 4 characters needs a
    // buffer of 5.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_NORMAL, Scaled(AnswerTimeout), &copied);
    // The text may have changed between the two messages, so the smaller count is kept, which also
    // cuts off the terminator. If the second message fails, copied is still 0 and the result is
    // empty.
    text.resize(std::min<std::size_t>(copied, length));
    return text;
}

std::wstring ClassName(HWND window) {
    // Class names are at most 256 characters long. If the call fails, the zeroed buffer gives an
    // empty name.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

LONG_PTR Style(HWND window) {
    return GetWindowLongPtrW(window, GWL_STYLE);
}

RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // For a window that is not a child, GetParent may return its owner, so the style is tested
    // first. Such windows keep screen coordinates.
    HWND parent = (Style(window) & WS_CHILD) ? GetParent(window) : nullptr;
    if (parent != nullptr) {
        // The rectangle is mapped as two points, its top left and bottom right corners.
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    }
    return rect;
}

SIZE ClientSize(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

bool IsChecked(HWND button) {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_NORMAL, Scaled(AnswerTimeout), &state);
    // The third state of a three-state button is not checked, and neither is a button that does
    // not answer.
    return state == BST_CHECKED;
}

bool IsShown(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

bool IsEnabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}

// GetFocus sees only the calling thread's windows, so the thread that owns the window is asked
// about. The window must still exist: for a destroyed one ThreadOf gives 0, which GetGUIThreadInfo
// takes to mean the foreground thread.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(ThreadOf(window), &info) ? info.hwndFocus : nullptr;
}

HWND ActiveOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(ThreadOf(window), &info) ? info.hwndActive : nullptr;
}

HWND Child(HWND parent, int id) {
    return GetDlgItem(parent, id);
}

// ---- Input --------------------------------------------------------------------------

bool Activate(HWND topLevel) {
    if (GetForegroundWindow() == topLevel) {
        return true;
    }
    // The system may refuse the request, so success is judged by which window is really in front
    // and not by this call.
    SetForegroundWindow(topLevel);
    return WaitUntil([topLevel] { return GetForegroundWindow() == topLevel; }, 2000);
}

// Modifiers go down in the order of the table and come up in reverse. Ctrl+Shift+S becomes Ctrl
// down, Shift down, S down, S up, Shift up, Ctrl up. Returns false when the window cannot be
// brought to the front, since the keys would then reach another one.
bool PressKey(HWND topLevel, WORD vk, unsigned modifiers) {
    if (!Activate(topLevel)) {
        return false;
    }
    std::vector<INPUT> inputs;
    const std::pair<unsigned, WORD> held[] = {
        {Ctrl, VK_CONTROL}, {Alt, VK_MENU}, {Shift, VK_SHIFT}};
    for (const auto& [flag, key] : held) {
        if (modifiers & flag) {
            inputs.push_back(KeyInput(key, false));
        }
    }
    inputs.push_back(KeyInput(vk, false));
    inputs.push_back(KeyInput(vk, true));
    for (auto it = std::rbegin(held); it != std::rend(held); ++it) {
        if (modifiers & it->first) {
            inputs.push_back(KeyInput(it->second, true));
        }
    }
    // One call for the whole list keeps other input from slipping in between. A smaller count
    // means that some of the events were blocked.
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

// The wParam names the buttons held after the event, so a press carries its own button and a
// release carries 0. The point is in client coordinates of the window.
void PostMouseButton(HWND window, POINT point, UINT message) {
    const WPARAM keys = (message == WM_LBUTTONDOWN)   ? MK_LBUTTON
                        : (message == WM_RBUTTONDOWN) ? MK_RBUTTON
                                                      : 0;
    PostMessageW(window, message, keys, MAKELPARAM(point.x, point.y));
}

void PostMouseMove(HWND window, POINT point) {
    PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
}

// The three messages share one queue and keep this order, so the control sees the pointer arrive
// before the button goes down.
void PostClickAt(HWND window, POINT point) {
    PostMouseMove(window, point);
    PostMouseButton(window, point, WM_LBUTTONDOWN);
    PostMouseButton(window, point, WM_LBUTTONUP);
}

bool Click(HWND control) {
    // A posted message reaches even a hidden or disabled control, which a real click would not, so
    // both are ruled out here.
    if (!IsShown(control) || !IsEnabled(control)) {
        return false;
    }
    const SIZE size = ClientSize(control);
    // Aims at the middle: a control of 75 by 23 is clicked at (37, 11). The messages are only
    // posted, so true does not mean that the click has been handled.
    PostClickAt(control, POINT{size.cx / 2, size.cy / 2});
    return true;
}

// ---- Message boxes --------------------------------------------------------------------

MessageBoxInfo ReadMessageBox(HWND box) {
    MessageBoxInfo info;
    info.caption = Text(box);
    // The text is read from the box's child with this id; a dialog without such a child gives an
    // empty text.
    info.text = Text(GetDlgItem(box, 0xFFFF));
    for (HWND child : DirectChildren(box)) {
        // The button kind is a number in the low style bits, so it is masked out and compared
        // whole. Check boxes, radio buttons and group boxes drop out this way.
        const LONG_PTR type = Style(child) & BS_TYPEMASK;
        if (ClassName(child) == L"Button" && IsWindowVisible(child) &&
            (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
            info.buttons.push_back(Text(child));
        }
    }
    // May take a second before scaling, when the icon shown is none of the known ones.
    info.icon = ClassifyIcon(box);
    info.owner = GetWindow(box, GW_OWNER);
    return info;
}

// Posts the command that the button itself would send. Posting returns at once, so the caller is
// not held up by what the program does after the box closes.
void DismissMessageBox(HWND box, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

const char* ToString(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::None:
        return "none";
    case BoxIcon::Stop:
        return "stop";
    case BoxIcon::Warning:
        return "warning";
    case BoxIcon::Information:
        return "information";
    case BoxIcon::Question:
        return "question";
    case BoxIcon::Other:
        // Leaves the switch for the last return, which also covers a value outside the
        // enumeration.
        break;
    }
    return "other";
}

// ---- Pixels -----------------------------------------------------------------------------

COLORREF PixelAt(HWND window, POINT client) {
    HWND root = GetAncestor(window, GA_ROOT);
    // The pixel is read through the top-level window's context, so the point is first moved into
    // that window's client coordinates.
    MapWindowPoints(window, root, &client, 1);
    HDC dc = GetDC(root);
    const COLORREF colour = GetPixel(dc, client.x, client.y);
    ReleaseDC(root, dc);
    return colour;
}

// Turns a capture into colours stored row by row from the top, so that the pixel at (x, y) is at y
// * width + x. A failed capture gives an empty Pixels.
Pixels ClientPixels(HWND window) {
    HWND root = GetAncestor(window, GA_ROOT);
    POINT origin{0, 0};
    MapWindowPoints(window, root, &origin, 1);
    const SIZE size = ClientSize(window);
    HDC dc = GetDC(root);
    const Capture capture = CaptureFrom(dc, origin.x, origin.y, size.cx, size.cy);
    ReleaseDC(root, dc);
    Pixels pixels;
    if (capture.width == 0) {
        return pixels;
    }
    pixels.width = capture.width;
    pixels.height = capture.height;
    pixels.colours.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
    for (int y = 0; y < pixels.height; ++y) {
        // The capture starts with its lowest row: in one of 100 rows, the top row y = 0 is stored
        // row 99.
        const std::uint8_t* row =
            capture.bgr.data() +
            static_cast<std::size_t>(capture.height - 1 - y) * capture.Stride();
        for (int x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = row + x * 3;
            pixels.colours[static_cast<std::size_t>(y) * pixels.width + x] = RGB(p[2], p[1], p[0]);
        }
    }
    return pixels;
}

// Tells whether the caption draws this icon: it captures the caption's left part, finds the best
// place for the icon in it, and accepts the icon only if it fits closely and better than the
// system's default icons do.
bool CaptionShowsIcon(HWND topLevel, HICON icon) {
    RECT window{};
    POINT client{0, 0};
    if (icon == nullptr || !GetWindowRect(topLevel, &window) ||
        !ClientToScreen(topLevel, &client)) {
        return false;
    }
    // The caption's left end: everything above the client area, as wide as a
    // few icons, where the system draws the window's small icon.
    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    const int bandWidth = 4 * cx;
    const int bandHeight = client.y - window.top;
    // Without a caption at least as high as the small icon there is no place where it could fit.
    if (bandHeight < cy) {
        return false;
    }
    // The window context covers the frame and caption too, with (0, 0) at the window's outer
    // corner, as the capture below expects.
    HDC dc = GetWindowDC(topLevel);
    const Capture band = CaptureFrom(dc, 0, 0, bandWidth, bandHeight);
    ReleaseDC(topLevel, dc);
    if (band.width == 0) {
        return false;
    }
    // Takes y from the top and hides the bottom-up storage, so the loops below can count
    // downwards.
    const auto at = [](const Capture& c, int x, int y) {
        return c.bgr.data() + static_cast<std::size_t>(c.height - 1 - y) * c.Stride() + x * 3;
    };
    // The caption's own colour, under the icon's transparent parts: the most
    // frequent one in the band.
    std::vector<std::pair<COLORREF, int>> counts;
    for (int y = 0; y < band.height; ++y) {
        for (int x = 0; x < band.width; ++x) {
            const std::uint8_t* p = at(band, x, y);
            const COLORREF c = RGB(p[2], p[1], p[0]);
            auto it = std::find_if(counts.begin(), counts.end(),
                                   [c](const auto& entry) { return entry.first == c; });
            if (it == counts.end()) {
                counts.emplace_back(c, 1);
            } else {
                ++it->second;
            }
        }
    }
    // The band has at least one pixel here, so counts is not empty and the iterator can be
    // dereferenced.
    const COLORREF caption =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    // Where in the band each picture fits best, and how well.
    const auto bestFit = [&](HICON candidate) {
        const Capture drawn = Render(candidate, caption, cx, cy);
        long long best = -1;
        // Tries each position at which the icon lies wholly inside the band. A band of 64 by 30
        // and an icon of 16 by 16 give 49 * 15 = 735 positions.
        for (int top = 0; top + cy <= band.height; ++top) {
            for (int left = 0; left + cx <= band.width; ++left) {
                long long sum = 0;
                for (int y = 0; y < cy; ++y) {
                    for (int x = 0; x < cx; ++x) {
                        const std::uint8_t* a = at(band, left + x, top + y);
                        const std::uint8_t* b = at(drawn, x, y);
                        sum +=
                            std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
                    }
                }
                if (best < 0 || sum < best) {
                    best = sum;
                }
            }
        }
        return best;
    };
    const long long ours = bestFit(icon);
    // Scaling differs between the system's drawing and ours: allow for that,
    // not for another picture.
    if (ours < 0 || ours > static_cast<long long>(cx) * cy * 3 * 24) {
        // For an icon of 16 by 16 the bound is 16 * 16 * 3 * 24 = 18432, an average of 24 in each
        // colour byte.
        return false;
    }
    for (LPCWSTR standIn : {IDI_APPLICATION, IDI_WINLOGO}) {
        const long long other = bestFit(LoadIconW(nullptr, standIn));
        // A default icon that fits equally well also rules ours out, so asking for a default icon
        // itself gives false.
        if (other >= 0 && other <= ours) {
            return false;
        }
    }
    return true;
}

bool SaveScreenshot(HWND window, const std::wstring& bmpPath) {
    HWND root = GetAncestor(window, GA_ROOT);
    RECT rect{};
    RECT rootRect{};
    if (!GetWindowRect(window, &rect) || !GetWindowRect(root, &rootRect)) {
        return false;
    }
    HDC dc = GetWindowDC(root);
    // Both rectangles are in screen coordinates, so their difference is the place within the
    // root's window context: a window at (140, 190) in a root at (100, 100) starts at (40, 90).
    const Capture capture = CaptureFrom(dc, rect.left - rootRect.left, rect.top - rootRect.top,
                                        rect.right - rect.left, rect.bottom - rect.top);
    ReleaseDC(root, dc);
    // An empty capture returns false before a file is created.
    return capture.width > 0 && WriteBmp(bmpPath, capture);
}

// ---- Around the tests -----------------------------------------------------------

std::wstring FolderOfThisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A length equal to the size means a path cut short, so the loop goes round again with a
        // larger buffer.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps the trailing separator, so a file name can be appended directly. A path without any
    // separator gives an empty folder, since npos + 1 is 0.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

HMODULE LoadResourcesOf(const std::wstring& path) {
    // Mapped as data, the module runs none of its code and serves only for reading resources. The
    // result is null on failure, and the caller frees it.
    return LoadLibraryExW(path.c_str(), nullptr,
                          LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
}

std::wstring InWorkingFolder(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring path = folder;
    // Avoids a doubled backslash when the current directory is the root of a drive.
    if (!path.empty() && path.back() != L'\\') {
        path += L'\\';
    }
    return path + name;
}

std::string Utf8(const std::wstring& text) {
    // Measures first, so the second call has exactly the bytes it needs; an empty text measures 0
    // and comes back empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

} // namespace uidriver
