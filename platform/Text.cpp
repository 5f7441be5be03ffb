/*
 * Converts text between UTF-8, wide strings and Windows code pages, and shapes it for logs and
 * line-based formats. The functions share no state and don't call each other. The decoders report
 * failure as an empty string, which looks the same as decoding empty input, so a caller that must
 * tell them apart has to check its input first.
 */
#include "Text.h"

namespace platform {

std::string Utf8Of(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        // Only a high surrogate followed by a low one is joined; a lone one falls through and is
        // written as three bytes. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring WideOfUtf8(std::string_view text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as the continuation byte 0x80.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                         : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return {};
        }
        // The shift leaves just the lead's payload bits: for length 3 the mask is 0x0F, so E6 B1
        // 89 starts as 6, becomes 0x1B1 and ends as 0x6C49.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return {};
            }
            c = (c << 6) | (next & 0x3F);
        }
        i += length;
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::wstring OnOneLine(std::wstring_view text) {
    std::wstring line = L"\"";
    for (const wchar_t c : text) {
        switch (c) {
        case L'\\': line += L"\\\\"; break;
        case L'"': line += L"\\\""; break;
        case L'\r': line += L"\\r"; break;
        case L'\n': line += L"\\n"; break;
        case L'\t': line += L"\\t"; break;
        default:
            // Codes reaching this branch fit in two hex digits, so 0x01 becomes \x01 and 0x7F
            // becomes \x7f.
            if (c < 0x20 || c == 0x7F) {
                static const wchar_t digits[] = L"0123456789abcdef";
                line += L"\\x";
                line += digits[(c >> 4) & 15];
                line += digits[c & 15];
            } else {
                line += c;
            }
        }
    }
    return line + L"\"";
}

// The views point into the caller's text, which must outlive them. "a\n" gives one line, since
// nothing is left after the break, while "a\n\n" gives "a" and an empty line.
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

#ifdef _WIN32
std::wstring WideOfCodePage(std::string_view bytes, UINT codePage, bool strict) {
    if (bytes.empty()) {
        return {};
    }
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(bytes.size());
    // The first call only measures. As the byte count is passed explicitly, the result includes no
    // added terminator and is the exact string size.
    const int length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length);
    return wide;
}

std::wstring SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through this argument,
    // hence the cast; IGNORE_INSERTS is needed because no insert arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(text, length) : std::wstring();
    // The text was copied above, so the buffer can go; on failure the pointer is still null, which
    // LocalFree accepts.
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
        message.pop_back();
    }
    return message;
}
#endif

} // namespace platform
