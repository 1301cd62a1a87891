#!/usr/bin/env python3
"""Installs the build into a fresh prefix and checks what the desktop reads there: the desktop
entry (desktop-file-validate), the AppStream record (appstreamcli validate), every hicolor icon
at its size, the D-Bus activation service, the bundle icons, and the installed executable
running from the prefix."""
import argparse
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile

failures = []
passed = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    (passed if ok else failures).append(what)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--app-id", required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--version", required=True)
    a = ap.parse_args()

    shutil.rmtree(a.prefix, ignore_errors=True)
    r = run(["cmake", "--install", a.build, "--prefix", a.prefix])
    check(r.returncode == 0, "cmake --install into a fresh prefix\n" + r.stdout[-2000:])
    share = os.path.join(a.prefix, "share")
    desktop = os.path.join(share, "applications", a.app_id + ".desktop")
    metainfo = os.path.join(share, "metainfo", a.app_id + ".metainfo.xml")
    service = os.path.join(share, "dbus-1", "services", a.app_id + ".service")
    exe = os.path.join(a.prefix, "bin", "halvion")

    r = run(["desktop-file-validate", desktop])
    check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate: " + (r.stdout.strip() or "clean"))
    # The identifier is reverse-DNS of two parts whose last one AppStream takes for the old
    # ".desktop" suffix of desktop-file names; that one finding is lowered to a note, every other
    # warning still fails.
    r = run(["appstreamcli", "validate", "--no-net", "--override=cid-desktopapp-is-not-rdns=info", metainfo])
    check(r.returncode == 0, "appstreamcli validate:\n" + r.stdout.strip())

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop)
    e = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
    check(e.get("Name") == a.name, "the entry is named %r" % e.get("Name"))
    check(e.get("Icon") == a.app_id, "the entry's icon is the shipped one (%r)" % e.get("Icon"))
    check("x-scheme-handler/matrix" in e.get("MimeType", "").split(";"), "matrix: links are handled")
    check(e.get("DBusActivatable") == "true", "the entry is D-Bus activatable")

    for size in (16, 24, 32, 48, 64, 128, 256, 512):
        icon = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", a.app_id + ".png")
        check(os.path.exists(icon) and png_size(icon) == (size, size), "hicolor icon %dx%d" % (size, size))
    svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", a.app_id + ".svg")
    check(os.path.exists(svg), "scalable icon")

    svc = configparser.ConfigParser(interpolation=None)
    svc.optionxform = str
    svc.read(service)
    s = svc["D-BUS Service"] if svc.has_section("D-BUS Service") else {}
    check(s.get("Name") == a.app_id, "the D-Bus service owns the entry's name")
    check(s.get("Exec") == exe, "the D-Bus service starts the installed executable (%r)" % s.get("Exec"))

    icons = os.path.join(a.build, "desktop", "icons")
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        check(png_size(os.path.join(icons, name)) == (size, size), "bundle icon " + name)
    with open(os.path.join(icons, "icon.icns"), "rb") as f:
        icns = f.read()
    check(icns[:4] == b"icns" and struct.unpack(">I", icns[4:8])[0] == len(icns), "icon.icns is whole")
    with open(os.path.join(icons, "icon.ico"), "rb") as f:
        ico = f.read()
    check(ico[:4] == b"\0\0\1\0" and struct.unpack("<H", ico[4:6])[0] == 4, "icon.ico holds four sizes")
    plist = os.path.join(a.build, "desktop", "Info.plist")
    with open(plist) as f:
        text = f.read()
    check("<string>%s</string>" % a.app_id in text and "<string>10.13</string>" in text and "icon.icns" in text,
          "the bundle record names the identifier, macOS 10.13 and the icon")

    r = run([exe, "--version"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    check(r.returncode == 0 and ("%s %s" % (a.name, a.version)) in r.stdout, "the installed executable runs: " + r.stdout.strip())
    with tempfile.TemporaryDirectory() as data:
        shot = os.path.join(data, "gallery.png")
        env = dict(os.environ, HALVION_DATA_DIR=data, QT_QPA_PLATFORM="offscreen")
        r = run([exe, "--kit-gallery", "--screenshot", shot, "--screenshot-after", "300"], env=env, cwd=data, timeout=120)
        check(r.returncode == 0 and png_size(shot) is not None, "the installed executable shows its window\n" + r.stdout[-2000:])

    print("%d passed, %d failed" % (len(passed), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
