/*
 * Holds the text and number rules of the forms layer, free of window calls. Error texts are put
 * together in two steps: CurrentErrorMessage or SystemErrorMessage yields the message, and
 * WithFullStop finishes it for display. The scaling functions share one rounding helper, so fonts
 * and layout round alike.
 */
#include "FormRules.h"

#include "Errors.h"

#include <cwctype>
#include <exception>

namespace forms {

std::wstring WithFullStop(std::wstring message) {
    if (!message.empty() && message.back() > L'.') {
        message += L'.';
    }
    return message;
}

std::wstring SystemErrorMessage(const std::wstring& what, unsigned long code,
                                const std::wstring& systemText) {
    if (code == 0) {
        return what;
    }
    // The system's texts end in a line break.
    const std::size_t end = systemText.find_last_not_of(L" \t\r\n");
    const std::wstring text = end == std::wstring::npos ? L"" : systemText.substr(0, end + 1);
    // Ends in ")" so that the error display adds no full stop after it.
    const std::wstring codeText = L"(エラー " + std::to_wstring(code) + L")";
    return text.empty() ? what + L" " + codeText : what + L": " + text + L" " + codeText;
}

std::wstring CurrentErrorMessage(const std::function<std::wstring(std::string_view)>& decode) {
    try {
        // Rethrowing lets the handlers below sort the error by type. With no exception being
        // handled, this statement ends the program through std::terminate.
        throw;
    } catch (const savetool::Exception& error) {
        return error.Message();
    } catch (const std::exception& error) {
        return decode(error.what());
    } catch (const std::wstring& text) {
        return text;
    } catch (const wchar_t* text) {
        return text != nullptr ? text : L"";
    } catch (const std::string& text) {
        return decode(text);
    } catch (const char* text) {
        return text != nullptr ? decode(text) : L"";
    } catch (...) {
        return L"";
    }
}

namespace {

// Rounds half away from zero, as the screen-scaling of fonts does.
int MulDivRounded(int value, int numerator, int denominator) {
    // The product is widened to avoid int overflow. For 12 at 100 pixels per inch, (1200 + 48) /
    // 96 gives 13, and -12 gives -13, so a font height keeps its size whatever its sign.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long rounded =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(rounded);
}

} // namespace

int FontHeightForScreen(int designHeight, int pixelsPerInch) {
    return MulDivRounded(designHeight, pixelsPerInch, DesignPixelsPerInch);
}

int ScaleToTextHeight(int designValue, int textHeight) {
    return MulDivRounded(designValue, textHeight, DesignTextHeight);
}

wchar_t MnemonicOf(const std::wstring& caption) {
    // Writing the bound as i + 1 keeps an empty caption from wrapping below zero and ignores a
    // trailing '&'. In "A&&B&c" the pair is skipped and the result is 'C'.
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != L'&') {
            continue;
        }
        if (caption[i + 1] != L'&') {
            return static_cast<wchar_t>(std::towupper(caption[i + 1]));
        }
        ++i; // "&&" stands for '&' itself
    }
    return 0;
}

} // namespace forms
