#!/usr/bin/env python3
"""Checks a text file for catalogue keys missing from en.json.

A key is a back-quoted `namespace.key` whose namespace is one of the catalogue's namespaces
(or one given with --namespace). A quoted text directly followed by its key in parentheses,
  "Retry" (`common.retry`)
must match the catalogue's text exactly. A key that ends in "_" (built at run time from a
prefix) is satisfied by any catalogue key with that prefix. Plural keys are satisfied by their
"_one"/"_other" forms.

usage: tools/i18n_keys.py FILE [--catalogue resources/locales/en.json] [--namespace NS ...]
       [--ignore KEY ...]  keys whose text is deliberately worded differently
       [--list]    print every key found with its text instead of checking
exit status 0 when nothing is missing or different, 1 otherwise.
"""
import argparse
import json
import os
import re
import sys

KEY = re.compile(r"`([a-z][a-z0-9_]*)\.([a-z0-9][A-Za-z0-9_]*)`")
# "Text" (`ns.key`) or "Text" (`ns.key`, ...) – the text right before the key.
QUOTED = re.compile(r'"([^"\n]*)"\s*\(`([a-z][a-z0-9_]*\.[a-z0-9][A-Za-z0-9_]*)`')
PLURAL = ("_zero", "_one", "_other")


def flatten(catalogue):
    out = {}
    for ns, texts in catalogue.items():
        if isinstance(texts, dict):
            for k, v in texts.items():
                out[f"{ns}.{k}"] = v
    return out


def has_key(texts, key):
    if key in texts:
        return True
    if key.endswith("_"):
        return any(k.startswith(key) for k in texts)
    return any(key + s in texts for s in PLURAL)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Checks a text file for catalogue keys missing from en.json.")
    ap.add_argument("file")
    ap.add_argument("--catalogue", default=os.path.join(here, "..", "resources", "locales", "en.json"))
    ap.add_argument("--namespace", action="append", default=[])
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--ignore", action="append", default=[],
                    help="a key whose catalogue text deliberately differs from the file")
    args = ap.parse_args()

    with open(args.catalogue, encoding="utf-8") as f:
        catalogue = json.load(f)
    texts = flatten(catalogue)
    namespaces = set(catalogue) | set(args.namespace)
    with open(args.file, encoding="utf-8") as f:
        doc = f.read()

    keys = {}
    for m in KEY.finditer(doc):
        if m.group(1) in namespaces:
            keys.setdefault(f"{m.group(1)}.{m.group(2)}", None)
    quoted = {}
    for m in QUOTED.finditer(doc):
        if m.group(2).split(".")[0] in namespaces:
            quoted.setdefault(m.group(2), set()).add(m.group(1))

    if args.list:
        for k in sorted(keys):
            print(k, "\t", " | ".join(sorted(quoted.get(k, []))))
        return 0

    missing = [k for k in sorted(keys) if not has_key(texts, k)]
    different = []
    for k, wanted in sorted(quoted.items()):
        # A quote that itself contains quotes is only picked up from its last part.
        if k in texts and k not in args.ignore and not any(
                w == texts[k] or (w[:1].isspace() and texts[k].endswith(w)) for w in wanted):
            different.append((k, texts[k], sorted(wanted)))
    for k in missing:
        print("missing:", k, ("  quoted: " + " | ".join(sorted(quoted[k]))) if k in quoted else "")
    for k, have, wanted in different:
        print(f"different: {k}: catalogue {have!r}, file {' | '.join(map(repr, wanted))}")
    print(f"{len(keys)} keys named, {len(missing)} missing, {len(different)} with other text,"
          f" {len(texts)} texts in {len(catalogue)} namespaces", file=sys.stderr)
    return 1 if missing or different else 0


if __name__ == "__main__":
    sys.exit(main())
