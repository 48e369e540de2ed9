/*
 * Decides the questions around a download that need no network or disk: whether a person asked for
 * it, what its file is called, how it ended and how an error reads. ClickLog is fed navigations,
 * new windows and context menus as they happen and is asked later whether an address came from a
 * click, so the order of those calls matters. File names pass through one cleaning step before the
 * partial or numbered names are made from them.
 */
#include "browser/download_rules.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace browser {

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The UTF-8 text cut to at most `bytes` bytes without splitting a character.
std::string CutUtf8(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // Steps back over continuation bytes to the start of a character. Two characters of 3 bytes
  // each, cut to 4, give end = 3 and keep the first whole.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string Cleaned(const std::string& raw) {
  // The g_utf8 walk below requires valid text, so broken bytes are replaced first.
  gchar* valid = g_utf8_make_valid(raw.c_str(), static_cast<gssize>(raw.size()));
  std::string text = valid;
  g_free(valid);
  // Only the last part of a path: a name never reaches outside its folder.
  const auto slash = text.find_last_of("/\\");
  if (slash != std::string::npos) text = text.substr(slash + 1);
  // No control characters (C0, DEL, C1) and no format characters: a right-to-left override would
  // show "film\u202E4pm.exe" as "filmexe.mp4", an extension it does not have.
  std::string name;
  for (const char* at = text.c_str(); *at; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    const GUnicodeType type = g_unichar_type(c);
    if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT || type == G_UNICODE_LINE_SEPARATOR ||
        type == G_UNICODE_PARAGRAPH_SEPARATOR)
      continue;
    name.append(at, g_utf8_next_char(at) - at);
  }
  // A leading dot hides the file; blanks and dots at either end are easy to miss.
  const auto first = name.find_first_not_of(" .");
  // A name of blanks and dots alone, such as "..", counts as none, and SafeFileName() goes on to
  // the next candidate.
  if (first == std::string::npos) return "";
  const auto last = name.find_last_not_of(" .");
  name = name.substr(first, last - first + 1);
  if (name.size() <= kMaxFileNameBytes) return name;
  // Too long: the start is shortened and a short extension kept.
  const auto dot = name.rfind('.');
  // At most 16 bytes with the dot; a longer tail is cut like the rest of the name.
  const std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
  return CutUtf8(name.substr(0, name.size() - extension.size()), kMaxFileNameBytes - extension.size()) +
         extension;
}

// The path is split while still encoded, so an escaped slash does not count as a separator:
// /dl/a%2Fb.zip gives a/b.zip, which Cleaned() then cuts to b.zip. Query and fragment are left
// out, and a path ending in a slash gives nothing.
std::string LastPartOf(const std::string& uri) {
  gchar* path = nullptr;
  if (!g_uri_split(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, &path, nullptr,
                   nullptr, nullptr) ||
      !path)
    return "";
  std::string encoded = path;
  g_free(path);
  const auto slash = encoded.find_last_of('/');
  if (slash != std::string::npos) encoded = encoded.substr(slash + 1);
  gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  // Escapes that cannot be decoded leave the text as it came.
  std::string result = decoded ? decoded : encoded;
  g_free(decoded);
  return result;
}

}  // namespace

// Compares the part before the first semicolon, ignoring case and blanks around it, so "
// Attachment ; filename=x" counts and an empty header does not.
bool IsAttachment(const std::string& content_disposition) {
  const std::string type = Trimmed(content_disposition.substr(0, content_disposition.find(';')));
  return g_ascii_strcasecmp(type.c_str(), "attachment") == 0;
}

void ClickLog::Navigation(const std::string& uri, bool user_gesture, bool redirect) {
  // A redirect is no click of its own, whatever the engine carries over to it.
  if (redirect) user_gesture = false;
  // A click that opened a new window counts for the navigation that follows there, once: the entry
  // is used up.
  const auto carried = std::find(new_windows_.begin(), new_windows_.end(), uri);
  if (!redirect && carried != new_windows_.end()) {
    user_gesture = true;
    new_windows_.erase(carried);
  }
  // An address keeps its latest entry only, so a later load without a click overrides an earlier
  // one with it.
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == uri; });
  entries_.emplace_back(uri, user_gesture);
  if (entries_.size() > kRemembered) entries_.pop_front();
  // A redirect leaves this alone, so a clicked load that is redirected still counts as clicked in
  // MainFrameStarted().
  if (!redirect) last_clicked_ = user_gesture;
}

