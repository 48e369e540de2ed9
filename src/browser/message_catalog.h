#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace browser {

// A gettext message catalogue (.mo) read as it is, so that a library's translations into one
// language can be had whatever language the desktop runs in.
class MessageCatalog {
 public:
  // Nullopt when the file is missing, too large, or no catalogue.
  static std::optional<MessageCatalog> Load(const std::filesystem::path& file);
  static std::optional<MessageCatalog> Parse(const std::string& bytes);

  // The translation of `original`; empty when the catalogue has none.
  std::string Find(const std::string& original) const;

 private:
  std::map<std::string, std::string> entries_;
};

// Where the system keeps `domain`'s catalogue for `language` ("zh_CN"), in the first of the system's
// data folders that has it; empty when none does.
std::filesystem::path SystemCatalogFile(const std::string& domain, const std::string& language);

}  // namespace browser
