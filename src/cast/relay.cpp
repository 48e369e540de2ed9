/*
 * Serves a film over HTTP to one TV by fetching every accepted request from the portal and
 * streaming the answer back. Handle turns a request into a Transfer, which passes through Start,
 * Sent and Answer, then alternates ReadMore and Read until the body ends. A playlist is instead
 * collected whole and rewritten, so that its addresses become numbered entries in Impl, which
 * later requests name. All of it runs in main loop callbacks. A Transfer holds Impl only weakly,
 * because a pending call can outlast the relay. Listen must succeed before film_url has an address
 * to give.
 */
#include "cast/relay.h"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <map>
#include <set>
#include <vector>

#include "cast/relay_rules.h"

namespace cast {
namespace {

// Together with kChunksAhead this bounds what one transfer queues: 4 chunks of 64 KiB, 256 KiB in
// all.
constexpr gsize kChunk = 64 * 1024;
// Chunks handed to the TV's connection but not yet written: reading stops there, so a TV that
// reads at the film's pace never makes the relay hold the film in memory.
constexpr int kChunksAhead = 4;
// A playlist is held in memory until it is complete, so its size needs a bound. The check follows
// each append, so the body can pass the limit by up to one chunk before it is refused.
constexpr std::size_t kPlaylistLimit = 16 * 1024 * 1024;
constexpr std::size_t kEntryLimit = 1000000;

// DLNA's fourth field: byte seeks allowed, a stream to be played as it comes.
constexpr const char* kFeaturesRanged =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
constexpr const char* kFeaturesPlaylist =
    "DLNA.ORG_OP=00;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

// 16 random bytes become 32 hex digits, high half first: the byte 0xa7 gives "a7".
std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked, or -1 when interrupted; the loop carries on
    // from what it already has.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

// "scheme://host[:port]", empty for what is no absolute address.
std::string OriginOf(const std::string& url) {
  std::string origin;
  if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr)) {
    if (g_uri_get_host(uri)) {
      origin = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
      // The port is -1 when the address names none. One written out is kept even if it is the
      // scheme's default, so the two spellings count as different origins.
      if (g_uri_get_port(uri) > 0) origin += ":" + std::to_string(g_uri_get_port(uri));
    }
    g_uri_unref(uri);
  }
  return origin;
}

std::string HostOf(const std::string& url) {
  std::string host;
  if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr)) {
    if (g_uri_get_host(uri)) host = g_uri_get_host(uri);
    g_uri_unref(uri);
  }
  return host;
}

}  // namespace

struct Transfer;

// Shared so that transfers, probes and queued failure reports can hold it weakly and find out when
// the relay is gone.
struct Relay::Impl : std::enable_shared_from_this<Relay::Impl> {
  Relay& owner;
  Media media;
  std::string tv;
  std::string token = RandomToken();
  SoupServer* server = nullptr;
  SoupSession* session = nullptr;
  std::string base;  // "http://address:port"
  // Goes false in Close and is not set again; a closed relay stays closed.
  bool live = true;
  // Entry numbers are handed to the TV inside paths, so this list only grows and its order must
  // not change. index is the reverse lookup: entries[index[url]] is url.
  std::vector<std::string> entries;
  std::map<std::string, std::size_t> index;
  // Not owned. Each Transfer adds itself when built and removes itself when destroyed.
  std::set<Transfer*> transfers;

