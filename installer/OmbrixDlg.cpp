#include "OmbrixDlg.h"

#include "BoxTexts.h"
#include "ButtonArt.h"
#include "InstallJournal.h"
#include "InstallPatch.h"
#include "InstallerRules.h"
#include "Picture.h"
#include "res/resource.h"
// Written by the build from the setting OMBRIX_TITLE.
#include "ombrix_title.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// What an installation's thread gives the window when it ends.
struct InstallOutcome {
    ombrix::InstallResult result;
    bool restore = false;
};

BOOL g_bHover = FALSE;
std::wstring g_gameFolder;

namespace {

using ombrix::InstallerCaption;

// From the installation's thread to the window: bytes written so far and in
// all, in units of 64 KB (wParam, lParam); and the outcome (lParam, an
// InstallOutcome the window then owns).
constexpr UINT WM_INSTALL_PROGRESS = WM_APP + 1;
constexpr UINT WM_INSTALL_DONE = WM_APP + 2;
// From the painting to the window: a picture could not be shown (wParam, the
// resource id; lParam, the error code).
constexpr UINT WM_PICTURE_FAILED = WM_APP + 3;
// From the installation's thread: the installation has committed; its own
// temporary files are being removed meanwhile.
constexpr UINT WM_INSTALL_COMMITTED = WM_APP + 4;
// The size of the button pictures the installer carries: a plain button drawn
// in place of an undecodable one takes the same place.
constexpr int ButtonPictureWidth = 500;
constexpr int ButtonPictureHeight = 300;
constexpr int ProgressUnitShift = 16;
// An installation that is over within this time shows no busy cursor and no
// progress: nothing flickers for the usual few milliseconds.
constexpr UINT_PTR BusyTimer = 1;
constexpr UINT BusyAfterMs = 150;
using ombrix::PlaceInGameFolder;
// The system menu's item that restores the former files; an id below the
// system's own, with its low four bits clear as WM_SYSCOMMAND requires.
constexpr UINT IDM_RESTORE = 0x0010;
const wchar_t RestoreItem[] = L"恢复安装前的文件…";

// The running executable's full path, however long.
std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring SystemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length);
        GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    folder.resize(wcslen(folder.c_str()));
    return folder;
}

// Notepad from the system folder, never one found beside the installer, with
// the command as wide text so that any game folder or readme name survives.
void StartNotepad(const std::wstring& command) {
    const std::wstring notepad = SystemFolder() + L"\\notepad.exe";
    std::vector<wchar_t> commandLine(command.begin(), command.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(notepad.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The system's text for an error code, without its line end; empty when the
// system has none.
std::wstring SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length != 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) {
        reason.pop_back();
    }
    return reason;
}

std::wstring SystemReason(DWORD error) {
    return SystemText(error) + L"（错误代码 " + std::to_wstring(error) + L"）";
}

std::wstring PictureName(int resourceId) {
    switch (resourceId) {
    case IDB_BACKGROUND:
        return ombrix::BackgroundPictureName;
    case IDB_BUTTON_HOVER:
        return ombrix::HoverButtonPictureName;
    default:
        return ombrix::ButtonPictureName;
    }
}

// The box text for an installation or recovery that did not succeed.
std::wstring FailureText(const ombrix::InstallResult& result) {
    return ombrix::FailureText(result, SystemReason(result.error));
}

// What the installation's thread is given.
struct InstallJob {
    HWND dialog;
    std::wstring gameFolder;
    ombrix::InstallFileCalls* calls;
    COmbrixDlg::PostFunction post;
    bool restore;
    bool allowOlder;
};

DWORD WINAPI RunInstallation(void* parameter) {
    const std::unique_ptr<InstallJob> job(static_cast<InstallJob*>(parameter));
    auto outcome = std::make_unique<InstallOutcome>();
    // Nothing may leave a thread's function: a failure becomes the outcome, and
    // whatever the cut-off installation left is put back.
    DWORD unexpected = ERROR_SUCCESS;
    try {
        ombrix::InstallOptions options;
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            job->post(job->dialog, WM_INSTALL_PROGRESS,
                         static_cast<WPARAM>(done >> ProgressUnitShift),
                         static_cast<LPARAM>(total >> ProgressUnitShift));
        };
        // The player hears of success as soon as it is on the disk; the clean-up
        // that follows is no part of what the player waits for. A restore's
        // outcome box comes at its end.
        options.committed = [&] {
            if (job->restore) {
                return;
            }
            while (!job->post(job->dialog, WM_INSTALL_COMMITTED, 0, 0) && IsWindow(job->dialog)) {
                Sleep(50);
            }
        };
        outcome->restore = job->restore;
        options.allowOlder = job->allowOlder;
        if (job->restore) {
            outcome->result = ombrix::RestoreFormerFiles(job->gameFolder, *job->calls, options);
        } else {
            outcome->result = ombrix::InstallPatch(job->gameFolder, GetModuleHandleW(nullptr),
                                                   *job->calls, options);
        }
    } catch (const std::bad_alloc&) {
        unexpected = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        unexpected = ERROR_GEN_FAILURE;
    }
    if (unexpected != ERROR_SUCCESS) {
        outcome->result = ombrix::RecoverInterruptedInstall(job->gameFolder, *job->calls);
        if (outcome->result.status == ombrix::InstallStatus::Installed) {
            outcome->result =
                ombrix::Failed(ombrix::InstallStatus::WriteFailed, job->gameFolder, unexpected);
        }
    }
    // The window waits for this message to let itself be closed: a full queue
    // (PostMessage refuses past ten thousand messages) is waited out, not lost.
    while (!job->post(job->dialog, WM_INSTALL_DONE, 0, reinterpret_cast<LPARAM>(outcome.get()))) {
        if (!IsWindow(job->dialog)) {
            return 0;
        }
        Sleep(50);
    }
    outcome.release();
    return 0;
}

