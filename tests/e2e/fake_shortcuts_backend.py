#!/usr/bin/env python3
"""A portal backend of the tests' own for org.freedesktop.impl.portal.GlobalShortcuts.

It takes the bus name given on the command line, answers the real xdg-desktop-portal's calls the
way a desktop's backend would (accepting or declining the binding), writes each call as one JSON
line to the log, and lets the test press a bound shortcut: the control object's Activate method
emits Activated for every open session that bound that shortcut and returns how many there were.
"""
import argparse
import json
import sys

from gi.repository import Gio, GLib

IMPL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/org/tivora/test/FakeShortcuts"

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.tivora.test.FakeShortcuts">
    <method name="Activate">
      <arg type="s" name="shortcut_id" direction="in"/>
      <arg type="u" name="sessions" direction="out"/>
    </method>
  </interface>
</node>
"""

NODE = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
SHORTCUTS = NODE.lookup_interface("org.freedesktop.impl.portal.GlobalShortcuts")
SESSION = NODE.lookup_interface("org.freedesktop.impl.portal.Session")
CONTROL = NODE.lookup_interface("org.tivora.test.FakeShortcuts")


def respond(invocation, response, shortcuts=None):
    """Answers one of the portal's requests: response 0 is done, 1 declined by the user."""
    results = {} if shortcuts is None else {"shortcuts": GLib.Variant("a(sa{sv})", shortcuts)}
    invocation.return_value(GLib.Variant("(ua{sv})", (response, results)))


class Backend:
    def __init__(self, connection, mode, log):
        self.connection = connection
        self.mode = mode
        self.log = log
        # session handle -> {"object": registration id, "bound": [shortcut ids]}
        self.sessions = {}
        self.clock = 1000

    def note(self, **entry):
        self.log.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.log.flush()

    def on_session_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Close":
            self.close_session(path)
            invocation.return_value(None)

    def close_session(self, path):
        session = self.sessions.pop(path, None)
        if session is not None:
            self.connection.unregister_object(session["object"])
            self.note(call="Close", session=path)

    def on_shortcuts_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "CreateSession":
            handle, session_handle, app_id, options = params.unpack()
            self.note(call="CreateSession", session=session_handle, app_id=app_id)
            object_id = connection.register_object(session_handle, SESSION, self.on_session_call, None, None)
            self.sessions[session_handle] = {"object": object_id, "bound": []}
            respond(invocation, 0, [])
        elif method == "BindShortcuts":
            handle, session_handle, shortcuts, parent_window, options = params.unpack()
            listed = [{"id": sid, **props} for sid, props in shortcuts]
            self.note(call="BindShortcuts", session=session_handle, shortcuts=listed, mode=self.mode)
            session = self.sessions.get(session_handle)
            if self.mode != "accept" or session is None:
                # The user declined in the backend's dialog.
                respond(invocation, 1)
                return
            session["bound"] = [sid for sid, _ in shortcuts]
            bound = [
                (sid, {"description": GLib.Variant("s", props.get("description", "")),
                       "trigger_description": GLib.Variant("s", props.get("preferred_trigger", ""))})
                for sid, props in shortcuts
            ]
            respond(invocation, 0, bound)
        elif method == "ListShortcuts":
            respond(invocation, 0, [])

    def on_control_call(self, connection, sender, path, interface, method, params, invocation):
        (shortcut_id,) = params.unpack()
        count = 0
        for session_handle, session in self.sessions.items():
            if shortcut_id in session["bound"]:
                self.clock += 1
                connection.emit_signal(None, IMPL_PATH, SHORTCUTS.name, "Activated",
                                       GLib.Variant("(osta{sv})", (session_handle, shortcut_id, self.clock, {})))
                count += 1
        self.note(call="Activate", shortcut=shortcut_id, sessions=count)
        invocation.return_value(GLib.Variant("(u)", (count,)))

    def on_get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", choices=["accept", "decline"], default="accept")
    args = parser.parse_args()

    loop = GLib.MainLoop()
    log = open(args.log, "a", encoding="utf-8")
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(connection, args.mode, log)
    connection.register_object(IMPL_PATH, SHORTCUTS, backend.on_shortcuts_call, backend.on_get_property, None)
    connection.register_object(CONTROL_PATH, CONTROL, backend.on_control_call, None, None)

    def acquired(*_):
        backend.note(call="ready", name=args.name)

    def lost(*_):
        print(f"lost or could not own {args.name}", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, args.name, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
