// Starts a program and reports, from the X server's own events, when its first window is mapped.
//
// Usage: bench_launch TIMEOUT_SECONDS COMMAND [ARGS...]
// Prints "start <monotonic ns> <pid>" right before the exec, then "mapped <monotonic ns> <window>"
// (or "mapped -1 0" after the time-out), then stays the program's parent until it ends, so the caller
// can end the whole process group and nothing is left behind. The program gets a process group of
// its own (its pid).
//
// A top-level window is created as a child of the root, so the root's CreateNotify names it before
// the window manager can map it; its own StructureNotify then reports the map even after the
// window manager has reparented it into a frame. Only windows whose _NET_WM_PID belongs to the
// started process or one of its descendants count.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The command name may hold spaces and parentheses; the fields after the last ')' are fixed.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  char state = 0;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

bool DescendsFrom(pid_t pid, pid_t ancestor) {
  for (int hops = 0; pid > 1 && hops < 64; ++hops) {
    if (pid == ancestor) return true;
    pid = ParentOf(pid);
  }
  return false;
}

pid_t WindowPid(Display* display, Window window) {
  static Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = -1;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// A window may be gone by the time it is asked about; that is not an error here.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TIMEOUT_SECONDS COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  const long long timeout_ns = std::atoll(argv[1]) * 1000000000LL;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const long long start = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(ConnectionNumber(display));
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists whichever side runs first
  std::printf("start %lld %d\n", start, pid);
  std::fflush(stdout);

  long long mapped = -1;
  Window mapped_window = 0;
  bool ended = false;
  auto counts = [&](Window window) {
    const pid_t owner = WindowPid(display, window);
    return owner > 0 && DescendsFrom(owner, pid);
  };
  while (mapped < 0 && NowNs() - start < timeout_ns) {
    if (!XPending(display)) {
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, 100);
      if (waitpid(pid, nullptr, WNOHANG) == pid) {  // ended before any window
        ended = true;
        break;
      }
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
        !event.xcreatewindow.override_redirect) {
      const Window window = event.xcreatewindow.window;
      XSelectInput(display, window, StructureNotifyMask);
      // Mapped already between its creation and this selection: take it now.
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped &&
          counts(window)) {
        mapped = NowNs();
        mapped_window = window;
      }
    } else if (event.type == MapNotify && !event.xmap.override_redirect && counts(event.xmap.window)) {
      mapped = NowNs();
      mapped_window = event.xmap.window;
    }
  }
  std::printf("mapped %lld %lu\n", mapped, mapped_window);
  std::fflush(stdout);

  XCloseDisplay(display);
  if (!ended) waitpid(pid, nullptr, 0);
  return 0;
}
