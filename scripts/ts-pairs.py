#!/usr/bin/env python3
"""Writes the translations of a Qt .ts file as the Windows build's catalog:
ts-pairs.py IN.ts OUT. OUT holds, for each finished message, its source and
its translation, each in UTF-8 and ended by a NUL (classlib reads it back,
ReadPairs). A message without a translation is left out, as lrelease leaves
it out of Qt's catalog."""
import sys
import xml.etree.ElementTree as ET


def pairs(path):
    for message in ET.parse(path).getroot().iter("message"):
        source = message.findtext("source")
        translation = message.find("translation")
        if source is None or translation is None or not translation.text:
            continue
        if translation.get("type") in ("unfinished", "vanished", "obsolete"):
            continue
        yield source, translation.text


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: ts-pairs.py IN.ts OUT")
    data = b"".join(
        source.encode() + b"\0" + translation.encode() + b"\0"
        for source, translation in pairs(sys.argv[1]))
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
