#pragma once

#include "SaveLocationFiles.h"
#include "ui/Forms.h"

#include <memory>

// The tool's one window: where the game keeps its save data, and the button that
// changes it.
class TFormMain : public forms::TForm {
public:
    forms::TGroupBox gbMain;
    forms::TRadioButton rbPath1;
    forms::TRadioButton rbPath2;
    forms::TLabel lblCaution1;
    forms::TLabel lblCaution2;
    forms::TLabel Label3;
    forms::TLabel Label4;
    forms::TButton btnOK;
    forms::TButton btnCancel;

    void rbPath2Click(forms::TObject* Sender);
    void FormCreate(forms::TObject* Sender);
    void btnCancelClick(forms::TObject* Sender);
    void btnOKClick(forms::TObject* Sender);

    explicit TFormMain(forms::TApplication& Owner);
    ~TFormMain() override;

private:
    std::unique_ptr<savetool::SaveLocationFiles> saveLocationFiles;
};

extern TFormMain* FormMain;
