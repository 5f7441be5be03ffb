#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace forms {

// The text the error display shows for a message: a full stop is added when the
// message is not empty and its last character comes after '.' in code order.
std::wstring WithFullStop(std::wstring message);

// The message for a system call that failed: what failed, then the system's
// text for the error code and the code itself; what failed alone when the call
// left no code.
std::wstring SystemErrorMessage(const std::wstring& what, unsigned long code,
                                const std::wstring& systemText);

// The message of the error being handled; call it inside a catch block only.
// The program's own errors give their message, standard exceptions their
// what() turned into text by `decode`, thrown strings themselves; anything
// else carries no text and gives an empty message.
std::wstring CurrentErrorMessage(const std::function<std::wstring(std::string_view)>& decode);

// The layout is drawn for a 12-pixel text height at 96 pixels per inch.
constexpr int DesignTextHeight = 12;
constexpr int DesignPixelsPerInch = 96;

// A font height given for 96 pixels per inch, on a screen of `pixelsPerInch`.
int FontHeightForScreen(int designHeight, int pixelsPerInch);

// A layout position or size fitted to the font's actual text height.
int ScaleToTextHeight(int designValue, int textHeight);

// The mnemonic of a caption: the character after a single '&' ("&&" is a
// literal '&'), upper-cased for comparison; 0 when there is none.
wchar_t MnemonicOf(const std::wstring& caption);

} // namespace forms
