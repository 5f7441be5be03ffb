/*
 * Implements a small window framework directly on the Windows API: an application object with the
 * message loop, a form, and its controls. Run offers each message to the forms' HandleKey first;
 * what they decline is dispatched and reaches HandleMessage through WindowProc. Clicks arrive as
 * WM_COMMAND, are matched to a control through slots_, and end in that control's OnClick. Keyboard
 * handling uses the same slots_ for tab order, arrows and mnemonics. Exceptions from handlers are
 * caught at the window procedure or the loop and shown, after which the program carries on.
 */
#include "Forms.h"

#include "FormRules.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <cwctype>

namespace forms {
namespace {

const wchar_t ApplicationClass[] = L"TApplication";
// Window property under which a group box keeps the procedure it had before GroupBoxProc took its
// place.
const wchar_t GroupBoxProcProperty[] = L"forms.GroupBoxProc";
// The character that VK_ESCAPE types.
constexpr wchar_t EscapeChar = L'\x1b';

using platform::SelectInto;
using platform::TakeWindowDC;

// The error for a system call that failed, with the code that GetLastError gave
// right after it.
Exception SystemError(const std::wstring& what, DWORD code) {
    // FormatMessageW returns 0 when the system has no text for the code; the empty string then
    // makes SystemErrorMessage show the number alone. Inserts are ignored because no arguments are
    // supplied for placeholders in the text.
    wchar_t text[512] = {};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, static_cast<DWORD>(std::size(text)), nullptr);
    return Exception(SystemErrorMessage(what, code, std::wstring(text, length)));
}

// Narrow error texts: UTF-8 where they are valid UTF-8 (the library's are plain
// ASCII), otherwise the system's ANSI code page, as every other byte string here.
std::wstring DecodeNarrow(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // The explicit size matters because a string_view need not end in a zero. It also keeps a
    // terminator out of the converted length.
    const int size = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes the UTF-8 attempt return 0 on a malformed sequence, and that
    // failure moves the loop on to the ANSI code page. Without the flag, bad bytes would be
    // replaced and the second attempt never reached.
    for (const auto& [codePage, flags] : {std::pair<UINT, DWORD>{CP_UTF8, MB_ERR_INVALID_CHARS},
                                          std::pair<UINT, DWORD>{CP_ACP, 0}}) {
        const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
        if (length > 0) {
            std::wstring wide(static_cast<std::size_t>(length), L'\0');
            MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
            return wide;
        }
    }
    return {};
}

std::wstring WindowText(HWND window) {
    // GetWindowTextW counts the terminator in the buffer size but not in its result, hence the
    // extra character here and the cut to the copied length afterwards.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

int CALLBACK NoteFontFound(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
    // Vertical-writing faces ("@...") are no choice for horizontal text.
    if (font->lfFaceName[0] == L'@') {
        // Nonzero continues the enumeration; the 0 below stops it at the first usable face.
        return 1;
    }
    *reinterpret_cast<std::wstring*>(found) = font->lfFaceName;
    return 0;
}

// The face of a Japanese font that is installed: the design face where it is,
// otherwise a common Japanese face, otherwise any face with Japanese characters.
std::wstring JapaneseFace(HDC dc) {
    const wchar_t* preferred[] = {L"ＭＳ ゴシック",    L"MS Gothic", L"Noto Sans Mono CJK JP",
                                  L"Noto Sans CJK JP", L"Meiryo",    L"Yu Gothic",
                                  L"MS UI Gothic"};
    for (const wchar_t* face : preferred) {
        LOGFONTW wanted{};
        // Name and character set must both match, so an installed font of this name without
        // Japanese characters is passed over.
        wanted.lfCharSet = SHIFTJIS_CHARSET;
        lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
        std::wstring found;
        EnumFontFamiliesExW(dc, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
        if (!found.empty()) {
            return face;
        }
    }
    // An empty face name asks for fonts of every name that have the character set. Should there be
    // none, the first preferred name is returned and GDI picks a substitute when the font is used.
    LOGFONTW any{};
    any.lfCharSet = SHIFTJIS_CHARSET;
    std::wstring found;
    EnumFontFamiliesExW(dc, &any, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    return found.empty() ? preferred[0] : found;
}

// The form's font for this screen's density, with its actual text height.
FormFont CreateFormFont() {
    const auto screen = TakeWindowDC(nullptr);
    LOGFONTW font{};
    // A negative height asks for that character height without internal leading; a positive one
    // would mean the cell height. At 120 pixels per inch -12 becomes -15.
    font.lfHeight = FontHeightForScreen(-DesignTextHeight, GetDeviceCaps(screen.get(), LOGPIXELSY));
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpynW(font.lfFaceName, JapaneseFace(screen.get()).c_str(), LF_FACESIZE);
    unique_hfont created(CreateFontIndirectW(&font));
    if (!created) {
        throw SystemError(std::wstring(L"フォント ") + font.lfFaceName + L" を作成できません",
                          GetLastError());
    }
    // The font mapper may choose a font of another height than requested, so the real height is
    // measured. Place and the form's constructor scale the layout by it. The inner scope ends the
    // selection before the font is moved into the result.
    TEXTMETRICW metrics{};
    {
        const auto selected = SelectInto(screen.get(), created.get());
        GetTextMetricsW(screen.get(), &metrics);
    }
    return FormFont{std::move(created), static_cast<int>(metrics.tmHeight)};
}

// State for CollectEnabledWindow: a window to leave out, and those found so far.
struct EnabledWindows {
    HWND except;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM collected) {
    auto& state = *reinterpret_cast<EnabledWindows*>(collected);
    // Windows that are already disabled aren't recorded, so ShowException does not enable them by
    // mistake when it restores the others.
    if (window != state.except && IsWindowVisible(window) && IsWindowEnabled(window)) {
        state.windows.push_back(window);
    }
    return TRUE;
}

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(HINSTANCE instance) : instance_(instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ApplicationProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.lpszClassName = ApplicationClass;
    if (RegisterClassExW(&windowClass) == 0) {
        throw SystemError(std::wstring(L"ウィンドウクラス ") + ApplicationClass +
                              L" を登録できません",
                          GetLastError());
    }
    // Never shown: it owns the main form and the message boxes.
    handle_ = CreateWindowExW(0, ApplicationClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              instance, nullptr);
    if (handle_ == nullptr) {
        throw SystemError(L"アプリケーションのウィンドウを作成できません", GetLastError());
    }
}

TApplication::~TApplication() {
    // Forms go first, while the window that owns theirs still exists. Destroying the owner first
    // would make Windows destroy the form windows along with it.
    forms_.clear();
    if (handle_ != nullptr) {
        DestroyWindow(handle_);
    }
}

void TApplication::SetTitle(const std::wstring& title) {
    // The copy in title_ also serves as the caption of error boxes.
    title_ = title;
    SetWindowTextW(handle_, title_.c_str());
}

void TApplication::Run() {
    if (mainForm_ == nullptr) {
        return;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    // Of the start modes a launcher can request, just maximized and minimized-without-activation
    // are honoured. Anything else, such as SW_HIDE, opens the window normally.
    int showCommand = SW_SHOWNORMAL;
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 &&
        (startup.wShowWindow == SW_SHOWMAXIMIZED || startup.wShowWindow == SW_SHOWMINNOACTIVE)) {
        showCommand = startup.wShowWindow;
    }
    ShowWindow(mainForm_->Handle(), showCommand);
    UpdateWindow(mainForm_->Handle());
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error, so comparing with 0 ends the loop in
    // both cases.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        try {
            // A message taken here is not translated either, so a handled key press produces no
            // WM_CHAR. The try block sits inside the loop so that one failing handler doesn't end
            // it.
            if (!IsKeyMessage(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        } catch (...) {
            HandleCurrentException();
        }
    }
}

bool TApplication::IsKeyMessage(MSG& message) {
    for (const auto& form : forms_) {
        if (form->HandleKey(message)) {
            return true;
        }
    }
    return false;
}

void TApplication::Terminate() {
    // Just posts the request: the current handler finishes, and Run leaves its loop when
    // GetMessageW delivers WM_QUIT.
    PostQuitMessage(0);
}

void TApplication::ShowException(const Exception& error) {
    // A window holding the mouse capture would keep receiving mouse input meant for the message
    // box, so it is told to end its mode first.
    if (HWND capture = GetCapture()) {
        SendMessageW(capture, WM_CANCELMODE, 0, 0);
    }
    const std::wstring text = WithFullStop(error.Message());
    // Both are noted before any window is disabled, because disabling and the message box change
    // them.
    HWND active = GetActiveWindow();
    HWND focus = GetFocus();
    // The application window is left out since it owns the box, and MessageBoxW disables and
    // enables its owner itself. The thread's other windows are not covered by that and are
    // disabled by hand.
    EnabledWindows others{handle_, {}};
    EnumThreadWindows(GetCurrentThreadId(), CollectEnabledWindow,
                      reinterpret_cast<LPARAM>(&others));
    for (HWND window : others.windows) {
        EnableWindow(window, FALSE);
    }
    MessageBoxW(handle_, text.c_str(), title_.c_str(), MB_OK | MB_ICONSTOP);
    // Enabling has to come before activation and focus are restored, as a disabled window can't
    // take the focus. The IsWindow tests cover windows destroyed while the box was open.
    for (HWND window : others.windows) {
        EnableWindow(window, TRUE);
    }
    if (active != nullptr && IsWindow(active)) {
        SetActiveWindow(active);
    }
    if (focus != nullptr && IsWindow(focus)) {
        SetFocus(focus);
    }
}

void TApplication::HandleCurrentException() {
    // Must be called from within a catch block, since the message is obtained by rethrowing the
    // current exception.
    ShowException(Exception(MessageOfCurrentError()));
}

std::wstring MessageOfCurrentError() {
    return CurrentErrorMessage(DecodeNarrow);
}

// ---------------------------------------------------------------- controls

std::wstring TControl::Caption() const {
    return WindowText(handle_);
}

void TControl::SetCaption(const std::wstring& caption) {
    SetWindowTextW(handle_, caption.c_str());
}

void TControl::SetVisible(bool visible) {
    // SW_SHOWNA shows the control without activating it, so the focus stays where it is.
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

bool TControl::Enabled() const {
    return IsWindowEnabled(handle_) != FALSE;
}

void TControl::SetEnabled(bool enabled) {
    EnableWindow(handle_, enabled ? TRUE : FALSE);
}

void TLabel::AutoSize() {
    // A device context starts with the system font, so the label's own font is selected before
    // measuring. Place therefore sends WM_SETFONT before it calls this. DT_CALCRECT computes the
    // extent without drawing, and the position stays as placed.
    const auto dc = TakeWindowDC(handle_);
    const auto font =
        SelectInto(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(handle_, WM_GETFONT, 0, 0)));
    const std::wstring text = Caption();
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent,
              DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
    SetWindowPos(handle_, nullptr, 0, 0, extent.right, extent.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TButton::Click() {
    // Keyboard handling calls this directly, without the system's own check that a disabled button
    // can't be pressed.
    if (Enabled() && OnClick) {
        OnClick(this);
    }
}

bool TRadioButton::Checked() const {
    return SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TRadioButton::SetChecked(bool checked) {
    // Setting the state a button already has raises no click, so handlers run on real changes.
    if (checked == Checked()) {
        return;
    }
    SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (!checked) {
        return;
    }
    // The others are cleared by message, without their OnClick. The handler of this button runs
    // last and finds the group consistent: selecting rbPath1 after rbPath2 lets the form's handler
    // read rbPath2 as unchecked and hide the cautions. group_ is set by Place, so the control must
    // be placed before it can be checked.
    for (TRadioButton* other : *group_) {
        if (other != this) {
            SendMessageW(other->handle_, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    if (OnClick) {
        OnClick(this);
    }
}

// ---------------------------------------------------------------- TForm

TForm::TForm(TApplication& application, const wchar_t* className, int clientWidth, int clientHeight)
    : application_(application), font_(CreateFormFont()) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // A window class is registered once per name; a second form of the same class finds it here
    // and goes straight to creating its window.
    if (!GetClassInfoExW(application.Instance(), className, &windowClass)) {
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = application.Instance();
        windowClass.hIcon = LoadIconW(application.Instance(), L"MAINICON");
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A system colour can stand in for a brush handle when 1 is added, which keeps colour 0
        // apart from a null brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = className;
        if (RegisterClassExW(&windowClass) == 0) {
            throw SystemError(std::wstring(L"ウィンドウクラス ") + className + L" を登録できません",
                              GetLastError());
        }
    }
    // A single frame with system menu and close box only: not resizable.
    const DWORD style = WS_CAPTION | WS_SYSMENU;
    // Owned by the hidden application window, yet on the taskbar.
    const DWORD exStyle = WS_EX_APPWINDOW;
    // The layout is scaled by the measured text height: a width of 777 at a height of 16 becomes
    // 1036. The sizes describe the client area, so the frame is added before the window is
    // created.
    const int width = ScaleToTextHeight(clientWidth, font_.textHeight);
    const int height = ScaleToTextHeight(clientHeight, font_.textHeight);
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    // Passing `this` lets WindowProc store the form and fill handle_ during WM_NCCREATE, before
    // this call returns. The result is therefore only tested, not assigned.
    if (CreateWindowExW(exStyle, className, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                        frame.right - frame.left, frame.bottom - frame.top, application.Handle(),
                        nullptr, application.Instance(), this) == nullptr) {
        throw SystemError(std::wstring(L"ウィンドウ ") + className + L" を作成できません",
                          GetLastError());
    }
    // The frame can be other than AdjustWindowRectEx said: under Wine 10, for a
    // program that is not DPI-aware above 96 pixels per inch, it said 38 pixels
    // at 120 where the window got 32, and the client area came out taller than
    // the layout. The window is sized again by the frame it has.
    RECT client{};
    RECT outer{};
    // Outer size minus client size is the frame the window really has, and adding the wanted
    // client size gives the new outer size. A client area 6 pixels too tall makes the window 6
    // pixels lower.
    if (GetClientRect(handle_, &client) && GetWindowRect(handle_, &outer) &&
        (client.right != width || client.bottom != height)) {
        SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left + width - client.right,
                     outer.bottom - outer.top + height - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

TForm::~TForm() {
    // handle_ is already null if the window was destroyed earlier, because WindowProc clears it on
    // WM_NCDESTROY. The control windows go with their parent.
    if (handle_ != nullptr) {
        DestroyWindow(handle_);
    }
}

std::wstring TForm::Caption() const {
    return WindowText(handle_);
}

void TForm::SetCaption(const std::wstring& caption) {
    SetWindowTextW(handle_, caption.c_str());
}

void TForm::Close() {
    SendMessageW(handle_, WM_CLOSE, 0, 0);
}

void TForm::AfterConstruction() {
    // Once every control exists, so that all take the state: focus rectangles as
    // the system's keyboard-cue rule has them for a window opened by the last
    // input (hidden after a mouse start unless the user always shows cues), and
    // mnemonics underlined from the start whatever that rule says.
    SendMessageW(handle_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
    // Clearing a "hide" flag shows the cue.
    ShowKeyboardCues(UISF_HIDEACCEL);
    if (!OnCreate) {
        return;
    }
    try {
        // An error here is displayed but doesn't undo the form, which stays usable in whatever
        // state the handler left it.
        OnCreate(this);
    } catch (...) {
        application_.HandleCurrentException();
    }
}

void TForm::Place(TControl& control, TControl* parent, int id, Bounds bounds, int tabOrder,
                  const wchar_t* caption) {
    // The four bounds are rounded separately, each from its design value.
    const auto scale = [this](int value) { return ScaleToTextHeight(value, font_.textHeight); };
    HWND parentWindow = parent != nullptr ? parent->Handle() : handle_;
    // For a child window the menu parameter carries the control id.
    control.handle_ = CreateWindowExW(
        0, control.WindowClass(), caption, WS_CHILD | WS_VISIBLE | control.WindowStyle(),
        scale(bounds.left), scale(bounds.top), scale(bounds.width), scale(bounds.height),
        parentWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), application_.Instance(),
        nullptr);
    if (control.handle_ == nullptr) {
        throw SystemError(L"コントロール " + std::to_wstring(id) + L" を作成できません",
                          GetLastError());
    }
    // The control uses the form's font without owning it, so font_ must live as long as the
    // control windows.
    SendMessageW(control.handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.handle.get()), FALSE);
    // Slots store addresses, so a placed control must not move in memory. Their order is the order
    // of placing, which decides ties in tab order and between equal mnemonics.
    slots_.push_back({&control, parent, tabOrder});

    if (auto* label = dynamic_cast<TLabel*>(&control)) {
        label->AutoSize();
    } else if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
        // Radio buttons of one parent form one group.
        for (const auto& group : radioGroups_) {
            // A group is recognised by the parent window of its first member. The groups are held
            // through pointers, so group_ stays valid when radioGroups_ grows.
            if (!group->empty() && GetParent(group->front()->Handle()) == parentWindow) {
                radio->group_ = group.get();
            }
        }
        if (radio->group_ == nullptr) {
            radioGroups_.push_back(std::make_unique<std::vector<TRadioButton*>>());
            radio->group_ = radioGroups_.back().get();
        }
        radio->group_->push_back(radio);
    } else if (dynamic_cast<TGroupBox*>(&control) != nullptr) {
        // A group box is a system button: clicks of its children go to it, so it
        // hands them on to the form.
        SetPropW(control.handle_, GroupBoxProcProperty,
                 reinterpret_cast<HANDLE>(SetWindowLongPtrW(
                     control.handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc))));
    }
}

LRESULT CALLBACK TForm::GroupBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read before anything else because WM_NCDESTROY removes the property, while the last line
    // still needs the procedure.
    const auto original = reinterpret_cast<WNDPROC>(GetPropW(window, GroupBoxProcProperty));
    if (message == WM_COMMAND) {
        // The parameters pass unchanged, so the form still sees the handle of the clicked child
        // and can look it up in slots_.
        return SendMessageW(GetParent(window), message, wParam, lParam);
    }
    if (message == WM_ERASEBKGND) {
        // The system group box leaves its inside unpainted, so a child that hides
        // (the caution lines) would leave its old pixels behind.
        RECT inside;
        GetClientRect(window, &inside);
        FillRect(reinterpret_cast<HDC>(wParam), &inside, GetSysColorBrush(COLOR_BTNFACE));
        // Nonzero tells Windows that the background is done, so the original procedure isn't
        // asked.
        return 1;
    }
    // The last message a window receives: the old procedure is put back and the property released,
    // then that procedure handles the message too.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(window, GroupBoxProcProperty);
    }
    return CallWindowProcW(original, window, message, wParam, lParam);
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TForm* form = nullptr;
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages sent before it find no
    // form and get default handling.
    if (message == WM_NCCREATE) {
        form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    } else {
        form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (form == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // Unlinks both sides: later messages no longer reach the form, and its destructor won't
        // destroy the window a second time.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->handle_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // C++ exceptions must not travel through the system code that called this procedure, so they
    // are reported here and the message counts as handled.
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (...) {
        form->application_.HandleCurrentException();
        return 0;
    }
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // lParam holds the control's window; it is 0 for menus and accelerators, which are
        // ignored.
        if (lParam != 0) {
            OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        }
        return 0;
    case WM_ACTIVATE:
        // Default handling would give the focus to the form itself. OnActivate chooses a control
        // instead, and WM_SETFOCUS does the same if the form receives the focus anyway.
        OnActivate(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_SETFOCUS:
        OnActivate(true);
        return 0;
    case WM_CLOSE:
        // Closing the main form ends the program; the application destroys it.
        application_.Terminate();
        return 0;
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}

void TForm::OnCommand(HWND control, int notification) {
    if (notification != BN_CLICKED) {
        return;
    }
    if (TControl* clicked = ControlOf(control)) {
        clicked->Click();
    }
}

void TForm::OnActivate(bool active) {
    if (!active) {
        HWND focus = GetFocus();
        // Remembered just when the focus lies inside this form, so a window elsewhere can't
        // replace the last useful control.
        if (focus != nullptr && IsChild(handle_, focus)) {
            lastFocus_ = focus;
        }
        return;
    }
    // The lookup confirms that the remembered window still belongs to a placed control. If it is
    // gone, hidden or disabled, the first available tab stop gets the focus.
    TControl* last = ControlOf(lastFocus_);
    if (last != nullptr && IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_)) {
        SetFocus(lastFocus_);
    } else {
        FocusFirst();
    }
}

TControl* TForm::ControlOf(HWND window) const {
    if (window == nullptr) {
        return nullptr;
    }
    for (const Slot& slot : slots_) {
        if (slot.control->Handle() == window) {
            return slot.control;
        }
    }
    return nullptr;
}

// Tab stops in tab order; a group box stands for its children in their order.
std::vector<TControl*> TForm::TabSequence() const {
    std::vector<TControl*> sequence;
    const auto childrenOf = [this](TControl* parent) {
        std::vector<const Slot*> children;
        for (const Slot& slot : slots_) {
            if (slot.parent == parent && slot.tabOrder != NoTabOrder) {
                children.push_back(&slot);
            }
        }
        // A stable sort keeps controls with equal tab orders in the order they were placed.
        std::stable_sort(children.begin(), children.end(),
                         [](const Slot* a, const Slot* b) { return a->tabOrder < b->tabOrder; });
        return children;
    };
    for (const Slot* slot : childrenOf(nullptr)) {
        if (dynamic_cast<TGroupBox*>(slot->control) != nullptr) {
            for (const Slot* child : childrenOf(slot->control)) {
                sequence.push_back(child->control);
            }
        } else {
            sequence.push_back(slot->control);
        }
    }
    return sequence;
}

namespace {

bool CanTakeFocus(const TControl& control) {
    // IsWindowVisible also takes the parents into account, so a control in a hidden group box
    // doesn't qualify.
    return control.IsTabStop() && IsWindowVisible(control.Handle()) &&
           IsWindowEnabled(control.Handle());
}

} // namespace

void TForm::FocusFirst() {
    for (TControl* control : TabSequence()) {
        if (CanTakeFocus(*control)) {
            SetFocus(control->Handle());
            return;
        }
    }
}

void TForm::MoveFocus(bool forward) {
    const std::vector<TControl*> sequence = TabSequence();
    const int count = static_cast<int>(sequence.size());
    const auto current = std::find(sequence.begin(), sequence.end(), ControlOf(GetFocus()));
    // With no current tab stop, the start lies just outside the list: -1 leads to 0 going forward,
    // and count leads to count - 1 going back.
    int index = current == sequence.end() ? (forward ? -1 : count)
                                          : static_cast<int>(current - sequence.begin());
    for (int step = 0; step < count; ++step) {
        // Adding count - 1 steps back without a negative remainder: with 4 controls, (0 + 3) % 4
        // goes from the first to the last. The loop looks at each entry at most once, and an empty
        // sequence never gets to the division.
        index = (index + (forward ? 1 : count - 1)) % count;
        if (CanTakeFocus(*sequence[static_cast<std::size_t>(index)])) {
            SetFocus(sequence[static_cast<std::size_t>(index)]->Handle());
            return;
        }
    }
}

bool TForm::MoveBetweenChoices(HWND focused, bool forward) {
    auto* radio = dynamic_cast<TRadioButton*>(ControlOf(focused));
    if (radio == nullptr) {
        return false;
    }
    const std::vector<TRadioButton*>& group = *radio->group_;
    const int count = static_cast<int>(group.size());
    int index = static_cast<int>(std::find(group.begin(), group.end(), radio) - group.begin());
    // Starting at 1 visits the other members once and stops before returning to the button that
    // has the focus.
    for (int step = 1; step < count; ++step) {
        index = (index + (forward ? 1 : count - 1)) % count;
        TRadioButton* next = group[static_cast<std::size_t>(index)];
        if (IsWindowVisible(next->Handle()) && IsWindowEnabled(next->Handle())) {
            // A choice that receives the focus from the keyboard becomes selected.
            SetFocus(next->Handle());
            next->SetChecked(true);
            break;
        }
    }
    // True even if no other choice was available, so an arrow key on a radio button goes no
    // further.
    return true;
}

void TForm::ShowKeyboardCues(WORD cues) {
    // The top-level form tells all its controls (WM_UPDATEUISTATE).
    SendMessageW(handle_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, cues), 0);
}

bool TForm::HandleKey(const MSG& message) {
    // Keys for windows outside this form are left to other forms or to normal dispatch.
    if (handle_ == nullptr || (message.hwnd != handle_ && !IsChild(handle_, message.hwnd))) {
        return false;
    }
    const auto key = static_cast<UINT>(message.wParam);
    switch (message.message) {
    case WM_KEYDOWN:
        switch (key) {
        case VK_TAB:
            // A negative key state means the key is down. Ctrl+Tab is left alone, and Shift
            // reverses the direction below.
            if (GetKeyState(VK_CONTROL) < 0) {
                return false;
            }
            MoveFocus(GetKeyState(VK_SHIFT) >= 0);
            ShowKeyboardCues(UISF_HIDEFOCUS);
            return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            // Right and down go forward, left and up go back. Away from a radio button the arrows
            // are passed on.
            if (!MoveBetweenChoices(GetFocus(), key == VK_RIGHT || key == VK_DOWN)) {
                return false;
            }
            ShowKeyboardCues(UISF_HIDEFOCUS);
            return true;
        case VK_RETURN:
            // Enter presses a button only while that button has the focus.
            if (auto* button = dynamic_cast<TButton*>(ControlOf(GetFocus()))) {
                // Enter is consumed whether or not a button has the focus, so it never reaches the
                // control as an ordinary key.
                button->Click();
            }
            return true;
        case VK_ESCAPE:
            return true;
        default:
            return false;
        }
    case WM_CHAR:
        // Already handled as keys; no beep.
        return key == L'\t' || key == L'\r' || key == EscapeChar;
    case WM_SYSCHAR: {
        // Alt with a letter arrives here. Both sides are upper-cased, so Alt+x matches "変更(&X)".
        const auto wanted = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(key)));
        for (const Slot& slot : slots_) {
            TControl& control = *slot.control;
            // Radio buttons are tested by type as well, so one that is currently no tab stop can
            // still be chosen by its mnemonic.
            if (!control.IsTabStop() && dynamic_cast<TRadioButton*>(&control) == nullptr) {
                continue; // labels and frames take no action
            }
            if (MnemonicOf(control.Caption()) != wanted || !IsWindowVisible(control.Handle()) ||
                !IsWindowEnabled(control.Handle())) {
                // A hidden or disabled match doesn't end the search; a later control with the same
                // letter can still answer.
                continue;
            }
            ShowKeyboardCues(UISF_HIDEFOCUS | UISF_HIDEACCEL);
            // A radio button takes the focus along with the click, while a push button is pressed
            // with the focus left where it was.
            if (dynamic_cast<TRadioButton*>(&control) != nullptr) {
                SetFocus(control.Handle());
            }
            control.Click();
            return true;
        }
        // Unmatched letters go on to default handling, which keeps system shortcuts such as
        // Alt+Space working.
        return false;
    }
    default:
        return false;
    }
}

} // namespace forms
