#!/usr/bin/env python3
"""Stand-ins for the desktop's idle inhibitors: org.freedesktop.ScreenSaver and the GNOME
session manager, on the session bus they are started on.

Each call is written as one JSON line to the log: Inhibit (with its arguments and the cookie
given) and UnInhibit/Uninhibit (with "known": whether this run gave the cookie); like the real
services, an inhibition whose caller leaves the bus is dropped, written apart as "vanished", so that a
test tells a release from a client gone. A line {"call": "ready"} says both names are owned. Cookies
start after --first-cookie, so that a restarted run's differ from an earlier run's.
"""
import argparse
import json
import sys

from gi.repository import Gio, GLib

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg type="s" name="application_name" direction="in"/>
      <arg type="s" name="reason_for_inhibit" direction="in"/>
      <arg type="u" name="cookie" direction="out"/>
    </method>
    <method name="UnInhibit">
      <arg type="u" name="cookie" direction="in"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit">
      <arg type="u" name="inhibit_cookie" direction="in"/>
    </method>
  </interface>
</node>
"""

NODE = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
SERVICES = {
    "org.freedesktop.ScreenSaver": ("/org/freedesktop/ScreenSaver", "screensaver"),
    "org.gnome.SessionManager": ("/org/gnome/SessionManager", "gnome"),
}


class Inhibitors:
    def __init__(self, connection, log, first_cookie):
        self.connection = connection
        self.log = log
        self.cookie = first_cookie
        self.held = {}  # cookie -> (service, sender)
        connection.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                    "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self.on_owner, None)

    def note(self, **entry):
        self.log.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.log.flush()

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        service = SERVICES[interface][1]
        if method == "Inhibit":
            self.cookie += 1
            self.held[self.cookie] = (service, sender)
            self.note(call="Inhibit", service=service, args=list(params.unpack()), cookie=self.cookie, sender=sender)
            invocation.return_value(GLib.Variant("(u)", (self.cookie,)))
        else:
            (cookie,) = params.unpack()
            known = self.held.pop(cookie, None) is not None
            self.note(call="UnInhibit", service=service, cookie=cookie, known=known, sender=sender)
            invocation.return_value(None)

    def on_owner(self, connection, sender, path, interface, signal, params, data):
        name, old, new = params.unpack()
        if new or not name.startswith(":"):
            return
        for cookie, (service, holder) in list(self.held.items()):
            if holder == name:
                del self.held[cookie]
                self.note(call="vanished", service=service, cookie=cookie, sender=name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--first-cookie", type=int, default=100)
    args = parser.parse_args()

    loop = GLib.MainLoop()
    log = open(args.log, "a", encoding="utf-8")
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    inhibitors = Inhibitors(connection, log, args.first_cookie)
    owned = []

    def acquired(_connection, name):
        owned.append(name)
        if len(owned) == len(SERVICES):
            inhibitors.note(call="ready")

    def lost(_connection, name):
        print(f"lost or could not own {name}", file=sys.stderr)
        loop.quit()

    for name, (path, _) in SERVICES.items():
        connection.register_object(path, NODE.lookup_interface(name), inhibitors.on_call, None, None)
        Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
