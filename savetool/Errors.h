#pragma once

#include <string>

namespace savetool {

// The general error that carries a message for the player. The program's error
// display shows exactly this text; other thrown objects are shown with the text
// they carry, and with an empty message when they carry none.
class Exception {
public:
    explicit Exception(std::wstring message) : message_(std::move(message)) {}
    virtual ~Exception() = default;
    const std::wstring& Message() const { return message_; }

private:
    std::wstring message_;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// The file exists but cannot be opened for reading. `path` is the file's full
// path as used to open it, decoded for display.
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::wstring& path)
        : EStreamError(L"ファイル " + path + L" は開けません") {}
};

// The file cannot be created or emptied for writing.
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::wstring& path)
        : EStreamError(L"ファイル " + path + L" を作成できません") {}
};

// Fewer bytes could be written than the text holds.
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError(L"ストリームへの書き込みエラー") {}
};

} // namespace savetool
