/*
 * Implements the casting interface without touching the network: the finder lists no renderers,
 * and a session keeps just the id it was given, with its status staying Idle.
 */
#include "cast/cast.h"

namespace cast {

struct Finder::Impl {
  FinderOptions options;
};

Finder::Finder(FinderOptions options) : impl_(std::make_unique<Impl>(Impl{std::move(options)})) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Finder::~Finder() = default;
void Finder::Start() {}
void Finder::Stop() {}
void Finder::Rescan() {}
bool Finder::Running() const { return false; }
bool Finder::Searching() const { return false; }
std::vector<Renderer> Finder::Renderers() const { return {}; }

struct Session::Impl {
  Renderer renderer;
  Status status;
};

// The id is not looked up, so the renderer's other fields stay empty.
Session::Session(Finder&, std::string renderer_id) : impl_(std::make_unique<Impl>()) {
  impl_->renderer.id = std::move(renderer_id);
}
Session::~Session() = default;
const Renderer& Session::renderer() const { return impl_->renderer; }
void Session::Start(const Media&) {}
void Session::Pause() {}
void Session::Resume() {}
void Session::Seek(double) {}
void Session::SetVolume(int) {}
// Runs done before returning; an empty function is skipped, since calling it would throw.
void Session::Stop(std::function<void()> done) {
  if (done) done();
}
Status Session::status() const { return impl_->status; }
double Session::position() const { return 0; }
double Session::duration() const { return 0; }
std::string Session::relay_url() const { return {}; }

}  // namespace cast
