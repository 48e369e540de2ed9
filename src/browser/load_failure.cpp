/*
 * Turns the error of a failed load into the page shown in its place. ClassifyLoadFailure reduces
 * an error's domain and code to one LoadFailure, and that value drives the rest: FailureWords
 * picks the texts, and RetriesByItself tells whether another try makes sense. RetryDelay gives the
 * wait from a count of tries, and OwnPageHtml renders the filled-in OwnPage. Nothing is remembered
 * between calls, so the caller counts the tries and sets next_try_seconds before rendering.
 */
#include "browser/load_failure.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>

#include "net/web_address.h"

namespace browser {

namespace {

// WebKit's own error domains and codes (webkit2/WebKitError.h), kept here so that this stays free of
// WebKit.
constexpr std::string_view kWebKitNetworkError = "WebKitNetworkError";
constexpr std::string_view kWebKitPolicyError = "WebKitPolicyError";
constexpr std::string_view kWebKitPluginError = "WebKitPluginError";
constexpr int kNetworkCancelled = 302;
constexpr int kNetworkUnknownProtocol = 301;
constexpr int kPolicyInterruptedByPolicyChange = 102;  // a download took the load over

// Works byte by byte, which leaves UTF-8 text whole, since no byte of a multi-byte character
// equals one of these five. Each character is replaced once, so text that is already escaped gets
// escaped again: "&lt;" becomes "&amp;lt;".
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An address that does not parse is returned whole, so the sentences built around the host still
// name something.
std::string HostOf(const std::string& address) {
  const auto parsed = net::ParseWebAddress(address);
  return parsed ? parsed->host : address;
}

}  // namespace

// The order of the tests decides the result. Endings that are no failure come first, then errors
// that mean the same with or without a network, then the network's state, and only then the codes
// that a missing network could also cause.
LoadFailure ClassifyLoadFailure(std::string_view domain, int code, bool network_available) {
  const std::string_view io = g_quark_to_string(G_IO_ERROR);
  const std::string_view resolver = g_quark_to_string(G_RESOLVER_ERROR);
  // What the user or a download ended, or the page's plug-in took over, is no failure to show.
  if (domain == kWebKitNetworkError && code == kNetworkCancelled) return LoadFailure::None;
  if (domain == io && code == G_IO_ERROR_CANCELLED) return LoadFailure::None;
  if (domain == kWebKitPolicyError && code == kPolicyInterruptedByPolicyChange) return LoadFailure::None;
  if (domain == kWebKitPluginError) return LoadFailure::None;
  // The interrupted load was sorted out above, so this takes every other policy error. Moved
  // higher, it would show a failure page for each download.
  if (domain == kWebKitPolicyError) return LoadFailure::CannotShow;
  if (domain == kWebKitNetworkError && code == kNetworkUnknownProtocol) return LoadFailure::CannotShow;
  // A refusal or a connection broken off is an answer from the host, whatever the desktop says of
  // the network.
  if (domain == io) {
    // Codes not listed here fall through to the network check. A timeout, for example, becomes
    // NoNetwork when the desktop reports no network, and reaches TimedOut in the second switch
    // otherwise.
    switch (code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::Refused;
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_CLOSED:
        return LoadFailure::BrokenOff;
      default:
        break;
    }
  }
  // Otherwise, without a network every address fails somehow; that is what the user needs to hear.
  if (!network_available) return LoadFailure::NoNetwork;
  // Any code of the resolver's domain counts, so a temporary lookup failure also reads as a name
  // not found.
  if (domain == resolver) return LoadFailure::NameNotFound;
  if (domain == io) {
    switch (code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::NameNotFound;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::TimedOut;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailure::NoNetwork;
      default:
        break;
    }
  }
  // Errors of unknown domains and the remaining WebKit network errors end here; RetriesByItself
  // lets them be tried again.
  return LoadFailure::Other;
}

bool RetriesByItself(LoadFailure failure) {
  return failure != LoadFailure::None && failure != LoadFailure::CannotShow;
}

// The clamp keeps the index inside the table for any count: attempt 2 waits 20 s, attempt 4 and
// all later ones 60 s, and a negative count is treated as the first try.
std::chrono::seconds RetryDelay(int attempt) {
  static constexpr std::array<int, 5> kDelays{5, 10, 20, 30, 60};
  const auto index = std::clamp<int>(attempt, 0, int(kDelays.size()) - 1);
  return std::chrono::seconds(kDelays[index]);
}

// Fills in the texts and the address only; refresh and next_try_seconds keep their defaults, so
// without further changes the page has a button and no countdown. The texts stay unescaped here
// because OwnPageHtml escapes them, and doing it twice would show the entities to the user. Only
// ServerError uses status.
OwnPage FailureWords(LoadFailure failure, const std::string& address, int status) {
  const std::string host = HostOf(address);
  OwnPage page;
  page.address = address;
  switch (failure) {
    case LoadFailure::NoNetwork:
      page.heading = "没有网络连接";
      page.explanation = "这台电脑现在没有连上网络。网络恢复后，页面会自动重新打开。";
      break;
    case LoadFailure::NameNotFound:
      page.heading = "找不到网站地址";
      page.explanation = "找不到 " + host + " 这个地址（域名无法解析）。请检查网络连接。";
      break;
    case LoadFailure::Refused:
      page.heading = "网站拒绝了连接";
      page.explanation = host + " 拒绝了连接，网站的服务器可能暂时没有运行。";
      break;
    case LoadFailure::TimedOut:
      page.heading = "网站没有响应";
      page.explanation = host + " 长时间没有应答，连接已超时。";
      break;
    case LoadFailure::BrokenOff:
      page.heading = "连接中断";
      page.explanation = "与 " + host + " 的连接在页面传来时中断了。";
      break;
    case LoadFailure::ServerError:
      page.heading = "网站服务器出错";
      page.explanation = host + " 返回了错误（HTTP " + std::to_string(status) + "），暂时无法提供页面。";
      break;
    case LoadFailure::CannotShow:
      page.heading = "无法打开此地址";
      page.explanation = "本软件不能打开这种地址。";
      break;
    // None shares the general words, so the page has a heading whichever value comes in.
    case LoadFailure::None:
    case LoadFailure::Other:
      page.heading = "无法打开页面";
      page.explanation = "打开 " + host + " 时出错，页面没有打开。";
      break;
  }
  return page;
}

// Heading, explanation and address go through Escaped. What is added raw is the channel's constant
// name and a number, so neither can break out of the script it stands in.
std::string OwnPageHtml(const OwnPage& page) {
  // The skin's colours: navy text and buttons on its light panel, the amber rule of its menu bar.
  std::string html =
      "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + Escaped(page.heading) +
      "</title><style>"
      "html{background:#f3f1ea;color:#1f2a44;font-family:sans-serif}"
      "body{margin:0;padding:3em 1.5em}"
      "main{max-width:36em;margin:0 auto;padding:1.2em 2em 1.5em;background:#fbfaf6;"
      "border:1px solid #b9b19a;border-top:4px solid #e2a400}"
      "h1{font-size:1.35em;margin:.4em 0 .8em}"
      "p{line-height:1.6}"
      ".address{color:#2e3b5e;font-family:monospace;word-break:break-all}"
      "button{font:inherit;color:#fbfaf6;background:#1f2a44;border:1px solid #1f2a44;border-radius:3px;"
      "padding:.35em 1.8em;cursor:pointer}"
      "button:hover{background:#2e3b5e}"
      "button:active{background:#a87a00;border-color:#a87a00}"
      ".next{color:#857d66;font-size:.9em}"
      "</style></head><body><main><h1>" +
      Escaped(page.heading) + "</h1><p>" + Escaped(page.explanation) + "</p>";
  if (!page.address.empty()) html += "<p class=\"address\">" + Escaped(page.address) + "</p>";
  // The view loads the address again, as the toolbar's button does: the page's own reload would
  // only load this page once more.
  if (page.refresh)
    html += std::string("<p><button id=\"refresh\" onclick=\"window.webkit.messageHandlers.") +
            kRefreshChannel + ".postMessage('')\">刷新</button></p>";
  // Zero still gets the line, which then says at once that it is reconnecting; only a negative
  // value leaves it out.
  if (page.next_try_seconds >= 0) {
    // The script only counts for the eye: the try itself comes from the timer in FailurePages.
    // With 5 it shows 5 to 1, a second each, then the reconnecting text, and the interval ends.
    // FailurePages::StopTries calls tivoraTriesStopped by name, so the two must be renamed
    // together; the function also ends the interval, or the next tick would overwrite the new
    // text.
    html +=
        "<p class=\"next\" id=\"next\"></p><script>(() => {"
        "let left = " +
        std::to_string(page.next_try_seconds) +
        ";"
        "const line = document.getElementById('next');"
        "const say = () => { line.textContent = left > 0 ? '将在 ' + left + ' 秒后自动重试。' : "
        "'正在重新连接…'; };"
        "say();"
        "const tick = setInterval(() => { left--; say(); if (left <= 0) clearInterval(tick); }, 1000);"
        "window.tivoraTriesStopped = (text) => { clearInterval(tick); line.textContent = text; };"
        "})();</script>";
  }
  html += "</main></body></html>";
  return html;
}

}  // namespace browser
