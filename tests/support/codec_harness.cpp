/*
 * Test support for codec checks: file bytes and memory streams (one capped at a few bytes per
 * read), a PNM/PAM parser into Raster, conversions to a common sample form, and one decoder run
 * several ways. Reference pictures come through ParsePnm, and library pictures through a
 * StreamDecoder and RasterOf. CompareRasters brings both to 8-bit samples, and to RGB when channel
 * counts differ, then reports the first sample off by more than the tolerance. HeaderTokens keeps
 * one cursor that the header readers advance, and the raster offset is read from that cursor after
 * the last header token.
 */
#include "tests/support/codec_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/run_tool.h"

namespace snaphook::testing {

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // EXPECT rather than ASSERT, so the function still returns; a file that did not open yields no
  // bytes.
  EXPECT_TRUE(file.good()) << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

std::unique_ptr<toolkit::TMemoryStream> StreamOf(const Bytes& bytes) {
  auto stream = std::make_unique<toolkit::TMemoryStream>();
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, and decoders read from wherever the stream stands.
  stream->SetPosition(0);
  return stream;
}

Bytes BytesOf(toolkit::TMemoryStream& stream) { return Bytes(stream.Memory(), stream.Memory() + stream.Size()); }

Bytes Truncated(const Bytes& bytes, size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(count, bytes.size())));
}

TrickleStream::TrickleStream(int64_t chunk, const Bytes& bytes) : chunk_(chunk) {
  if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  SetPosition(0);
}

int64_t TrickleStream::Read(void* buffer, int64_t count) {
  // Asked for 4096 bytes with chunk_ at 97, a read gives at most 97, so callers must read again.
  return TMemoryStream::Read(buffer, std::min(count, chunk_));
}

// --- PNM and PAM ------------------------------------------------------------

namespace {

// The header's tokens: whitespace separated, "#" comments to the end of the line.
class HeaderTokens {
public:
  // Keeps a reference, so the bytes must outlive the tokenizer.
  explicit HeaderTokens(const Bytes& bytes) : bytes_(bytes) {}

