#!/usr/bin/env python3
"""Answers another program's window on a test X server as a user would at the keyboard:
  x_press_keys.py NAME KEY...
waits (bounded) for a viewable window whose name is NAME, puts the pointer over it (the server
has no window manager, so the keyboard follows the pointer), and presses the keys (X keysym
names such as Return, Escape) through the XTEST extension. While the window is still there the
keys are pressed again, a second apart, in case they came before the window took keys; exits
0 once the window is gone, 1 when it never showed or never went."""
import ctypes
import ctypes.util
import subprocess
import sys
import time

PATIENCE = 60.0


def window_geometry(name):
    """(x, y, width, height) of the viewable window NAME, or None."""
    try:
        out = subprocess.run(['xwininfo', '-name', name], capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return None
    fields = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(':')
        fields[key] = value.strip()
    if fields.get('Map State') != 'IsViewable':
        return None
    return tuple(int(fields[k]) for k in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'))


def main():
    name, keys = sys.argv[1], sys.argv[2:]
    x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
    xtst = ctypes.CDLL(ctypes.util.find_library('Xtst') or 'libXtst.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit('x_press_keys: no display')
    codes = []
    for key in keys:
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
        if code == 0:
            sys.exit('x_press_keys: no key %s' % key)
        codes.append(code)

    deadline = time.monotonic() + PATIENCE
    seen = False
    while time.monotonic() < deadline:
        geometry = window_geometry(name)
        if geometry is None:
            if seen:
                x11.XCloseDisplay(display)
                return 0
            time.sleep(0.1)
            continue
        seen = True
        x, y, width, height = geometry
        xtst.XTestFakeMotionEvent(display, -1, x + width // 2, y + height // 2, 0)
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
        gone_by = time.monotonic() + 1.0
        while time.monotonic() < gone_by and window_geometry(name) is not None:
            time.sleep(0.1)
    x11.XCloseDisplay(display)
    print('x_press_keys: the window "%s" %s' % (name, 'never went' if seen else 'never showed'), file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
