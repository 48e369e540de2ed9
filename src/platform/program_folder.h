#pragma once

#include <filesystem>

namespace platform {

// The folder that holds the running program file. Throws std::filesystem::filesystem_error when
// the system cannot tell (no /proc).
std::filesystem::path ProgramFolder();

}  // namespace platform