  std::optional<std::string> Next() {
    SkipSpaceAndComments();
    std::string token;
    // A '#' ends a token as well as whitespace does, so "255#x" yields "255", and the comment is
    // skipped on the next call.
    while (at_ < bytes_.size() && !std::isspace(bytes_[at_]) && bytes_[at_] != '#')
      token.push_back(static_cast<char>(bytes_[at_++]));
    if (token.empty()) return std::nullopt;
    return token;
  }
  std::optional<int> Number() {
    const std::optional<std::string> token = Next();
    // At most nine digits, so stoi cannot overflow (999999999 is below INT_MAX); signs or letters
    // give nullopt.
    if (!token || token->empty() || token->size() > 9 ||
        !std::all_of(token->begin(), token->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    return std::stoi(*token);
  }
  // PNM rasters start after exactly one whitespace byte.
  size_t RasterStart() const { return at_ + 1; }
  // PAM rasters start after the ENDHDR line.
  size_t LineEnd() const {
    // Starts just past ENDHDR and returns the offset after the next newline, or one past the end
    // when there is none.
    size_t at = at_;
    while (at < bytes_.size() && bytes_[at] != '\n') ++at;
    return at + 1;
  }
  void SkipSpaceAndComments() {
    while (at_ < bytes_.size()) {
      if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
      } else if (std::isspace(bytes_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
  }

private:
  const Bytes& bytes_;
  size_t at_ = 0;
};

bool ReadPamHeader(HeaderTokens& tokens, Raster& raster, size_t& start) {
  for (std::optional<std::string> key = tokens.Next(); key; key = tokens.Next()) {
    if (*key == "ENDHDR") {
      start = tokens.LineEnd();
      // Raster starts with maxval 255, so a header without MAXVAL still passes; width, height and
      // depth must be above zero.
      return raster.width > 0 && raster.height > 0 && raster.channels > 0 && raster.maxval > 0;
    }
    if (*key == "TUPLTYPE") {
      // Its value is a word, not a number, so one token is skipped.
      tokens.Next();
      continue;
    }
    const std::optional<int> value = tokens.Number();
    if (!value) return false;
    if (*key == "WIDTH") raster.width = *value;
    if (*key == "HEIGHT") raster.height = *value;
    if (*key == "DEPTH") raster.channels = *value;
    if (*key == "MAXVAL") raster.maxval = *value;
  }
  return false;
}

// P1 and P4: one bit per pixel, 1 = black.
void ReadBits(const Bytes& bytes, size_t start, bool plain, Raster& raster) {
  // Samples are only 0 or 255, whatever maxval the header check used.
  raster.maxval = 255;
  const size_t width = static_cast<size_t>(raster.width);
  if (plain) {
    // start - 1 is the cursor right after the header; the loop below skips every byte that is not
    // '0' or '1'.
    size_t at = start - 1;
    for (int y = 0; y < raster.height; ++y) {
      for (size_t x = 0; x < width; ++x) {
        while (at < bytes.size() && bytes[at] != '0' && bytes[at] != '1') ++at;
        if (at >= bytes.size()) return;
        // '1' is black in PBM, so it becomes 0.
        raster.samples.push_back(bytes[at++] == '1' ? 0 : 255);
      }
      ++raster.rows;
    }
    return;
  }
  // Rows are padded to whole bytes (width 3 takes 1, width 9 takes 2), and reading stops at the
  // first row that is not wholly present.
  const size_t stride = (width + 7) / 8;
  for (int y = 0; y < raster.height && start + stride * (static_cast<size_t>(y) + 1) <= bytes.size(); ++y) {
    const size_t row = start + stride * static_cast<size_t>(y);
    for (size_t x = 0; x < width; ++x)
      raster.samples.push_back(((bytes[row + x / 8] >> (7 - x % 8)) & 1) ? 0 : 255);
    ++raster.rows;
  }
}

void ReadSamples(const Bytes& bytes, size_t start, bool plain, Raster& raster) {
  const size_t per_row = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.channels);
  if (plain) {
    std::istringstream text(std::string(bytes.begin() + static_cast<long>(std::min(start - 1, bytes.size())), bytes.end()));
    for (int y = 0; y < raster.height; ++y) {
      for (size_t i = 0; i < per_row; ++i) {
        unsigned value = 0;
        if (!(text >> value)) return;
        raster.samples.push_back(static_cast<uint16_t>(value));
      }
      ++raster.rows;
    }
    return;
  }
  // Samples above maxval 255 take two bytes, high byte first (0x12 0x34 is 0x1234); only whole
  // rows are read, so "P5 2 2 255\nabc" gives one row.
  const size_t sample_bytes = raster.maxval > 255 ? 2 : 1;
  const size_t stride = per_row * sample_bytes;
  for (int y = 0; y < raster.height && start + stride * (static_cast<size_t>(y) + 1) <= bytes.size(); ++y) {
    const size_t row = start + stride * static_cast<size_t>(y);
    for (size_t i = 0; i < per_row; ++i) {
      const size_t at = row + i * sample_bytes;
      raster.samples.push_back(sample_bytes == 2 ? static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]) : bytes[at]);
    }
    ++raster.rows;
  }
}

}  // namespace

std::optional<Raster> ParsePnm(const Bytes& bytes) {
  HeaderTokens tokens(bytes);
  const std::optional<std::string> magic = tokens.Next();
  if (!magic || magic->size() != 2 || (*magic)[0] != 'P' || (*magic)[1] < '1' || (*magic)[1] > '7') return std::nullopt;
  const int kind = (*magic)[1] - '0';
  Raster raster;
  size_t start = 0;
  if (kind == 7) {
    if (!ReadPamHeader(tokens, raster, start)) return std::nullopt;
  } else {
    const std::optional<int> width = tokens.Number();
    const std::optional<int> height = tokens.Number();
    const bool bitmap = kind == 1 || kind == 4;
    // Bitmap headers carry no maxval; 1 lets the check below pass, and ReadBits sets 255.
    const std::optional<int> maxval = bitmap ? std::optional<int>(1) : tokens.Number();
    // Anything over 65535 would not fit the 16-bit samples; this check covers P1 to P6 only.
    if (!width || !height || !maxval || *width <= 0 || *height <= 0 || *maxval <= 0 || *maxval > 65535)
      return std::nullopt;
    raster.width = *width;
    raster.height = *height;
    raster.maxval = *maxval;
    raster.channels = (kind == 3 || kind == 6) ? 3 : 1;
    start = tokens.RasterStart();
    if (bitmap) {
      ReadBits(bytes, start, kind == 1, raster);
      return raster;
    }
  }
  // P2 and P3 are text; P5, P6 and P7 are binary.
  const bool plain = kind == 2 || kind == 3;
  ReadSamples(bytes, start, plain, raster);
  return raster;
}

std::optional<Raster> ReadPnm(const std::filesystem::path& path) { return ParsePnm(ReadBytes(path)); }

std::optional<Raster> RunReference(const std::string& tool, const std::vector<std::string>& arguments,
                                   std::string* error) {
  const ToolRun run = RunTool(tool, arguments);
  // Set whether or not the tool succeeded; without a newline, the whole of standard error is kept.
  if (error) *error = run.err.substr(0, run.err.find('\n'));
  if (run.exit_code != 0 || run.out.empty()) return std::nullopt;
  return ParsePnm(Bytes(run.out.begin(), run.out.end()));
}

// --- Conversions and comparison -------------------------------------------------

Raster To8Bit(const Raster& raster) {
  if (raster.maxval == 255) return raster;
  Raster scaled = raster;
  scaled.maxval = 255;
  // With maxval 65535, only the high byte is kept (0x1234 becomes 0x12); other ranges round, e.g.
  // maxval 15 and sample 8 give (2040 + 7) / 15 = 136.
  for (uint16_t& sample : scaled.samples) {
    if (raster.maxval == 65535)
      sample = static_cast<uint16_t>(sample >> 8);
    else
      sample = static_cast<uint16_t>((uint32_t{sample} * 255 + static_cast<uint32_t>(raster.maxval) / 2) /
                                     static_cast<uint32_t>(raster.maxval));
  }
  return scaled;
}

Raster ToRgb(const Raster& raster) {
  if (raster.channels >= 3) return raster;
  const bool alpha = raster.channels == 2;
  Raster rgb = raster;
  rgb.channels = alpha ? 4 : 3;
  rgb.samples.clear();
  for (size_t i = 0; i < raster.samples.size(); i += static_cast<size_t>(raster.channels)) {
    // Each grey sample is repeated as R, G and B, and alpha follows when present.
    rgb.samples.insert(rgb.samples.end(), 3, raster.samples[i]);
    if (alpha) rgb.samples.push_back(raster.samples[i + 1]);
  }
  return rgb;
}

Raster RasterOf(TIEBitmap& bitmap) {
  Raster raster;
  raster.width = bitmap.Width();
  raster.height = bitmap.Height();
  raster.rows = raster.height;
  const TIEPixelLayout layout = bitmap.PixelLayout();
  // The grey layouts give one channel, taken from the red component; all other layouts give three.
  const bool grey = layout == ieplBilevel || layout == ieplGray8 || layout == ieplGray16;
  const bool alpha = bitmap.HasAlphaChannel();
  raster.channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
  raster.samples.reserve(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height) *
                         static_cast<size_t>(raster.channels));
  TIEBitmap* alpha_channel = alpha ? bitmap.AlphaChannel() : nullptr;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      const TIEColorTriple c = bitmap.GetPixelRGB(x, y);
      if (grey) {
        raster.samples.push_back(c.r);
      } else {
        raster.samples.insert(raster.samples.end(), {c.r, c.g, c.b});
      }
      if (alpha_channel) raster.samples.push_back(alpha_channel->GetPixelRGB(x, y).r);
    }
  }
  return raster;
}

