#include "browser/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "browser/guarded.h"

namespace browser {

namespace {

std::string RequestUri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

std::string Header(WebKitURIResponse* response, const char* name) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// WebKit names files by URI in this API; a plain path is taken as well.
std::filesystem::path PathOf(const char* destination) {
  if (!destination) return {};
  if (gchar* path = g_filename_from_uri(destination, nullptr, nullptr)) {
    std::filesystem::path result = path;
    g_free(path);
    return result;
  }
  return destination;
}

// WebKit's own handler would pick a file in the download folder: a download no longer ours never
// gets that far.
void HoldDestination(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload*, const char*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

void RemoveQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  if (!file.empty()) std::filesystem::remove(file, ignored);
}

// WebKit writes into a file of its own beside the destination, and renames it when it is done.
void RemovePartial(const std::filesystem::path& partial) {
  if (partial.empty()) return;
  RemoveQuietly(partial);
  RemoveQuietly(std::filesystem::path(partial) += ".wkdownload");
}

// Whether anything, a link included (dangling or not), is under the name: 0, with `taken` set, or the
// error that keeps it from being known (a folder the program may not search, a dead network mount).
int LookUp(const std::filesystem::path& file, bool& taken) {
  struct stat status {};
  taken = lstat(file.c_str(), &status) == 0;
  return taken || errno == ENOENT ? 0 : errno;
}

// The same for the partial file's name and those WebKit makes from it (its working file and that
// file's backup).
int LookUpPartial(const std::filesystem::path& partial, bool& taken) {
  for (const char* suffix : {"", ".wkdownload", ".wkdownload~"})
    if (const int error = LookUp(std::filesystem::path(partial) += suffix, taken); error || taken)
      return error;
  return 0;
}

// Moves a file in under a name only where nothing is, so that nothing there is ever lost: 0, or the
// error (EEXIST where the name is taken).
int MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system that cannot rename so: a second name is never made over a file either.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // Nor link (FUSE mounts: the desktop's network shares and phones, sshfs): the name is taken with an
  // empty file of the program's own, which the rename then replaces.
  const int reserved = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (reserved < 0) return errno;
  close(reserved);
  if (std::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  unlink(to.c_str());
  return error;
}

// The notice's words for a folder that failed the download.
std::string FolderFailure(const char* what, const std::filesystem::path& file, int error) {
  return what + file.parent_path().string() + "：" + FileErrorText(error);
}

}  // namespace

ViewDownloads::ViewDownloads(WebKitWebView* view, Browser::DownloadOfferSignal& offer,
                             Browser::DownloadProgressSignal& progress, Browser::DownloadEndSignal& end)
    : view_(view),
      context_(webkit_web_view_get_context(view)),
      offer_(offer),
      progress_(progress),
      end_(end) {
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     gboolean handled = FALSE;
                     Guarded([&] { handled = DecidePolicy(view, decision, type, self); });
                     return handled;
                   }),
                   this);
  // The page's own context menu may download the link or the video it was opened on, once its item
  // is chosen (opening the menu is no leave to download).
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer self) -> gboolean {
                     Guarded([&] { static_cast<ViewDownloads*>(self)->MenuOpened(menu, hit); });
                     return FALSE;
                   }),
                   this);
  // Only the main frame's loads are told; the view's address is still the last page's at the start.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_STARTED)
                       static_cast<ViewDownloads*>(self)->clicks_.MainFrameStarted();
                   }),
                   this);
  // Downloads are the context's, which may serve other views too.
  g_signal_connect(context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext* context, WebKitDownload* download, gpointer self) {
                     Guarded([&] { Started(context, download, self); });
                   }),
                   this);
}

