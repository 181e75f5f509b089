// Exception base of the run-time library and the errors it raises itself.
//
// Every failure in this system is an exception that carries a message text; nothing
// returns error codes. ClassName() names the class as the default error report of the
// launcher shows it ("Exception EConvertError in module ...").
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string &Message() const noexcept { return message_; }
  const char *what() const noexcept override { return message_.c_str(); }
  virtual const char *ClassName() const noexcept { return "Exception"; }
  // Address of the code that raised the error, when the raiser recorded it; the
  // default error report of the launcher shows its offset in the module image.
  const void *Address() const noexcept { return address_; }
  void SetAddress(const void *address) noexcept { address_ = address; }

private:
  std::string message_;
  const void *address_ = nullptr;
};

// Declares an exception class that adds nothing but its name.
#define VESTREL_DECLARE_EXCEPTION(Name, Base)                         \
  class Name : public Base {                                          \
  public:                                                             \
    using Base::Base;                                                 \
    const char *ClassName() const noexcept override { return #Name; } \
  }

VESTREL_DECLARE_EXCEPTION(EListError, Exception);     // "List index out of bounds (%d)"
VESTREL_DECLARE_EXCEPTION(EConvertError, Exception);  // "'%s' is not a valid integer value"
VESTREL_DECLARE_EXCEPTION(EStreamError, Exception);
VESTREL_DECLARE_EXCEPTION(EFCreateError, EStreamError);  // "Cannot create file %s"
VESTREL_DECLARE_EXCEPTION(EWriteError, EStreamError);    // "Stream write error"
VESTREL_DECLARE_EXCEPTION(EOutOfMemory, EStreamError);   // "Out of memory while expanding memory stream"
VESTREL_DECLARE_EXCEPTION(EResNotFound, Exception);      // "Resource %s not found"
VESTREL_DECLARE_EXCEPTION(EOSError, Exception);

// printf-style formatting into a std::string ("%s", "%d", "%u", "%X", "%p"). On Windows the
// system C library formats: no floating-point numbers, no 64-bit ones ("%lld", "%zu").
std::string Format(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
