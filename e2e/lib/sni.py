#!/usr/bin/python3
"""The desktop's side of a status item, on the session bus of DBUS_SESSION_BUS_ADDRESS.

  sni.py watcher            a stand-in StatusNotifierWatcher: prints "ready" once it holds the
                            watcher's name, then "registered SERVICE SENDER" for each item that
                            registers; runs until it is ended
  sni.py hold NAME          holds the bus name NAME (another process than the item): prints
                            "ready PID" once it does; runs until it is ended or the bus closes
  sni.py props SERVICE      the item's properties as JSON (pixmaps as lists of ARGB32 values)
  sni.py layout SERVICE     the item's menu (at its Menu path) as JSON: [{id, label, enabled, ...}]
  sni.py call SERVICE METHOD ARG...   calls one of the item's methods (Activate 0 0, ...)
  sni.py event SERVICE ID EVENT       sends a menu event ("clicked") to the menu item ID
"""
import json
import os
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = 'org.kde.StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
ITEM_PATH = '/StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
TIMEOUT_MS = 10000

WATCHER_XML = f'''
<node>
  <interface name="{WATCHER}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>'''

SIGNATURES = {'Activate': '(ii)', 'SecondaryActivate': '(ii)', 'ContextMenu': '(ii)',
              'Scroll': '(is)', 'ProvideXdgActivationToken': '(s)'}


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def watcher():
    connection = bus()
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

    def on_call(conn, sender, path, interface, method, params, invocation):
        if method == 'RegisterStatusNotifierItem':
            service = params.unpack()[0]
            # An item may register its object path alone: it is then on the caller's name.
            name = sender + service if service.startswith('/') else service
            items.append(name)
            invocation.return_value(None)
            conn.emit_signal(None, '/StatusNotifierWatcher', WATCHER, 'StatusNotifierItemRegistered',
                             GLib.Variant('(s)', (name,)))
            print(f'registered {name} {sender}', flush=True)
        else:
            invocation.return_value(None)

    def on_get(conn, sender, path, interface, prop):
        return {'RegisteredStatusNotifierItems': GLib.Variant('as', items),
                'IsStatusNotifierHostRegistered': GLib.Variant('b', True),
                'ProtocolVersion': GLib.Variant('i', 0)}.get(prop)

    connection.register_object('/StatusNotifierWatcher', node.interfaces[0], on_call, on_get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(connection, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *a: print('ready', flush=True),
                                   lambda *a: (print('name lost', flush=True), loop.quit()))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()


def hold(name):
    connection = bus()
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *a: print(f'ready {os.getpid()}', flush=True),
                                   lambda *a: (print('name lost', flush=True), loop.quit()))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()


def call(service, path, interface, method, params, reply_type=None):
    return bus().call_sync(service, path, interface, method, params,
                           GLib.VariantType.new(reply_type) if reply_type else None,
                           Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)


def pixmaps(value):
    out = []
    for w, h, data in value:
        data = bytes(data)
        out.append({'width': w, 'height': h,
                    'argb': [int.from_bytes(data[i:i + 4], 'big') for i in range(0, len(data), 4)]})
    return out


def props(service):
    (values,) = call(service, ITEM_PATH, 'org.freedesktop.DBus.Properties', 'GetAll',
                     GLib.Variant('(s)', (ITEM,)), '(a{sv})').unpack()
    for key in ('IconPixmap', 'OverlayIconPixmap', 'AttentionIconPixmap'):
        if key in values:
            values[key] = pixmaps(values[key])
    if 'ToolTip' in values:
        icon, images, title, text = values['ToolTip']
        values['ToolTip'] = {'iconName': icon, 'pixmaps': pixmaps(images), 'title': title, 'text': text}
    print(json.dumps(values))


def menu_path(service):
    (path,) = call(service, ITEM_PATH, 'org.freedesktop.DBus.Properties', 'Get',
                   GLib.Variant('(ss)', (ITEM, 'Menu')), '(v)').unpack()
    return path


def layout(service):
    _, (root_id, root_props, children) = call(
        service, menu_path(service), MENU, 'GetLayout', GLib.Variant('(iias)', (0, -1, [])),
        '(u(ia{sv}av))').unpack()
    print(json.dumps([{'id': cid, **cprops} for cid, cprops, _ in children]))


def main(argv):
    command = argv[1]
    if command == 'watcher':
        return watcher()
    service = argv[2]
    if command == 'hold':
        return hold(service)
    if command == 'props':
        return props(service)
    if command == 'layout':
        return layout(service)
    if command == 'call':
        method = argv[3]
        signature = SIGNATURES[method]
        args = [int(a) if t == 'i' else a for a, t in zip(argv[4:], signature.strip('()'))]
        call(service, ITEM_PATH, ITEM, method, GLib.Variant(signature, tuple(args)))
        return
    if command == 'event':
        call(service, menu_path(service), MENU, 'Event',
             GLib.Variant('(isvu)', (int(argv[3]), argv[4], GLib.Variant('i', 0), 0)))
        return
    raise SystemExit(f'unknown command {command}')


if __name__ == '__main__':
    main(sys.argv)
