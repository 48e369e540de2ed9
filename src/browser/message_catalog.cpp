/*
 * Turns the bytes of a compiled gettext catalogue into a map from original text to translation.
 * Load bounds the file's size and hands its contents to Parse, which settles the byte order first,
 * since every later number is read through it. One entry that points outside the bytes rejects the
 * whole catalogue. SystemCatalogFile only finds a path, which a caller can pass to Load.
 */
#include "browser/message_catalog.h"

#include <glib.h>

#include <cstdint>
#include <fstream>
#include <iterator>

namespace browser {

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uintmax_t kLargest = 16 * 1024 * 1024;

}  // namespace

std::optional<MessageCatalog> MessageCatalog::Load(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kLargest) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return Parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::optional<MessageCatalog> MessageCatalog::Parse(const std::string& bytes) {
  // Either byte order, as the file says with its magic number.
  bool swapped = false;
  // Captures `swapped` by reference, so changing it alters how all later words are read.
  auto word = [&](std::size_t at, std::uint32_t& out) {
    // Testing `at` first keeps the unsigned subtraction from wrapping round.
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    out = swapped ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                  : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
    return true;
  };
  std::uint32_t magic = 0, count = 0, originals = 0, translations = 0;
  if (!word(0, magic)) return std::nullopt;
  if (magic != kMagic) {
    swapped = true;
    if (!word(0, magic) || magic != kMagic) return std::nullopt;
  }
  if (!word(8, count) || !word(12, originals) || !word(16, translations)) return std::nullopt;
  auto text = [&](std::uint32_t table, std::uint32_t index, std::string& out) {
    std::uint32_t length = 0, offset = 0;
    // Each table entry is eight bytes, length then offset: with the table at 28, index 3 has its
    // length at 52 and its offset at 56.
    const std::size_t entry = std::size_t(table) + std::size_t(index) * 8;
    if (!word(entry, length) || !word(entry + 4, offset)) return false;
    if (offset > bytes.size() || bytes.size() - offset < length) return false;
    out.assign(bytes, offset, length);
    return true;
  };
  MessageCatalog catalog;
  // `count` needs no limit of its own: an entry past the end of the bytes fails in text() and ends
  // the loop.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string original, translation;
    if (!text(originals, i, original) || !text(translations, i, translation)) return std::nullopt;
    // Plural forms follow the singular after a NUL; the singular is what is looked up here.
    if (const auto nul = translation.find('\0'); nul != std::string::npos) translation.resize(nul);
    if (const auto nul = original.find('\0'); nul != std::string::npos) original.resize(nul);
    // emplace keeps the first translation when two originals are equal after the cut.
    catalog.entries_.emplace(std::move(original), std::move(translation));
  }
  return catalog;
}

std::string MessageCatalog::Find(const std::string& original) const {
  const auto found = entries_.find(original);
  return found == entries_.end() ? std::string() : found->second;
}

std::filesystem::path SystemCatalogFile(const std::string& domain, const std::string& language) {
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) {
    const auto file = std::filesystem::path(*dir) / "locale" / language / "LC_MESSAGES" / (domain + ".mo");
    // With an error code, a folder that cannot be examined is passed over instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return {};
}

}  // namespace browser