bool PointerOver(HWND window) {
    POINT pointer{};
    return GetCursorPos(&pointer) && WindowFromPoint(pointer) == window;
}

} // namespace

COmbrixDlg::COmbrixDlg(ombrix::InstallFileCalls& calls, std::uint64_t progressBarFrom,
                       PostFunction post)
    : m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_calls(calls), m_progressBarFrom(progressBarFrom), m_post(post) {}

INT_PTR COmbrixDlg::DoModal() {
    return CDialogBase::DoModal(GetModuleHandleW(nullptr), IDD_INSTALLER, nullptr);
}

INT_PTR COmbrixDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const auto flags = static_cast<UINT>(wParam);
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_MOUSEMOVE:
        OnMouseMove(flags, point);
        return FALSE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(flags, point);
        return FALSE;
    case WM_LBUTTONUP:
        OnLButtonUp(flags, point);
        return FALSE;
    case WM_COMMAND:
        // Enter, Esc and the close box end the dialog without writing anything;
        // not while an installation runs, which is never left half done.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            if (!m_installThread) {
                EndDialog(m_hWnd, LOWORD(wParam));
            }
            return TRUE;
        }
        return FALSE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == IDM_RESTORE) {
            OnRestoreItem();
            return TRUE;
        }
        return FALSE;
    case WM_SETCURSOR:
        if (OnSetCursor(LOWORD(lParam))) {
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        if (wParam == BusyTimer) {
            OnBusyTimer();
            return TRUE;
        }
        return FALSE;
    case WM_QUERYENDSESSION:
        // Asks Windows to wait for the installation's last seconds; were it
        // ended anyway, the next start puts the game folder right.
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, m_installThread ? FALSE : TRUE);
        return TRUE;
    case WM_INSTALL_PROGRESS:
        OnInstallProgress(static_cast<std::uint64_t>(wParam) << ProgressUnitShift,
                          static_cast<std::uint64_t>(lParam) << ProgressUnitShift);
        return TRUE;
    case WM_PICTURE_FAILED:
        OnPictureFailed({static_cast<int>(wParam), static_cast<std::uint32_t>(lParam)});
        return TRUE;
    case WM_INSTALL_COMMITTED:
        OnInstallCommitted();
        return TRUE;
    case WM_INSTALL_DONE: {
        const std::unique_ptr<InstallOutcome> outcome(reinterpret_cast<InstallOutcome*>(lParam));
        OnInstallDone(*outcome);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

BOOL COmbrixDlg::OnInitDialog() {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    SetWindowTextW(m_hWnd, OMBRIX_WINDOW_TITLE);
    MessageBoxW(m_hWnd, PlaceInGameFolder, ombrix::StartNoticeCaption, MB_OK | MB_ICONINFORMATION);
    g_gameFolder = ombrix::DeriveGameFolder(ModulePath());
    // The way back for a player without a command line.
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_RESTORE, RestoreItem);
    }
    return TRUE;
}

void COmbrixDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC paintDc = BeginPaint(m_hWnd, &paint);
    if (IsIconic(m_hWnd)) {
        SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paintDc), 0);
        RECT client;
        GetClientRect(m_hWnd, &client);
        const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(paintDc, x, y, m_hIcon);
    }
    EndPaint(m_hWnd, &paint);

    RECT client;
    GetClientRect(m_hWnd, &client);
    const ombrix::unique_window_dc dc(m_hWnd);
    const std::optional<ombrix::PictureFailure> failure = PaintContent(dc.get(), client);
    DrawProgress(dc.get(), client);
    // Every paint fails alike: one box per run, opened after the paint.
    if (failure && !m_pictureFailureReported) {
        m_pictureFailureReported = true;
        PostMessageW(m_hWnd, WM_PICTURE_FAILED, static_cast<WPARAM>(failure->resourceId),
                     static_cast<LPARAM>(failure->code));
    }
}

void COmbrixDlg::OnPictureFailed(const ombrix::PictureFailure& failure) {
    const std::wstring text = ombrix::PictureFailureText(PictureName(failure.resourceId), failure,
                                                         SystemText(failure.code));
    MessageBoxW(m_hWnd, text.c_str(), InstallerCaption, MB_OK | MB_ICONWARNING);
}

void COmbrixDlg::DrawProgress(HDC dc, const RECT& client) const {
    if (dc == nullptr || !m_installThread || !m_busyShown || m_total == 0 ||
        m_total < m_progressBarFrom) {
        return;
    }
    // A strip along the bottom edge, clear of the button.
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    const int height = std::max(6, h / 80);
    const RECT track{0, h - height, w, h};
    const RECT done{0, h - height, static_cast<int>(w * std::min(m_done, m_total) / m_total), h};
    const ombrix::unique_hbrush trackBrush(CreateSolidBrush(RGB(48, 48, 48)));
    const ombrix::unique_hbrush doneBrush(CreateSolidBrush(RGB(64, 160, 255)));
    FillRect(dc, &track, trackBrush.get());
    FillRect(dc, &done, doneBrush.get());
}

std::optional<ombrix::PictureFailure> COmbrixDlg::PaintContent(HDC dc, const RECT& client,
                                                               HMODULE resources) {
    // Every load hands out a fresh copy of the decoded pixels, so the button is
    // premultiplied exactly once per paint.
    std::optional<ombrix::PictureFailure> failure;
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    const ombrix::Picture background = ombrix::LoadPngResource(resources, IDB_BACKGROUND);
    if (background.bitmap) {
        ombrix::DrawStretched(dc, background, {0, 0, w, h});
    } else {
        ombrix::DrawPlainBackground(dc, {0, 0, w, h});
        failure = {IDB_BACKGROUND, static_cast<std::uint32_t>(background.error)};
    }

    const bool hover = g_bHover != FALSE;
    const int buttonId = hover ? IDB_BUTTON_HOVER : IDB_BUTTON_NORMAL;
    const ombrix::Picture button = ombrix::LoadPngResource(resources, buttonId);
    if (button.bitmap) {
        ombrix::PremultiplyInPlace(button.firstRow, button.width, button.height, button.pitch);
        ombrix::DrawAlphaBlended(dc, button,
                                 ombrix::DrawnButtonRect(w, h, button.width, button.height));
    } else {
        ombrix::DrawPlainButton(
            dc, ombrix::DrawnButtonRect(w, h, ButtonPictureWidth, ButtonPictureHeight), hover);
        if (!failure) {
            failure = {buttonId, static_cast<std::uint32_t>(button.error)};
        }
    }
    return failure;
}

