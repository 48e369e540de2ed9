#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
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

// A profile file by path. Creating one records the path only; each read reads the file, and a file
// that is missing or cannot be read yields the default.
class ProfileFile {
 public:
  explicit ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& default_value) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace platform
