#pragma once

// Control ids of the main window, so that tests can find each control.
enum FormMainId : int {
    IdGbMain = 100,
    IdRbPath1 = 101,
    IdRbPath2 = 102,
    IdLblCaution1 = 103,
    IdLblCaution2 = 104,
    IdLabel3 = 105,
    IdLabel4 = 106,
    IdBtnOK = 107,
    IdBtnCancel = 108,
};

// Window class names: the main window and the application's hidden owner window.
#define TAVREL_FORM_CLASS L"TFormMain"
#define TAVREL_APPLICATION_CLASS L"TApplication"
