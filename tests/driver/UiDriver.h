#pragma once

// Drives the window of another Windows program from a test: starts it, finds its
// windows, reads their state, gives them input and reads the message boxes it
// shows. Made for Wine, where the tests run. On Windows the same calls work for a
// program that runs with the test's own rights (Ombrix), but not for Tavrel: its
// manifest asks for administrator rights, so CreateProcessW from a test that is
// not elevated fails with ERROR_ELEVATION_REQUIRED (740), and an elevated window
// takes no input (SendInput, posted messages) from a process below its integrity
// level. Wine does neither, and starts and drives both programs alike.
//
// Input paths, chosen by what reaches the program as a player's input would:
// - Keys go through SendInput to the foreground window, so that the target's
//   message loop (IsDialogMessage, TranslateMessage, mnemonics) sees real key
//   events with a matching key state (Shift+Tab needs GetKeyState(VK_SHIFT)).
// - Mouse clicks and moves are posted to the control with client coordinates:
//   they need neither the foreground nor the pointer, which a virtual display
//   shares with every window.
//
// One header for the whole driver: an end-to-end test uses every part of it
// together. Each section below is made in its own file: Process.cpp,
// WindowState.cpp, Input.cpp, MessageBoxes.cpp, Pixels.cpp, Icons.cpp,
// Pictures.cpp, TestFiles.cpp, Modules.cpp; DriverInternal.h holds what they share.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace uidriver {

constexpr DWORD DefaultTimeout = 10000;

// `ms` stretched by the whole factor in the environment variable
// UIDRIVER_TIME_SCALE (1 when unset): a harness that runs the programs under an
// emulator sets it. Every deadline of the driver is stretched by it, and a
// test's own deadlines go through it too. It is for deadlines only, after which
// a test gives up and fails: the driver waits for events, never for the time
// something is assumed to take.
DWORD Scaled(DWORD ms);

// The command line that starts `exePath` with `arguments`: the path quoted,
// since a game folder's path often holds spaces.
std::wstring CommandLineOf(const std::wstring& exePath, const std::wstring& arguments);

// Polls `condition` every few milliseconds until it holds or `timeoutMs` passes.
// Returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = DefaultTimeout);

// What a program holds, read from outside for leak checks. A figure the platform
// does not report is empty: Wine counts neither GDI nor user objects.
struct ResourceUse {
    std::optional<DWORD> gdiObjects;
    std::optional<DWORD> userObjects;
    std::optional<DWORD> handles;
    std::optional<std::size_t> privateBytes; // committed private memory
};

// A started program. Destroying the object ends the program if it still runs, so
// a failed test leaves nothing behind.
class Process {
public:
    // Starts `exePath` without arguments (or with `arguments`), with `folder` as
    // its working folder; its standard error goes to the file `errorOutput`
    // when one is named. Throws std::runtime_error if it cannot start.
    static Process Start(const std::wstring& exePath, const std::wstring& folder,
                         const std::wstring& arguments = L"",
                         const std::wstring& errorOutput = L"");
    // Takes charge of a running program found by its id, such as one that the
    // program under test started. Throws std::runtime_error if it cannot be opened.
    static Process Attach(DWORD id);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_; }
    bool Running() const;

    // Waits for the program to end and gives its exit code. If it has not ended
    // within the timeout it is killed and the result is empty.
    std::optional<DWORD> WaitForExit(DWORD timeoutMs = DefaultTimeout);
    void Kill();

    // Top-level windows of the program, in z-order.
    std::vector<HWND> TopLevelWindows(bool visibleOnly = true) const;
    // The first visible top-level window of the program with this class and
    // title (either may be null to match any), or null after the timeout.
    HWND WaitForWindow(const wchar_t* className, const wchar_t* title,
                       DWORD timeoutMs = DefaultTimeout) const;
    // A visible message box (dialog class #32770) of the program, or null. With
    // `owner`, only a box that `owner` owns: the main window of a dialog-based
    // program is of that class too. With `evenHidden`, also a box not shown yet:
    // MessageBox creates the box hidden and shows it the first time its message
    // loop finds the queue empty.
    HWND FindMessageBox(HWND owner = nullptr, bool evenHidden = false) const;
    HWND WaitForMessageBox(DWORD timeoutMs = DefaultTimeout, HWND owner = nullptr) const;

    // Returns once the program's thread that owns `window` has nothing left to
    // do: it has handled what was sent, posted or typed to it before, what that
    // posted, typed or invalidated in turn, and Wine has put what it painted on
    // the screen. A message box that a handler opened exists by then (it may not
    // be shown yet: see FindMessageBox). The thread tells it itself, through a
    // hook set on it for the call (SettleHook.cpp). Work of the program's other
    // threads, and its timers still to come, are not waited for. False when the
    // thread or the program ended, or the thread did not get there within the
    // default timeout.
    bool Settle(HWND window) const;

    // What the program holds now.
    ResourceUse Resources() const;

private:
    Process(HANDLE process, HANDLE thread, DWORD id);
    void Close();

    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
};

// Ids of the running programs whose executable has this file name (L"notepad.exe"),
// compared without regard to case.
std::vector<DWORD> ProcessIdsNamed(const wchar_t* imageName);

