#pragma once

namespace savetool {

// The box after a change was written; the players' guide quotes it, and a host
// program prints it for the check of the guide.
inline constexpr wchar_t ChangedText[] = L"変更しました";

} // namespace savetool
