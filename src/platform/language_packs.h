#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The names of the entries of `folder` that match "*.ini" whatever the letter case, each without
// that extension: every kind of entry (folders and hidden files too), in the order the directory
// gives them. A folder that is missing or cannot be read gives no names.
std::vector<std::string> ListLanguagePacks(const std::filesystem::path& folder);

// The file that applying the pack `name` reads: the program folder followed directly by the name
// and ".ini", the name taken as it is (so "languages/x" reaches a listed pack).
std::filesystem::path LanguagePackFile(const std::filesystem::path& program_folder, const std::string& name);

}  // namespace platform
