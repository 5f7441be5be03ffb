#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// The name the readme is installed under.
extern const wchar_t ReadmeName[];

// The folder of a module path: everything up to and including its last
// backslash. A forward slash is an ordinary character here.
std::wstring DeriveGameFolder(const std::wstring& modulePath);

// "Notepad.exe " followed by the readme's path, unquoted, as Notepad's command
// line.
std::wstring BuildNotepadCommand(const std::wstring& gameFolder);

// The payload files, in the order they are written: readme, archive, version text.
constexpr std::size_t PayloadCount = 3;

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
