/*
 * Resolves the kernel's link to the running executable and drops the file name.
 */
#include "platform/program_folder.h"

namespace platform {

std::filesystem::path ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace platform
