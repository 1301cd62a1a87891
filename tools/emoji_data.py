#!/usr/bin/env python3
"""Converts the npm emoji data set into the compact resource the program bundles.

Usage: emoji_data.py DATA_DIR OUT.json
DATA_DIR is the installed `emojibase-data` package. The output keeps only what the catalogue
reads: [unicode, label, hexcode, group, version] per emoji (group -1 when the data set gives
none; version is the Emoji version that added it, from the full data file) and
the two shortcode sets, each hex code -> list of shortcodes, in lookup order.
"""
import json
import os
import sys

# Lookup order: the first set that lists an emoji gives all of its shortcodes.
SHORTCODE_SETS = ("joypixels", "emojibase")


def shortcode_set(path):
    with open(path, encoding="utf-8") as f:
        raw = json.load(f)
    return {hexcode: ([codes] if isinstance(codes, str) else list(codes)) for hexcode, codes in raw.items()}


def main():
    data_dir, out = sys.argv[1], sys.argv[2]
    with open(os.path.join(data_dir, "en", "compact.json"), encoding="utf-8") as f:
        compact = json.load(f)
    with open(os.path.join(data_dir, "en", "data.json"), encoding="utf-8") as f:
        versions = {e["hexcode"]: e.get("version", 0) for e in json.load(f)}
    emoji = [[e["unicode"], e["label"], e["hexcode"], e.get("group", -1), versions.get(e["hexcode"], 0)]
             for e in compact]
    sets = [shortcode_set(os.path.join(data_dir, "en", "shortcodes", name + ".json")) for name in SHORTCODE_SETS]
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"emoji": emoji, "shortcodes": sets}, f, ensure_ascii=False, separators=(",", ":"))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
