// Exceptions and the string and system routines of the run-time library.
#pragma once

#include <windows.h>

#include "rtl/path_delimiter.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

/// The code address just after the call to it: a place in the function that calls it.
[[gnu::noinline]] const void* PlaceOfCall();

/// The base of every exception the system raises itself: its message, and where it was raised.
class Exception : public std::exception {
  public:
    /// raisedAt is taken where the error is made, also through the constructors that derived
    /// classes inherit, since a default argument is evaluated by the caller.
    explicit Exception(std::string message, const void* raisedAt = PlaceOfCall())
        : message_(std::move(message)), raisedAt_(raisedAt) {}
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    /// Where in the code it was raised.
    const void* RaisedAt() const { return raisedAt_; }

  private:
    std::string message_;
    const void* raisedAt_;
};

/// message with a full stop appended when it is not empty and its last character sorts after
/// '.', as boxes show an error's message.
std::string WithFullStop(const std::string& message);

/// S followed by the path delimiter, unless S already ends with one; "" gives the delimiter.
/// (The name is the toolkit's; the delimiter is PathDelim, '/' on POSIX.)
std::string IncludeTrailingBackslash(const std::string& S);

/// The index of the last path delimiter in S, or std::string::npos. The string is read
/// character by character in the code page of the system's names: in a double-byte code page
/// the second byte of a character may equal the delimiter's without being one.
std::size_t LastPathDelim(const std::string& S);

/// The system's message text for an error code, without trailing blanks, control characters
/// and full stops; "" when the system has none.
std::string SysErrorMessage(DWORD code);

/// S without its leading and trailing bytes 0x00..0x20; bytes 0x80..0xFF are kept.
std::string Trim(const std::string& S);

/// Creates one directory level; true on success. Never raises.
bool CreateDir(const std::string& dir);
