/*
 * Provides the base stream operations built on the virtual Read, Write and Seek, plus two concrete
 * streams: a file stream over a POSIX descriptor and a memory stream over a byte vector. Position
 * and Size are derived from Seek alone. Read and Write report short counts, while ReadBuffer and
 * WriteBuffer turn them into EReadError and EWriteError. The memory stream lets its position run
 * past the end, and its allocation failures surface as EOutOfMemory.
 */
#include "platform/toolkit/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/toolkit/exceptions.h"

namespace snaphook::toolkit {

int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

// Finds the size by seeking to the end and then back to the saved position, so it works for any
// stream whose Seek can reach the end.
int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

// The base stream cannot resize; only streams that override this change anything.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count never calls Read; any shorter transfer throws, so callers need not check the
  // count.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source: it is rewound and its full size is copied, e.g. a 100 KiB
  // source goes over as one 64 KiB chunk and one 36 KiB chunk.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer is never bigger than one chunk, nor than the whole copy.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kChunk)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min(left, kChunk);
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

// ---------------------------------------------------------------------------

namespace {

// Only fmCreate creates the file, and it truncates an existing one; the other modes need the file
// to exist.
int OpenFlags(TFileMode mode) {
  switch (mode) {
    case TFileMode::fmCreate: return O_RDWR | O_CREAT | O_TRUNC;
    case TFileMode::fmOpenRead: return O_RDONLY;
    case TFileMode::fmOpenWrite: return O_WRONLY;
    case TFileMode::fmOpenReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

int Whence(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return SEEK_SET;
    case TSeekOrigin::soCurrent: return SEEK_CUR;
    case TSeekOrigin::soEnd: return SEEK_END;
  }
  return SEEK_SET;
}

}  // namespace

TFileStream::TFileStream(const std::string& file_name, TFileMode mode, TShareMode)
    : file_name_(file_name) {
  // The share mode is not used; new files get mode 0666 less the process umask, and O_CLOEXEC
  // keeps the descriptor out of child processes.
  fd_ = ::open(file_name.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    if (mode == TFileMode::fmCreate) throw EFCreateError(file_name);
    throw EFOpenError(file_name);
  }
  struct stat info {};
  // Opening a directory read-only succeeds on POSIX, so it is rejected here with the same error as
  // a failed open.
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    if (mode == TFileMode::fmCreate) throw EFCreateError(file_name);
    throw EFOpenError(file_name);
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Loops because read may return fewer bytes than asked; an interrupted call is retried, and
    // end of file or an error stops with the count read so far.
    const ssize_t n = ::read(fd_, bytes + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Same loop as Read: a short or failed write returns the bytes written, which WriteBuffer
    // turns into EWriteError.
    const ssize_t n = ::write(fd_, bytes + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Every lseek failure becomes -1, whatever errno says; seeking past the end of a regular file is
  // allowed.
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), Whence(origin));
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

void TFileStream::SetSize(int64_t size) {
  // ftruncate leaves the file offset alone, so an offset beyond the new end is pulled back to it.
  const int64_t position = Position();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError();
  if (position > size) Seek(size, TSeekOrigin::soBeginning);
}

// ---------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // A position at or past the end reads nothing, which is not an error here.
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Refuses a write whose end position would overflow int64_t, reporting 0 bytes written.
  if (count > std::numeric_limits<int64_t>::max() - position_) return 0;
  const int64_t end = position_ + count;
  // A gap left by seeking past the end reads as zeros.
  if (position_ > Size()) SetSize(position_);
  // Bytes over the existing data are copied in place; the rest is appended
  // as it is, so a growing stream never zero-fills what it then overwrites.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Example: size 10, position 8, count 5 copies 2 bytes in place and appends 3, leaving size and
  // position at 13.
  const int64_t in_place = std::min(count, Size() - position_);
  if (in_place > 0) std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(in_place));
  // Growth that cannot be allocated throws EOutOfMemory; the bytes copied in place stay written
  // and the position is unchanged.
  try {
    data_.insert(data_.end(), bytes + in_place, bytes + count);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = Size();
  const int64_t target = base + offset;
  // A target before the start fails with -1 and keeps the old position; a target past the end is
  // kept.
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  // Negative sizes become 0; growth zero-fills, and a position beyond the new size is pulled back
  // to it.
  if (size < 0) size = 0;
  try {
    data_.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

// Replaces the contents with the whole source from its start and leaves this stream at position 0;
// a source that reads short throws EReadError after the size is already set.
void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  SetSize(size);
  position_ = 0;
  source.ReadBuffer(data_.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  // The file is opened read-only and closed when this call returns, including when it throws.
  TFileStream file(file_name, TFileMode::fmOpenRead, TShareMode::fmShareDenyWrite);
  LoadFromStream(file);
}

// Writes all the data whatever the current position, and does not move it.
void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& file_name) {
  // fmCreate truncates an existing file before the data is written.
  TFileStream file(file_name, TFileMode::fmCreate);
  SaveToStream(file);
}

}  // namespace snaphook::toolkit
