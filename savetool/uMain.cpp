/*
 * Builds the settings window and links its controls to a SaveLocationFiles object that does the
 * file work. Construction only places controls and stores handlers; FormCreate runs later through
 * OnCreate, loads the current state and selects the matching radio button. That selection runs the
 * same click handler as a user's choice, so the caution labels follow it. The change button stays
 * disabled until loading has succeeded, and its handler passes the chosen location to Apply.
 */
#include "uMain.h"
#include "Text.h"

#include "FormMainIds.h"
#include "AnsiText.h"
#include "Messages.h"

TFormMain* FormMain = nullptr;

namespace {

// The running executable's full path as the system reports it, in ANSI bytes.
savetool::ByteString ExecutablePath() {
    // When the buffer is too small, GetModuleFileNameA fills it and returns its full size, so only
    // a smaller result is a complete path. A 300-byte path gives 260 in the first round, the
    // buffer grows to 520, and the second round returns 300. A failed call returns 0 and yields an
    // empty path.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The window's layout at the design text height: client size and tab orders.
constexpr int ClientWidth = 777;
constexpr int ClientHeight = 168;
// Orders count separately inside each parent, so Tab runs rbPath1, rbPath2, btnOK, btnCancel.
constexpr int gbMainTabOrder = 0;
constexpr int rbPath1TabOrder = 0; // within gbMain
constexpr int rbPath2TabOrder = 1;
constexpr int btnOKTabOrder = 1;
constexpr int btnCancelTabOrder = 2;

} // namespace

TFormMain::TFormMain(forms::TApplication& Owner)
    : TForm(Owner, TAVREL_FORM_CLASS, ClientWidth, ClientHeight) {
    // gbMain has to be placed before the controls inside it, since Place needs the parent's window
    // handle to create a child.
    SetCaption(L"FormMain");
    Place(Label3, nullptr, IdLabel3, {16, 128, 432, 12}, forms::NoTabOrder,
          L"※セーブデータの場所を変更してもそれまでのセーブデータは移動されません。");
    Place(Label4, nullptr, IdLabel4, {24, 144, 300, 12}, forms::NoTabOrder,
          L"必要ならばお手数ですが手作業にてお願いいたします。");
    Place(gbMain, nullptr, IdGbMain, {8, 8, 761, 113}, gbMainTabOrder,
          L"セーブデータの場所を設定する");
    Place(lblCaution1, &gbMain, IdLblCaution1, {48, 72, 678, 12}, forms::NoTabOrder,
          L"※Vista以降のWindowsで インストール先がProgram Filesの場合 "
          L"セーブデータの位置は以下になることに注意してください。");
    Place(lblCaution2, &gbMain, IdLblCaution2, {56, 88, 516, 12}, forms::NoTabOrder,
          L"C:\\Users\\[ユーザー名]\\AppData\\Local\\VirtualStore\\Program Files\\Kelvara\\～");
    Place(rbPath1, &gbMain, IdRbPath1, {16, 24, 737, 17}, rbPath1TabOrder,
          L"マイドキュメント\\Kelvara\\[作品名]");
    Place(rbPath2, &gbMain, IdRbPath2, {16, 48, 737, 17}, rbPath2TabOrder,
          L"[インストール先]\\savedata");
    Place(btnOK, nullptr, IdBtnOK, {584, 136, 97, 25}, btnOKTabOrder, L"変更(&X)");
    Place(btnCancel, nullptr, IdBtnCancel, {688, 136, 75, 25}, btnCancelTabOrder, L"閉じる(&C)");

    lblCaution1.SetVisible(false);
    lblCaution2.SetVisible(false);
    // FormCreate enables this again once the descriptor and configuration are loaded.
    btnOK.SetEnabled(false);
    rbPath1.OnClick = [this](forms::TObject* sender) { rbPath2Click(sender); };
    rbPath2.OnClick = [this](forms::TObject* sender) { rbPath2Click(sender); };
    btnOK.OnClick = [this](forms::TObject* sender) { btnOKClick(sender); };
    btnCancel.OnClick = [this](forms::TObject* sender) { btnCancelClick(sender); };
    OnCreate = [this](forms::TObject* sender) { FormCreate(sender); };

    saveLocationFiles = std::make_unique<savetool::SaveLocationFiles>();
}

TFormMain::~TFormMain() {
    // The files object is released first, explicitly; the base form then frees
    // the controls.
    saveLocationFiles.reset();
}

// Serves both radio buttons, so it reads the state of rbPath2 instead of relying on the sender.
void TFormMain::rbPath2Click(forms::TObject*) {
    const bool installFolder = rbPath2.Checked();
    lblCaution1.SetVisible(installFolder);
    lblCaution2.SetVisible(installFolder);
}

void TFormMain::FormCreate(forms::TObject*) {
    SetCaption(Application().Title());
    // On failure both choices stay unselected and btnOK stays disabled, which leaves closing as
    // the one button action.
    if (!saveLocationFiles->LoadDescriptor(ExecutablePath())) {
        return;
    }
    rbPath1.SetCaption(platform::WideOfAnsi(saveLocationFiles->DocumentsCaption()));
    if (saveLocationFiles->LoadConfiguration() == savetool::SaveLocation::Documents) {
        rbPath1.SetChecked(true);
    } else {
        rbPath2.SetChecked(true);
    }
    btnOK.SetEnabled(true);
}

void TFormMain::btnCancelClick(forms::TObject*) {
    Close();
}

void TFormMain::btnOKClick(forms::TObject*) {
    // An exception from Apply skips the confirmation below and ends in the application's error
    // display.
    saveLocationFiles->Apply(rbPath1.Checked() ? savetool::SaveLocation::Documents
                                               : savetool::SaveLocation::InstallFolder);
    MessageBoxW(Handle(), savetool::ChangedText, Application().Title().c_str(), MB_OK);
}
