#pragma once

namespace ombrix {

// The fixed texts of the installer's message boxes. They live here, apart from
// the window, so that a host program can print every box and a test can hold
// the players' guide to them. Texts with a file or a reason in them are made by
// FailureText (InstallResult.h) and PictureFailureText (InstallerRules.h).

// Captions.
extern const wchar_t InstallerCaption[];   // every box but the two below
extern const wchar_t StartNoticeCaption[]; // the notice at every start
extern const wchar_t FolderCheckCaption[]; // the folder is not the game's

// The notice at every start, and the box of a folder that is not the game's.
extern const wchar_t PlaceInGameFolder[];
extern const wchar_t PayloadDamagedText[];
extern const wchar_t InstalledText[];
// Put before the failure's text when the recovery at start did not succeed.
extern const wchar_t InterruptedText[];
// An exception that reached the dialog procedure.
extern const wchar_t OutOfMemoryText[];
extern const wchar_t UnexpectedErrorText[];

// The pictures' names in the box of a picture that cannot be shown.
extern const wchar_t BackgroundPictureName[];
extern const wchar_t ButtonPictureName[];
extern const wchar_t HoverButtonPictureName[];

} // namespace ombrix
