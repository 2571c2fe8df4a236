// The readers of the browsers' entry files, on entries written the way the
// browsers lay them out (browser_cache_writer.h).

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include "platform/inetcache/browser/body_file_name.h"
#include "platform/inetcache/browser/digests.h"
#include "platform/inetcache/browser/http_head.h"
#include "platform/inetcache/chromium/simple_entry.h"
#include "platform/inetcache/chromium/simple_index.h"
#include "platform/inetcache/firefox/cache2_entry.h"
#include "tests/platform/inetcache/browser_cache_writer.h"

namespace {

using namespace snaphook::inetcache;
using namespace snaphook::testing;

// Wraps BytesOf so each reader call takes a test's byte string as a span.
std::span<const uint8_t> Span(const std::string& bytes) { return BytesOf(bytes); }

// Checks the digests against fixed known values, including an empty input and a 1000-byte input.
TEST(BrowserDigests, KnownValues) {
  EXPECT_EQ(HexText(Sha1(BytesOf("abc")), false), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(HexText(Sha1(BytesOf(std::string(1000, 'a'))), false), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
  EXPECT_EQ(HexText(Sha256(BytesOf("abc")), false),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexText(Sha256(BytesOf("")), false),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The entry file name of a key seen in a real Chromium cache.
  EXPECT_EQ(chromium::EntryHashName("1/0/_dk_http://127.0.0.1 http://127.0.0.1 http://127.0.0.1:8000/a.jpg"),
            "8a0ad44304caec17");
}

// A URL comes back only from keys whose prefix the reader accepts. A Chromium partition part must
// end at a space, and in Firefox keys a doubled comma inside a tag does not end the tag, as the
// "O^x=a,,b" case shows.
TEST(BrowserKeys, UrlsOfKeys) {
  EXPECT_EQ(chromium::UrlOfKey("1/0/_dk_http://localhost http://127.0.0.1 http://127.0.0.1:8000/c.gif"),
            "http://127.0.0.1:8000/c.gif");
  EXPECT_EQ(chromium::UrlOfKey("0/0/http://a.example/x.png?v=2"), "http://a.example/x.png?v=2");
  EXPECT_EQ(chromium::UrlOfKey("1/0/_dk_s_http://localhost http://127.0.0.1 http://127.0.0.1:8000/f.html"),
            "http://127.0.0.1:8000/f.html");
  EXPECT_FALSE(chromium::UrlOfKey("1/7/http://a.example/upload"));  // a POST
  EXPECT_FALSE(chromium::UrlOfKey("garbage"));
  EXPECT_FALSE(chromium::UrlOfKey("1/0/_dk_nospace"));

  EXPECT_EQ(firefox::UrlOfKey("O^partitionKey=%28http%2C127.0.0.1%29,:http://127.0.0.1:8000/c.gif"),
            "http://127.0.0.1:8000/c.gif");
  EXPECT_EQ(firefox::UrlOfKey("a,:http://x.example/a,b.png"), "http://x.example/a,b.png");
  EXPECT_EQ(firefox::UrlOfKey("O^x=a,,b,a,:http://x.example/p.png"), "http://x.example/p.png");
  EXPECT_FALSE(firefox::UrlOfKey("p,:http://x.example/private.png"));
  EXPECT_FALSE(firefox::UrlOfKey("~1234,:http://x.example/post"));
  EXPECT_FALSE(firefox::UrlOfKey("a,http://x.example/no-colon"));
}

// A 3008-byte body behind a PNG signature, with headers the tests read back, Cache-Control among
// them.
const CachedResponse kPicture{.headers = {{"Content-Type", "image/png"},
                                          {"Last-Modified", "Tue, 02 Dec 2025 10:00:00 GMT"},
                                          {"Cache-Control", "public, max-age=3600"}},
                              .body = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'p')};

// Reads a full partitioned entry, then probes for the key from a short prefix of the file.
TEST(ChromiumEntry, CompleteEntryGivesBodyHeadAndTimes) {
  const std::string key = chromium_cache::Key("http://pics.example/a.png", "http://site.example");
  const std::string bytes = chromium_cache::EntryBytes(key, kPicture);
  const ParsedEntry entry = chromium::ParseEntry(Span(bytes), chromium::EntryHashName(key) + "_0");
  ASSERT_EQ(entry.problem, EntryProblem::kNone);
  EXPECT_EQ(entry.url, "http://pics.example/a.png");
  EXPECT_EQ(bytes.substr(entry.body_offset, entry.body_size), kPicture.body);
  EXPECT_EQ(entry.head.status, 200);
  EXPECT_EQ(entry.head.Header("content-type"), "image/png");
  // The reader removes the writer's time offset, so the result is plain Unix microseconds.
  EXPECT_EQ(entry.response_time_us, kPicture.response_time * 1000000);

  // 30 bytes cover the 24-byte header but not the key, so the probe reports how many bytes it
  // needs instead of a key.
  const chromium::KeyProbe probe = chromium::ReadEntryKey(Span(bytes.substr(0, 30)), bytes.size());
  EXPECT_FALSE(probe.key);
  EXPECT_EQ(probe.needed, 24 + key.size());
  EXPECT_EQ(chromium::ReadEntryKey(Span(bytes.substr(0, probe.needed)), bytes.size()).key, key);
}

TEST(ChromiumEntry, EntriesThatMustNotAnswer) {
  const std::string key = chromium_cache::Key("http://pics.example/a.png");
  struct Case {
    const char* what;
    chromium_cache::Options options;
    EntryProblem expected;
  };
  // Each option damages one part of an otherwise complete entry and must map to its own problem
  // code.
  const Case cases[] = {
      {"still being written", {.still_being_written = true}, EntryProblem::kBeingWritten},
      {"body checksum mismatch", {.bad_body_crc = true}, EntryProblem::kCorrupt},
      {"truncated flag", {.truncated_flag = true}, EntryProblem::kTruncated},
  };
  for (const Case& c : cases) {
    const std::string bytes = chromium_cache::EntryBytes(key, kPicture, c.options);
    EXPECT_EQ(chromium::ParseEntry(Span(bytes)).problem, c.expected) << c.what;
  }
  // Without the optional checks the entry still reads.
  const std::string plain = chromium_cache::EntryBytes(key, kPicture, {.key_sha256 = false, .body_crc = false});
  EXPECT_EQ(chromium::ParseEntry(Span(plain)).problem, EntryProblem::kNone);

  std::string bytes = chromium_cache::EntryBytes(key, kPicture);
  // A file name that does not match the key's hash marks the entry corrupt even though its bytes
  // are sound.
  EXPECT_EQ(chromium::ParseEntry(Span(bytes), "0000000000000000_0").problem, EntryProblem::kCorrupt) << "wrong file name";
  // Byte 24 is the first key byte, right after the 24-byte header.
  bytes[24] ^= 1;  // the key no longer matches its hash
  EXPECT_EQ(chromium::ParseEntry(Span(bytes)).problem, EntryProblem::kCorrupt);
  // Cuts at the start, inside the header, past the key, midway and one byte short of the end; none
  // may read as complete.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{60}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_NE(chromium::ParseEntry(Span(bytes.substr(0, cut))).problem, EntryProblem::kNone) << cut;
  }
}

// A body-less redirect parses cleanly; its status of 301 is reported, and the problem code stays
// none.
TEST(ChromiumEntry, RedirectAndErrorResponsesReadButDoNotSayOk) {
  CachedResponse redirect{.status_line = "HTTP/1.1 301 Moved Permanently",
                          .headers = {{"Location", "http://pics.example/b.png"}}};
  const std::string bytes = chromium_cache::EntryBytes(chromium_cache::Key("http://pics.example/a.png"), redirect);
  const ParsedEntry entry = chromium::ParseEntry(Span(bytes));
  EXPECT_EQ(entry.problem, EntryProblem::kNone);
  EXPECT_EQ(entry.head.status, 301);
  EXPECT_EQ(entry.body_size, 0u);
}

TEST(ChromiumIndex, LastUsesByEntryHash) {
  const std::string a = chromium_cache::Key("http://pics.example/a.png"), b = chromium_cache::Key("http://pics.example/b.png");
  std::string bytes = chromium_cache::IndexBytes({{a, 1765000000}, {b, 1765000500}});
  const auto last_used = chromium::ReadIndexLastUsed(Span(bytes));
  ASSERT_TRUE(last_used);
  EXPECT_EQ(last_used->size(), 2u);
  EXPECT_EQ(last_used->at(std::stoull(chromium::EntryHashName(b), nullptr, 16)), 1765000500);
  // Offset 20 lies 12 bytes into the payload, in the entry count, after the 8-byte outer header.
  bytes[20] ^= 1;  // the CRC no longer matches
  EXPECT_FALSE(chromium::ReadIndexLastUsed(Span(bytes)));
  // 12 bytes hold the outer header and part of the magic, too few for any payload.
  EXPECT_FALSE(chromium::ReadIndexLastUsed(Span(bytes.substr(0, 12))));
}

// Version 3 has no marker before the trailing size and version 4 does; both must give the same
// fields.
TEST(FirefoxEntry, BothMetadataVersionsRead) {
  for (uint32_t version : {3u, 4u}) {
    const std::string key = firefox_cache::Key("http://pics.example/a.png", "http://site.example");
    const std::string bytes = firefox_cache::EntryBytes(key, kPicture, {.version = version, .fetch_count = 3});
    const ParsedEntry entry = firefox::ParseEntry(Span(bytes), firefox::EntryFileName(key));
    ASSERT_EQ(entry.problem, EntryProblem::kNone) << version;
    EXPECT_EQ(entry.url, "http://pics.example/a.png");
    EXPECT_EQ(bytes.substr(entry.body_offset, entry.body_size), kPicture.body);
    EXPECT_EQ(entry.head.Header("Cache-Control"), "public, max-age=3600");
    EXPECT_EQ(entry.fetch_count, 3u);
    EXPECT_EQ(entry.last_fetched, 1765000100);
    // The writer's default expiration has all bits set, and that must read as no expiry.
    EXPECT_FALSE(entry.expiry);
    EXPECT_EQ(firefox::ReadEntryKey(Span(bytes), bytes.size()).key, key);
    // From a tail that starts inside the metadata, the probe asks for more.
    const firefox::KeyProbe probe = firefox::ReadEntryKey(Span(bytes.substr(bytes.size() - 20)), bytes.size());
    EXPECT_FALSE(probe.key);
    // Without alt data the metadata starts right after the body, so the need is the file size
    // minus the body size.
    EXPECT_EQ(probe.needed, bytes.size() - kPicture.body.size());
  }
}

// Alt data after the body must be left out of the body range, using the offset in the alt-data
// element.
TEST(FirefoxEntry, AltDataIsCutOffAndLargeBodiesCheckEveryChunk) {
  const std::string key = firefox_cache::Key("http://pics.example/a.png");
  const std::string bytes = firefox_cache::EntryBytes(key, kPicture, {.alt_data = std::string(500, 'B')});
  const ParsedEntry entry = firefox::ParseEntry(Span(bytes));
  ASSERT_EQ(entry.problem, EntryProblem::kNone);
  EXPECT_EQ(bytes.substr(entry.body_offset, entry.body_size), kPicture.body);

  CachedResponse big = kPicture;
  // A 600 KiB body spans several chunks, and the single 'y' keeps the chunks from being identical,
  // so a hash checked against the wrong chunk would fail.
  big.body = std::string(600 * 1024, 'x');
  big.body[300 * 1024] = 'y';
  EXPECT_EQ(firefox::ParseEntry(Span(firefox_cache::EntryBytes(key, big))).problem, EntryProblem::kNone);
  std::string damaged = firefox_cache::EntryBytes(key, big);
  damaged[500 * 1024] ^= 1;  // inside the second chunk
  EXPECT_EQ(firefox::ParseEntry(Span(damaged)).problem, EntryProblem::kCorrupt);
}

TEST(FirefoxEntry, EntriesThatMustNotAnswer) {
  const std::string key = firefox_cache::Key("http://pics.example/a.png");
  EXPECT_EQ(firefox::ParseEntry(Span(firefox_cache::EntryBytes(key, kPicture, {.still_being_written = true}))).problem,
            EntryProblem::kBeingWritten);
  EXPECT_EQ(firefox::ParseEntry(Span(firefox_cache::EntryBytes(key, kPicture, {.bad_chunk_hash = true}))).problem,
            EntryProblem::kCorrupt);
  // A request-method element marks the entry as not a plain GET.
  EXPECT_EQ(firefox::ParseEntry(Span(firefox_cache::EntryBytes(key, kPicture, {.method = "POST"}))).problem,
            EntryProblem::kNotPlainGet);
  CachedResponse short_body = kPicture;
  // A Content-Length 100 bytes larger than the stored body reads as a truncated download.
  short_body.headers.emplace_back("Content-Length", std::to_string(kPicture.body.size() + 100));
  EXPECT_EQ(firefox::ParseEntry(Span(firefox_cache::EntryBytes(key, short_body))).problem, EntryProblem::kTruncated);
  std::string bytes = firefox_cache::EntryBytes(key, kPicture);
  EXPECT_EQ(firefox::ParseEntry(Span(bytes), "0123").problem, EntryProblem::kCorrupt) << "wrong file name";
  bytes[bytes.size() - 30] ^= 1;  // inside the hashed metadata
  // The flip may break either the metadata hash or the parsing, so any problem is accepted.
  EXPECT_NE(firefox::ParseEntry(Span(bytes)).problem, EntryProblem::kNone);
  // Cuts at the start, within the first bytes, in the body and one byte short of the end; each
  // must fail.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{40}, bytes.size() - 1}) {
    EXPECT_NE(firefox::ParseEntry(Span(bytes.substr(0, cut))).problem, EntryProblem::kNone) << cut;
  }
}

// Compresses in one Z_FINISH call into a buffer 128 bytes larger than the input, then trims it to
// total_out. As in zlib, window_bits picks the wrapper: plus 16 gives gzip, a positive value gives
// zlib, and a negative value gives raw deflate.
std::string Gzip(const std::string& text, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 128, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// DecodeContent decodes the body in place under an output-size limit and returns a problem code.
TEST(ContentEncoding, ZlibFormsAndFailures) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  // Both gzip names and both deflate forms, zlib-wrapped and raw, must decode to the same text.
  for (const auto& [coding, bits] : {std::pair{"gzip", 15 + 16}, {"x-gzip", 15 + 16}, {"deflate", 15}, {"deflate", -15}}) {
    std::string body = Gzip(svg, bits);
    ASSERT_EQ(DecodeContent(coding, body, 1 << 20), DecodeProblem::kNone) << coding << bits;
    EXPECT_EQ(body, svg);
  }
  // Codings are listed in the order they were applied, so "gzip, deflate" needs the outer zlib
  // layer removed before the gzip one.
  std::string twice = Gzip(Gzip(svg, 31), 15);
  EXPECT_EQ(DecodeContent("gzip, deflate", twice, 1 << 20), DecodeProblem::kNone);
  EXPECT_EQ(twice, svg);
  std::string cut = Gzip(svg, 31).substr(0, 20);
  EXPECT_EQ(DecodeContent("gzip", cut, 1 << 20), DecodeProblem::kCorrupt);
  // A megabyte of one letter compresses small but expands past the 1000-byte limit.
  std::string bomb = Gzip(std::string(1 << 20, 'a'), 31);
  EXPECT_EQ(DecodeContent("gzip", bomb, 1000), DecodeProblem::kTooLarge);
  std::string unknown = svg;
  // An unknown coding is reported rather than passed through, while identity leaves the body as it
  // is.
  EXPECT_EQ(DecodeContent("compress", unknown, 1 << 20), DecodeProblem::kUnknownEncoding);
  EXPECT_EQ(DecodeContent("identity", unknown, 1 << 20), DecodeProblem::kNone);
}

// Brotli at quality 5 with a 22-bit window and zstd at level 3 encode a text of over 5000 bytes.
// Each must decode, must hit a 100-byte limit, and must fail when cut in half.
TEST(ContentEncoding, BrotliAndZstd) {
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg'>" + std::string(5000, ' ') + "</svg>";
  std::string br(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t br_size = br.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                                    &br_size, reinterpret_cast<uint8_t*>(br.data())));
  br.resize(br_size);
  std::string zst(ZSTD_compressBound(text.size()), '\0');
  zst.resize(ZSTD_compress(zst.data(), zst.size(), text.data(), text.size(), 3));
  for (const auto& [coding, encoded] : {std::pair<const char*, std::string>{"br", br}, {"zstd", zst}}) {
    std::string body = encoded;
    ASSERT_EQ(DecodeContent(coding, body, 1 << 20), DecodeProblem::kNone) << coding;
    EXPECT_EQ(body, text);
    body = encoded;
    EXPECT_EQ(DecodeContent(coding, body, 100), DecodeProblem::kTooLarge) << coding;
    std::string broken = encoded.substr(0, encoded.size() / 2);
    EXPECT_EQ(DecodeContent(coding, broken, 1 << 20), DecodeProblem::kCorrupt) << coding;
  }
}

