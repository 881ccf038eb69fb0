// The library's exception family. Every object carries its message, the source position where it was
// made and named values for diagnosis; raise() reports it (ErrorReport.h) and throws it.
#pragma once

#include <boost/format.hpp>
#include <cstdint>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvo {

struct NamedValue {
    std::string name;
    std::string value;
};
using NamedValues = std::vector<NamedValue>;

// "name=value, name=value"; "" for no values.
std::string joinNamedValues(const NamedValues& values);

// A named value from anything that prints with <<.
template <class T>
NamedValue namedValue(std::string name, const T& value) {
    std::ostringstream text;
    text << value;
    return {std::move(name), text.str()};
}

// Formats a message with Boost.Format ("%s", "%d", "%1%" ...). The format must match its arguments;
// a mismatch is a programming error and throws boost::io::format_error.
template <class... Args>
std::string formatMessage(const std::string& format, const Args&... args) {
    boost::format f(format);
    (f % ... % args);
    return f.str();
}

class TalvoException : public std::exception {
  public:
    explicit TalvoException(std::string message, NamedValues values = {},
                            std::source_location where = std::source_location::current());

    const std::string& message() const noexcept { return mMessage; }
    const char* file() const noexcept { return mFile; }
    int line() const noexcept { return mLine; }
    const NamedValues& values() const noexcept { return mValues; }
    std::string valuesText() const { return joinNamedValues(mValues); }
    // The run-time type name that travels with the object: "TalvoException", "OSException", ...
    virtual const char* typeName() const noexcept { return "TalvoException"; }
    const char* what() const noexcept override { return mMessage.c_str(); }

  private:
    std::string mMessage;
    const char* mFile;
    int mLine;
    NamedValues mValues;
};

class PatternException : public TalvoException {
  public:
    using TalvoException::TalvoException;
    const char* typeName() const noexcept override { return "PatternException"; }
};

class InvalidPageAddressException : public TalvoException {
  public:
    using TalvoException::TalvoException;
    const char* typeName() const noexcept override { return "InvalidPageAddressException"; }
};

// An operating-system failure with its Windows-style error code. The message is the context, ": " and
// the system's text for the code (error_code_text).
class OSException : public TalvoException {
  public:
    OSException(std::uint32_t dwRet, const std::string& context, NamedValues values = {},
                std::source_location where = std::source_location::current());

    std::uint32_t dwRet() const noexcept { return mDwRet; }
    const std::string& systemText() const noexcept { return mSystemText; }
    const char* typeName() const noexcept override { return "OSException"; }

  private:
    std::uint32_t mDwRet;
    std::string mSystemText;
};

// Internal errors of the core layer.
class CoreException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace talvo