// The modules a program run had the system map into it (Modules.cpp).
struct LoadedModules {
    std::vector<std::wstring> names; // file names in lower case, in load order
    std::optional<DWORD> exitCode;   // empty when the run was stopped
};
// Runs `exePath` with `arguments` in `folder` to its end under the debugging
// interface, which reports every module as it is mapped, the executable's own
// DLLs and those it loads later alike. The run is stopped (killed) once the
// module named `stopAt` is mapped, or when `timeoutMs` passes without the
// program's next step. Throws std::runtime_error if it cannot start.
LoadedModules RunListingModules(const std::wstring& exePath, const std::wstring& folder,
                                const std::wstring& arguments, const std::wstring& stopAt = L"",
                                DWORD timeoutMs = DefaultTimeout);

// ---- Reading a window ---------------------------------------------------------

std::wstring Text(HWND window);
std::wstring ClassName(HWND window);
LONG_PTR Style(HWND window);
// The window's rectangle in the client coordinates of its parent (of the screen
// for a top-level window).
RECT RectInParent(HWND window);
SIZE ClientSize(HWND window);
// Check state of a check box or radio button (BM_GETCHECK == BST_CHECKED).
bool IsChecked(HWND button);
// Visible means the window and all its ancestors are shown.
bool IsShown(HWND window);
bool IsEnabled(HWND window);
// The window with the keyboard focus in the thread that owns `window`, or null.
HWND FocusOf(HWND window);
// The direct child of `parent` with this control id, or null.
HWND Child(HWND parent, int id);

// ---- Input --------------------------------------------------------------------

enum Modifiers : unsigned { NoModifier = 0, Shift = 1, Ctrl = 2, Alt = 4 };

// Presses and releases `vk` with the given modifiers held, as keyboard input to
// the foreground window after activating `topLevel` (letters: 'A'..'Z').
// Returns false if `topLevel` could not be brought to the foreground.
bool PressKey(HWND topLevel, WORD vk, unsigned modifiers = NoModifier);

// Pointer input at `point`, in the client coordinates of `window`, posted to the
// window itself: input meant for a child must be posted to the child.
// Posts a pointer move to `point` in the client coordinates of `window`.
void PostMouseMove(HWND window, POINT point);
void PostMouseButton(HWND window, POINT point, UINT message);
// Clicks (moves to, presses and releases the left button at) the middle of a
// control. A disabled or hidden control gets nothing and
// the result is false: real input would never reach it.
bool Click(HWND control);

// ---- Message boxes ------------------------------------------------------------

enum class BoxIcon { None, Stop, Warning, Information, Question, Other };

struct MessageBoxInfo {
    std::wstring caption;
    std::wstring text;
    std::vector<std::wstring> buttons; // texts of the visible push buttons
    BoxIcon icon = BoxIcon::None;
    HWND owner = nullptr;
};

MessageBoxInfo ReadMessageBox(HWND box);
// Dismisses the box as its button `id` would (IDOK, IDCANCEL, ...).
void DismissMessageBox(HWND box, int id = IDOK);
const char* ToString(BoxIcon icon);

// ---- Pixels -------------------------------------------------------------------

// The colour of a pixel of the window's client area (also of a child control:
// pixels are read through the top-level window, the only way that works for the
// controls of another process under Wine).
COLORREF PixelAt(HWND window, POINT client);

// All pixels of the window's client area as the screen shows them, read at once
// (reading them one by one from another process takes a round trip each).
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours; // rows from the top

    COLORREF At(int x, int y) const { return colours[static_cast<std::size_t>(y) * width + x]; }
};
Pixels ClientPixels(HWND window);

// Whether the caption of the top-level window shows `icon` rather than one of
// the system's stand-in icons. Give the icon at the size the program loaded it:
// it is shrunk to the small icon size here as the caption shrinks it. Under Wine
// a window's icons cannot be asked for from another process (WM_GETICON is not
// delivered there); what the caption shows can still be read.
bool CaptionShowsIcon(HWND topLevel, HICON icon);

// Saves the whole window (frame and caption included) as a 24-bit BMP file, as
// it shows on the screen.
// Returns false if the file could not be written.
bool SaveScreenshot(HWND window, const std::wstring& bmpPath);

// ---- Pictures ----------------------------------------------------------------------

// A decoded picture: straight-alpha B, G, R, A bytes, top row first. Decoded
// here, by the test's side, so that what a program should show is never taken
// from the program's own decoding.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;

    const std::uint8_t* At(int x, int y) const {
        return &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    COLORREF Colour(int x, int y) const {
        const std::uint8_t* p = At(x, y);
        return RGB(p[2], p[1], p[0]);
    }
    int Alpha(int x, int y) const { return At(x, y)[3]; }
};

// Decodes PNG bytes with the system's codecs; an empty picture when it cannot.
DecodedPicture DecodePng(const void* bytes, std::size_t size);
// The "PNG" resource `id` of `module`, decoded; empty when it is not there.
DecodedPicture DecodePngResource(HMODULE module, WORD id);

// ---- Around the tests -----------------------------------------------------------

// The folder of the running test or benchmark, ending in a backslash: the
// programs under test are built beside it.
std::wstring FolderOfThisProgram();

// A built program's resources, mapped as an image and not run.
HMODULE LoadResourcesOf(const std::wstring& path);

// `name` in the working folder, where tests leave their screenshots.
std::wstring InWorkingFolder(const std::wstring& name);

// Text for test messages, which gtest prints as bytes.
std::string Utf8(const std::wstring& text);

} // namespace uidriver