  Impl(Relay& owner, const Media& media, std::string tv) : owner(owner), media(media), tv(std::move(tv)) {
    session = soup_session_new_with_options("user-agent", media.user_agent.c_str(), "max-conns-per-host", 8,
                                            "timeout", 30, nullptr);
    // The TV gets the bytes as the portal sent them, lengths and ranges included.
    soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
    SoupCookieJar* jar = soup_cookie_jar_new();
    // The page's cookies are the film's host's: they go to that host only, never to another the
    // playlist points at.
    std::string host = HostOf(media.url);
    // "a=1; b=2" splits into "a=1" and " b=2", and the blank is stripped below. Without a host no
    // cookie is set at all.
    gchar** pairs = g_strsplit(media.cookie.c_str(), ";", -1);
    for (gchar** pair = pairs; *pair && !host.empty(); ++pair) {
      std::string text = g_strstrip(*pair);
      std::size_t eq = text.find('=');
      // A piece without "=" or without a name is skipped. Only the first "=" divides, so "a=b=c"
      // is the cookie a with the value "b=c".
      if (eq == std::string::npos || eq == 0) continue;
      // The jar takes ownership of the cookie. The age of -1 makes it a session cookie.
      soup_cookie_jar_add_cookie(jar, soup_cookie_new(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(),
                                                      host.c_str(), "/", -1));
    }
    g_strfreev(pairs);
    soup_session_add_feature(session, SOUP_SESSION_FEATURE(jar));
    g_object_unref(jar);
    // Must be the first registration: film_url counts on the film being entry 0.
    Register(media.url);
  }

  // The same address always gets the same number, so a live playlist fetched again and again adds
  // only its new segments.
  std::size_t Register(const std::string& url) {
    auto [it, added] = index.try_emplace(url, entries.size());
    if (added) entries.push_back(url);
    return it->second;
  }

  std::string RelayUrl(const std::string& upstream) {
    // With the table full, a new address goes into the playlist as it is and the TV fetches it
    // directly; addresses already known still go through the relay.
    if (entries.size() >= kEntryLimit && !index.count(upstream)) return upstream;
    return base + RelayPath(token, Register(upstream), upstream);
  }

  // The caller owns the message; null means the address could not be parsed.
  SoupMessage* Upstream(const std::string& url) {
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
    if (!message) return nullptr;
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    // What the page's own player sends: the whole page address to its own site, only the site
    // to another (browsers' default referrer policy).
    if (!media.referer.empty()) {
      std::string page_origin = OriginOf(media.referer);
      std::string referer =
          page_origin.empty() || OriginOf(url) == page_origin ? media.referer : page_origin + "/";
      soup_message_headers_replace(headers, "Referer", referer.c_str());
    }
    soup_message_headers_replace(headers, "Accept", "*/*");
    // With the content decoder removed, a compressed answer would reach the TV and the playlist
    // rewriter still compressed, so plain bytes are asked for.
    soup_message_headers_replace(headers, "Accept-Encoding", "identity");
    return message;
  }

  // Told from the main loop, not from inside a transfer: the listener may close the relay.
  void Failed(const UpstreamAnswer& answer) {
    // Once closed, the errors of the transfers being cut are no news to the listener.
    if (!live) return;
    struct Told {
      std::weak_ptr<Impl> relay;
      UpstreamAnswer answer;
    };
    // Runs later, so everything is checked again then. ~Relay clears live through Close, which
    // keeps owner from being touched after it is gone. The destroy function frees the record
    // whether or not the callback ever ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* told = static_cast<Told*>(data);
          if (auto relay = told->relay.lock(); relay && relay->live && relay->owner.upstream_failed)
            relay->owner.upstream_failed(told->answer);
          return G_SOURCE_REMOVE;
        },
        new Told{weak_from_this(), answer}, +[](gpointer data) { delete static_cast<Told*>(data); });
  }

  void Handle(SoupServerMessage* message, const char* path);
  void Close();
};

// One request of the TV, passed on to the portal and its answer back.
struct Transfer {
  std::weak_ptr<Relay::Impl> relay;
  SoupServerMessage* message;
  SoupMessage* upstream = nullptr;
  GInputStream* stream = nullptr;
  // One cancellable covers the send and all the reads, so a single cancel stops whichever is
  // pending.
  GCancellable* cancellable = g_cancellable_new();
  std::string url;
  bool head = false;
  bool playlist = false;
  std::string body;       // a playlist, read whole before it is rewritten
  bool busy = false;      // an async call is under way
  bool finished = false;  // the TV's side is over (sent, or the TV went away)
  bool ended = false;     // the portal's body has been read to its end
  // Chunks appended to the TV's response and not yet written: Read counts up, "wrote-chunk" counts
  // down.
  int ahead = 0;

