#include "platform/profile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One decoded character and how many bytes it took in the file, so that values can be cut on
// the file's own character boundaries.
struct Char {
  char32_t cp;
  std::uint8_t bytes;
};

using Chars = std::vector<Char>;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A strict UTF-8 decoder (no overlongs, surrogates or code points past U+10FFFF). An invalid
// sequence becomes one U+FFFD for its longest valid-looking start, as the Unicode standard advises.
void DecodeUtf8(std::string_view text, Chars& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back({b, 1});
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    std::size_t taken = 1;
    bool valid = length > 0;
    for (; valid && taken < length; ++taken) {
      if (i + taken >= text.size()) {
        valid = false;
        break;
      }
      const auto c = static_cast<unsigned char>(text[i + taken]);
      const bool in_range = taken == 1 ? (c >= low && c <= high) : IsContinuation(c);
      if (!in_range) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back({valid ? cp : kReplacement, static_cast<std::uint8_t>(taken)});
    i += taken;
  }
}

// CP936 through iconv, one character at a time: a lead byte with a valid trail byte is one
// character even when iconv knows no mapping for it, so a bad pair never shifts what follows.
class Cp936Decoder {
 public:
  Cp936Decoder() : cd_(iconv_open("UTF-32LE", "CP936")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::system_error(errno, std::generic_category(), "no CP936 converter");
  }
  ~Cp936Decoder() { iconv_close(cd_); }
  Cp936Decoder(const Cp936Decoder&) = delete;
  Cp936Decoder& operator=(const Cp936Decoder&) = delete;

  void Decode(std::string_view text, Chars& out) {
    std::size_t i = 0;
    while (i < text.size()) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {
        out.push_back({b, 1});
        ++i;
        continue;
      }
      std::size_t length = 1;
      if (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) {
        const auto t = static_cast<unsigned char>(text[i + 1]);
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) length = 2;
      }
      const bool pair_or_single = length == 2 || b == 0x80 || b == 0xFF;
      const char32_t cp = pair_or_single ? Convert(text.substr(i, length)) : kReplacement;
      out.push_back({cp, static_cast<std::uint8_t>(length)});
      i += length;
    }
  }

 private:
  char32_t Convert(std::string_view bytes) {
    char in[2];
    unsigned char result[8];
    bytes.copy(in, bytes.size());
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(result);
    std::size_t in_left = bytes.size(), out_left = sizeof result;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t done = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
    if (done == static_cast<std::size_t>(-1) || in_left != 0 || sizeof result - out_left != 4)
      return kReplacement;
    const char32_t cp = result[0] | (result[1] << 8) | (result[2] << 16) | (char32_t{result[3]} << 24);
    return cp;
  }

  iconv_t cd_;
};

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsBlank(char32_t cp) { return cp == ' ' || cp == '\t' || cp == '\r' || cp == '\v' || cp == '\f'; }

char32_t FoldCase(char32_t cp) { return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp; }

struct Span {
  const Char* begin;
  const Char* end;
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

Span Trim(Span s) {
  while (s.begin < s.end && IsBlank(s.begin->cp)) ++s.begin;
  while (s.end > s.begin && IsBlank((s.end - 1)->cp)) --s.end;
  return s;
}

bool SameName(Span name, const Chars& wanted) {
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (FoldCase(name.begin[i].cp) != FoldCase(wanted[i].cp)) return false;
  return true;
}

const Char* Find(Span s, char32_t cp) {
  for (const Char* c = s.begin; c < s.end; ++c)
    if (c->cp == cp) return c;
  return nullptr;
}

const Char* FindLast(Span s, char32_t cp) {
  for (const Char* c = s.end; c > s.begin; --c)
    if ((c - 1)->cp == cp) return c - 1;
  return nullptr;
}

std::string ValueText(Span value) {
  if (value.size() >= 2 && (value.begin->cp == '"' || value.begin->cp == '\'') &&
      (value.end - 1)->cp == value.begin->cp) {
    ++value.begin;
    --value.end;
  }
  std::string out;
  std::size_t used = 0;
  for (const Char* c = value.begin; c < value.end; ++c) {
    // The value is handed on as a C string, so it ends at a zero byte.
    if (c->cp == 0 || used + c->bytes > kMaxProfileValueBytes) break;
    used += c->bytes;
    AppendUtf8(c->cp, out);
  }
  return out;
}

Chars NameChars(std::string_view utf8) {
  Chars chars;
  DecodeUtf8(utf8, chars);
  return chars;
}

}  // namespace

std::optional<std::string> FindProfileString(std::string_view file_bytes, std::string_view section,
                                             std::string_view key) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool utf8 = file_bytes.substr(0, kBom.size()) == kBom;
  if (utf8) file_bytes.remove_prefix(kBom.size());
  // One converter a thread: iconv descriptors keep state and must not be shared.
  thread_local Cp936Decoder cp936;

  const Chars wanted_section = NameChars(section);
  const Chars wanted_key = NameChars(key);
  bool in_section = false;
  Chars line;
  std::size_t pos = 0;
  while (pos < file_bytes.size()) {
    // Lines end at LF, CR LF or a lone CR; neither byte occurs inside a character of either encoding.
    std::size_t end = file_bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = file_bytes.size();
    const std::string_view raw = file_bytes.substr(pos, end - pos);
    pos = end;
    if (pos < file_bytes.size() && file_bytes[pos] == '\r') ++pos;
    if (pos < file_bytes.size() && file_bytes[pos] == '\n') ++pos;

    line.clear();
    if (utf8)
      DecodeUtf8(raw, line);
    else
      cp936.Decode(raw, line);
    const Span text = Trim({line.data(), line.data() + line.size()});
    if (text.size() == 0 || text.begin->cp == ';') continue;

    if (text.begin->cp == '[') {
      if (const Char* close = FindLast(text, ']')) {
        // Only the first section of that name is looked at.
        if (in_section) return std::nullopt;
        in_section = SameName(Trim({text.begin + 1, close}), wanted_section);
        continue;
      }
      // Without its ']' the line is not a section header; it reads as a key line.
    }
    if (!in_section) continue;

    const Char* equals = Find(text, '=');
    const Span name = Trim({text.begin, equals ? equals : text.end});
    if (!SameName(name, wanted_key)) continue;
    if (!equals) return std::nullopt;  // a key without a value yields the default
    return ValueText(Trim({equals + 1, text.end}));
  }
  return std::nullopt;
}

namespace {

// The whole of a regular file, or nothing. Anything else (a folder, a pipe, a device) counts as
// missing, so that a pack path can never block or read forever.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  bool too_large = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    content.emplace();
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        content->append(buffer, static_cast<std::size_t>(got));
        // Counted while reading: the file may grow after fstat().
        if (content->size() > kMaxProfileFileBytes) {
          too_large = true;
          break;
        }
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        content.reset();
        break;
      }
    }
  }
  close(fd);
  if (too_large) throw ProfileTooLarge("语言包文件过大: " + path.string());
  return content;
}

}  // namespace

ProfileFile::ProfileFile(const std::filesystem::path& path) : content_(ReadRegularFile(path)) {}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    const std::string& default_value) const {
  if (!content_) return default_value;
  std::optional<std::string> value = FindProfileString(*content_, section, key);
  return value ? std::move(*value) : default_value;
}

}  // namespace platform