// The three accepted date forms give the same Unix time, while a word or an hour of 28 gives none.
TEST(HttpHead, DatesAndExpiry) {
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  EXPECT_FALSE(ParseHttpDate("yesterday"));
  EXPECT_FALSE(ParseHttpDate("Sun, 06 Nov 1994 28:49:37 GMT"));

  const HttpHead head = ParseCrLfHead("HTTP/1.1 200 OK\r\nCache-Control: max-age=100\r\nAge: 30\r\n\r\n");
  // Expiry is the response time plus max-age minus Age: 1000 + 100 - 30 = 1070.
  EXPECT_EQ(ExpiryOf(head, 1000), 1070);
  EXPECT_EQ(ExpiryOf(ParseCrLfHead("HTTP/1.1 200 OK\r\nExpires: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), 5), 784111777);
  // An unparsable Expires counts as already expired, at the response time.
  EXPECT_EQ(ExpiryOf(ParseCrLfHead("HTTP/1.1 200 OK\r\nExpires: 0\r\n"), 5), 5);
  // Without explicit freshness, a tenth of Date minus Last-Modified is used: the two are 1000
  // seconds apart, giving 100.
  EXPECT_EQ(ExpiryOf(ParseCrLfHead("HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                   "Last-Modified: Sun, 06 Nov 1994 08:32:57 GMT\r\n"),
                     784111777),
            784111777 + 100);
  // A head with no date or freshness header yields no expiry.
  EXPECT_FALSE(ExpiryOf(ParseCrLfHead("HTTP/1.1 200 OK\r\n"), 5));
  // Values too large to hold count as 2^31 seconds; nothing overflows.
  EXPECT_EQ(ExpiryOf(ParseCrLfHead("HTTP/1.1 200 OK\r\nCache-Control: max-age=99999999999999999999999\r\n"), 10),
            10 + (int64_t{1} << 31));
  EXPECT_EQ(ExpiryOf(ParseCrLfHead("HTTP/1.1 200 OK\r\nCache-Control: max-age=9223372036854775807\r\n"), INT64_MAX - 5),
            INT64_MAX);
  // A negative max-age gives no expiry at all.
  EXPECT_EQ(ExpiryOf(ParseCrLfHead("HTTP/1.1 200 OK\r\nCache-Control: max-age=-5\r\n"), 10), std::nullopt);
  // The length 47 is given because the literal holds NULs that would end a plain C-string copy.
  // Text() rewrites the head with CRLF line ends and a closing blank line.
  const HttpHead chromium = ParseNulSeparatedHead(std::string("HTTP/1.1 404 Not Found\0Content-type: text/html\0\0", 47));
  EXPECT_EQ(chromium.status, 404);
  EXPECT_EQ(chromium.Text(), "HTTP/1.1 404 Not Found\r\nContent-type: text/html\r\n\r\n");
}

// Names come from the last path segment without query or fragment and take the content type's
// extension. Dots and unsafe characters become underscores, and an unknown or empty type adds no
// extension.
TEST(BodyFileName, SafeNamesWithExtensions) {
  EXPECT_EQ(BodyFileName("http://x.example/p/cat.jpg?w=2#top", "image/jpeg"), "cat.jpg");
  EXPECT_EQ(BodyFileName("http://x.example/p/cat", "image/png; charset=binary"), "cat.png");
  EXPECT_EQ(BodyFileName("http://x.example/", "image/gif"), "index.gif");
  EXPECT_EQ(BodyFileName("http://x.example/.hidden", "image/gif"), "_hidden.gif");
  EXPECT_EQ(BodyFileName("http://x.example/photo.alb", "image/jpeg"), "photo_alb.jpg");
  EXPECT_EQ(BodyFileName("http://x.example/Album.ALB", ""), "Album_ALB");
  EXPECT_EQ(BodyFileName("http://x.example/a%2Fb\x01:c.jpg", "image/jpeg"), "a%2Fb__c.jpg");
  // Long names are cut to at most 120 characters.
  EXPECT_LE(BodyFileName("http://x.example/" + std::string(5000, 'n') + ".jpg", "").size(), 120u);
  EXPECT_EQ(BodyFileName("http://x.example/unknown", "application/x-what"), "unknown");
}

}  // namespace