std::string CompareRasters(const Raster& expected_in, const Raster& actual_in, int tolerance) {
  Raster expected = To8Bit(expected_in);
  Raster actual = To8Bit(actual_in);
  // ToRgb runs only when the counts differ, so two grey pictures stay grey; grey plus alpha
  // against RGB ends as 4 against 3 channels and is reported as a size difference.
  if (expected.channels != actual.channels) {
    expected = ToRgb(expected);
    actual = ToRgb(actual);
  }
  std::ostringstream out;
  if (expected.width != actual.width || expected.height != actual.height || expected.channels != actual.channels) {
    out << "size " << actual.width << "x" << actual.height << "x" << actual.channels << ", expected "
        << expected.width << "x" << expected.height << "x" << expected.channels;
    return out.str();
  }
  // Only the rows both pictures have are compared; a short actual picture is noted and checking
  // goes on, so the result is non-empty even when those rows match.
  const int rows = std::min(expected.rows, actual.rows);
  if (rows != expected.rows) out << "only " << actual.rows << " of " << expected.rows << " rows; ";
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      for (int c = 0; c < expected.channels; ++c) {
        const int want = expected.At(x, y, c);
        const int got = actual.At(x, y, c);
        // The first sample off by more than the tolerance, in row, pixel and channel order, ends
        // the report.
        if (std::abs(want - got) > tolerance) {
          out << "pixel (" << x << ", " << y << ") channel " << c << " is " << got << ", expected " << want;
          return out.str();
        }
      }
    }
  }
  return out.str();
}

