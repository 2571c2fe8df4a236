/*
 * Connects OpenJPEG's stream interface to a toolkit TStream: each callback reaches the
 * StreamBinding through OpenJPEG's user data and moves the TStream on its behalf. Input streams
 * get read, skip and seek callbacks plus the number of bytes past the base, and output streams get
 * write, skip and seek. Seek offsets from OpenJPEG count from the binding's base. The callbacks
 * only set the binding's flags, so the caller checks them after each library call returns.
 */
#include "imaging/io/jpeg2000/j2k_session.h"

#include <algorithm>

namespace snaphook::j2k {
namespace {

// OpenJPEG's return value for the end of the data in read and write callbacks.
constexpr OPJ_SIZE_T kEndOfData = static_cast<OPJ_SIZE_T>(-1);

void DropMessage(const char*, void*) {}

void SilenceMessages(opj_codec_t* codec) {
  opj_set_info_handler(codec, DropMessage, nullptr);
  opj_set_warning_handler(codec, DropMessage, nullptr);
  opj_set_error_handler(codec, DropMessage, nullptr);
}

// A null handle is passed on unchanged, so the caller's null test catches a refused codec.
Codec Silenced(opj_codec_t* codec) {
  if (codec != nullptr) SilenceMessages(codec);
  return Codec(codec);
}

StreamBinding& BindingOf(void* user_data) { return *static_cast<StreamBinding*>(user_data); }

// Fills the buffer as far as the stream allows (a pipe may hand out a few
// bytes per read); nothing at all is the end of the data.
OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user_data) {
  StreamBinding& binding = BindingOf(user_data);
  auto* out = static_cast<uint8_t*>(buffer);
  OPJ_SIZE_T done = 0;
  try {
    while (done < count) {
      // Each Read asks for at most 2^30 bytes, so a huge request is split over several reads.
      const int64_t want = static_cast<int64_t>(std::min<OPJ_SIZE_T>(count - done, OPJ_SIZE_T{1} << 30));
      const int64_t got = binding.stream.Read(out + done, want);
      // Zero or a negative count ends the loop, and whatever was gathered so far is returned.
      if (got <= 0) break;
      done += static_cast<OPJ_SIZE_T>(got);
    }
  } catch (...) {
    binding.stream_raised = true;
    return kEndOfData;
  }
  // For example, count 100 with reads of 40 and then 0 returns 40; a first read of 0 returns
  // kEndOfData.
  return done == 0 ? kEndOfData : done;
}

OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T count, void* user_data) {
  StreamBinding& binding = BindingOf(user_data);
  try {
    const int64_t written = binding.stream.Write(buffer, static_cast<int64_t>(count));
    // A short write is flagged apart from a thrown one; the writer's Encode tests both flags.
    if (written != static_cast<int64_t>(count)) {
      binding.short_write = true;
      return kEndOfData;
    }
    return count;
  } catch (...) {
    binding.stream_raised = true;
    return kEndOfData;
  }
}

OPJ_BOOL SeekTo(OPJ_OFF_T offset, void* user_data) {
  StreamBinding& binding = BindingOf(user_data);
  // A negative offset is refused before the stream is touched.
  if (offset < 0) return OPJ_FALSE;
  try {
    // For example, base 12 and offset 100 seek to 112, and only a reported position of exactly 112
    // counts as success.
    const int64_t target = binding.base + offset;
    return binding.stream.Seek(target, toolkit::TSeekOrigin::soBeginning) == target ? OPJ_TRUE : OPJ_FALSE;
  } catch (...) {
    binding.stream_raised = true;
    return OPJ_FALSE;
  }
}

// OpenJPEG asks to skip forward (or, writing, back) relative to where it is.
OPJ_OFF_T SkipBy(OPJ_OFF_T count, void* user_data) {
  StreamBinding& binding = BindingOf(user_data);
  try {
    const int64_t from = binding.stream.Position();
    // A skip that would land before the base is refused with -1.
    if (from + count < binding.base) return -1;
    binding.stream.Seek(from + count, toolkit::TSeekOrigin::soBeginning);
    return count;
  } catch (...) {
    binding.stream_raised = true;
    return -1;
  }
}

}  // namespace

// The base is the stream's position at construction, so the binding must be made with the stream
// at the first byte of the code stream or file.
StreamBinding::StreamBinding(toolkit::TStream& s) : stream(s), base(s.Position()) {}

Codec MakeDecoder(OPJ_CODEC_FORMAT format) { return Silenced(opj_create_decompress(format)); }
Codec MakeEncoder(OPJ_CODEC_FORMAT format) { return Silenced(opj_create_compress(format)); }

Stream MakeInputStream(StreamBinding& binding) {
  Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return stream;
  // No free function is given: the stream never owns the binding.
  opj_stream_set_user_data(stream.get(), &binding, nullptr);
  // Clamped to 0 when the position already lies past Size().
  const int64_t left = std::max<int64_t>(0, binding.stream.Size() - binding.base);
  opj_stream_set_user_data_length(stream.get(), static_cast<OPJ_UINT64>(left));
  opj_stream_set_read_function(stream.get(), ReadBytes);
  opj_stream_set_skip_function(stream.get(), SkipBy);
  opj_stream_set_seek_function(stream.get(), SeekTo);
  return stream;
}

Stream MakeOutputStream(StreamBinding& binding) {
  Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) return stream;
  opj_stream_set_user_data(stream.get(), &binding, nullptr);
  opj_stream_set_write_function(stream.get(), WriteBytes);
  opj_stream_set_skip_function(stream.get(), SkipBy);
  opj_stream_set_seek_function(stream.get(), SeekTo);
  return stream;
}

}  // namespace snaphook::j2k
