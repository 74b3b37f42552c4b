#!/usr/bin/python3
"""hotkey_ttfa.py - the bench tools' ttfa.py with one more player, "ours_hotkey":
kestrum-stations started with Ctrl+Alt+1 bound to the channel of /a.mp3, played by
pressing that combination on the X server (XTest, from this process: no spawn inside
the timing). Everything else (readiness, the probe, the records) is ttfa.py's.

  hotkey_ttfa.py --players ours_hotkey,mpv --modes ready ...   (ttfa.py's arguments)
Needs PEERBENCH_HOME (the bench tools) on the module path; run-listening-bench sets it.
"""
import ctypes
import json
import os
import sys

sys.path.insert(0, os.environ["PEERBENCH_HOME"])
import adapters  # noqa: E402
import ttfa  # noqa: E402
from benchenv import now  # noqa: E402
from ours import OursAdapter  # noqa: E402

APP_ID = "cz.pelio.KestrumStations"
SLOT_KEY = "1"  # Ctrl+Alt+1: slot 0


class XTestKeys:
    """Presses key combinations on an X display through the XTest extension."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display)

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))

    def press(self, names):
        codes = [self.code(n) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.x11.XFlush(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class OursHotkeyAdapter(OursAdapter):
    def __init__(self, benv, opts=None):
        super().__init__(benv, opts)
        self.name = self.opts.get("label", "ours_hotkey")
        self.keys = None

    def describe(self):
        return "ours(hotkey Ctrl+Alt+%s)" % SLOT_KEY

    def start_idle(self):
        folder = os.path.join(self.benv.env["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "defaults.json"), "w") as f:
            json.dump({"hotkeyChannels": ["tone-a", "", "", "", ""]}, f)
        return super().start_idle()

    def arm(self, url):
        if self._label_for(url) != "Tone A":
            raise RuntimeError("the hotkey plays Tone A only, not %s" % url)
        if self.keys is None:
            self.keys = XTestKeys(self.benv.env["DISPLAY"])
        self.armed = (url, None)

    def play(self, url):
        if not self.armed or self.armed[0] != url:
            self.arm(url)
        self.armed = None
        self.keys.press(["Control_L", "Alt_L", SLOT_KEY])
        self.t_trigger_returned = now()

    def stop(self):
        super().stop()
        if self.keys is not None:
            self.keys.close()
            self.keys = None


adapters.ADAPTERS["ours_hotkey"] = lambda benv, opts: OursHotkeyAdapter(benv, opts)

if __name__ == "__main__":
    ttfa.main()
