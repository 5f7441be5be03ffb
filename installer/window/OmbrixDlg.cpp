#include "OmbrixDlg.h"

#include "BoxTexts.h"
#include "ButtonArt.h"
#include "Boxes.h"
#include "InstallRun.h"
#include "Text.h"
#include "GameFolder.h"
#include "Picture.h"
#include "resource.h"
// Written by the build from the setting OMBRIX_TITLE.
#include "ombrix_title.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// What a run's thread gives the window when it ends.
struct RunOutcome {
    ombrix::RunKind kind = ombrix::RunKind::Install;
    ombrix::InstallResult result;
};

std::wstring g_gameFolder;

namespace {

using ombrix::InstallerCaption;

// From the installation's thread to the window: bytes written so far and in
// all, in units of 64 KB (wParam, lParam); and the outcome (lParam, an
// RunOutcome the window then owns).
constexpr UINT WM_INSTALL_PROGRESS = WM_APP + 1;
constexpr UINT WM_INSTALL_DONE = WM_APP + 2;
// From the painting to the window: a picture could not be shown (wParam, the
// resource id; lParam, the error code).
constexpr UINT WM_PICTURE_FAILED = WM_APP + 3;
// From the installation's thread: the installation has committed; its own
// temporary files are being removed meanwhile.
constexpr UINT WM_INSTALL_COMMITTED = WM_APP + 4;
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

// The system's words for an error code, as the boxes give them.
std::wstring Reason(std::uint32_t error) {
    return ombrix::ReasonText(platform::SystemMessage(error), error);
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

// What the run's thread is given.
struct RunJob {
    HWND dialog;
    ombrix::InstallRun run;
    COmbrixDlg::PostFunction post;
    bool allowOlder;
};

// Posts to the window until the message is taken: a full queue (PostMessage
// refuses past ten thousand messages) is waited out, not lost. False when the
// window is gone.
bool PostUntilTaken(const RunJob& job, UINT message, LPARAM lParam) {
    while (!job.post(job.dialog, message, 0, lParam)) {
        if (!IsWindow(job.dialog)) {
            return false;
        }
        Sleep(50);
    }
    return true;
}

DWORD WINAPI RunOnItsThread(void* parameter) {
    const std::unique_ptr<RunJob> job(static_cast<RunJob*>(parameter));
    auto outcome = std::make_unique<RunOutcome>();
    outcome->kind = job->run.Kind();
    ombrix::InstallOptions options;
    options.allowOlder = job->allowOlder;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
        job->post(job->dialog, WM_INSTALL_PROGRESS, static_cast<WPARAM>(done >> ProgressUnitShift),
                  static_cast<LPARAM>(total >> ProgressUnitShift));
    };
    // The player hears of success as soon as it holds; the clean-up that
    // follows is no part of what the player waits for. A restore's outcome box
    // comes at its end.
    options.succeeded = [&] {
        if (outcome->kind == ombrix::RunKind::Install) {
            PostUntilTaken(*job, WM_INSTALL_COMMITTED, 0);
        }
    };
    outcome->result = job->run.Run(options);
    // The window waits for this message to let itself be closed.
    if (PostUntilTaken(*job, WM_INSTALL_DONE, reinterpret_cast<LPARAM>(outcome.get()))) {
        outcome.release();
    }
    return 0;
}

bool PointerOver(HWND window) {
    POINT pointer{};
    return GetCursorPos(&pointer) && WindowFromPoint(pointer) == window;
}

} // namespace

