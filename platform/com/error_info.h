#pragma once
// Error information objects and the per-thread error slot. A method that
// fails sets the slot of its own thread; the caller on that thread takes the
// object out with GetErrorInfo, which empties the slot. Other threads never
// see it.

#include <string>

#include "platform/com/unknown.h"

namespace snaphook::com {

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT GetHelpContext(DWORD* help_context) = 0;

protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPCOLESTR source) = 0;
  virtual HRESULT SetDescription(LPCOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPCOLESTR help_file) = 0;
  virtual HRESULT SetHelpContext(DWORD help_context) = 0;

protected:
  ~ICreateErrorInfo() = default;
};

// A new, empty error object (one reference) that answers for both interfaces.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces this thread's error object (nullptr clears it); the slot takes its
// own reference. `reserved` must be 0.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands this thread's error object to the caller (who releases it) and empties
// the slot: S_OK with the object, S_FALSE with nullptr when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

// Convenience for servers: creates an error object with these fields and sets
// it as this thread's error information. Returns the SetErrorInfo result.
HRESULT SetThreadErrorInfo(REFGUID guid, const std::u16string& source,
                           const std::u16string& description, const std::u16string& help_file,
                           DWORD help_context);

}  // namespace snaphook::com
