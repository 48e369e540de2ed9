#include "platform/language_packs.h"

#include <dirent.h>

#include <memory>
#include <string_view>

namespace platform {

namespace {

bool EndsWithIni(std::string_view name) {
  constexpr std::string_view kIni = ".ini";
  if (name.size() < kIni.size()) return false;
  const std::string_view tail = name.substr(name.size() - kIni.size());
  for (std::size_t i = 0; i < kIni.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kIni[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ListLanguagePacks(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Unsorted: packs come in the order the directory gives them.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (EndsWithIni(name)) names.emplace_back(name.substr(0, name.size() - 4));
  }
  return names;
}

std::filesystem::path LanguagePackFile(const std::filesystem::path& program_folder, const std::string& name) {
  // Joined as text: operator/ would let an absolute name replace the folder.
  std::string path = program_folder.native();
  if (path.empty() || path.back() != '/') path += '/';
  return path + name + ".ini";
}

}  // namespace platform