HCURSOR COmbrixDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void COmbrixDlg::OnMouseMove(UINT, POINT point) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    const bool inside = ombrix::IsInButtonRegion(point.x, point.y, client.right - client.left,
                                                 client.bottom - client.top);
    if (inside != (g_bHover != FALSE)) {
        g_bHover = inside ? TRUE : FALSE;
        OnPaint();
    }
}

void COmbrixDlg::OnLButtonDblClk(UINT, POINT) {
    // A double-click starts nothing by itself: its first release already did.
    // The message map then leaves the message to the default processing.
}

void COmbrixDlg::OnLButtonUp(UINT, POINT point) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    if (ombrix::IsInButtonRegion(point.x, point.y, client.right - client.left,
                                 client.bottom - client.top)) {
        OnInstallButton();
    }
}

void COmbrixDlg::OnInstallButton() {
    StartRun(false, false);
}

void COmbrixDlg::OnRestoreItem() {
    if (m_installThread) {
        return;
    }
    if (MessageBoxW(m_hWnd, ombrix::RestoreQuestion, InstallerCaption,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        StartRun(true, false);
    }
}

void COmbrixDlg::StartRun(bool restore, bool allowOlder) {
    // One installation at a time: releases while it runs do nothing.
    if (m_installThread) {
        return;
    }
    auto job = std::make_unique<InstallJob>(
        InstallJob{m_hWnd, g_gameFolder, &m_calls, m_post, restore, allowOlder});
    m_done = 0;
    m_total = 0;
    m_installThread.reset(CreateThread(nullptr, 0, RunInstallation, job.get(), 0, nullptr));
    if (!m_installThread) {
        const ombrix::InstallResult result =
            ombrix::Failed(ombrix::InstallStatus::WriteFailed, g_gameFolder, GetLastError());
        MessageBoxW(m_hWnd, FailureText(result).c_str(), InstallerCaption, MB_OK | MB_ICONERROR);
        return;
    }
    job.release();
    // Windows asks before it shuts down: it is told why this window says no.
    ShutdownBlockReasonCreate(m_hWnd, L"正在安装汉化补丁，请等待安装结束。");
    SetTimer(m_hWnd, BusyTimer, BusyAfterMs, nullptr);
}

void COmbrixDlg::OnBusyTimer() {
    KillTimer(m_hWnd, BusyTimer);
    if (!m_installThread) {
        return;
    }
    m_busyShown = true;
    if (PointerOver(m_hWnd)) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
    const ombrix::unique_window_dc dc(m_hWnd);
    RECT client;
    GetClientRect(m_hWnd, &client);
    DrawProgress(dc.get(), client);
}

bool COmbrixDlg::OnSetCursor(UINT hitTest) {
    if (!m_installThread || !m_busyShown || hitTest != HTCLIENT) {
        return false;
    }
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    return true;
}

void COmbrixDlg::OnInstallProgress(std::uint64_t done, std::uint64_t total) {
    m_done = done;
    m_total = total;
    const ombrix::unique_window_dc dc(m_hWnd);
    RECT client;
    GetClientRect(m_hWnd, &client);
    DrawProgress(dc.get(), client);
}

void COmbrixDlg::OnInstallDone(const InstallOutcome& outcome) {
    WaitForSingleObject(m_installThread.get(), INFINITE);
    const bool barShown = m_busyShown && m_total != 0 && m_total >= m_progressBarFrom;
    m_installThread.reset();
    ShutdownBlockReasonDestroy(m_hWnd);
    KillTimer(m_hWnd, BusyTimer);
    m_busyShown = false;
    if (PointerOver(m_hWnd)) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
    if (barShown) {
        // The picture again, without the bar.
        InvalidateRect(m_hWnd, nullptr, FALSE);
        UpdateWindow(m_hWnd);
    }
    const ombrix::InstallResult& result = outcome.result;
    if (outcome.restore) {
        // The window stays: the player may install again or close it.
        switch (result.status) {
        case ombrix::InstallStatus::Installed:
            MessageBoxW(m_hWnd, ombrix::RestoredText, InstallerCaption, MB_OK | MB_ICONINFORMATION);
            if (!result.leftover.empty()) {
                MessageBoxW(m_hWnd,
                            ombrix::RestoreLeftoverText(result, SystemReason(result.leftoverError))
                                .c_str(),
                            InstallerCaption, MB_OK | MB_ICONWARNING);
            }
            return;
        case ombrix::InstallStatus::NothingToRestore:
            MessageBoxW(m_hWnd, ombrix::NothingToRestoreText, InstallerCaption,
                        MB_OK | MB_ICONINFORMATION);
            return;
        default:
            MessageBoxW(m_hWnd, FailureText(result).c_str(), InstallerCaption, MB_OK | MB_ICONERROR);
            return;
        }
    }
    switch (result.status) {
    case ombrix::InstallStatus::WrongRelease:
        MessageBoxW(m_hWnd, ombrix::WrongReleaseText(result).c_str(), ombrix::FolderCheckCaption,
                    MB_OK | MB_ICONERROR);
        return;
    case ombrix::InstallStatus::NewerPatch:
        if (MessageBoxW(m_hWnd, ombrix::NewerPatchQuestion(result).c_str(), InstallerCaption,
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) {
            StartRun(false, true);
        }
        return;
    case ombrix::InstallStatus::NotGameFolder:
        MessageBoxW(m_hWnd, PlaceInGameFolder, ombrix::FolderCheckCaption, MB_OK | MB_ICONERROR);
        return;
    case ombrix::InstallStatus::PayloadDamaged:
        MessageBoxW(m_hWnd, ombrix::PayloadDamagedText, InstallerCaption, MB_OK | MB_ICONERROR);
        return;
    case ombrix::InstallStatus::Installed:
        if (m_completionBox == CompletionBox::Shown) {
            // The completion box is open (this runs inside its message loop):
            // the end waits until the player has closed it.
            m_pendingResult = result;
            return;
        }
        if (m_completionBox == CompletionBox::None) {
            MessageBoxW(m_hWnd, ombrix::InstalledText, InstallerCaption, MB_OK | MB_ICONINFORMATION);
        }
        FinishInstallation(result);
        return;
    default:
        MessageBoxW(m_hWnd, FailureText(result).c_str(), InstallerCaption, MB_OK | MB_ICONERROR);
        return;
    }
}

void COmbrixDlg::OnInstallCommitted() {
    m_completionBox = CompletionBox::Shown;
    MessageBoxW(m_hWnd, ombrix::InstalledText, InstallerCaption, MB_OK | MB_ICONINFORMATION);
    m_completionBox = CompletionBox::Closed;
    if (m_pendingResult) {
        FinishInstallation(*m_pendingResult);
    }
}

void COmbrixDlg::FinishInstallation(const ombrix::InstallResult& result) {
    if (!result.leftover.empty()) {
        MessageBoxW(m_hWnd, ombrix::LeftoverText(result, SystemReason(result.leftoverError)).c_str(),
                    InstallerCaption, MB_OK | MB_ICONWARNING);
    }
    StartNotepad(ombrix::BuildNotepadCommand(g_gameFolder));
    ExitProcess(0);
}

bool RecoverInterruptedInstallAtStart() {
    const ombrix::InstallResult result =
        ombrix::RecoverInterruptedInstall(ombrix::DeriveGameFolder(ModulePath()));
    switch (result.status) {
    case ombrix::InstallStatus::Installed:
        return true;
    case ombrix::InstallStatus::AnotherCopy:
        // Not this copy's business: the other one is at work in the folder.
        MessageBoxW(nullptr, FailureText(result).c_str(), InstallerCaption, MB_OK | MB_ICONWARNING);
        return false;
    case ombrix::InstallStatus::JournalUnreadable:
    case ombrix::InstallStatus::JournalForeign:
        MessageBoxW(nullptr, FailureText(result).c_str(), InstallerCaption, MB_OK | MB_ICONERROR);
        return true;
    default:
        MessageBoxW(nullptr, (ombrix::InterruptedText + FailureText(result)).c_str(),
                    InstallerCaption, MB_OK | MB_ICONERROR);
        return true;
    }
}

void COmbrixDlg::ShowUnexpectedError(const wchar_t* text) {
    MessageBoxW(m_hWnd, text, InstallerCaption, MB_OK | MB_ICONERROR);
}

namespace {

// The log of a run without window: UTF-8 lines, written as they come, so that
// a run that dies leaves the lines so far.
class RunLog {
public:
    explicit RunLog(const std::wstring& path) {
        if (!path.empty()) {
            file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }
    void Line(const std::wstring& line) {
        if (!file_) {
            return;
        }
        const std::string bytes = ombrix::Utf8Of(line) + "\r\n";
        DWORD written = 0;
        WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    void Outcome(const ombrix::InstallResult& result) {
        std::wstring line = L"outcome: ";
        const char* name = ombrix::StatusName(result.status);
        line.append(name, name + strlen(name));
        line += L", exit code " + std::to_wstring(ombrix::ExitCodeOf(result.status));
        if (!result.file.empty()) {
            line += L", " + result.file;
        }
        if (result.error != 0) {
            line += L": " + SystemReason(result.error);
        }
        if (!result.found.empty()) {
            line += L", found " + result.found + L", expected " + result.expected;
        }
        if (!result.leftover.empty()) {
            line += L", left: " + result.leftover;
        }
        Line(line);
    }

private:
    ombrix::unique_handle file_;
};

ombrix::InstallResult Run(const ombrix::Arguments& arguments, RunLog& log) {
    const std::wstring folder = ombrix::DeriveGameFolder(ModulePath());
    ombrix::InstallOptions options;
    options.log = [&](const std::wstring& line) { log.Line(line); };
    log.Line((arguments.restore ? L"restore in " : L"install in ") + folder);
    return arguments.restore
               ? ombrix::RestoreFormerFiles(folder, ombrix::InstallFileCalls::System(), options)
               : ombrix::InstallPatch(folder, GetModuleHandleW(nullptr),
                                      ombrix::InstallFileCalls::System(), options);
}

} // namespace

int RunSilently(const ombrix::Arguments& arguments) {
    // An unknown argument may be a setting this version does not have (a
    // folder, say): nothing is done, not even the log written.
    if (!arguments.unknown.empty()) {
        return ombrix::ExitUnknownArgument;
    }
    RunLog log(arguments.log);
    const ombrix::InstallResult result = Run(arguments, log);
    log.Outcome(result);
    return ombrix::ExitCodeOf(result.status);
}

int RestoreWithBoxes(const ombrix::Arguments& arguments) {
    if (!RecoverInterruptedInstallAtStart()) {
        return ombrix::ExitAnotherCopy;
    }
    if (MessageBoxW(nullptr, ombrix::RestoreQuestion, InstallerCaption,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        return ombrix::ExitDone;
    }
    RunLog log(arguments.log);
    const ombrix::InstallResult result = Run(arguments, log);
    log.Outcome(result);
    switch (result.status) {
    case ombrix::InstallStatus::Installed:
        MessageBoxW(nullptr, ombrix::RestoredText, InstallerCaption, MB_OK | MB_ICONINFORMATION);
        if (!result.leftover.empty()) {
            MessageBoxW(nullptr,
                        ombrix::RestoreLeftoverText(result, SystemReason(result.leftoverError)).c_str(),
                        InstallerCaption, MB_OK | MB_ICONWARNING);
        }
        break;
    case ombrix::InstallStatus::NothingToRestore:
        MessageBoxW(nullptr, ombrix::NothingToRestoreText, InstallerCaption,
                    MB_OK | MB_ICONINFORMATION);
        break;
    default:
        MessageBoxW(nullptr, FailureText(result).c_str(), InstallerCaption, MB_OK | MB_ICONERROR);
        break;
    }
    return ombrix::ExitCodeOf(result.status);
}

int RefuseUnknownArgument(const ombrix::Arguments& arguments) {
    const std::wstring text = ombrix::UnknownArgumentText(arguments.unknown);
    MessageBoxW(nullptr, text.c_str(), InstallerCaption, MB_OK | MB_ICONERROR);
    return ombrix::ExitUnknownArgument;
}