// --- Decoding every way -------------------------------------------------------------

StreamDecoder ComponentDecoder(TIOFileTypeId id) {
  struct State {
    TIEBitmap bitmap;
    VUdezaZeDE io;
    State() { io.SetAttachedIEBitmap(&bitmap); }
  };
  // Shared, so every copy of the returned function decodes into the same io and bitmap.
  auto state = std::make_shared<State>();
  return [state, id](toolkit::TStream& stream) {
    Decoding decoding;
    state->io.LoadFromStreamAs(stream, id);
    decoding.aborted = state->io.Aborted;
    // The picture is taken even after an abort, as whatever the bitmap then holds.
    decoding.picture = RasterOf(state->bitmap);
    return decoding;
  };
}

Decoding ExpectDecodesEveryWay(const Bytes& file, const StreamDecoder& decode, int64_t chunk) {
  const Decoding whole = decode(*StreamOf(file));
  {
    SCOPED_TRACE("trickled " + std::to_string(chunk) + " bytes per read");
    TrickleStream trickle(chunk, file);
    const Decoding trickled = decode(trickle);
    EXPECT_EQ(trickled.aborted, whole.aborted);
    EXPECT_EQ(CompareRasters(whole.picture, trickled.picture), "");
  }
  {
    SCOPED_TRACE("cut to two thirds");
    // Two thirds, rounded down: 300 bytes are cut to 200.
    const Decoding cut = decode(*StreamOf(Truncated(file, file.size() * 2 / 3)));
    if (!cut.aborted) {
      EXPECT_EQ(CompareRasters(whole.picture, cut.picture), "") << "a cut file decoded clean";
    }
  }
  {
    SCOPED_TRACE("decoded a second time");
    // With ComponentDecoder, this decodes over the earlier pictures, so any state they left shows
    // up as a difference.
    const Decoding again = decode(*StreamOf(file));
    EXPECT_EQ(again.aborted, whole.aborted);
    EXPECT_EQ(CompareRasters(whole.picture, again.picture), "");
  }
  return whole;
}

}  // namespace snaphook::testing
