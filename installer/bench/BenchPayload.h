#pragma once

// The three files an installation writes, as the benches and their floor name
// them on their own (not through the installer's code, which they measure):
// the resource that carries each, then its name in the game folder.

#include "resource.h"

#include <windows.h>

struct BenchPayload {
    WORD id;
    const wchar_t* target;
};

constexpr BenchPayload BenchPayloads[] = {
    {IDR_README, L"\u6c49\u5316\u8bf4\u660e.txt"}, // 汉化说明.txt
    {IDR_PATCH_ARCHIVE, L"patch.xp3"},
    {IDR_VERSION_TEXT, L"ver"},
};