  Transfer(std::shared_ptr<Relay::Impl> relay, SoupServerMessage* message, std::string url, bool head)
      : relay(relay), message(SOUP_SERVER_MESSAGE(g_object_ref(message))), url(std::move(url)), head(head) {
    relay->transfers.insert(this);
  }
  ~Transfer() {
    if (auto owner = relay.lock()) owner->transfers.erase(this);
    // The message may outlive this object, so its handlers must go before a later signal can reach
    // freed memory.
    g_signal_handlers_disconnect_by_data(message, this);
    g_object_unref(message);
    if (stream) g_object_unref(stream);
    if (upstream) g_object_unref(upstream);
    g_object_unref(cancellable);
  }

  // Deletes itself once nothing is under way and the TV's side is done.
  void MaybeDelete() {
    // A pending call carries this pointer as its data, so deletion waits for its callback, which
    // calls here again. The object may be gone on return: callers must not touch it afterwards.
    if (!busy && (finished || g_cancellable_is_cancelled(cancellable))) delete this;
  }

  // The text is copied, so a message from a GError may be freed right after. Unpausing lets the
  // server write the answer.
  void Respond(unsigned status, const char* text) {
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text,
                                     strlen(text));
    soup_server_message_unpause(message);
  }

  void Start(SoupSession* session, const char* range) {
    upstream = nullptr;
    if (auto owner = relay.lock()) upstream = owner->Upstream(url);
    if (!upstream) return Respond(SOUP_STATUS_BAD_GATEWAY, "bad address");
    // The range is passed on as the TV wrote it; the portal does the cutting, and its status and
    // Content-Range go back in Answer.
    if (range) soup_message_headers_replace(soup_message_get_request_headers(upstream), "Range", range);
    // Fires when the response has been sent and also when the TV drops the connection. The cancel
    // stops a pending fetch, whose callback then does the deleting; with nothing pending the
    // transfer is deleted here.
    g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer self) {
                       auto* transfer = static_cast<Transfer*>(self);
                       transfer->finished = true;
                       g_cancellable_cancel(transfer->cancellable);
                       transfer->MaybeDelete();
                     }),
                     this);
    // A written chunk frees a place, and this is what restarts reading after it stopped at
    // kChunksAhead.
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer self) {
                       auto* transfer = static_cast<Transfer*>(self);
                       --transfer->ahead;
                       transfer->ReadMore();
                     }),
                     this);
    // Without the pause the server would send the response as soon as the handler returns, long
    // before the portal has answered.
    soup_server_message_pause(message);
    busy = true;
    soup_session_send_async(session, upstream, G_PRIORITY_DEFAULT, cancellable, &Transfer::Sent, this);
  }

  static void Sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    self->busy = false;
    GError* error = nullptr;
    self->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!self->stream) {
      // A cancel comes from this side, by Close or by the end of the TV's request, so it is not
      // reported as a portal failure.
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        if (auto owner = self->relay.lock()) owner->Failed({0, "", error->message, self->url});
        if (!self->finished) self->Respond(SOUP_STATUS_BAD_GATEWAY, error->message);
      }
      g_error_free(error);
      return self->MaybeDelete();
    }
    // The portal's answer can arrive just as the TV's side ends; there is no one left to answer
    // then.
    if (self->finished || g_cancellable_is_cancelled(self->cancellable)) return self->MaybeDelete();
    self->Answer();
  }

  void Answer() {
    unsigned status = soup_message_get_status(upstream);
    SoupMessageHeaders* from = soup_message_get_response_headers(upstream);
    const char* type = soup_message_headers_get_one(from, "Content-Type");
    char* final_url = g_uri_to_string(soup_message_get_uri(upstream));
    // The address after redirects: relative addresses in a playlist resolve against where it
    // really came from.
    url = final_url;
    g_free(final_url);
    // Reporting does not replace the answer: the TV still gets the portal's status and body below.
    if (status >= 400 && status != SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE)
      if (auto owner = relay.lock()) owner->Failed({status, type ? type : "", "", url});
    SoupMessageHeaders* to = soup_server_message_get_response_headers(message);
    // Only a successful answer is treated as a playlist, so an error page is not rewritten as one.
    playlist = SOUP_STATUS_IS_SUCCESSFUL(status) && IsPlaylist(type ? type : "", url);
    soup_server_message_set_status(message, status, soup_message_get_reason_phrase(upstream));
    soup_message_headers_replace(to, "transferMode.dlna.org", "Streaming");
    soup_message_headers_replace(to, "contentFeatures.dlna.org",
                                 playlist ? kFeaturesPlaylist : kFeaturesRanged);
    soup_message_headers_replace(to, "Cache-Control", "no-store");
    // Returns before the portal's headers are copied: the rewritten text has another length, so
    // the old Content-Length would be wrong. HEAD requests come this way too.
    if (playlist) {
      body.clear();
      return ReadMore();
    }
    for (const char* name : {"Content-Type", "Content-Range", "Accept-Ranges", "Last-Modified", "ETag"})
      if (const char* value = soup_message_headers_get_one(from, name))
        soup_message_headers_replace(to, name, value);
    goffset length = soup_message_headers_get_content_length(from);
    // Without a stated length the body goes out chunked, since headers are sent before its size is
    // known.
    bool known = soup_message_headers_get_encoding(from) == SOUP_ENCODING_CONTENT_LENGTH;
    if (known) {
      soup_message_headers_set_content_length(to, length);
    } else {
      soup_message_headers_set_encoding(to, SOUP_ENCODING_CHUNKED);
    }
    SoupMessageBody* out = soup_server_message_get_response_body(message);
    // Lets libsoup drop each chunk once written; accumulating would keep the whole film in memory.
    soup_message_body_set_accumulate(out, FALSE);
    // No body will follow, so the response is complete now and the portal's is cancelled unread.
    // The "finished" signal deletes the transfer later.
    if (head || (known && length == 0)) {
      soup_message_body_complete(out);
      soup_server_message_unpause(message);
      g_cancellable_cancel(cancellable);
      return;
    }
    ReadMore();
  }

  // Called from Answer, Read and "wrote-chunk" alike, so all the stopping conditions sit here. A
  // stream allows one pending read, which busy ensures. With 4 chunks queued it returns; after one
  // is written ahead is 3 and the next read starts. For a playlist ahead stays at 0 while reading.
  void ReadMore() {
    if (busy || ended || finished || g_cancellable_is_cancelled(cancellable) || ahead >= kChunksAhead) return;
    busy = true;
    g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, cancellable, &Transfer::Read, this);
  }

  static void Read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    self->busy = false;
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    // Data may have arrived although the transfer is already over; it is dropped with the rest.
    if (!bytes || self->finished || g_cancellable_is_cancelled(self->cancellable)) {
      bool cut = !bytes && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      if (cut && !self->finished) {
        if (auto owner = self->relay.lock()) owner->Failed({0, "", error->message, self->url});
        // A body cut off halfway cannot be told to the TV but by ending its connection.
        g_cancellable_cancel(self->cancellable);
        // Nothing of a playlist has been sent yet, so this failure can still be answered with a
        // proper status.
        if (self->playlist) {
          self->Respond(SOUP_STATUS_BAD_GATEWAY, error->message);
        } else if (GSocket* socket = soup_server_message_get_socket(self->message)) {
          g_socket_shutdown(socket, TRUE, TRUE, nullptr);
          soup_server_message_unpause(self->message);
        }
      }
      g_clear_error(&error);
      if (bytes) g_bytes_unref(bytes);
      return self->MaybeDelete();
    }
    gsize size = g_bytes_get_size(bytes);
    if (self->playlist) {
      // An empty read is the end of the stream, not an error.
      if (size == 0) {
        g_bytes_unref(bytes);
        self->ended = true;
        return self->SendPlaylist();
      }
      self->body.append(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), size);
      g_bytes_unref(bytes);
      if (self->body.size() > kPlaylistLimit) {
        // Cancelling stops further reads and lets MaybeDelete free the transfer at once.
        g_cancellable_cancel(self->cancellable);
        self->Respond(SOUP_STATUS_BAD_GATEWAY, "playlist too long");
        return self->MaybeDelete();
      }
      return self->ReadMore();
    }
    SoupMessageBody* out = soup_server_message_get_response_body(self->message);
    if (size == 0) {
      g_bytes_unref(bytes);
      self->ended = true;
      // Completing the body lets the server finish the response; deletion waits for "finished".
      soup_message_body_complete(out);
      soup_server_message_unpause(self->message);
      return;
    }
    soup_message_body_append_bytes(out, bytes);
    // The body holds its own reference to the bytes, so this one can go.
    g_bytes_unref(bytes);
    ++self->ahead;
    soup_server_message_unpause(self->message);
    // Reads on without waiting for the write, until four chunks are queued.
    self->ReadMore();
  }

  void SendPlaylist() {
    auto owner = relay.lock();
    if (!owner) return Respond(SOUP_STATUS_FORBIDDEN, "cast ended");
    // Every address the relay can fetch gets an entry here, before the TV asks for it.
    std::string rewritten =
        RewritePlaylist(body, url, [&](const std::string& absolute) { return owner->RelayUrl(absolute); });
    soup_server_message_set_response(message, "application/vnd.apple.mpegurl", SOUP_MEMORY_COPY,
                                     rewritten.data(), rewritten.size());
    soup_server_message_unpause(message);
  }
};

