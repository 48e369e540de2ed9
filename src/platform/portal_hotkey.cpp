// The boss key of a Wayland session: no client may grab a key there, so the desktop portal binds
// it for the program and tells it when the user presses it.
#include <giomm/dbusconnection.h>
#include <giomm/dbuswatchname.h>
#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>

#include <map>

#include "platform/hotkey.h"
#include "platform/portal_shortcuts.h"

namespace platform {

namespace {

using Connection = Gio::DBus::Connection;

GVariant* Options(std::initializer_list<std::pair<const char*, std::string>> entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries)
    g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value.c_str()));
  return g_variant_builder_end(&builder);
}

// One registration's way through the portal: create a session, bind the shortcut in it, then
// listen for its activations. Every answer comes back on the main loop; a step that fails ends
// the binding without a word, as a grab that another program holds does on X11.
class Binding : public std::enable_shared_from_this<Binding> {
 public:
  Binding(int id, std::uint32_t modifiers, std::uint32_t vk, ShortcutLabel label,
          std::function<void(TMessage&)> on_press)
      : id_(id), modifiers_(modifiers), vk_(vk), label_(std::move(label)), on_press_(std::move(on_press)) {}

  ~Binding() { Stop(); }

  void Start(std::chrono::milliseconds answer_limit) {
    cancellable_ = Gio::Cancellable::create();
    // A portal that never answers must not keep the binding waiting for ever.
    deadline_ = Glib::signal_timeout().connect(
        [weak = weak_from_this()] {
          if (auto self = weak.lock(); self && !self->bound_) self->Stop();
          return false;
        },
        static_cast<unsigned>(answer_limit.count()));
    Connection::get(
        Gio::DBus::BUS_TYPE_SESSION,
        [weak = weak_from_this()](Glib::RefPtr<Gio::AsyncResult>& result) {
          Glib::RefPtr<Connection> connection;
          try {
            connection = Connection::get_finish(result);
          } catch (const Glib::Error&) {
          }
          if (auto self = weak.lock()) self->OnBus(connection);
        },
        cancellable_);
  }