void ViewDownloads::MenuOpened(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  clicks_.ContextMenu({});
  const char* link = webkit_hit_test_result_get_link_uri(hit);
  const char* media = webkit_hit_test_result_get_media_uri(hit);
  const char* image = webkit_hit_test_result_get_image_uri(hit);
  for (GList* items = webkit_context_menu_get_items(menu); items; items = items->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(items->data);
    const char* uri = nullptr;
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        uri = link;
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        uri = media;
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        uri = image;
        break;
      default:
        break;
    }
    GAction* action = webkit_context_menu_item_get_gaction(item);
    if (!uri || !action) continue;
    // Held by the action, which lives as long as the menu's item.
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GAction*, GVariant*, gpointer data) {
          auto* chosen = static_cast<Chosen*>(data);
          if (!*chosen->alive) return;
          Guarded([&] { chosen->self->clicks_.ContextMenu({chosen->uri}); });
        }),
        new Chosen{alive_, this, uri}, +[](gpointer data, GClosure*) { delete static_cast<Chosen*>(data); },
        GConnectFlags(0));
  }
}

ViewDownloads::~ViewDownloads() {
  *alive_ = false;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(context_, this);
  CancelAll();
  while (!downloads_.empty()) Forget(downloads_.begin()->first);
}

gboolean ViewDownloads::DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* downloads = static_cast<ViewDownloads*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
    // A response marked as an attachment becomes a download, and so does one the main frame cannot
    // show (a .zip, an .apk); the rest is WebKit's to decide.
    if (!IsAttachment(Header(response, "Content-Disposition")) &&
        (!main_frame || webkit_response_policy_decision_is_mime_type_supported(response_decision)))
      return FALSE;
    const std::string uri = RequestUri(webkit_response_policy_decision_get_request(response_decision));
    // Refused, the navigation simply ends and the page stays.
    if (downloads->clicks_.ClickedFor(uri, main_frame)) {
      downloads->accepted_.push_back(uri);
      if (downloads->accepted_.size() > ClickLog::kRemembered) downloads->accepted_.pop_front();
      webkit_policy_decision_download(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = RequestUri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    downloads->clicks_.NewWindow(uri, webkit_navigation_action_is_user_gesture(action));
  else
    downloads->clicks_.Navigation(uri, webkit_navigation_action_is_user_gesture(action),
                                  webkit_navigation_action_is_redirect(action));
  return FALSE;
}

void ViewDownloads::Started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<ViewDownloads*>(self);
  if (webkit_download_get_web_view(download) != downloads->view_) return;
  // One the response's decision let through, or else one the user clicked for straight away (a
  // link marked for download).
  const std::string uri = RequestUri(webkit_download_get_request(download));
  const auto accepted = std::find(downloads->accepted_.begin(), downloads->accepted_.end(), uri);
  const bool asked = accepted != downloads->accepted_.end() || downloads->clicks_.ClickedFor(uri) ||
                     downloads->clicks_.TakeContextMenuDownload(uri);
  if (accepted != downloads->accepted_.end()) downloads->accepted_.erase(accepted);
  if (!asked) {
    HoldDestination(download);
    webkit_download_cancel(download);
    return;
  }
  const int id = downloads->next_id_++;
  downloads->downloads_[id].download = WEBKIT_DOWNLOAD(g_object_ref(download));
  g_signal_connect(
      download, "decide-destination",
      G_CALLBACK(+[](WebKitDownload* download, const char* suggested, gpointer self) -> gboolean {
        Guarded([&] { static_cast<ViewDownloads*>(self)->Offer(download, suggested); });
        return TRUE;
      }),
      self);
  g_signal_connect(download, "received-data",
                   G_CALLBACK(+[](WebKitDownload* download, guint64, gpointer self) {
                     Guarded([&] { static_cast<ViewDownloads*>(self)->Received(download); });
                   }),
                   self);
  g_signal_connect(download, "failed",
                   G_CALLBACK(+[](WebKitDownload* download, GError* error, gpointer self) {
                     Guarded([&] { static_cast<ViewDownloads*>(self)->Failed(download, error); });
                   }),
                   self);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* download, gpointer self) {
                     Guarded([&] { static_cast<ViewDownloads*>(self)->Finished(download); });
                   }),
                   self);
}

