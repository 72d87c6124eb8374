#!/usr/bin/env python3
"""Drives the Parvo client along its main road through its automation socket and says what
happens at each step: the loading window, sign-in, the catalogue, adding a game, picking a
region, accelerating it while real traffic flows, stopping, signing out and leaving.

./scripts/run --demo starts the backend stand-in and the program and then runs this."""

import argparse
import json
import os
import socket
import struct
import sys
import threading
import time

PATIENCE = 60.0  # seconds; nothing waits this long when things work
PHONE = "13800138000"
CODE = "246810"  # the stand-in accepts any code
GAME = "连接测试(curl)"  # the demo catalogue's game whose region is this machine
SEARCH = "curl"


SIGNED_OUT = "登陆/注册"  # the login link's text while nobody is signed in


class DemoFailed(Exception):
    pass


def say(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


class Program:
    """The program's automation socket: one JSON request per line, one reply per line."""

    def __init__(self, path):
        deadline = time.monotonic() + PATIENCE
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise DemoFailed(f"the program does not serve {path}")
                time.sleep(0.1)
        self.reader = self.sock.makefile("r", encoding="utf-8")

    def ask(self, **request):
        self.sock.sendall((json.dumps(request, ensure_ascii=False) + "\n").encode("utf-8"))
        line = self.reader.readline()
        if not line:
            raise DemoFailed("the program has ended")
        return json.loads(line)

    def do(self, **request):
        reply = self.ask(**request)
        if not reply.get("ok"):
            raise DemoFailed(f"{request}: {reply.get('error')}")
        return reply

    def windows(self):
        return self.do(cmd="windows")["windows"]

    def wait(self, what, condition):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            found = condition()
            # An item index of 0 is an answer too.
            if found is not None and found is not False and found != [] and found != {} and found != "":
                return found
            time.sleep(0.1)
        raise DemoFailed(f"waited in vain for {what}")

    def window(self, layout):
        return self.wait(f"the window {layout}",
                         lambda: next((w for w in self.windows() if w["layout"] == layout), None))

    def gone(self, layout):
        self.wait(f"{layout} to close", lambda: all(w["layout"] != layout for w in self.windows()))

    def tree(self, layout):
        return self.do(cmd="tree", window=layout)["tree"]

    def control(self, layout, name):
        return find(self.tree(layout), name)

    def click(self, layout, name):
        self.do(cmd="click", window=layout, name=name)

    def type(self, layout, name, text):
        self.do(cmd="type", window=layout, name=name, text=text)

    def box(self, caption=None):
        """The newest open message box, or None."""
        boxes = [w for w in self.windows() if w["layout"] in ("xml_messagebox", "MessageBoxW")]
        boxes = [b for b in boxes if caption is None or b.get("caption") == caption]
        return boxes[-1] if boxes else None


def sign_out(program):
    program.click("XML_MAINWND", "more")
    program.do(cmd="menu", item=1)
    program.wait("the signed-out look", lambda: (program.control("XML_MAINWND", "login") or {}).get("text") == SIGNED_OUT)


def find(node, name):
    if node.get("name") == name:
        return node
    for child in node.get("children", []):
        found = find(child, name)
        if found:
            return found
    return None


def texts(node):
    """Every text shown in a part of the tree, in order."""
    found = [node["text"]] if node.get("text") and node.get("visible", True) else []
    for child in node.get("children", []):
        found += texts(child)
    return found


def items(node):
    """The shown items of a list or tile view in a tree reply."""
    return node.get("items", []) if node else []


def item_index(view, text):
    for position, item in enumerate(items(view)):
        if text in texts(item):
            return item.get("index", position)
    return None


def companion_config():
    """The configuration the client wrote for its companion: the file after the running
    vozoviri.exe's "-c"."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == "vozoviri.exe" and "-c" in argv[:-1]:
            return argv[argv.index("-c") + 1]
    raise DemoFailed("no vozoviri.exe runs")


def socks_port():
    """The companion's SOCKS5 port, from the configuration the client wrote for it."""
    with open(companion_config(), encoding="utf-8") as f:
        address = json.load(f).get("socksapi", "")
    host, _, port = address.rpartition(":")
    if not port.isdigit():
        raise DemoFailed(f"the companion's configuration names no SOCKS address ({address!r})")
    return int(port)


def download_through_socks(port, host, target_port, path, stop, counted):
    """Real traffic of the accelerated game: HTTP downloads through the companion's SOCKS5
    endpoint, again and again until told to stop."""
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(b"\x05\x01\x00")
                if s.recv(2) != b"\x05\x00":
                    raise OSError("SOCKS greeting refused")
                s.sendall(b"\x05\x01\x00\x01" + socket.inet_aton(host) + struct.pack(">H", target_port))
                reply = s.recv(10)
                if len(reply) < 2 or reply[1] != 0:
                    raise OSError("SOCKS CONNECT refused")
                s.sendall(f"GET {path} HTTP/1.0\r\nHost: {host}:{target_port}\r\n\r\n".encode())
                while chunk := s.recv(65536):
                    counted[0] += len(chunk)
        except OSError as error:
            counted[1] = str(error)
            time.sleep(0.5)


def backend_port(control):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(control)
        s.sendall(b'{"cmd":"status"}\n')
        return json.loads(s.makefile("r").readline())["port"]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--socket", required=True, help="the program's automation socket")
    parser.add_argument("--backend-control", required=True, help="the backend stand-in's control socket")
    parser.add_argument("--program-folder", required=True)
    parser.add_argument("--traffic-seconds", type=float, default=6.0)
    args = parser.parse_args()

    program = Program(args.socket)
    say("started: the loading window checks for a newer client and loads the catalogue")
    # The loading window may be gone before the first look: the main window is what counts.
    program.window("XML_MAINWND")
    say("the catalogue has arrived: the main window is open")

    # A sign-in kept from an earlier run is ended first, so the demo signs in afresh.
    if (program.control("XML_MAINWND", "login") or {}).get("text") != SIGNED_OUT:
        sign_out(program)
        say("signed out of the sign-in an earlier run kept")

    # Sign-in with the phone and a code.
    program.click("XML_MAINWND", "login")
    program.window("XML_login")
    say(f"sign-in: phone {PHONE}, asking for a code")
    program.type("XML_login", "phone_edit", PHONE)
    program.click("XML_login", "getcode")
    program.type("XML_login", "code_edit", CODE)
    program.click("XML_login", "btn_login")
    program.gone("XML_login")
    name = program.control("XML_MAINWND", "login")
    expiry = program.control("XML_MAINWND", "dqtishi")
    say(f"signed in as {name.get('text')} ({expiry.get('text') if expiry else ''})")

    # The catalogue: all games.
    program.click("XML_MAINWND", "all_radio")
    tiles = program.wait("the all-games tiles", lambda: items(program.control("XML_MAINWND", "all_gamelist")))
    say(f"the all-games page opens on its first category, {len(tiles)} games: "
        + ", ".join(t for tile in tiles[:6] for t in texts(tile)[:1]) + (", ..." if len(tiles) > 6 else ""))
    # The game is found through the search box, whichever category holds it.
    program.type("XML_MAINWND", "all_edit", SEARCH)
    tile = program.wait(f"{GAME} among the tiles found for \"{SEARCH}\"",
                        lambda: item_index(program.control("XML_MAINWND", "all_gamelist"), GAME))
    say(f"searched for \"{SEARCH}\": {GAME} is tile {tile}")

    # Adding the game to my games.
    program.do(cmd="click-item", window="XML_MAINWND", list="all_gamelist", index=tile)
    program.click("XML_MAINWND", "wode_radio")
    mine = program.wait(f"{GAME} in my games",
                        lambda: item_index(program.control("XML_MAINWND", "me_gamelist"), GAME))
    say(f"added {GAME} to my games (item {mine})")

    # Picking its region.
    program.do(cmd="click-item", window="XML_MAINWND", list="me_gamelist", index=mine, name="are")
    program.window("xml_are")
    regions = items(program.control("xml_are", "all_are"))
    say("regions: " + ", ".join(t for region in regions for t in texts(region)[:1]))
    program.do(cmd="click-item", window="xml_are", list="all_are", index=0)
    program.gone("xml_are")
    picked = texts(find(items(program.control("XML_MAINWND", "me_gamelist"))[mine], "are") or {})
    say(f"region picked: {', '.join(picked) or '(none shown)'}")

    # Accelerating it.
    program.do(cmd="click-item", window="XML_MAINWND", list="me_gamelist", index=mine, name="onconnect")
    say("accelerating: looking up the server, starting the companion and the redirection")

    def accelerated():
        if program.box("提示"):
            raise DemoFailed(f"the program says: {program.box('提示').get('text')}")
        item = items(program.control("XML_MAINWND", "me_gamelist"))[mine]
        stop = find(item, "stopConnect")
        return item if stop and stop.get("visible") else None

    program.wait("the accelerated look", accelerated)
    say("accelerated")

    stop = threading.Event()
    counted = [0, ""]
    port = socks_port()
    target = backend_port(args.backend_control)
    traffic = threading.Thread(target=download_through_socks,
                               args=(port, "127.0.0.1", target, "/icons/900.png", stop, counted), daemon=True)
    traffic.start()
    say(f"traffic: downloading through the companion's SOCKS port {port}")
    end = time.monotonic() + args.traffic_seconds
    while time.monotonic() < end:
        item = items(program.control("XML_MAINWND", "me_gamelist"))[mine]
        figures = {n: (find(item, n) or {}).get("text", "") for n in ("up", "dow", "ms")}
        say(f"  {figures['up'] or '-'}  {figures['dow'] or '-'}  {figures['ms'] or '-'}"
            f"   ({counted[0]} bytes fetched{', ' + counted[1] if counted[1] else ''})")
        time.sleep(1)
    stop.set()
    traffic.join(timeout=15)

    # Stopping.
    program.do(cmd="click-item", window="XML_MAINWND", list="me_gamelist", index=mine, name="stopConnect")

    def stopped():
        item = items(program.control("XML_MAINWND", "me_gamelist"))[mine]
        button = find(item, "onconnect")
        return button and button.get("visible")

    program.wait("the idle look", stopped)
    say("stopped")

    # Signing out and leaving, from the menu.
    sign_out(program)
    say("signed out")
    program.click("XML_MAINWND", "more")
    program.do(cmd="menu", item=6)
    say("leaving")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except DemoFailed as failure:
        say(f"the demo stopped: {failure}")
        sys.exit(1)