  // Leaves the portal: the session is closed, no signal reaches this binding any more.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    deadline_.disconnect();
    if (cancellable_) cancellable_->cancel();
    if (!connection_) return;
    for (guint subscription : {response_subscription_, activated_subscription_})
      if (subscription) connection_->signal_unsubscribe(subscription);
    if (name_watch_) Gio::DBus::unwatch_name(name_watch_);
    if (!session_.empty())
      connection_->call(
          session_, portal::kSessionInterface, "Close", Glib::VariantContainerBase(),
          [connection = connection_](Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
              connection->call_finish(result);
            } catch (const Glib::Error&) {
              // The portal has gone, and the session with it.
            }
          },
          portal_owner_);
  }

 private:
  void OnBus(const Glib::RefPtr<Connection>& connection) {
    if (stopped_ || !connection) return Stop();
    connection_ = connection;
    // The portal is started on demand. Its unique name is what every answer is checked against,
    // so another client on the bus cannot pose as the portal.
    name_watch_ = Gio::DBus::watch_name(
        connection_, portal::kBusName,
        [weak = weak_from_this()](const Glib::RefPtr<Connection>&, Glib::ustring,
                                  const Glib::ustring& owner) {
          if (auto self = weak.lock()) self->OnPortal(owner);
        },
        [weak = weak_from_this()](const Glib::RefPtr<Connection>&, Glib::ustring) {
          // No portal, or it went away and forgot the session.
          if (auto self = weak.lock()) self->Stop();
        },
        Gio::DBus::BUS_NAME_WATCHER_FLAGS_AUTO_START);
  }

  void OnPortal(const Glib::ustring& owner) {
    if (stopped_ || !portal_owner_.empty()) return;
    portal_owner_ = owner;
    activated_subscription_ = connection_->signal_subscribe(
        [weak = weak_from_this()](const Glib::RefPtr<Connection>&, const Glib::ustring&, const Glib::ustring&,
                                  const Glib::ustring&, const Glib::ustring&,
                                  const Glib::VariantContainerBase& parameters) {
          if (auto self = weak.lock()) self->OnActivated(parameters);
        },
        portal_owner_, portal::kShortcutsInterface, "Activated", portal::kObjectPath);

    const std::string request_token = portal::NextToken();
    const std::string session_token = portal::NextToken();
    GVariant* parameters = g_variant_new(
        "(@a{sv})", Options({{"handle_token", request_token}, {"session_handle_token", session_token}}));
    Call("CreateSession", parameters, request_token, [](Binding& self, const portal::Response& response) {
      const auto session = portal::SessionHandleOf(response.results);
      if (response.code != portal::kResponseSuccess || !session) return self.Stop();
      self.session_ = *session;
      self.Bind();
    });
  }

  void Bind() {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    const std::string trigger = portal::TriggerOf(modifiers_, vk_);
    GVariant* properties =
        trigger.empty() ? Options({{"description", label_.description}})
                        : Options({{"description", label_.description}, {"preferred_trigger", trigger}});
    g_variant_builder_add(&shortcuts, "(s@a{sv})", label_.id.c_str(), properties);
    const std::string request_token = portal::NextToken();
    GVariant* parameters =
        g_variant_new("(o@a(sa{sv})s@a{sv})", session_.c_str(), g_variant_builder_end(&shortcuts), "",
                      Options({{"handle_token", request_token}}));
    Call("BindShortcuts", parameters, request_token, [](Binding& self, const portal::Response& response) {
      // The user may have declined it, or given the program other shortcuts than this one.
      if (response.code != portal::kResponseSuccess ||
          !portal::BindsShortcut(response.results, self.label_.id))
        return self.Stop();
      self.bound_ = true;
      self.deadline_.disconnect();
    });
  }

  // Calls a portal method that answers through a Request object's Response signal. The signal is
  // subscribed on the path the portal will give the request before the call goes out, so an
  // answer that comes at once is not missed.
  void Call(const char* method, GVariant* parameters, const std::string& token,
            void (*on_response)(Binding&, const portal::Response&)) {
    if (response_subscription_) connection_->signal_unsubscribe(response_subscription_);
    const std::string predicted = portal::RequestPath(connection_->get_unique_name().raw(), token);
    SubscribeResponse(predicted, on_response);
    connection_->call(
        portal::kObjectPath, portal::kShortcutsInterface, method, Glib::VariantContainerBase(parameters),
        [weak = weak_from_this(), predicted, on_response](Glib::RefPtr<Gio::AsyncResult>& result) {
          auto self = weak.lock();
          if (!self || self->stopped_) return;
          std::string path;
          try {
            Glib::VariantContainerBase reply = self->connection_->call_finish(result);
            GVariant* tuple = reply.gobj();
            const char* handle = nullptr;
            if (tuple && g_variant_is_of_type(tuple, G_VARIANT_TYPE("(o)")))
              g_variant_get(tuple, "(&o)", &handle);
            if (handle) path = handle;
          } catch (const Glib::Error&) {
            // No GlobalShortcuts in this portal, or the call was refused.
          }
          if (path.empty()) return self->Stop();
          // An older portal names its request objects its own way.
          if (path != predicted) {
            self->connection_->signal_unsubscribe(self->response_subscription_);
            self->SubscribeResponse(path, on_response);
          }
        },
        cancellable_, portal_owner_);
  }

  void SubscribeResponse(const std::string& path, void (*on_response)(Binding&, const portal::Response&)) {
    response_subscription_ = connection_->signal_subscribe(
        [weak = weak_from_this(), on_response](
            const Glib::RefPtr<Connection>&, const Glib::ustring&, const Glib::ustring&, const Glib::ustring&,
            const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
          auto self = weak.lock();
          if (!self || self->stopped_) return;
          self->connection_->signal_unsubscribe(self->response_subscription_);
          self->response_subscription_ = 0;
          const auto response = portal::ParseResponse(parameters);
          if (!response) return self->Stop();
          on_response(*self, *response);
        },
        portal_owner_, portal::kRequestInterface, "Response", path);
  }

  void OnActivated(const Glib::VariantContainerBase& parameters) {
    if (stopped_ || !bound_) return;
    const auto activation = portal::ParseActivated(parameters);
    // The portal tells every client of every activation.
    if (!activation || activation->session != session_ || activation->shortcut != label_.id) return;
    TMessage message;
    message.Msg = WM_HOTKEY;
    message.WParam = id_;
    message.LParam = MakeHotKeyLParam(modifiers_, vk_);
    on_press_(message);
  }

  const int id_;
  const std::uint32_t modifiers_;
  const std::uint32_t vk_;
  const ShortcutLabel label_;
  const std::function<void(TMessage&)> on_press_;
  Glib::RefPtr<Gio::Cancellable> cancellable_;
  Glib::RefPtr<Connection> connection_;
  Glib::ustring portal_owner_;
  std::string session_;
  guint name_watch_ = 0;
  guint response_subscription_ = 0;
  guint activated_subscription_ = 0;
  sigc::connection deadline_;
  bool bound_ = false;
  bool stopped_ = false;
};

class PortalHotKey final : public HotKey {
 public:
  PortalHotKey(ShortcutLabel label, std::chrono::milliseconds answer_limit)
      : label_(std::move(label)), answer_limit_(answer_limit) {}

  ~PortalHotKey() override {
    for (auto& [id, binding] : bindings_) binding->Stop();
  }

  int Register(std::uint32_t modifiers, std::uint32_t vk) override {
    // Ids count up from 1, so 0 never names a registration.
    const int id = next_id_++;
    auto binding = std::make_shared<Binding>(id, modifiers, vk, label_, [this](TMessage& message) {
      // An exception must not unwind into GIO's C code.
      try {
        hotkey_.emit(message);
      } catch (...) {
        Glib::exception_handlers_invoke();
      }
    });
    binding->Start(answer_limit_);
    bindings_.emplace(id, std::move(binding));
    return id;
  }

  void Unregister(int id) override {
    auto it = bindings_.find(id);
    if (it == bindings_.end()) return;
    it->second->Stop();
    bindings_.erase(it);
  }

 private:
  const ShortcutLabel label_;
  const std::chrono::milliseconds answer_limit_;
  std::map<int, std::shared_ptr<Binding>> bindings_;
  int next_id_ = 1;
};

}  // namespace

std::unique_ptr<HotKey> CreatePortalHotKey(ShortcutLabel label, std::chrono::milliseconds answer_limit) {
  return std::make_unique<PortalHotKey>(std::move(label), answer_limit);
}

}  // namespace platform
