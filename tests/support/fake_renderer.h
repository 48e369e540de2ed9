#pragma once

#include <string>
#include <vector>

typedef struct _GUPnPContext GUPnPContext;
typedef struct _GUPnPRootDevice GUPnPRootDevice;

namespace testing_support {

// A DLNA MediaRenderer in this process, on 127.0.0.1 (lo): a GUPnP root device with AVTransport,
// ConnectionManager and, if asked, RenderingControl, answering as a TV would. It fetches nothing: its
// position runs while it plays, from where it was told to start.
class FakeRenderer {
 public:
  struct Options {
    std::string name = "客厅的电视";
    std::string model = "Test TV 55";
    bool volume = true;      // has RenderingControl
    int refuse = 0;          // SetAVTransportURI answers this UPnP error (714: illegal MIME type)
    double duration = 2700;  // seconds
  };
  explicit FakeRenderer(Options options);
  FakeRenderer(const FakeRenderer&) = delete;
  FakeRenderer& operator=(const FakeRenderer&) = delete;
  ~FakeRenderer();

  // Says byebye and leaves the network, or comes back.
  void SetAvailable(bool available);
  // The TV's own remote stops the film.
  void StopFromRemote();
  // An event with this transport state that comes late, after the TV has moved on: its own state
  // stays as it is.
  void SendLateState(const std::string& state);

  std::string udn() const { return udn_; }
  // What the control point has done: "SetAVTransportURI <uri>", "Play", "Pause", "Stop",
  // "Seek REL_TIME 00:10:00", "SetVolume 30", in order.
  const std::vector<std::string>& Calls() const { return calls_; }
  std::string Uri() const { return uri_; }
  std::string State() const { return state_; }
  double Position() const;
  int Volume() const { return volume_; }

 private:
  static void Invoked(void* service, void* action, void* self);
  void Answer(const std::string& service, void* action);
  void SetState(const std::string& state);
  void Notify(const std::string& state);

  Options options_;
  std::string udn_, folder_;
  GUPnPContext* context_ = nullptr;
  GUPnPRootDevice* device_ = nullptr;
  std::vector<void*> services_;
  void* transport_ = nullptr;
  std::vector<std::string> calls_;
  std::string uri_, state_ = "NO_MEDIA_PRESENT";
  double position_ = 0;         // where it was when it last started or stopped moving
  long long moving_since_ = 0;  // monotonic µs; 0 while still
  int volume_ = 20;
};

}  // namespace testing_support
