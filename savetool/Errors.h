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

// A file error. Besides the message the player reads, which names the file and
// never the cause, it carries which step of the file code failed and the
// system's error code for it (0 where the step failed without a system error: a
// short write, a device refused by its name), for tests and for anyone who
// catches it to log it.
class EStreamError : public Exception {
public:
    EStreamError(std::wstring message, std::string step, unsigned long code)
        : Exception(std::move(message)), step_(std::move(step)), code_(code) {}
    const std::string& Step() const { return step_; }
    unsigned long Code() const { return code_; }

private:
    std::string step_;
    unsigned long code_;
};

// The file exists but cannot be opened for reading. `path` is the file's full
// path as used to open it, decoded for display.
class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::wstring& path, std::string step, unsigned long code)
        : EStreamError(L"ファイル " + path + L" は開けません", std::move(step), code) {}
};

// The file cannot be created or emptied for writing.
class EFCreateError : public EStreamError {
public:
    EFCreateError(const std::wstring& path, std::string step, unsigned long code)
        : EStreamError(L"ファイル " + path + L" を作成できません", std::move(step), code) {}
};

// Fewer bytes could be written than the text holds.
class EWriteError : public EStreamError {
public:
    EWriteError(std::string step, unsigned long code)
        : EStreamError(L"ストリームへの書き込みエラー", std::move(step), code) {}
};

// One of the names the tool keeps beside the file while it rewrites it is a link
// (a symbolic link, a junction, a mount point) to another place: the tool
// neither writes, renames nor removes through it. `path` is that name.
class ELinkError : public EStreamError {
public:
    ELinkError(const std::wstring& path, std::string step, unsigned long code)
        : EStreamError(L"ファイル " + path + L" はほかの場所へのリンクです", std::move(step),
                       code) {}
};

// Another copy of the tool is rewriting the same file, or putting right what a
// cut-off rewrite of it left; this copy changes nothing.
class EInUseError : public EStreamError {
public:
    explicit EInUseError(const std::wstring& path)
        : EStreamError(L"ファイル " + path + L" はほかの Tavrel が変更中です", "lock", 0) {}
};

} // namespace savetool
