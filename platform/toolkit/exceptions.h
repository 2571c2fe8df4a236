#pragma once
// The toolkit's exception classes. Messages are the platform's own texts,
// because the dialog and the automation server show or forward them as they are.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace snaphook::toolkit {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message, int32_t help_context = 0)
      : std::runtime_error(message), help_context_(help_context) {}
  std::string Message() const { return what(); }
  int32_t HelpContext() const { return help_context_; }

private:
  int32_t help_context_;
};

// Stream and file errors: "Cannot open file %s" and "Cannot create file %s".
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
  explicit EFOpenError(const std::string& file_name);
};
class EFCreateError : public EStreamError {
public:
  explicit EFCreateError(const std::string& file_name);
};
class EReadError : public EStreamError {
public:
  EReadError();
};
class EWriteError : public EStreamError {
public:
  EWriteError();
};

// Heap exhaustion and sizes that cannot be allocated.
class EOutOfMemory : public Exception {
public:
  EOutOfMemory();
};

// Index out of range in the toolkit's lists.
class EListError : public Exception {
public:
  using Exception::Exception;
};

// Raised by platform calls with a failure code (HRESULT-like, negative when an error).
class EPlatformError : public Exception {
public:
  EPlatformError(const std::string& message, int32_t error_code)
      : Exception(message), error_code_(error_code) {}
  int32_t ErrorCode() const { return error_code_; }

private:
  int32_t error_code_;
};

}  // namespace snaphook::toolkit
