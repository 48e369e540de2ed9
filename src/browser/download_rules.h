#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace browser {

// Whether a Content-Disposition header marks a response as a file to save rather than to show.
bool IsAttachment(const std::string& content_disposition);

// Remembers, for the last few addresses pages navigated to, whether the user's click led there, so
// that a download can be traced back to one. A click counts only for the navigation it started: in
// the main frame, that navigation and every server redirect of it until the next one starts; in any
// other frame, only the address clicked for (the engine does not say which frame a redirect is of).
// A link to a new window is opened in the view by the program, not by the click: the click is
// carried over to that navigation, once.
class ClickLog {
 public:
  static constexpr std::size_t kRemembered = 32;

  // A navigation of any frame, as the engine asks whether to take it.
  void Navigation(const std::string& uri, bool user_gesture, bool redirect);
  void NewWindow(const std::string& uri, bool user_gesture);
  // The main frame began loading: the navigation asked for just before, redirects aside.
  void MainFrameStarted();
  // The page's context menu item that downloads one of these addresses (a link's, a video's) was
  // chosen: a download of one that starts next is the user's own, once ("Download Linked File",
  // "Download Video"). Empty: a new menu, nothing chosen yet.
  void ContextMenu(std::vector<std::string> uris);
  bool TakeContextMenuDownload(const std::string& uri);
  // Whether the user's click led to a response for this address, in the main frame or another.
  bool ClickedFor(const std::string& uri, bool main_frame) const;
  // Whether the last navigation to this address, redirects aside, came from the user's click; false
  // for one never seen.
  bool ClickedFor(const std::string& uri) const;

 private:
  std::deque<std::pair<std::string, bool>> entries_;  // newest last
  std::deque<std::string> new_windows_;               // clicked for, not yet navigated to
  bool last_clicked_ = false;                         // the newest navigation, redirects aside
  bool main_frame_clicked_ = false;                   // the main frame's navigation now
  std::vector<std::string> context_menu_;             // what the last context menu was on
};

// A name to save a download under that stays inside the folder it is saved to: no folder part, no
// leading dot (a hidden file), no control characters, valid UTF-8, at most kMaxFileNameBytes bytes
// with the extension kept. Falls back on the address's last part, then on "download".
constexpr std::size_t kMaxFileNameBytes = 200;
std::string SafeFileName(const std::string& suggested, const std::string& uri);

// The hidden name a download is written under beside the file chosen for it until it is whole;
// attempt 0, 1, 2... give different names for when one is taken.
std::string PartialFileName(const std::string& file_name, int attempt);

// Another name for a file beside one whose name is taken: "video.mp4", 1 gives "video (1).mp4". The
// extension stays last, and the name stays within kMaxFileNameBytes.
std::string NumberedFileName(const std::string& file_name, int number);

enum class DownloadResult { Saved, Failed, Cancelled };

// How a download ended, as the notice tells it.
struct DownloadEnding {
  DownloadResult result = DownloadResult::Failed;
  std::string file;    // saved: where it is; else the download's name
  std::string reason;  // failed: why, when known
  std::string kept;    // failed: the file its whole data was kept in, when it was

  bool operator==(const DownloadEnding&) const = default;
};

// Why a file could not be looked up, written or moved (errno's number), in the notice's words.
std::string FileErrorText(int error);

// How a download ended once the engine says it has. A body shorter than its announced length broke
// off, whatever the engine says; with a content coding the announced length is not the file's.
DownloadResult JudgeDownload(bool failed, bool cancelled, std::uint64_t received, std::uint64_t expected,
                             bool content_coded);

// What becomes of the partial file: moved under the chosen name only when saved whole, else removed.
enum class PartialFileFate { MoveIntoPlace, Remove };
constexpr PartialFileFate FateOfPartialFile(DownloadResult result) {
  return result == DownloadResult::Saved ? PartialFileFate::MoveIntoPlace : PartialFileFate::Remove;
}

}  // namespace browser
