// Loaded with LD_PRELOAD into a test, makes one folder behave as folders the download code meets:
// a FUSE mount (the desktop's network shares and phones, sshfs) that renames with no
// RENAME_NOREPLACE and makes no hard links, one that renames nothing, and one whose names cannot be
// looked up (not searchable, a dead mount, a failing disk). The test steers it through
// tivora_folder_shim_set(); until then, and outside the folder, every call is the real one.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// A loop that asks again on every error ends once this many answers were errors, so that a test of
// it ends too, and can tell.
enum { kGiveUpAfter = 100000 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char folder[4096];
static int fuse, rename_error, lstat_error;
static long lstat_failures;

void tivora_folder_shim_set(const char* path, int as_fuse, int rename_errno, int lstat_errno) {
  pthread_mutex_lock(&lock);
  snprintf(folder, sizeof folder, "%s", path ? path : "");
  fuse = as_fuse;
  rename_error = rename_errno;
  lstat_error = lstat_errno;
  lstat_failures = 0;
  pthread_mutex_unlock(&lock);
}

long tivora_folder_shim_lstat_failures(void) {
  pthread_mutex_lock(&lock);
  const long failures = lstat_failures;
  pthread_mutex_unlock(&lock);
  return failures;
}

static int Inside(const char* path) {
  const size_t length = strlen(folder);
  return length > 0 && path && strncmp(path, folder, length) == 0 && (path[length] == '/' || !path[length]);
}

// The error the call gets for this path, or 0 for the real call.
static int ErrorFor(const char* path, const int* setting, int limited) {
  pthread_mutex_lock(&lock);
  int error = Inside(path) ? *setting : 0;
  if (error && limited && ++lstat_failures > kGiveUpAfter) error = 0;
  pthread_mutex_unlock(&lock);
  return error;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  pthread_mutex_lock(&lock);
  const int unsupported = fuse && (flags & RENAME_NOREPLACE) && Inside(to);
  pthread_mutex_unlock(&lock);
  if (unsupported) return errno = EINVAL, -1;
  static int (*real)(int, const char*, int, const char*, unsigned int);
  if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return real(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  pthread_mutex_lock(&lock);
  const int unsupported = fuse && Inside(to);
  pthread_mutex_unlock(&lock);
  if (unsupported) return errno = EPERM, -1;
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  return real(from, to);
}

int rename(const char* from, const char* to) {
  const int error = ErrorFor(to, &rename_error, 0);
  if (error) return errno = error, -1;
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int lstat(const char* restrict path, struct stat* restrict status) {
  const int error = ErrorFor(path, &lstat_error, 1);
  if (error) return errno = error, -1;
  static int (*real)(const char*, struct stat*);
  if (!real) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "lstat");
  return real(path, status);
}