void Relay::Impl::Handle(SoupServerMessage* message, const char* path) {
  const char* peer = soup_server_message_get_remote_host(message);
  // A missing peer or path is judged as empty, which is refused. All refusals get the same answer,
  // so the client does not learn which check failed.
  RelayVerdict verdict = JudgeRequest({tv, token, live, entries.size()}, peer ? peer : "", path ? path : "");
  if (verdict.refusal != Refusal::None) {
    static const char text[] = "forbidden";
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, text, sizeof text - 1);
    return;
  }
  const char* method = soup_server_message_get_method(message);
  // Comparing pointers works because libsoup interns method names.
  bool head = method == SOUP_METHOD_HEAD;
  if (!head && method != SOUP_METHOD_GET) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow", "GET, HEAD");
    return;
  }
  const char* range = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Range");
  // The transfer owns itself from here on. It gets a copy of the address, because entries may grow
  // and move its strings while the transfer runs.
  auto* transfer = new Transfer(shared_from_this(), message, entries[verdict.entry], head);
  transfer->Start(session, range);
}

void Relay::Impl::Close() {
  live = false;
  // Walks a copy, since MaybeDelete may erase from the set. A transfer with a call under way
  // survives this loop and is deleted by that call's callback.
  for (Transfer* transfer : std::set<Transfer*>(transfers)) {
    g_cancellable_cancel(transfer->cancellable);
    transfer->MaybeDelete();
  }
  if (server) {
    soup_server_disconnect(server);
    g_object_unref(server);
    server = nullptr;
  }
}

Relay::Relay(const Media& media, std::string tv_address)
    : impl_(std::make_shared<Impl>(*this, media, std::move(tv_address))) {}

Relay::~Relay() {
  Close();
  // What Close left behind still waits for a cancelled call. Its link is cut so that its
  // destructor does not reach for the set.
  for (Transfer* transfer : std::set<Transfer*>(impl_->transfers)) transfer->relay.reset();
  impl_->transfers.clear();
  soup_session_abort(impl_->session);
  g_object_unref(impl_->session);
}

bool Relay::Listen(const std::string& local_address, unsigned port, std::string* error) {
  Impl& impl = *impl_;
  impl.server = soup_server_new("server-header", "Tivora-cast ", nullptr);
  soup_server_add_handler(
      impl.server, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        static_cast<Impl*>(data)->Handle(message, path);
      },
      &impl, nullptr);
  GError* failure = nullptr;
  bool listening = false;
  // A port of its own first, so that a firewall can let it through; any port when those are taken.
  for (unsigned attempt = 0; attempt <= 10 && !listening; ++attempt) {
    // Port 8000 tries 8000 to 8009 and then 0, which lets the system pick. A port of 0 is tried
    // just once.
    unsigned try_port = attempt == 10 || port == 0 ? 0 : port + attempt;
    GSocketAddress* address = g_inet_socket_address_new_from_string(local_address.c_str(), try_port);
    if (!address) {
      if (error) *error = "bad local address " + local_address;
      return false;
    }
    // The error of the previous attempt must be cleared before the pointer is passed in again.
    g_clear_error(&failure);
    listening = soup_server_listen(impl.server, address, static_cast<SoupServerListenOptions>(0), &failure);
    g_object_unref(address);
    if (port == 0) break;
  }
  if (!listening) {
    if (error) *error = failure ? failure->message : "cannot listen";
    g_clear_error(&failure);
    return false;
  }
  GSList* uris = soup_server_get_uris(impl.server);
  // Read back from the server, because the port asked for may have been 0 or already taken.
  unsigned bound = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // An IPv6 address needs brackets in a URL, or its colons would run into the port's.
  bool v6 = local_address.find(':') != std::string::npos;
  impl.base = "http://" + (v6 ? "[" + local_address + "]" : local_address) + ":" + std::to_string(bound);
  return true;
}

