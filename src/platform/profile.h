#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Language packs were written for the Windows profile reader, so this one accepts the same files:
// section and key names match whatever their letter case, blanks around names and values go,
// a value wholly inside matching quotes loses them, lines starting with ';' are comments, and the
// first matching section (then the first matching key in it) wins. Text is CP936 unless the file
// starts with a UTF-8 byte-order mark; bytes that do not decode become U+FFFD.

// The most bytes of a value that are used, counted in the file's own encoding.
inline constexpr std::size_t kMaxProfileValueBytes = 2047;

// Looks a value up in the bytes of a profile file. Names are UTF-8; so is the value returned.
// No value when the section or the key is missing, or when the key line has no '='.
std::optional<std::string> FindProfileString(std::string_view file_bytes, std::string_view section,
                                             std::string_view key);

// The largest profile file that is read. Real packs are a few kilobytes; anything far bigger is
// not a language pack, and reading it would hold up the window for nothing.
inline constexpr std::size_t kMaxProfileFileBytes = 1024 * 1024;

// A profile file that is larger than kMaxProfileFileBytes.
class ProfileTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A profile file, read once when it is opened. A file that is missing or cannot be read (or is
// no regular file) yields the default for every key; one that is too large throws ProfileTooLarge.
class ProfileFile {
 public:
  explicit ProfileFile(const std::filesystem::path& path);

  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& default_value) const;

 private:
  std::optional<std::string> content_;
};

}  // namespace platform
