"""Helpers for end-to-end tests: the real halvion executable driven through its accessibility
tree (AT-SPI), with mouse and keys from xdotool, against a local Synapse, with other users
acting through the Matrix client-server API.

Run test files through run.py, which provides the display, the session bus and the
accessibility bus. See README.md in this folder.
"""
import contextlib
import hashlib
import json
import os
import re
import secrets
from shlex import quote as shlex_quote
import signal
import sqlite3
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

SOURCE_DIR = os.environ.get("HALVION_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
HOMESERVER_SCRIPT = os.path.join(SOURCE_DIR, "scripts", "homeserver")

# Time-outs are generous: the app under test is a sanitizer build and other tests run beside it.
# Nothing waits for a fixed time; every wait ends as soon as its condition holds.
START_TIMEOUT = 120
UI_TIMEOUT = 60
SERVER_TIMEOUT = 60
POLL = 0.1


class E2EFailure(AssertionError):
    pass


def artifacts_dir():
    d = os.environ.get("HALVION_E2E_ARTIFACTS") or os.path.join(os.getcwd(), "e2e-artifacts")
    os.makedirs(d, exist_ok=True)
    return d


def unique(prefix):
    return prefix + "-" + secrets.token_hex(4)


def pump_events():
    # Lets the accessibility library handle what the app announced, so nothing piles up.
    ctx = GLib.MainContext.default()
    while ctx.pending():
        ctx.iteration(False)


def wait_until(condition, timeout=UI_TIMEOUT, what="condition", on_timeout=None, alive=None):
    """Calls condition until it returns something truthy and returns that; fails after timeout
    seconds with what (and the text on_timeout returns) in the message."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        pump_events()
        try:
            value = condition()
            if value:
                return value
        # A control may go away between two reads (AttributeError on None, GLib errors): try again.
        except (GLib.Error, RuntimeError, LookupError, ValueError, AttributeError) as e:
            last_error = e
        if alive is not None:
            alive()
        if time.monotonic() > deadline:
            msg = "timed out after %ss waiting for %s" % (timeout, what)
            if last_error is not None:
                msg += " (last error: %r)" % (last_error,)
            if on_timeout is not None:
                msg += "\n" + on_timeout()
            raise E2EFailure(msg)
        time.sleep(POLL)


# ---------------------------------------------------------------------------------------------
# Input and screen


def bound_to_us(cmd):
    """cmd, ended by the system should the test process die without cleaning up."""
    import shutil
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "TERM", "--"] + cmd if setpriv else cmd


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def type_text(text):
    """Types text into whatever has the keyboard focus."""
    if text:
        xdotool("type", "--delay", "15", "--", text)


def press(*keys):
    """Presses keys or chords in turn, in xdotool's names: "Return", "Escape", "ctrl+a", "Tab"."""
    xdotool("key", "--clearmodifiers", *keys)


def click_at(x, y, button=1, count=1):
    xdotool("mousemove", "--sync", x, y)
    if count > 1:
        xdotool("click", "--repeat", count, "--delay", 60, button)
    else:
        xdotool("click", button)


def screenshot(name):
    """Saves the whole screen as artifacts/<name>.png and returns the path."""
    path = os.path.join(artifacts_dir(), name if name.endswith(".png") else name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def pixels(path, box):
    """The RGB pixels of box (x, y, width, height) of a screenshot, as a list of tuples."""
    from PIL import Image
    x, y, w, h = box
    with Image.open(path) as img:
        return list(img.convert("RGB").crop((x, y, x + w, y + h)).getdata())


def distinct_colours(path, box, tolerance=24):
    """How many clearly different colours box holds: 1-2 for a flat placeholder, many for a picture."""
    seen = []
    for p in pixels(path, box):
        if not any(max(abs(p[i] - q[i]) for i in range(3)) <= tolerance for q in seen):
            seen.append(p)
            if len(seen) > 64:
                break
    return len(seen)


def colour_box(path, box, colour, tolerance=40):
    """The bounding box (x, y, width, height, in screen coordinates) of the pixels of box that
    are within tolerance of colour, or None when there are none: where a link or a coloured
    mark is drawn inside a control that does not expose it on its own."""
    x0, y0, w, h = box
    xs, ys = [], []
    for i, p in enumerate(pixels(path, box)):
        if max(abs(p[k] - colour[k]) for k in range(3)) <= tolerance:
            xs.append(x0 + i % w)
            ys.append(y0 + i // w)
    if not xs:
        return None
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def colour_point(path, box, colour, tolerance=40):
    """A point (screen coordinates) drawn in colour inside box, in the middle of the middle row
    of such pixels: on the colour even when its drawing is not one rectangle (a link that
    wraps onto a second line), or None."""
    x0, y0, w, h = box
    rows = {}
    for i, p in enumerate(pixels(path, box)):
        if max(abs(p[k] - colour[k]) for k in range(3)) <= tolerance:
            rows.setdefault(i // w, []).append(i % w)
    if not rows:
        return None
    y = sorted(rows)[len(rows) // 2]
    xs = rows[y]
    return (x0 + xs[len(xs) // 2], y0 + y)


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


# ---------------------------------------------------------------------------------------------
# The accessibility tree


def _states(acc):
    return acc.getState()


class Element:
    """One accessible object of the app: role, name, state, place on screen, and actions that
    go through the real mouse and keyboard."""

    def __init__(self, acc, app=None, locate=None):
        self.acc = acc
        self.app = app
        # How it was found: a list row or a popup can be rebuilt while a test holds on to it;
        # then the same search finds its successor.
        self._locate = locate

    def _call(self, read):
        try:
            return read(self.acc)
        except GLib.Error:
            fresh = self._locate() if self._locate is not None else None
            if fresh is None:
                raise
            self.acc = fresh
            return read(self.acc)

    def refresh(self):
        """Before an action: the control its search finds now (a list may have rebuilt its rows
        since, leaving this object on a recycled or empty one)."""
        if self._locate is not None:
            with contextlib.suppress(GLib.Error):
                fresh = self._locate()
                if fresh is not None:
                    self.acc = fresh
        return self

    def live(self):
        """Its accessible object, found again if the app rebuilt it."""
        return self._call(lambda a: a if a.getRoleName() is not None else a)

    # What it is
    @property
    def role(self):
        return self._call(lambda a: a.getRoleName())

    @property
    def name(self):
        return self._call(lambda a: a.name or "")

    @property
    def description(self):
        return self._call(lambda a: a.description or "")

    def has_state(self, state):
        return self._call(lambda a: _states(a).contains(getattr(pyatspi, "STATE_" + state.upper())))

    @property
    def showing(self):
        return self.has_state("showing")

    @property
    def focused(self):
        return self.has_state("focused")

    @property
    def enabled(self):
        return self.has_state("enabled")

    @property
    def checked(self):
        return self.has_state("checked")

    def extents(self):
        return self._call(_extents)

    def center(self):
        x, y, w, h = self.extents()
        return (x + w // 2, y + h // 2)

    @property
    def text(self):
        """The text of an editable or static text (the Text interface), else the name."""
        def read(a):
            if "Text" not in a.get_interfaces():
                return a.name or ""
            return Atspi.Text.get_text(a, 0, Atspi.Text.get_character_count(a)) or ""
        return self._call(read)

    @property
    def parent(self):
        p = self._call(lambda a: a.parent)
        return Element(p, self.app) if p is not None else None

    @property
    def children(self):
        def read(a):
            return [c for c in (a.getChildAtIndex(i) for i in range(a.childCount)) if c is not None]
        return [Element(c, self.app) for c in self._call(read)]

    def __repr__(self):
        try:
            return "[%s] %r" % (self.role, self.name)
        except Exception:
            return "<an element that went away>"

    # Searching below it
    def find(self, role=None, name=None, timeout=UI_TIMEOUT, **kw):
        return self.app.find(role=role, name=name, root=self, timeout=timeout, **kw)

    def find_all(self, role=None, name=None, **kw):
        return self.app.find_all(role=role, name=name, root=self, **kw)

    def dump(self, showing_only=True):
        return dump_tree(self.live(), showing_only=showing_only)

    # Acting on it
    def wait_on_screen(self, timeout=UI_TIMEOUT):
        """Waits until it is showing with a size and at the same place in three readings
        running (an opening animation or a layout pass has settled), and returns its centre."""
        self.refresh()
        seen = []

        def settled():
            if not self.showing:
                seen.clear()
                return None
            ext = self.extents()
            if ext[2] <= 0 or ext[3] <= 0:
                seen.clear()
                return None
            if seen and seen[-1] != ext:
                seen.clear()
            seen.append(ext)
            return ext if len(seen) >= 3 else None

        x, y, w, h = wait_until(settled, timeout, "%r to show on screen" % (self,),
                                alive=self.app.check_alive if self.app else None)
        return (x + w // 2, y + h // 2)

    def click(self, button=1, at=None):
        """Clicks its centre (or at=(dx, dy) from its top-left corner) with the mouse."""
        cx, cy = self.wait_on_screen()
        if at is not None:
            x, y, _, _ = self.extents()
            cx, cy = x + at[0], y + at[1]
        click_at(cx, cy, button)
        return self

    def double_click(self):
        cx, cy = self.wait_on_screen()
        click_at(cx, cy, count=2)
        return self

    def click_colour(self, colour, tolerance=40):
        """Clicks the middle of what is drawn in colour inside it (a link in a message's text,
        say), found on a screenshot; fails when nothing there has that colour."""
        self.wait_on_screen()
        box = self.extents()
        path = screenshot("%s-click-colour-%d" % (self.app.label if self.app else "screen", int(time.time() * 1000) % 100000))
        found = colour_point(path, box, colour, tolerance)
        if found is None:
            raise E2EFailure("nothing in %r at %s is drawn in %s (screenshot %s)" % (self, box, colour, path))
        click_at(*found)
        return self

    def right_click(self):
        return self.click(button=3)

    def hover(self):
        cx, cy = self.wait_on_screen()
        xdotool("mousemove", "--sync", cx, cy)
        return self

    def focus(self):
        """Clicks it and waits for it to take the keyboard focus."""
        self.click()
        wait_until(lambda: self.focused, UI_TIMEOUT, "%r to take the focus" % (self,),
                   on_timeout=lambda: self.app.describe_focus() if self.app else "")
        return self

    def type(self, text, replace=True):
        """Focuses a text field, types text (replacing what it held) and waits until the field
        shows it."""
        self.focus()
        if replace:
            press("ctrl+a", "BackSpace")
        type_text(text)
        secret = self.role == "password text"
        expected = len(text) if secret else text
        wait_until(lambda: (len(self.text) if secret else self.text) == expected, UI_TIMEOUT,
                   "%r to hold the typed text" % (self,),
                   on_timeout=lambda: "it holds %r" % ("*" * len(self.text) if secret else self.text))
        return self


def _extents(acc):
    e = Atspi.Component.get_extents(acc, Atspi.CoordType.SCREEN)
    return (e.x, e.y, e.width, e.height)


def _node_line(acc, depth):
    try:
        role = acc.getRoleName()
        name = acc.name
        st = acc.getState()
        flags = [s for s in ("showing", "focused", "focusable", "checked", "selected", "expanded", "active")
                 if st.contains(getattr(pyatspi, "STATE_" + s.upper()))]
        if not st.contains(pyatspi.STATE_ENABLED):
            flags.append("disabled")
        try:
            ext = " @%d,%d %dx%d" % _extents(acc)
        except Exception:
            ext = ""
        desc = (" desc=%r" % acc.description) if acc.description else ""
        return "  " * depth + "[%s] %r%s%s %s" % (role, name, desc, ext, ",".join(flags))
    except Exception as e:  # the object went away while we looked
        return "  " * depth + "<gone: %s>" % (e,)


def walk(acc, showing_only=True, depth=0, max_depth=60):
    """Yields (accessible, depth) below acc, skipping hidden branches when showing_only."""
    yield acc, depth
    if depth >= max_depth:
        return
    try:
        n = acc.childCount
    except Exception:
        return
    for i in range(n):
        try:
            c = acc.getChildAtIndex(i)
        except Exception:
            continue
        if c is None:
            continue
        if showing_only:
            try:
                if not c.getState().contains(pyatspi.STATE_SHOWING):
                    continue
            except Exception:
                continue
        yield from walk(c, showing_only, depth + 1, max_depth)


def dump_tree(acc, showing_only=True):
    return "\n".join(_node_line(a, d) for a, d in walk(acc, showing_only))


def _name_matches(actual, name, contains, pattern):
    if name is not None and actual != name:
        return False
    if contains is not None and contains.lower() not in actual.lower():
        return False
    if pattern is not None and not re.search(pattern, actual):
        return False
    return True


# ---------------------------------------------------------------------------------------------
# The app


class App:
    """One running halvion with its own profile directory."""

    count = 0

    def __init__(self, homeserver_url, profile_root, profile="e2e", args=(), env=None, name=None):
        self.homeserver_url = homeserver_url.rstrip("/")
        self.profile_root = profile_root
        self.profile = profile
        self.args = list(args)
        self.extra_env = dict(env or {})
        App.count += 1
        self.label = name or "app%d" % App.count
        self.proc = None
        self.acc = None
        self.log_path = None

    @property
    def profile_dir(self):
        return os.path.join(self.profile_root, self.profile)

    @property
    def opened_urls_path(self):
        return os.path.join(self.profile_root, "opened-urls.txt")

    def opened_urls(self):
        """The addresses the app handed to the desktop's browser (a stand-in that writes them
        down), in order."""
        try:
            with open(self.opened_urls_path) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def _browser_stand_in(self):
        """A directory whose xdg-open (also named as the default browser) records each address
        instead of opening it, so a test sees what a click would open and no browser starts."""
        folder = os.path.join(self.profile_root, "desktop-bin")
        os.makedirs(folder, exist_ok=True)
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> %s\n" % shlex_quote(self.opened_urls_path))
        os.chmod(script, 0o755)
        return folder, script

    def write_config(self, extra=None):
        os.makedirs(self.profile_dir, exist_ok=True)
        os.chmod(self.profile_dir, 0o700)
        server = self.homeserver_url
        config = {"homeserver": {"options": [server], "allowed": [server], "allowCustom": False},
                  "routing": {"hash": False, "basename": "/"}}
        if extra:
            config.update(extra)
        with open(os.path.join(self.profile_dir, "config.json"), "w") as f:
            json.dump(config, f, indent=2)

    def start(self, timeout=START_TIMEOUT):
        if not os.path.exists(os.path.join(self.profile_dir, "config.json")):
            self.write_config()
        exe = os.environ["HALVION_E2E_APP"]
        env = dict(os.environ)
        env.update({
            "HALVION_DATA_DIR": self.profile_root,
            "HALVION_NO_KEYRING": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        })
        for k in ("HALVION_DEV_USER", "HALVION_DEV_PASSWORD", "PYTHONPATH"):
            env.pop(k, None)
        folder, script = self._browser_stand_in()
        env["PATH"] = folder + os.pathsep + env.get("PATH", "")
        env["DEFAULT_BROWSER"] = script
        env.pop("BROWSER", None)
        env.update(self.extra_env)
        run = 1
        while os.path.exists(os.path.join(artifacts_dir(), "%s-run%d.log" % (self.label, run))):
            run += 1
        self.log_path = os.path.join(artifacts_dir(), "%s-run%d.log" % (self.label, run))
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(bound_to_us([exe, "--profile", self.profile] + self.args), env=env,
                                     stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        self.acc = None
        self.acc = wait_until(self._find_app_accessible, timeout, "the app to appear on the accessibility bus",
                              alive=self.check_alive)
        self.window(timeout)
        self.activate(timeout)
        return self

    def activate(self, timeout=UI_TIMEOUT):
        """Gives the window the input focus, as a desktop's window manager does with a new
        window (Xvfb has none): the app then counts as the active window."""
        def window_ids():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                                 capture_output=True, text=True)
            return out.stdout.split()
        for wid in wait_until(window_ids, timeout, "the app's X window", alive=self.check_alive):
            xdotool("windowfocus", "--sync", wid)

    def _find_app_accessible(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is None:
                continue
            try:
                if a.get_process_id() == self.proc.pid:
                    # Read every property fresh: the app changes faster than events reach us.
                    Atspi.Accessible.set_cache_mask(a, Atspi.Cache.NONE)
                    return a
            except GLib.Error:
                continue
        return None

    def check_alive(self):
        if self.proc is not None and self.proc.poll() is not None:
            raise E2EFailure("halvion exited with status %s; the end of its log:\n%s"
                             % (self.proc.returncode, self.log_tail()))

    def log_tail(self, lines=60):
        try:
            with open(self.log_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def stop(self, timeout=60):
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        rc = self.proc.returncode
        self.proc = None
        self.acc = None
        return rc

    def wait_exit(self, timeout=UI_TIMEOUT):
        """Waits until the app quits by itself (after Quit, say) and returns its exit status."""
        wait_until(lambda: self.proc.poll() is not None, timeout, "halvion to quit")
        rc = self.proc.returncode
        self.proc = None
        self.acc = None
        return rc

    # Tree
    @property
    def root(self):
        return Element(self.acc, self)

    def window(self, timeout=UI_TIMEOUT):
        return self.find(role="frame", timeout=timeout)

    def dump(self, showing_only=True):
        return dump_tree(self.acc, showing_only) if self.acc is not None else "(no app)"

    def describe_focus(self):
        f = self.focused_element()
        return "the focus is on %r" % (f,) if f else "nothing has the focus"

    def focused_element(self):
        """The control with the keyboard focus: the innermost focused element (a focus scope
        around it, such as the whole page, counts as focused too)."""
        found = None
        for a, _ in walk(self.acc):
            try:
                if a.getState().contains(pyatspi.STATE_FOCUSED):
                    found = a
            except Exception:
                continue
        return Element(found, self) if found is not None else None

    def tab_to(self, predicate, backwards=False, limit=15, what="a control"):
        """Presses Tab (Shift+Tab when backwards) until the focused control satisfies predicate,
        waiting after each press for the focus to move; returns that control. Fails with the
        chain of controls the focus went through."""
        def key_of(e):
            try:
                return (e.role, e.name, e.extents()) if e is not None else None
            except Exception:
                return None
        def matches(e):
            # A control the view makes anew (a list row) may go between the focus moving and
            # this read: the focus is then on its successor, read it again.
            for _ in range(3):
                try:
                    return e is not None and predicate(e)
                except (GLib.Error, AttributeError):
                    time.sleep(POLL)
                    e = self.focused_element()
            return False
        chain = []
        current = self.focused_element()
        if matches(current):
            return self.focused_element()
        for _ in range(limit):
            before = key_of(current)
            press("shift+Tab" if backwards else "Tab")
            current = wait_until(lambda: (lambda f: f if f is not None and key_of(f) != before else None)(
                self.focused_element()), UI_TIMEOUT, "the focus to move", alive=self.check_alive,
                on_timeout=lambda: "focus chain so far: %s" % chain)
            chain.append(repr(current))
            if matches(current):
                return self.focused_element()
        raise E2EFailure("%s not reached with %s in %d steps; the focus went through: %s"
                         % (what, "Shift+Tab" if backwards else "Tab", limit, ", ".join(chain)))

    def _matches(self, root, role, name, contains, pattern, showing, predicate):
        out = []
        for a, _ in walk(root.live() if isinstance(root, Element) else root, showing_only=showing):
            try:
                if role is not None and a.getRoleName() != role:
                    continue
                if not _name_matches(a.name or "", name, contains, pattern):
                    continue
                e = Element(a, self)
                if predicate is not None and not predicate(e):
                    continue
                out.append(e)
            except Exception:
                continue
        return out

    def find_all(self, role=None, name=None, contains=None, pattern=None, root=None, showing=True,
                 predicate=None):
        """Every element below root (the whole app) with that role and name, now."""
        pump_events()
        return self._matches(root or self.acc, role, name, contains, pattern, showing, predicate)

    def find(self, role=None, name=None, contains=None, pattern=None, root=None, showing=True,
             predicate=None, timeout=UI_TIMEOUT, index=0):
        """Waits for an element with that role (AT-SPI role name: "push button", "text",
        "password text", "list item", ...) and name (exact; or contains=, or a regular
        expression pattern=) and returns it. Fails with the tree that was there."""
        what = "[%s] %s" % (role or "any role",
                            repr(name) if name is not None else
                            ("containing %r" % contains) if contains is not None else
                            ("matching %r" % pattern) if pattern is not None else "any name")

        def look():
            found = self._matches(root or self.acc, role, name, contains, pattern, showing, predicate)
            if len(found) <= index and isinstance(root, Element):
                # Perhaps the row or panel searched in was rebuilt: search its successor.
                root.refresh()
                found = self._matches(root, role, name, contains, pattern, showing, predicate)
            return found[index] if len(found) > index else None

        def locate():
            try:
                e = look()
            except GLib.Error:
                return None
            return e.acc if e is not None else None

        found = wait_until(look, timeout, what, alive=self.check_alive,
                           on_timeout=lambda: self.failure_report(what, root))
        found._locate = locate
        return found

    def exists(self, role=None, name=None, **kw):
        return bool(self.find_all(role=role, name=name, **kw))

    def wait_gone(self, role=None, name=None, timeout=UI_TIMEOUT, **kw):
        what = "[%s] %r to go away" % (role, name if name is not None else kw)
        wait_until(lambda: not self.find_all(role=role, name=name, **kw), timeout, what,
                   alive=self.check_alive, on_timeout=lambda: self.failure_report(what))

    def failure_report(self, what, root=None):
        slug = re.sub(r"[^A-Za-z0-9]+", "-", what).strip("-")[:60] or "failure"
        shot = ""
        try:
            shot = screenshot("%s-%s-%d" % (self.label, slug, int(time.time() * 1000) % 100000))
        except Exception as e:
            shot = "(no screenshot: %s)" % e
        try:
            tree = dump_tree(root.live() if isinstance(root, Element) else (root or self.acc))
        except Exception:
            root = None
            tree = "(what the search started from went away; the whole app:)\n" + dump_tree(self.acc)
        return "screenshot: %s\napp log: %s\nshowing tree%s:\n%s" % (
            shot, self.log_path, " below %r" % root if root is not None else "", tree)

    def screenshot(self, name):
        return screenshot("%s-%s" % (self.label, name))

    def press(self, *keys):
        press(*keys)

    def type_text(self, text):
        type_text(text)


# ---------------------------------------------------------------------------------------------
# Notifications


class NotificationServer:
    """The stand-in notification server on the private session bus (notification_server.py)."""

    def __init__(self):
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(bound_to_us(["/usr/bin/python3", os.path.join(os.path.dirname(__file__),
                                                                                   "notification_server.py")]),
                                     stdout=subprocess.PIPE, start_new_session=True)
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            raise E2EFailure("the notification server did not start")
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        if self.proc:
            self.proc.stdout.close()
        self.proc = None

    def _control(self):
        import dbus
        bus = dbus.SessionBus()
        obj = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        return dbus.Interface(obj, "org.halvion.e2e.NotificationControl")

    def shown(self):
        return json.loads(str(self._control().Shown()))

    def wait_for(self, predicate, timeout=UI_TIMEOUT, what="a notification"):
        def look():
            for n in self.shown():
                if predicate(n):
                    return n
            return None
        return wait_until(look, timeout, what, on_timeout=lambda: "shown: %s" % json.dumps(self.shown()))

    def click(self, notification_id):
        """What a click on the notification's body does: the "default" action."""
        import dbus
        self._control().Invoke(dbus.UInt32(notification_id), "default")


# ---------------------------------------------------------------------------------------------
# The homeserver and other users


class MatrixError(Exception):
    def __init__(self, status, body):
        super().__init__("%s %s" % (status, body))
        self.status = status
        self.body = body


class Peer:
    """A Matrix user acting through the client-server API, as another person's client would."""

    def __init__(self, base_url, user_id, token, password=None, device_id=None):
        self.base_url = base_url.rstrip("/")
        self.user_id = user_id
        self.token = token
        self.password = password
        self.device_id = device_id

    @property
    def localpart(self):
        return self.user_id[1:].split(":", 1)[0]

    def request(self, method, path, body=None, params=None, raw=None, content_type="application/json"):
        url = self.base_url + path
        if params:
            url += "?" + urllib.parse.urlencode(params)
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        req = urllib.request.Request(url, data=data, method=method)
        req.add_header("Authorization", "Bearer " + self.token)
        if data is not None:
            req.add_header("Content-Type", content_type)
        try:
            with urllib.request.urlopen(req, timeout=SERVER_TIMEOUT) as r:
                payload = r.read()
                return json.loads(payload) if payload else {}
        except urllib.error.HTTPError as e:
            try:
                err = json.loads(e.read() or b"{}")
            except ValueError:
                err = {}
            raise MatrixError(e.code, err) from None

    @staticmethod
    def q(s):
        return urllib.parse.quote(s, safe="")

    # Rooms
    def create_room(self, name=None, invite=(), direct=False, encrypted=False, preset=None, topic=None):
        body = {"preset": preset or ("trusted_private_chat" if direct else "private_chat")}
        if name:
            body["name"] = name
        if topic:
            body["topic"] = topic
        if invite:
            body["invite"] = list(invite)
        if direct:
            body["is_direct"] = True
        if encrypted:
            body["initial_state"] = [{"type": "m.room.encryption", "state_key": "",
                                      "content": {"algorithm": "m.megolm.v1.aes-sha2"}}]
        return self.request("POST", "/_matrix/client/v3/createRoom", body)["room_id"]

    def invite(self, room_id, user_id):
        self.request("POST", "/_matrix/client/v3/rooms/%s/invite" % self.q(room_id), {"user_id": user_id})

    def join(self, room_id):
        return self.request("POST", "/_matrix/client/v3/join/%s" % self.q(room_id), {})["room_id"]

    def leave(self, room_id):
        self.request("POST", "/_matrix/client/v3/rooms/%s/leave" % self.q(room_id), {})

    def membership(self, room_id, user_id):
        try:
            ev = self.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.member/%s"
                              % (self.q(room_id), self.q(user_id)))
            return ev.get("membership")
        except MatrixError as e:
            if e.status == 404:
                return None
            raise

    def wait_for_membership(self, room_id, user_id, membership="join", timeout=UI_TIMEOUT):
        return wait_until(lambda: self.membership(room_id, user_id) == membership, timeout,
                          "%s to be %s in %s" % (user_id, membership, room_id))

    # Events
    def send_event(self, room_id, event_type, content):
        txn = secrets.token_hex(8)
        return self.request("PUT", "/_matrix/client/v3/rooms/%s/send/%s/%s" % (self.q(room_id), event_type, txn),
                            content)["event_id"]

    def send_text(self, room_id, body, html=None):
        content = {"msgtype": "m.text", "body": body}
        if html:
            content.update({"format": "org.matrix.custom.html", "formatted_body": html})
        return self.send_event(room_id, "m.room.message", content)

    def react(self, room_id, event_id, key):
        return self.send_event(room_id, "m.reaction", {"m.relates_to": {
            "rel_type": "m.annotation", "event_id": event_id, "key": key}})

    def redact(self, room_id, event_id, reason=None):
        txn = secrets.token_hex(8)
        return self.request("PUT", "/_matrix/client/v3/rooms/%s/redact/%s/%s" % (self.q(room_id), self.q(event_id), txn),
                            {"reason": reason} if reason else {})["event_id"]

    def set_state(self, room_id, event_type, content, state_key=""):
        return self.request("PUT", "/_matrix/client/v3/rooms/%s/state/%s/%s"
                            % (self.q(room_id), event_type, self.q(state_key)), content)["event_id"]

    def event(self, room_id, event_id):
        return self.request("GET", "/_matrix/client/v3/rooms/%s/event/%s" % (self.q(room_id), self.q(event_id)))

    def messages(self, room_id, limit=100):
        """The newest events of the room, newest first."""
        return self.request("GET", "/_matrix/client/v3/rooms/%s/messages" % self.q(room_id),
                            params={"dir": "b", "limit": limit})["chunk"]

    def wait_for_event(self, room_id, predicate, timeout=UI_TIMEOUT, what="an event"):
        """Waits until an event of the room satisfies predicate and returns it."""
        def look():
            for ev in self.messages(room_id):
                if predicate(ev):
                    return ev
            return None
        return wait_until(look, timeout, "%s in %s" % (what, room_id),
                          on_timeout=lambda: "newest events:\n" + "\n".join(
                              json.dumps({k: ev.get(k) for k in ("type", "sender", "content")})
                              for ev in self.messages(room_id, 15)))

    def wait_for_message(self, room_id, body, sender=None, timeout=UI_TIMEOUT):
        return self.wait_for_event(
            room_id, lambda ev: ev.get("type") == "m.room.message" and ev.get("content", {}).get("body") == body
            and (sender is None or ev.get("sender") == sender), timeout, "the message %r" % body)

    def devices(self):
        """The user's signed-in devices (device_id, display_name, ...)."""
        return self.request("GET", "/_matrix/client/v3/devices")["devices"]

    # Profile and media
    def set_display_name(self, name):
        self.request("PUT", "/_matrix/client/v3/profile/%s/displayname" % self.q(self.user_id), {"displayname": name})

    def upload(self, data, content_type, filename="file"):
        return self.request("POST", "/_matrix/media/v3/upload", raw=data, content_type=content_type,
                            params={"filename": filename})["content_uri"]

    def download(self, mxc):
        """The bytes of an mxc:// URI, through the authenticated media endpoint."""
        req = urllib.request.Request(self.base_url + "/_matrix/client/v1/media/download/" + mxc[len("mxc://"):])
        req.add_header("Authorization", "Bearer " + self.token)
        with urllib.request.urlopen(req, timeout=SERVER_TIMEOUT) as r:
            return r.read()

    def set_avatar(self, mxc):
        self.request("PUT", "/_matrix/client/v3/profile/%s/avatar_url" % self.q(self.user_id), {"avatar_url": mxc})


class EncryptingPeer:
    """A person's client with real end-to-end encryption in one room: the reference client
    of tests/interop (peer.mjs) on the peer's device. send(text) sends an encrypted message;
    expect(text) waits until a message with that body has been decrypted and returns its sender."""

    def __init__(self, peer, room_id):
        import queue
        import shutil
        import threading
        interop = os.path.join(SOURCE_DIR, "tests", "interop")
        node = shutil.which("node")
        if node is None or not os.path.isdir(os.path.join(interop, "node_modules", "matrix-js-sdk")):
            raise E2EFailure("node and tests/interop/node_modules are needed (scripts/setup installs them)")
        env = dict(os.environ)
        env.update({"HV_BASE_URL": peer.base_url, "HV_USER_ID": peer.user_id, "HV_ACCESS_TOKEN": peer.token,
                    "HV_DEVICE_ID": peer.device_id, "HV_ROOM_ID": room_id})
        self.log_path = os.path.join(artifacts_dir(), "peer-%s.log" % peer.localpart)
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(bound_to_us([node, "peer.mjs"]), cwd=interop, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log, start_new_session=True)
        log.close()
        self.lines = queue.Queue()

        def read():
            for line in self.proc.stdout:
                try:
                    self.lines.put(json.loads(line))
                except ValueError:
                    pass
            self.lines.put(None)

        threading.Thread(target=read, daemon=True).start()
        self.device_id = self._next("ready", START_TIMEOUT)["deviceId"]

    def _next(self, key, timeout):
        import queue
        deadline = time.monotonic() + timeout
        while True:
            try:
                msg = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                msg = {}
            if msg is None:
                raise E2EFailure("the encrypting peer stopped; its log: " + self.log_path)
            if "error" in msg:
                raise E2EFailure("the encrypting peer failed: %s" % msg["error"])
            if key in msg:
                return msg
            if time.monotonic() > deadline:
                raise E2EFailure("timed out after %ss waiting for the encrypting peer's %r (log %s)"
                                 % (timeout, key, self.log_path))

    def _command(self, obj):
        self.proc.stdin.write((json.dumps(obj) + "\n").encode())
        self.proc.stdin.flush()

    def send(self, text):
        self._command({"send": text})
        return self._next("sent", SERVER_TIMEOUT)["sent"]

    def expect(self, text, timeout=UI_TIMEOUT):
        self._command({"expect": text})
        msg = self._next("received", timeout)
        if msg["received"] != text:
            raise E2EFailure("the peer decrypted %r, not %r" % (msg["received"], text))
        return msg["sender"]

    def close(self):
        if self.proc.poll() is None:
            with contextlib.suppress(Exception):
                self._command({"quit": True})
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


class SyncGate:
    """A pass-through proxy in front of the homeserver that can hold the app's /sync requests,
    so the screens of a client that has not finished starting stay up as long as a test needs
    them, and refuse chosen requests (`refuse`). Give the app gate.url as its homeserver."""

    def __init__(self, upstream):
        import http.client
        import http.server
        import threading
        self.upstream = urllib.parse.urlsplit(upstream)
        self._open = threading.Event()
        self._open.set()
        self._lock = threading.Lock()
        self._closing = False
        self.held = 0
        self._refusals = []  # [path part, status, times left]
        gate = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def forward(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                refused = gate._refusal(self.path.split("?", 1)[0])
                if refused:
                    payload = json.dumps({"errcode": "M_UNKNOWN", "error": "refused by the test"}).encode()
                    self.send_response(refused)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(payload)))
                    self.end_headers()
                    self.wfile.write(payload)
                    return
                if "/sync" in self.path.split("?", 1)[0] and not gate._open.is_set():
                    with gate._lock:
                        gate.held += 1
                    while not gate._open.wait(0.2):
                        if gate._closing:
                            return
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("host", "connection", "content-length")}
                conn = http.client.HTTPConnection(gate.upstream.hostname, gate.upstream.port, timeout=120)
                try:
                    conn.request(self.command, self.path, body=body, headers=headers)
                    r = conn.getresponse()
                    payload = r.read()
                finally:
                    conn.close()
                try:
                    self.send_response(r.status, r.reason)
                    for k, v in r.getheaders():
                        if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                            self.send_header(k, v)
                    self.send_header("Content-Length", str(len(payload)))
                    self.end_headers()
                    self.wfile.write(payload)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the app gave up on the request (a sync it cancelled on sign-out)

            do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_HEAD = forward

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]

    def hold(self):
        self._open.clear()

    def refuse(self, path_part, status=500, times=1):
        """The next `times` requests whose path contains path_part get `status`."""
        with self._lock:
            self._refusals.append([path_part, status, times])

    def _refusal(self, path):
        with self._lock:
            for rule in self._refusals:
                if rule[0] in path and rule[2] > 0:
                    rule[2] -= 1
                    return rule[1]
        return None

    def release(self):
        self._open.set()

    def close(self):
        self._closing = True
        self._open.set()
        self.server.shutdown()
        self.server.server_close()


class Homeserver:
    """The run's Synapse (started by CTest's fixture or by run.py)."""

    def __init__(self, directory):
        self.dir = directory
        with open(os.path.join(directory, "info.json")) as f:
            info = json.load(f)
        self.base_url = info["baseUrl"]
        self.server_name = info["serverName"]

    @classmethod
    def from_env(cls):
        d = os.environ.get("HALVION_E2E_HS_DIR")
        if not d:
            raise unittest.SkipTest("no homeserver: run end-to-end tests through tests/e2e/run.py")
        return cls(d)

    def register(self, prefix="user", password=None, display_name=None):
        """A new user (a fresh name each call, so test files never meet each other's users)."""
        localpart = unique(prefix)
        password = password or secrets.token_urlsafe(12)
        # "--password=..." keeps a password that starts with "-" from reading as an option.
        out = subprocess.run([HOMESERVER_SCRIPT, "register", "--dir", self.dir, "--user", localpart,
                              "--password=" + password], capture_output=True, text=True)
        if out.returncode != 0:
            raise E2EFailure("registering %s failed: %s" % (localpart, out.stderr.strip()))
        data = json.loads(out.stdout)
        peer = Peer(self.base_url, data["userId"], data["accessToken"], password, data.get("deviceId"))
        if display_name:
            peer.set_display_name(display_name)
        return peer


# ---------------------------------------------------------------------------------------------
# User paths many tests share


def dismiss_key_prompts(app, user_id):
    """Records in the app's profile that this user turned the recovery-key prompts down before,
    so that the panel does not open over what a test is doing (the prompt has tests of its own).
    The app reads these entries from its key-value database when it decides."""
    os.makedirs(app.profile_dir, exist_ok=True)
    with contextlib.closing(sqlite3.connect(os.path.join(app.profile_dir, "kv.sqlite"), timeout=30)) as db:
        db.execute("CREATE TABLE IF NOT EXISTS hv_kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
        for flag in ("setupDismissed", "restoreDismissed"):
            db.execute("INSERT OR REPLACE INTO hv_kv(key, value) VALUES (?, 'true')",
                       ("halvion.secretStorage.%s:%s" % (flag, user_id),))
        db.commit()


def kv_item(app, key):
    """An entry of the app's key-value database, or None."""
    path = os.path.join(app.profile_dir, "kv.sqlite")
    if not os.path.exists(path):
        return None
    with contextlib.closing(sqlite3.connect(path, timeout=30)) as db:
        row = db.execute("SELECT value FROM hv_kv WHERE key = ?", (key,)).fetchone()
    return row[0] if row else None


def sign_in(app, user, password, timeout=START_TIMEOUT, key_prompts=False):
    """Signs in on the sign-in screen by typing, as a person does, and waits for the messenger.
    Unless key_prompts, the recovery-key prompt stays away (dismiss_key_prompts)."""
    if not key_prompts:
        user_id = user if user.startswith("@") else "@%s:%s" % (user, Homeserver.from_env().server_name)
        dismiss_key_prompts(app, user_id)
    app.find(role="text", name="Username, Matrix ID or email", timeout=timeout).type(user)
    app.find(role="password text").type(password)
    app.find(role="push button", name="Sign In", predicate=lambda e: e.enabled).click()
    wait_for_messenger(app, timeout)


def wait_for_messenger(app, timeout=START_TIMEOUT):
    """The messenger is up once its main navigation shows."""
    return app.find(role="page tab list", name="Sections", timeout=timeout)


def open_section(app, label, timeout=UI_TIMEOUT):
    """Clicks a section of the navigation bar ("Chats", "Groups"); its name carries the unread
    count when there is one ("Groups, 2")."""
    bar = wait_for_messenger(app, timeout)
    app.find(role="push button", pattern=r"^%s(, \d+\+?)?$" % re.escape(label), root=bar, timeout=timeout).click()


def open_group(app, name, timeout=UI_TIMEOUT):
    """Opens a group from the Groups section's list and returns the conversation panel."""
    open_section(app, "Groups", timeout)
    groups = app.find(role="list", name="My Groups", timeout=timeout)
    app.find(role="list item", pattern=counted(name), root=groups, timeout=timeout).click()
    return app.find(role="panel", name=name, timeout=timeout)


def accept_and_open_group(app, me, peer, room, name, timeout=UI_TIMEOUT):
    """Accepts the invitation to group `name` from its row, waits until the server has the user
    joined (peer watches), and opens the group; returns the conversation panel."""
    app.find(role="list item", contains=name, timeout=timeout).find(role="push button", name="Accept").click()
    peer.wait_for_membership(room, me.user_id, "join")
    return open_group(app, name, timeout)


def apps_tab(app, name):
    """Chooses a tab of the Apps section's sidebar ("My", "Web", "Store", "Archive")."""
    app.find(role="page tab", name=name, root=app.find(role="page tab list", name="Apps")).click()


def store_card(app, words, name):
    """Searches the Apps section's store for words and opens the card of the app `name` (its
    detail view, with Install or Open)."""
    apps_tab(app, "Store")
    app.find(role="text", name="Search apps...").type(words)
    app.find(role="list item", name=name + ", Halvion Inc").click()


def account_data(user, kind):
    """The user's account data of one type on the server ({} when there is none)."""
    try:
        return user.request("GET", "/_matrix/client/v3/user/%s/account_data/%s" % (user.q(user.user_id), kind))
    except MatrixError:
        return {}


def counted(label):
    """A pattern for a list row or button named label, with or without its unread count."""
    return r"^%s(, \d+\+?)?$" % re.escape(label)


def create_recovery_key(app, panel):
    """Creates the account's recovery key (and cross-signing keys) from the key mark of an open
    encrypted conversation's composer, and closes the key's dialog."""
    panel.find(role="push button", name="Recovery key").click()
    app.find(role="push button", name="Forgot your key? Create a new one").click()
    app.find(role="push button", name="Generate new key").click()
    app.find(role="dialog", name="Your New Recovery Key", timeout=120)
    app.find(role="push button", name="Done").click()
    app.wait_gone(role="dialog", name="Your New Recovery Key")


def raise_window(app):
    """Raises the app's window over the others (Xvfb has no window manager) and focuses it."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True)
    for wid in out.stdout.split():
        xdotool("windowraise", wid)
    app.activate()


def sas_icon_names(app, timeout=90):
    """The names of the seven icons of the verification dialog's emoji screen, in order."""
    grid = app.find(role="list", name="Verification icons", timeout=timeout)
    wait_until(lambda: len(grid.find_all(role="list item")) == 7, what="seven icons")
    return [i.name for i in grid.find_all(role="list item")]


def composer(panel):
    """The message field of an open conversation."""
    return panel.find(role="text", name="Type a message...")


class TestCase(unittest.TestCase):
    """Base of end-to-end test files: the homeserver, a notification server, fresh profiles,
    and on failure a screenshot, the accessibility tree and the app's log in the artifacts."""

    hs = None
    notifications = None

    @classmethod
    def setUpClass(cls):
        cls.hs = Homeserver.from_env()
        cls.notifications = NotificationServer().start()

    @classmethod
    def tearDownClass(cls):
        if cls.notifications:
            cls.notifications.stop()

    def setUp(self):
        self.apps = []

    def tearDown(self):
        failed = self._failed()
        for app in self.apps:
            if failed and app.proc is not None and app.acc is not None:
                with contextlib.suppress(Exception):
                    path = os.path.join(artifacts_dir(), "%s-%s-tree.txt" % (self.id().split(".")[-1], app.label))
                    with open(path, "w") as f:
                        f.write(app.dump())
                    app.screenshot(self.id().split(".")[-1] + "-failed")
            with contextlib.suppress(Exception):
                rc = app.stop()
                if rc is not None and rc not in (0, -signal.SIGTERM) and not failed:
                    self.fail("halvion ended with status %s; log %s" % (rc, app.log_path))

    def _failed(self):
        result = getattr(self._outcome, "result", None)
        if result is None:
            return False
        problems = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(test is self for test, _ in problems)

    def encrypting_peer(self, peer, room_id):
        """An EncryptingPeer for peer in room_id, stopped when the test ends."""
        client = EncryptingPeer(peer, room_id)
        self.addCleanup(client.close)
        return client

    def dev_appstore(self):
        """The development catalogue (scripts/appstore) for this test, stopped when it ends: its
        address, for HALVION_DEV_STORE_URL and HALVION_DEV_GATEWAY_URL."""
        store_dir = os.path.join(artifacts_dir(), "appstore")
        url = subprocess.check_output([os.path.join(SOURCE_DIR, "scripts", "appstore"), "start", "--dir", store_dir],
                                      text=True).strip()
        self.addCleanup(subprocess.call, [os.path.join(SOURCE_DIR, "scripts", "appstore"), "stop", "--dir", store_dir])
        return url

    def sync_gate(self):
        """A SyncGate in front of the homeserver, closed when the test ends."""
        gate = SyncGate(self.hs.base_url)
        self.addCleanup(gate.close)
        return gate

    def launch(self, profile=None, args=(), env=None, start=True, homeserver_url=None):
        """A halvion with a profile of its own, started (unless start=False), offered
        homeserver_url (default: the run's homeserver) on its sign-in screen."""
        name = self.id().split(".")[-1]
        digest = hashlib.sha1(self.id().encode()).hexdigest()[:6]
        root = os.path.join(artifacts_dir(), "profiles", "%s-%s" % (name[:40], digest))
        app = App(homeserver_url or self.hs.base_url, root, profile or "e2e", args=args, env=env,
                  name="%s-%d" % (name, len(self.apps) + 1))
        self.apps.append(app)
        if start:
            app.start()
        return app

    def signed_in_app(self, user=None, key_prompts=False):
        """A new user and a halvion signed in as that user, on the messenger."""
        user = user or self.hs.register("me")
        app = self.launch()
        sign_in(app, user.localpart, user.password, key_prompts=key_prompts)
        return app, user


def main():
    unittest.main(verbosity=2)


if __name__ == "__main__":
    sys.exit("import this module from a test file")
