/*
 * Derives the two per-user folders from GLib and holds one of them through a lock on a file inside
 * it.
 */
#include "platform/web_data.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::filesystem::path WebDataFolder() { return std::filesystem::path(g_get_user_data_dir()) / "tivora"; }

std::filesystem::path WebCacheFolder() { return std::filesystem::path(g_get_user_cache_dir()) / "tivora"; }

FolderLock::FolderLock(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
  // Close-on-exec matters: a program started from here would otherwise inherit the descriptor and
  // keep the lock after this object closes its own.
  const int fd = open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // Not waiting: the other copy may run for hours.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  // Set only once the lock is taken, so each early return leaves -1 and held() false.
  fd_ = fd;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform
