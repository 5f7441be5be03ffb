#include "FormRules.h"

#include <cwctype>

namespace forms {

std::wstring WithFullStop(std::wstring message) {
    if (!message.empty() && message.back() > L'.') {
        message += L'.';
    }
    return message;
}

namespace {

// Rounds half away from zero, as the screen-scaling of fonts does.
int MulDivRounded(int value, int numerator, int denominator) {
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
