#pragma once
// Seekable byte streams with 64-bit positions. Read and Write transfer up to
// the requested count and return what they moved; ReadBuffer and WriteBuffer
// raise EReadError / EWriteError when the full count cannot be moved.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/component.h"

namespace snaphook::toolkit {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
  ~TStream() override = default;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position. Seeking beyond the end is allowed for writing streams.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position();
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (all of it from its start when count is 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

enum class TFileMode {
  fmCreate,           // create or truncate, read and write
  fmOpenRead,         // existing file, read only
  fmOpenWrite,        // existing file, write only
  fmOpenReadWrite,    // existing file, read and write
};

// Sharing modes are the platform's; they are accepted and not enforced here.
enum class TShareMode { fmShareCompat, fmShareExclusive, fmShareDenyWrite, fmShareDenyNone };

// Raises EFOpenError("Cannot open file <name>") or EFCreateError("Cannot create file <name>").
class TFileStream : public TStream {
public:
  TFileStream(const std::string& file_name, TFileMode mode,
              TShareMode share = TShareMode::fmShareCompat);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return file_name_; }
  int Handle() const { return fd_; }

private:
  std::string file_name_;
  int fd_ = -1;
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear();
  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& file_name);
  void SaveToStream(TStream& target);
  void SaveToFile(const std::string& file_name);

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace snaphook::toolkit