void ViewDownloads::Offer(WebKitDownload* download, const char* suggested) {
  int id = 0;
  Download* record = Find(download, &id);
  if (!record) return;
  record->name = SafeFileName(suggested ? suggested : "", RequestUri(webkit_download_get_request(download)));
  offer_.emit(id, record->name);
}

void ViewDownloads::Save(int id, const std::filesystem::path& file) {
  const auto found = downloads_.find(id);
  // Ended while the user chose: said once more, for whoever waits on the answer.
  if (found == downloads_.end())
    return end_.emit(id, {DownloadResult::Failed, file.filename().string(), "", ""});
  if (found->second.ended)
    return end_.emit(id, {DownloadResult::Cancelled, file.filename().string(), "", ""});
  if (!found->second.partial.empty()) return;
  Download& record = found->second;
  // A name that cannot be looked up ends the download before anything is written: asking again would
  // get the same answer, for ever.
  const auto fail = [&](int error) {
    Stop(id, record);
    end_.emit(id, {DownloadResult::Failed, record.name, FolderFailure("无法访问 ", file, error), ""});
  };
  // Two downloads saved under one name while the first runs: the second takes a free one at once.
  record.file = file;
  if (Claimed(file, record)) {
    for (int number = 1; number < 1000; ++number) {
      record.file = file.parent_path() / NumberedFileName(file.filename().string(), number);
      bool taken = false;
      if (Claimed(record.file, record)) continue;
      if (const int error = LookUp(record.file, taken)) return fail(error);
      if (!taken) break;
    }
  }
  struct stat existing {};
  record.replaces = record.file == file && lstat(file.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (record.replaces) {
    record.replaced_device = existing.st_dev;
    record.replaced_inode = existing.st_ino;
  }
  // A name nobody uses, nor WebKit's own file beside it: WebKit is told never to write over a file,
  // but it writes into its "NAME.wkdownload" through whatever link is planted there.
  for (int attempt = 0; record.partial.empty(); ++attempt) {
    if (attempt == 1000) return fail(EEXIST);
    const auto partial =
        record.file.parent_path() / PartialFileName(record.file.filename().string(), attempt);
    bool taken = false;
    if (const int error = LookUpPartial(partial, taken)) return fail(error);
    if (!taken) record.partial = partial;
  }
  webkit_download_set_allow_overwrite(record.download, FALSE);
  gchar* uri = g_filename_to_uri(record.partial.c_str(), nullptr, nullptr);
  if (!uri) {
    Stop(id, record);
    end_.emit(id, {DownloadResult::Failed, record.name, "", ""});
    return;
  }
  webkit_download_set_destination(record.download, uri);
  g_free(uri);
}

void ViewDownloads::Cancel(int id) {
  const auto found = downloads_.find(id);
  if (found == downloads_.end() || found->second.ended) return;
  Stop(id, found->second);
  end_.emit(id, {DownloadResult::Cancelled, found->second.name, "", ""});
}

void ViewDownloads::CancelAll() {
  for (auto& [id, record] : downloads_)
    if (!record.ended) Stop(id, record);
}

// Ends a download at once: WebKit tells of the cancel only later, after the program's end perhaps.
void ViewDownloads::Stop(int, Download& record) {
  record.cancelled = true;
  record.ended = true;
  webkit_download_cancel(record.download);
  RemovePartial(record.partial);
}

void ViewDownloads::Received(WebKitDownload* download) {
  int id = 0;
  Download* record = Find(download, &id);
  if (!record || record->ended) return;
  progress_.emit(id, webkit_download_get_received_data_length(download),
                 webkit_uri_response_get_content_length(webkit_download_get_response(download)));
}

void ViewDownloads::Failed(WebKitDownload* download, GError* error) {
  if (Download* record = Find(download)) {
    record->failed = true;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
      record->cancelled = true;
  }
}

void ViewDownloads::Finished(WebKitDownload* download) {
  int id = 0;
  Download* record = Find(download, &id);
  if (!record) return;
  if (record->ended) {
    // Stopped earlier; WebKit may have gone on writing until it heard.
    RemovePartial(record->partial);
    Forget(id);
    return;
  }
  record->ended = true;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const std::string coding = Header(response, "Content-Encoding");
  DownloadResult result =
      JudgeDownload(record->failed, record->cancelled, webkit_download_get_received_data_length(download),
                    response ? webkit_uri_response_get_content_length(response) : 0,
                    !coding.empty() && g_ascii_strcasecmp(coding.c_str(), "identity") != 0);
  // WebKit may have written elsewhere than asked; its word is what counts.
  const std::filesystem::path written = PathOf(webkit_download_get_destination(download));
  if (!written.empty()) record->partial = written;
  if (result == DownloadResult::Saved && record->partial.empty()) result = DownloadResult::Failed;
  // Only a file of its own is moved in, never a link someone swapped in for it.
  DownloadEnding ending{result, record->name, "", ""};
  struct stat status {};
  if (result == DownloadResult::Saved && lstat(record->partial.c_str(), &status) != 0) {
    if (errno != ENOENT) ending.reason = FolderFailure("无法访问 ", record->partial, errno);
    result = DownloadResult::Failed;
  } else if (result == DownloadResult::Saved && !S_ISREG(status.st_mode)) {
    result = DownloadResult::Failed;
  }
  ending.result = result;
  if (FateOfPartialFile(result) == PartialFileFate::MoveIntoPlace) {
    if (const int error = MoveIntoPlace(*record)) {
      // Whole, but the folder takes it under no name: it stays where it was written, and is said.
      ending.result = DownloadResult::Failed;
      ending.reason = FolderFailure("无法保存到 ", record->file, error);
      ending.kept = record->partial.string();
    } else {
      ending.file = record->file.string();
    }
  }
  if (ending.result != DownloadResult::Saved && ending.kept.empty()) RemovePartial(record->partial);
  Forget(id);
  end_.emit(id, ending);
}

bool ViewDownloads::Claimed(const std::filesystem::path& file, const Download& except) const {
  for (const auto& [id, record] : downloads_)
    if (&record != &except && !record.ended && !record.partial.empty() && record.file == file) return true;
  return false;
}

// Under the chosen name where that is free, or holds the very file the user agreed to replace; else
// under a free name beside it ("video (1).mp4"), so that both are kept.
int ViewDownloads::MoveIntoPlace(Download& record) {
  const std::filesystem::path wanted = record.file;
  int error = MoveWithoutReplacing(record.partial, wanted);
  struct stat there {};
  if (error == EEXIST && record.replaces && lstat(wanted.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
      there.st_dev == record.replaced_device && there.st_ino == record.replaced_inode)
    error = std::rename(record.partial.c_str(), wanted.c_str()) == 0 ? 0 : errno;
  for (int number = 1; error == EEXIST && number < 1000; ++number) {
    record.file = wanted.parent_path() / NumberedFileName(wanted.filename().string(), number);
    if (!Claimed(record.file, record)) error = MoveWithoutReplacing(record.partial, record.file);
  }
  return error;
}

ViewDownloads::Download* ViewDownloads::Find(WebKitDownload* download, int* id) {
  for (auto& [number, record] : downloads_)
    if (record.download == download) {
      if (id) *id = number;
      return &record;
    }
  return nullptr;
}

void ViewDownloads::Forget(int id) {
  const auto found = downloads_.find(id);
  if (found == downloads_.end()) return;
  g_signal_handlers_disconnect_by_data(found->second.download, this);
  HoldDestination(found->second.download);
  g_object_unref(found->second.download);
  downloads_.erase(found);
}

}  // namespace browser
