#pragma once

#include "InstallResult.h"

#include <cstdint>
#include <string>

namespace ombrix {

// The fixed texts of the installer's message boxes. They live here, apart from
// the window, so that a host program can print every box and a test can hold
// the players' guide to them; texts with a file or a reason in them are made by
// the functions below.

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


// The system's words for an error code, as the boxes give them: its message
// (may be empty), then the code.
std::wstring ReasonText(const std::wstring& systemMessage, std::uint32_t code);

// The text of the box that tells the player why an installation, or the
// recovery of an interrupted one, did not succeed; `reason` is the system's
// text for the error code. For every status but Installed, NotGameFolder and
// PayloadDamaged.
std::wstring FailureText(const InstallResult& result, const std::wstring& reason);

// The boxes of the restore of the former files, and of the release check.
extern const wchar_t RestoreQuestion[];
extern const wchar_t RestoredText[];
extern const wchar_t NothingToRestoreText[];
std::wstring WrongReleaseText(const InstallResult& result);
std::wstring NewerPatchQuestion(const InstallResult& result);
// A restore that removed everything but could not remove `result.leftover`.
std::wstring RestoreLeftoverText(const InstallResult& result, const std::wstring& reason);
// A command-line argument the installer does not know.
std::wstring UnknownArgumentText(const std::wstring& argument);
// A log (/LOG=) that would be written over `name`, which the run depends on.
std::wstring UnusableLogText(const std::wstring& logPath, const std::wstring& name);
// A log that could not be created; the restore goes on without it.
std::wstring LogNotCreatedText(const std::wstring& logPath, const std::wstring& reason);

// The text of the box after a completed installation whose own temporary file
// (`result.leftover`) could not be removed; `reason` as above.
std::wstring LeftoverText(const InstallResult& result, const std::wstring& reason);

// A picture of the window that could not be loaded or decoded: its resource id
// and the error code (an HRESULT) of the call that failed.
struct PictureFailure {
    int resourceId;
    std::uint32_t code;
};

// The text of the box that tells the player, once per run, that a picture could
// not be shown: what the picture is (`pictureName`), its resource id, the
// system's reason for `failure.code` (may be empty) and the code itself in hex.
std::wstring PictureFailureText(const std::wstring& pictureName, const PictureFailure& failure,
                                const std::wstring& systemReason);

} // namespace ombrix