void Relay::Probe(std::function<void(const UpstreamAnswer&)> done) {
  struct Probing {
    std::weak_ptr<Impl> relay;
    std::function<void(const UpstreamAnswer&)> done;
    SoupMessage* message;
    std::string url;
  };
  SoupMessage* message = impl_->Upstream(impl_->media.url);
  // The one case where done is called before Probe returns.
  if (!message) return done({0, "", "bad address", impl_->media.url});
  auto* probing = new Probing{impl_, std::move(done), message, impl_->media.url};
  soup_session_send_async(
      impl_->session, message, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* probing = static_cast<Probing*>(data);
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        UpstreamAnswer answer{0, "", "", probing->url};
        if (stream) {
          answer.status = soup_message_get_status(probing->message);
          const char* type = soup_message_headers_get_one(soup_message_get_response_headers(probing->message),
                                                          "Content-Type");
          answer.content_type = type ? type : "";
          // Only the headers were wanted; the body is closed unread.
          g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
          g_object_unref(stream);
        } else {
          answer.message = error->message;
          g_error_free(error);
        }
        // With the relay gone the listener may be gone too, so the answer is dropped.
        if (!probing->relay.expired()) probing->done(answer);
        g_object_unref(probing->message);
        delete probing;
      },
      probing);
}

void Relay::Close() { impl_->Close(); }

std::string Relay::film_url() const {
  return impl_->base.empty() ? std::string() : impl_->base + RelayPath(impl_->token, 0, impl_->media.url);
}

unsigned Relay::port() const {
  // The last colon is the port's even when the host is a bracketed IPv6 address. Before Listen the
  // base is empty and the port 0.
  std::size_t colon = impl_->base.rfind(':');
  return colon == std::string::npos ? 0 : std::stoul(impl_->base.substr(colon + 1));
}

}  // namespace cast