void ClickLog::NewWindow(const std::string& uri, bool user_gesture) {
  if (!user_gesture) return;
  new_windows_.push_back(uri);
  if (new_windows_.size() > kRemembered) new_windows_.pop_front();
}

void ClickLog::ContextMenu(std::vector<std::string> uris) {
  // An empty address would match a download that has none.
  std::erase(uris, std::string());
  context_menu_ = std::move(uris);
}

bool ClickLog::TakeContextMenuDownload(const std::string& uri) {
  if (std::find(context_menu_.begin(), context_menu_.end(), uri) == context_menu_.end()) return false;
  // One choice from the menu allows one download, so the other addresses of that menu lapse too.
  context_menu_.clear();
  return true;
}

// Has to come after the Navigation() of this load and before the next one, as it copies the latest
// click state.
void ClickLog::MainFrameStarted() { main_frame_clicked_ = last_clicked_; }

bool ClickLog::ClickedFor(const std::string& uri, bool main_frame) const {
  // The address is not looked at for the main frame, since redirects may have changed it.
  return main_frame ? main_frame_clicked_ : ClickedFor(uri);
}

bool ClickLog::ClickedFor(const std::string& uri) const {
  const auto found =
      std::find_if(entries_.rbegin(), entries_.rend(), [&](const auto& entry) { return entry.first == uri; });
  return found != entries_.rend() && found->second;
}

std::string SafeFileName(const std::string& suggested, const std::string& uri) {
  for (const std::string& candidate : {suggested, LastPartOf(uri)}) {
    std::string name = Cleaned(candidate);
    if (!name.empty()) return name;
  }
  return "download";
}

// For film.mp4, attempt 0 gives .film.mp4.part and attempt 2 gives .film.mp4.2.part. These
// additions come on top of kMaxFileNameBytes, which has to leave room for them.
std::string PartialFileName(const std::string& file_name, int attempt) {
  const std::string number = attempt > 0 ? "." + std::to_string(attempt) : "";
  return "." + CutUtf8(file_name, kMaxFileNameBytes) + number + ".part";
}

std::string NumberedFileName(const std::string& file_name, int number) {
  if (number <= 0) return file_name;
  // A leading dot is part of the name, not an extension; so is a dot with nothing after it, and a
  // "extension" too long to be one.
  const auto dot = file_name.rfind('.');
  // With number 2, film.mp4 becomes "film (2).mp4" and .profile becomes ".profile (2)".
  const bool has_extension =
      dot != std::string::npos && dot > 0 && dot + 1 < file_name.size() && file_name.size() - dot <= 16;
  const std::string extension = has_extension ? file_name.substr(dot) : "";
  const std::string stem = file_name.substr(0, file_name.size() - extension.size());
  const std::string mark = " (" + std::to_string(number) + ")";
  // The stem gives way rather than the number, which keeps long names distinct. The comparison
  // keeps the unsigned subtraction from wrapping.
  const std::size_t room = kMaxFileNameBytes > mark.size() + extension.size()
                               ? kMaxFileNameBytes - mark.size() - extension.size()
                               : 0;
  return CutUtf8(stem, room) + mark + extension;
}

DownloadResult JudgeDownload(bool failed, bool cancelled, std::uint64_t received, std::uint64_t expected,
                             bool content_coded) {
  // Asked first, so that a cancelled download that also reports a failure is not shown as failed.
  if (cancelled) return DownloadResult::Cancelled;
  if (failed) return DownloadResult::Failed;
  // An expected length of 0 means it is unknown. A coded body is exempt, as the announced length
  // counts coded bytes: 800 of 1000 fails without coding and passes with it.
  if (expected > 0 && !content_coded && received != expected) return DownloadResult::Failed;
  return DownloadResult::Saved;
}

std::string FileErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOTCONN:
    case ESTALE:
    case ENODEV:
      return "文件夹所在的连接或设备已断开";
    case EIO:
      return "读写出错";
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case EROFS:
      return "文件夹是只读的";
    case ENOENT:
    case ENOTDIR:
      return "文件夹不存在";
    case EEXIST:
      return "没有空闲的文件名";
    default: {
      // Gives the symbol, such as EINVAL, or null for a number the C library does not know, which
      // is then shown itself.
      const char* name = strerrorname_np(error);
      return "系统错误 " + (name ? std::string(name) : std::to_string(error));
    }
  }
}

}  // namespace browser
