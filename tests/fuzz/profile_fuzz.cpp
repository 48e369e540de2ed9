// libFuzzer target for the profile reader: besides not crashing, every value it gives must be
// valid UTF-8 and come from at most 2047 bytes of the file.
#include <fuzzer/FuzzedDataProvider.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/profile.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Counts the code points of strict UTF-8; -1 when it is not valid.
long CountUtf8(std::string_view s) {
  long count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return -1;
    std::uint32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += n;
  }
  return count;
}

// A lower bound of the CP936 bytes the value took: each replacement counts one byte, each other
// character its CP936 encoding.
std::size_t Cp936Bytes(const std::string& value) {
  static iconv_t cd = iconv_open("CP936", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) Fail("no CP936 converter");
  std::size_t total = 0;
  for (std::size_t i = 0; i < value.size();) {
    const auto b = static_cast<unsigned char>(value[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::string_view ch(value.data() + i, n);
    i += n;
    if (ch == "\xEF\xBF\xBD") {
      total += 1;
      continue;
    }
    char in[4], out[8];
    ch.copy(in, n);
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = n, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
      Fail("a decoded character has no CP936 encoding");
    total += sizeof out - out_left;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string section = "Translations", key = "N1.Caption";
  if (input.ConsumeBool()) {
    section = input.ConsumeRandomLengthString(32);
    key = input.ConsumeRandomLengthString(32);
  }
  const std::string file = input.ConsumeRemainingBytesAsString();

  const auto value = platform::FindProfileString(file, section, key);
  if (value != platform::FindProfileString(file, section, key)) Fail("two reads differ");
  if (!value) return 0;

  const long characters = CountUtf8(*value);
  if (characters < 0) Fail("the value is not valid UTF-8");
  if (static_cast<std::size_t>(characters) > platform::kMaxProfileValueBytes)
    Fail("more characters than bytes allowed");
  if (value->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    Fail("a line end or zero in the value");

  const bool utf8_file = file.rfind("\xEF\xBB\xBF", 0) == 0;
  if (utf8_file) {
    // Without replacements the value is the file's own bytes.
    if (value->find("\xEF\xBF\xBD") == std::string::npos) {
      if (value->size() > platform::kMaxProfileValueBytes) Fail("over 2047 bytes of UTF-8");
      if (file.find(*value) == std::string::npos) Fail("a value that is not in the file");
    }
  } else if (Cp936Bytes(*value) > platform::kMaxProfileValueBytes) {
    Fail("over 2047 bytes of CP936");
  }
  return 0;
}
