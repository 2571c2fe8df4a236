// Registry-file parsing and lookup at scale: a file in the registry-export
// format with N keys (most of them side by side under one parent, as class
// registrations are, each with two values) is parsed, every key is looked up
// by a differently-cased path, and the document is written back. Prints the
// time of each step for 10,000 and 100,000 keys and the ratio 100k / 10k of
// the parse; linear work gives a ratio near 10 (target: parse of 100k keys
// under 0.3 s on a release build, ratio below 12).
//
//   bench_registry            10,000 and 100,000 keys, best of 3 rounds
//   bench_registry --smoke    1,000 and 10,000 keys, one round (test suite)

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry/reg_text.h"

namespace {

using namespace snaphook::registry;
using Clock = std::chrono::steady_clock;

std::string KeyName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "{%08X-B88E-4E9E-9BA5-%012X}", static_cast<unsigned>(i) * 2654435761u,
                static_cast<unsigned>(i));
  return name;
}

std::string MakeText(int keys) {
  std::string text(kRegistryHeader);
  text += "\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n";
  for (int i = 0; i < keys; ++i) {
    text += "[HKEY_CLASSES_ROOT\\CLSID\\" + KeyName(i) + "]\n@=\"Object " + std::to_string(i) + "\"\n";
    text += "\"ThreadingModel\"=\"Apartment\"\n\n";
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Times {
  double parse = 1e9, lookup = 1e9, format = 1e9;
  size_t bytes = 0;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

Times Run(int keys, int rounds) {
  const std::string text = MakeText(keys);
  Times best;
  best.bytes = text.size();
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    const RegParseResult parsed = ParseRegistryText(text);
    best.parse = std::min(best.parse, Seconds(start));
    if (parsed.error) {
      std::fprintf(stderr, "parse failed at line %d: %s\n", parsed.error->line, parsed.error->problem.c_str());
      std::exit(1);
    }
    start = Clock::now();
    int found = 0;
    for (int i = 0; i < keys; ++i) {
      const RegKey* key = parsed.document.FindKey(Hive::ClassesRoot, {"clsid", Upper(KeyName(i))});
      found += key != nullptr && key->FindValue("threadingmodel") != nullptr;
    }
    best.lookup = std::min(best.lookup, Seconds(start));
    if (found != keys) {
      std::fprintf(stderr, "only %d of %d keys found\n", found, keys);
      std::exit(1);
    }
    start = Clock::now();
    const std::string written = FormatRegistryText(parsed.document);
    best.format = std::min(best.format, Seconds(start));
    if (written != text) {
      std::fprintf(stderr, "the written text differs from the parsed one\n");
      std::exit(1);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int small = smoke ? 1000 : 10000;
  const int large = smoke ? 10000 : 100000;
  const int rounds = smoke ? 1 : 3;
  const Times a = Run(small, rounds);
  const Times b = Run(large, rounds);
  std::printf("%-8s %10s %10s %12s %10s\n", "keys", "bytes", "parse s", "lookup-all s", "format s");
  std::printf("%-8d %10zu %10.4f %12.4f %10.4f\n", small, a.bytes, a.parse, a.lookup, a.format);
  std::printf("%-8d %10zu %10.4f %12.4f %10.4f\n", large, b.bytes, b.parse, b.lookup, b.format);
  std::printf("ratio %d/%d: parse %.2f, lookup %.2f, format %.2f (linear = %.0f)\n", large, small,
              b.parse / a.parse, b.lookup / a.lookup, b.format / a.format, static_cast<double>(large) / small);
  return 0;
}
