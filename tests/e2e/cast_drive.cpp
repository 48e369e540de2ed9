// Drives the cast room the way the window does, one command a line on stdin, and reports what it
// hears a line each on stdout, for tests against a real renderer (see cast_lib.sh).
//   find                         start looking; prints "renderer ID HOST NAME" / "removed ID"
//   cast ID START KIND URL REFERER COOKIE...   KIND: hls, mp4, flv or -; COOKIE may hold spaces
//   pause | resume | seek S | volume N | stop | rescan | quit
// Printed: "state NAME [tv=0|1 pos=S] [MESSAGE]", "position S D", "volume 0|1 N", "relay URL",
// "stopped".
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "cast/cast.h"

namespace {

const char* Name(cast::State state) {
  switch (state) {
    case cast::State::Idle:
      return "Idle";
    case cast::State::Connecting:
      return "Connecting";
    case cast::State::Playing:
      return "Playing";
    case cast::State::Paused:
      return "Paused";
    case cast::State::Ended:
      return "Ended";
    case cast::State::Failed:
      return "Failed";
  }
  // Reached only by a value outside the cases above, so callers can build a string from the result
  // without a null check.
  return "?";
}

// Any word but these three gives Unknown, "-" included; the match is case-sensitive.
cast::Media::Kind KindNamed(const std::string& name) {
  if (name == "hls") return cast::Media::Kind::Hls;
  if (name == "mp4") return cast::Media::Kind::Mp4;
  if (name == "flv") return cast::Media::Kind::Flv;
  return cast::Media::Kind::Unknown;
}

// Flushed line by line: stdout into a pipe or file is block buffered, and a script waiting for a
// line would not see it in time.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Holds the state of one run: the finder and at most one session, built on that finder. Members
// are destroyed in reverse order, so the session has to stay declared after it.
struct Driver {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  cast::Finder finder;
  std::unique_ptr<cast::Session> session;

  Driver() {
    finder.renderer_added = [](const cast::Renderer& r) {
      Say("renderer " + r.id + " " + r.host + " " + r.friendly_name + " / " + r.model);
    };
    finder.renderer_removed = [](const std::string& id) { Say("removed " + id); };
    // Gives the number of renderers known when a search ends, so a script can tell an empty result
    // from a search still running.
    finder.search_finished = [this] { Say("searched " + std::to_string(finder.Renderers().size())); };
  }

  // Runs one line of input: the verb first, then its arguments split at whitespace. Results come
  // later through the callbacks, from the main loop.
  void Command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "find") return finder.Start();
    if (verb == "rescan") return finder.Rescan();
    if (verb == "quit") return g_main_loop_quit(loop);
    if (verb == "noop") return;
    if (verb == "cast") {
      std::string id, kind;
      cast::Media media;
      in >> id >> media.start_position >> kind >> media.url >> media.referer;
      // The cookie is the rest of the line, inner spaces kept; std::ws drops only the blanks
      // before it.
      std::getline(in >> std::ws, media.cookie);
      if (media.referer == "-") media.referer.clear();
      if (media.cookie == "-") media.cookie.clear();
      media.kind = KindNamed(kind);
      media.title = "测试影片";
      media.user_agent = "Mozilla/5.0 (X11; Linux x86_64) Tivora-test";
      // A second cast to the same renderer reuses the session and its callbacks. For another id
      // the new session is built before the assignment destroys the old one.
      if (!session || session->renderer().id != id) {
        session = std::make_unique<cast::Session>(finder, id);
        session->state_changed = [this](const cast::Status& s) {
          std::string text = std::string("state ") + Name(s.state);
          // The position is cut to whole seconds: 12.9 prints as pos=12.
          if (s.state == cast::State::Ended || s.state == cast::State::Failed)
            text += " tv=" + std::to_string(s.by_tv ? 1 : 0) +
                    " pos=" + std::to_string(static_cast<int>(s.position));
          if (!s.message.empty()) text += " " + s.message;
          Say(text);
          if (s.state == cast::State::Playing) Say("relay " + session->relay_url());
        };
        session->position_changed = [](double p, double d) {
          char text[64];
          g_snprintf(text, sizeof text, "position %.1f %.1f", p, d);
          Say(text);
        };
        session->volume_changed = [](bool a, int l) {
          Say("volume " + std::to_string(a ? 1 : 0) + " " + std::to_string(l));
        };
      }
      session->Start(media);
      return;
    }
    // Everything below dereferences the session, so this check must stay ahead of those verbs; an
    // unknown verb before the first cast gets this answer too.
    if (!session) return Say("error no cast");
    if (verb == "pause") return session->Pause();
    if (verb == "resume") return session->Resume();
    if (verb == "seek") {
      // A missing or malformed number leaves 0, so a bare "seek" goes to the start.
      double s = 0;
      in >> s;
      return session->Seek(s);
    }
    if (verb == "volume") {
      int level = 0;
      in >> level;
      return session->SetVolume(level);
    }
    // "stopped" is printed from the callback, and the session is kept, so a later cast to the same
    // id reuses it.
    if (verb == "stop") return session->Stop([] { Say("stopped"); });
    Say("error unknown command " + verb);
  }
};

gboolean Input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* driver = static_cast<Driver*>(data);
  char* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(driver->loop);
    return G_SOURCE_REMOVE;
  }
  if (line) {
    // g_strstrip works in place and returns the same pointer, so freeing `line` afterwards is
    // right.
    driver->Command(g_strstrip(line));
    g_free(line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  Driver driver;
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), Input, &driver);
  // Handled as a main loop source, SIGTERM ends the loop normally and the cleanup after it still
  // runs.
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      driver.loop);
  // Printed once the input watch and the signal handler are in place, so a script can wait for it
  // before sending commands.
  Say("ready");
  g_main_loop_run(driver.loop);
  // The session goes first, while the finder it was built on is still running.
  driver.session.reset();
  driver.finder.Stop();
  g_io_channel_unref(input);
  return 0;
}
