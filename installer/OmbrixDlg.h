#pragma once

#include "DialogBase.h"

#include <string>

// TRUE while the last mouse move lay inside the button region; chooses the
// button picture.
extern BOOL g_bHover;

// The folder of the installer's own executable, ending in a backslash.
extern std::wstring g_gameFolder;

// Puts right what an installation that died half-way left beside the
// executable, before the player sees anything; says so when it cannot.
void RecoverInterruptedInstallAtStart();

// The installer's one window: a picture with a picture button that installs the
// patch into the game folder.
class COmbrixDlg : public ombrix::CDialogBase<COmbrixDlg> {
public:
    COmbrixDlg();

    INT_PTR DoModal();

    // Both pictures, decoded from `resources`, drawn into `dc` over `client`: the
    // background stretched over all of it, the button (hover or normal) blended
    // near its lower right.
    static void PaintContent(HDC dc, const RECT& client,
                             HMODULE resources = GetModuleHandleW(nullptr));

private:
    friend class ombrix::CDialogBase<COmbrixDlg>;

    // The message map.
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnInstallButton();

    void ShowUnexpectedError(const wchar_t* text);

    HICON m_hIcon;
};