COmbrixDlg::COmbrixDlg(bool folderRight, platform::FileCalls& calls,
                       std::uint64_t progressBarFrom, PostFunction post)
    : m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_calls(calls), m_folderRight(folderRight), m_progressBarFrom(progressBarFrom),
      m_post(post) {}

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
    case WM_ERASEBKGND:
        // The paint covers the whole client area: the dialog's grey would only
        // show before it.
        if (m_picture) {
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_SIZE:
        OnSize();
        return FALSE;
    case WM_MOUSEMOVE:
        OnMouseMove(flags, point);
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
        const std::unique_ptr<RunOutcome> outcome(reinterpret_cast<RunOutcome*>(lParam));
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
    g_gameFolder = ombrix::GameFolderOfThisProgram();
    // The way back for a player without a command line.
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_RESTORE, RestoreItem);
    }
    // Ready before the window shows, which it does once this returns: its first
    // paint, like every other, only copies.
    RECT client;
    GetClientRect(m_hWnd, &client);
    m_picture.emplace(GetModuleHandleW(nullptr), client.right - client.left,
                      client.bottom - client.top);
    return TRUE;
}

void COmbrixDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    const platform::scope_exit ended([&] { EndPaint(m_hWnd, &paint); });
    if (!m_picture) {
        return;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    PaintContent(dc, paint.rcPaint, *m_picture, m_hover);
    DrawProgress(dc, client);
    // A picture that could not be decoded stays so: one box per run, opened
    // after the paint.
    if (m_picture->Failure() && !m_pictureFailureReported) {
        m_pictureFailureReported = true;
        PostMessageW(m_hWnd, WM_PICTURE_FAILED,
                     static_cast<WPARAM>(m_picture->Failure()->resourceId),
                     static_cast<LPARAM>(m_picture->Failure()->code));
    }
}

void COmbrixDlg::OnSize() {
    RECT client;
    GetClientRect(m_hWnd, &client);
    if (m_picture) {
        m_picture->FitTo(client.right - client.left, client.bottom - client.top);
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void COmbrixDlg::OnPictureFailed(const ombrix::PictureFailure& failure) {
    const std::wstring text = ombrix::PictureFailureText(PictureName(failure.resourceId), failure,
                                                         platform::SystemMessage(failure.code));
    MessageBoxW(m_hWnd, text.c_str(), InstallerCaption, MB_OK | MB_ICONWARNING);
}

namespace {

// The progress bar's strip along the bottom edge, clear of the button.
RECT ProgressStrip(const RECT& client) {
    const int h = client.bottom - client.top;
    return {0, h - std::max(6, h / 80), client.right - client.left, h};
}

} // namespace

bool COmbrixDlg::ShowsProgress() const {
    return m_installThread && m_busyShown && m_total != 0 && m_total >= m_progressBarFrom;
}

void COmbrixDlg::DrawProgress(HDC dc, const RECT& client) const {
    if (dc == nullptr || !ShowsProgress()) {
        return;
    }
    const RECT track = ProgressStrip(client);
    RECT done = track;
    done.right = static_cast<int>(track.right * std::min(m_done, m_total) / m_total);
    const platform::unique_hbrush trackBrush(CreateSolidBrush(RGB(48, 48, 48)));
    const platform::unique_hbrush doneBrush(CreateSolidBrush(RGB(64, 160, 255)));
    FillRect(dc, &track, trackBrush.get());
    FillRect(dc, &done, doneBrush.get());
}

void COmbrixDlg::InvalidateProgress() {
    if (!ShowsProgress()) {
        return;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    const RECT strip = ProgressStrip(client);
    InvalidateRect(m_hWnd, &strip, FALSE);
}

void COmbrixDlg::PaintContent(HDC dc, const RECT& area, const ombrix::WindowPicture& picture,
                              bool hover) {
    const ombrix::Picture& shown = picture.Of(hover);
    if (!shown.bitmap) {
        // There was no memory for the ready picture: its plain stand-ins.
        ombrix::DrawPlainBackground(
            dc, {area.left, area.top, area.right - area.left, area.bottom - area.top});
        const RECT button = picture.ButtonRect();
        ombrix::DrawPlainButton(
            dc, {button.left, button.top, button.right - button.left, button.bottom - button.top},
            hover);
        return;
    }
    const platform::unique_hdc memory(CreateCompatibleDC(dc));
    const auto selected = platform::SelectInto(memory.get(), shown.bitmap.get());
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory.get(),
           area.left, area.top, SRCCOPY);
}

void COmbrixDlg::OnMouseMove(UINT, POINT point) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    const bool inside = ombrix::IsInButtonRegion(point.x, point.y, client.right - client.left,
                                                 client.bottom - client.top);
    if (inside != m_hover) {
        m_hover = inside;
        // The two states differ only there; the paint follows when the queue
        // is empty.
        if (m_picture) {
            const RECT button = m_picture->ButtonRect();
            InvalidateRect(m_hWnd, &button, FALSE);
        }
    }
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
    StartRun(ombrix::RunKind::Install, false);
}

void COmbrixDlg::OnRestoreItem() {
    if (m_installThread) {
        return;
    }
    if (ombrix::ShowBox(m_hWnd, ombrix::RestoreQuestionBox()) == IDYES) {
        StartRun(ombrix::RunKind::Restore, false);
    }
}

void COmbrixDlg::StartRun(ombrix::RunKind kind, bool allowOlder) {
    // One run at a time: releases while it runs do nothing.
    if (m_installThread) {
        return;
    }
    // Once the folder is right (the program's start, or the run before, left
    // nothing of a run behind), the run does not look again.
    ombrix::InstallRun run(kind, g_gameFolder, m_calls);
    if (m_folderRight) {
        run.AfterStartRecovery();
    }
    auto job = std::make_unique<RunJob>(RunJob{m_hWnd, std::move(run), m_post, allowOlder});
    m_done = 0;
    m_total = 0;
    m_installThread.reset(CreateThread(nullptr, 0, RunOnItsThread, job.get(), 0, nullptr));
    if (!m_installThread) {
        const ombrix::InstallResult result =
            ombrix::Failed(ombrix::InstallStatus::WriteFailed, g_gameFolder, GetLastError());
        ombrix::ShowBoxes(m_hWnd, ombrix::BoxesOf(kind, result, Reason));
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
    InvalidateProgress();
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
    InvalidateProgress();
}

void COmbrixDlg::OnInstallDone(const RunOutcome& outcome) {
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
    m_folderRight = ombrix::LeavesFolderRight(result.status);
    std::vector<ombrix::Box> boxes = ombrix::BoxesOf(outcome.kind, result, Reason);
    if (outcome.kind == ombrix::RunKind::Install) {
        if (result.status == ombrix::InstallStatus::NewerPatch) {
            if (ombrix::ShowBox(m_hWnd, boxes.front()) == IDYES) {
                StartRun(ombrix::RunKind::Install, true);
            }
            return;
        }
        if (result.status == ombrix::InstallStatus::Installed) {
            if (m_completionBox == CompletionBox::Shown) {
                // The completion box is open (this runs inside its message
                // loop): the end waits until the player has closed it.
                m_pendingBoxes = std::move(boxes);
                m_pendingBoxes->erase(m_pendingBoxes->begin());
                return;
            }
            if (m_completionBox == CompletionBox::Closed) {
                boxes.erase(boxes.begin());
            }
            FinishInstallation(boxes);
            return;
        }
    }
    // The window stays: the player may try again, install, or close it.
    ombrix::ShowBoxes(m_hWnd, boxes);
}

void COmbrixDlg::OnInstallCommitted() {
    m_completionBox = CompletionBox::Shown;
    ombrix::ShowBox(m_hWnd, ombrix::BoxesOf(ombrix::RunKind::Install, {}, Reason).front());
    m_completionBox = CompletionBox::Closed;
    if (m_pendingBoxes) {
        FinishInstallation(*m_pendingBoxes);
    }
}

void COmbrixDlg::FinishInstallation(const std::vector<ombrix::Box>& boxes) {
    ombrix::ShowBoxes(m_hWnd, boxes);
    ombrix::StartNotepadOnReadme(g_gameFolder);
    ExitProcess(0);
}

void COmbrixDlg::ShowUnexpectedError(const wchar_t* text) {
    MessageBoxW(m_hWnd, text, InstallerCaption, MB_OK | MB_ICONERROR);
}

