#pragma once

// A small form library over Win32: an application object, a fixed-size form, and
// the controls Tavrel's window is made of. It gives the behaviour the tool relies
// on (layout, selection rule of radio buttons, keyboard navigation, error display)
// and nothing more.

#include "Errors.h"
#include "Handles.h"
#include "ui/FormRules.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace forms {

using savetool::Exception;
using platform::unique_hfont;

class TForm;

// What handlers receive as their sender.
class TObject {
public:
    virtual ~TObject() = default;
};

// A handler bound to an event, given the object that raised it.
using TNotifyEvent = std::function<void(TObject* sender)>;

// The form's font with the height of its text, made together: the layout is
// scaled by this height, so it must never be that of another font or a default.
struct FormFont {
    unique_hfont handle;
    int textHeight = DesignTextHeight;
};

// The tab order of a control that keyboard navigation passes over (labels).
constexpr int NoTabOrder = -1;

// Position and size in pixels at the design text height, relative to the parent.
struct Bounds {
    int left, top, width, height;
};

// The application object: title, the hidden window that owns the main form and
// the program's message boxes, the message loop, and the error display.
class TApplication {
public:
    explicit TApplication(HINSTANCE instance);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    HINSTANCE Instance() const { return instance_; }
    HWND Handle() const { return handle_; }
    const std::wstring& Title() const { return title_; }
    void SetTitle(const std::wstring& title);

    // Allocates the form, stores it in `reference` for the time of construction
    // and after, constructs it with this application as owner, then runs its
    // OnCreate. The first form created becomes the main form.
    template <class Form> void CreateForm(Form*& reference) {
        reference = nullptr;
        try {
            auto form = std::make_unique<Form>(*this);
            reference = form.get();
            form->AfterConstruction();
            if (mainForm_ == nullptr) {
                mainForm_ = form.get();
            }
            forms_.push_back(std::move(form));
        } catch (...) {
            reference = nullptr;
            throw;
        }
    }

    // Shows the main form as the program was asked to start (maximised,
    // minimised or normal) and processes messages until the program terminates.
    void Run();
    void Terminate();

    // The error display: the message with its full stop in a stop-icon box.
    void ShowException(const Exception& error);
    // Shows the error that is being handled (inside a catch block only), with
    // the text it carries; a thrown object without text is shown empty.
    void HandleCurrentException();

private:
    bool IsKeyMessage(MSG& message);

    HINSTANCE instance_;
    HWND handle_ = nullptr;
    std::wstring title_;
    TForm* mainForm_ = nullptr;
    std::vector<std::unique_ptr<TForm>> forms_;
};

// The text of the error being handled, for the error display; call it inside a
// catch block only.
std::wstring MessageOfCurrentError();

class TControl : public TObject {
public:
    TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    virtual ~TControl() = default;

    HWND Handle() const { return handle_; }
    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    // Keyboard behaviour, asked by the form's navigation.
    virtual bool IsTabStop() const { return false; }
    virtual void Click() {}

    // The system window class and style the control is made of.
    virtual const wchar_t* WindowClass() const = 0;
    virtual DWORD WindowStyle() const = 0;

protected:
    friend class TForm;
    HWND handle_ = nullptr; // a child window: destroyed with its parent
};

// A text that sizes itself to its caption in the form's font.
class TLabel : public TControl {
public:
    void AutoSize();
    const wchar_t* WindowClass() const override { return L"STATIC"; }
    DWORD WindowStyle() const override { return SS_LEFT; }
};

class TButton : public TControl {
public:
    TNotifyEvent OnClick;
    bool IsTabStop() const override { return true; }
    void Click() override;
    const wchar_t* WindowClass() const override { return L"BUTTON"; }
    DWORD WindowStyle() const override { return BS_PUSHBUTTON; }
};

// Radio buttons that share a parent are one group: selecting one deselects the
// others. Only the selected one is a tab stop.
class TRadioButton : public TControl {
public:
    TNotifyEvent OnClick;
    bool Checked() const;
    // Selecting an unselected button deselects the others of its group, then runs
    // OnClick; selecting the selected one does nothing.
    void SetChecked(bool checked);
    bool IsTabStop() const override { return Checked(); }
    void Click() override { SetChecked(true); }
    const wchar_t* WindowClass() const override { return L"BUTTON"; }
    DWORD WindowStyle() const override { return BS_RADIOBUTTON; }

private:
    friend class TForm;
    std::vector<TRadioButton*>* group_ = nullptr;
};

// A frame with a heading that parents other controls.
class TGroupBox : public TControl {
public:
    const wchar_t* WindowClass() const override { return L"BUTTON"; }
    DWORD WindowStyle() const override { return BS_GROUPBOX; }
};

// A fixed-size form with a caption bar, system menu and close box, placed by the
// system. Derived forms create their controls in their constructor with Place.
class TForm : public TObject {
public:
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    HWND Handle() const { return handle_; }
    TApplication& Application() const { return application_; }
    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);
    void Close();

    TNotifyEvent OnCreate;

    // Sets the keyboard cues of the finished form, then runs OnCreate; an error
    // in it is shown and creation goes on.
    void AfterConstruction();
    // Tab, arrows, Enter, Esc and Alt+mnemonic for this form's controls.
    bool HandleKey(const MSG& message);

protected:
    TForm(TApplication& application, const wchar_t* className, int clientWidth, int clientHeight);

    // Creates a control at its design bounds, scaled to the font, as a child of
    // the form (parent nullptr) or of a group box, in creation order. Controls
    // with NoTabOrder take no part in keyboard navigation.
    void Place(TControl& control, TControl* parent, int id, Bounds bounds, int tabOrder,
               const wchar_t* caption);

private:
    struct Slot {
        TControl* control;
        TControl* parent;
        int tabOrder;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK GroupBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(HWND control, int notification);
    void OnActivate(bool active);

    std::vector<TControl*> TabSequence() const;
    void FocusFirst();
    void MoveFocus(bool forward);
    bool MoveBetweenChoices(HWND focused, bool forward);
    // Keyboard use shows the focus rectangle (and, with Alt, mnemonics) from
    // then on, as the system's dialogs do.
    void ShowKeyboardCues(WORD cues);
    TControl* ControlOf(HWND window) const;

    TApplication& application_;
    HWND handle_ = nullptr;
    const FormFont font_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<std::vector<TRadioButton*>>> radioGroups_;
    HWND lastFocus_ = nullptr;
};

} // namespace forms
