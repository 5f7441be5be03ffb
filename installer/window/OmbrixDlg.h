#pragma once

#include "DialogBase.h"
#include "Handles.h"
#include "FileCalls.h"
#include "InstallResult.h"
#include "Outcome.h"
#include "Picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The folder of the installer's own executable, ending in a backslash.
extern std::wstring g_gameFolder;

// The installer's one window: a picture with a picture button that installs the
// patch into the game folder.
class COmbrixDlg : public ombrix::CDialogBase<COmbrixDlg> {
public:
    // How the installation's thread posts to the window; a test build makes it fail.
    using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

    // `folderRight`: the program's start put the game folder right, so the
    // first run need not. `calls` and `progressBarFrom` let a test build slow
    // the installation down and show its progress at any size; the program
    // keeps the defaults.
    explicit COmbrixDlg(bool folderRight,
                        platform::FileCalls& calls = platform::FileCalls::System(),
                        std::uint64_t progressBarFrom = DefaultProgressBarFrom,
                        PostFunction post = PostMessageW);

    INT_PTR DoModal();

    // The `area` of the window's picture in the button's state (hover or
    // normal), copied into `dc` from `picture`, where it is ready.
    static void PaintContent(HDC dc, const RECT& area, const ombrix::WindowPicture& picture,
                             bool hover);

    // A payload at least this large shows a progress bar while it is written:
    // below it the installation takes about a second or less.
    static constexpr std::uint64_t DefaultProgressBarFrom = 100u << 20;

private:
    friend class ombrix::CDialogBase<COmbrixDlg>;

    // The message map.
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void OnPaint();
    void OnSize();
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnInstallButton();
    // The system menu's restore item, after the player's yes.
    void OnRestoreItem();
    // Starts the installation's thread: an installation, going back to an
    // older patch only when `allowOlder`, or the restore.
    void StartRun(ombrix::RunKind kind, bool allowOlder);

    // The installation runs on a thread of its own, so that the window keeps
    // painting and answering; these come back from it and from its timer.
    void OnInstallProgress(std::uint64_t done, std::uint64_t total);
    void OnInstallCommitted();
    void OnInstallDone(const struct RunOutcome& outcome);
    // After a completed installation: a box for a temporary file left, Notepad
    // on the readme, and the end of the process.
    void FinishInstallation(const std::vector<ombrix::Box>& boxes);
    void OnBusyTimer();
    bool OnSetCursor(UINT hitTest);
    // The progress bar, while it shows: drawn by the paint, over the picture;
    // a change invalidates its strip.
    bool ShowsProgress() const;
    void DrawProgress(HDC dc, const RECT& client) const;
    void InvalidateProgress();

    void ShowUnexpectedError(const wchar_t* text);
    // Tells the player once per run that a picture could not be shown; posted
    // from the painting, which must not open a box itself.
    void OnPictureFailed(const ombrix::PictureFailure& failure);

    HICON m_hIcon;
    platform::FileCalls& m_calls;
    // Whether nothing of an earlier run is left in the game folder: then a
    // run need not put it right first.
    bool m_folderRight;
    std::uint64_t m_progressBarFrom;
    PostFunction m_post;
    platform::unique_handle m_installThread; // while an installation runs
    bool m_busyShown = false;              // the busy cursor, once it takes a while
    std::uint64_t m_done = 0;
    std::uint64_t m_total = 0;
    // Made before the window shows, kept for its life.
    std::optional<ombrix::WindowPicture> m_picture;
    bool m_hover = false;                  // the last mouse move lay inside the button region
    bool m_pictureFailureReported = false; // the box has been asked for once
    // The completion box, shown once the installation has committed, while its
    // clean-up may still run; the outcome that arrives meanwhile waits for it.
    enum class CompletionBox { None, Shown, Closed };
    CompletionBox m_completionBox = CompletionBox::None;
    std::optional<std::vector<ombrix::Box>> m_pendingBoxes;
};
