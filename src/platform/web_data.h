#pragma once

#include <filesystem>

namespace platform {

// Where the web view keeps what sites store ($XDG_DATA_HOME/tivora) and its HTTP cache
// ($XDG_CACHE_HOME/tivora), with GLib's fallbacks when those are not set.
std::filesystem::path WebDataFolder();
std::filesystem::path WebCacheFolder();

// An exclusive hold on a folder for as long as this object lives, so that two copies of the program
// never use one web data store at once: WebKit assumes its stores belong to one process. The folder
// is created when missing. Released with the object, or by the system when the process ends.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
