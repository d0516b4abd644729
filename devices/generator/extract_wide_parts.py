#!/usr/bin/env python3
"""Reads the memory maps and configuration registers of the 24-bit-word parts (dsPIC30F,
dsPIC33F, PIC24H, PIC24F) out of the Piklab project's XML device files.

    extract_wide_parts.py XML_DIR > wide-parts.json

XML_DIR holds the files of Piklab's src/devices/pic/xml_data folder (GPL-2 or later; facts
only: addresses, sizes, IDs, register masks and the names of their settings). The output is
one JSON object per part, sorted by name, that generate.py turns into descriptions; keeping
it in the project makes the library reproducible without Piklab at hand. Standard library
only.
"""

import json
import os
import sys
import xml.etree.ElementTree as ElementTree

ARCHITECTURES = ("30F", "33F", "24H", "24F")


def number(text):
    return int(text, 16) if text.lower().startswith("0x") else int(text)


def config_word(element):
    groups = []
    for mask in element.findall("mask"):
        items = []
        for value in mask.findall("value"):
            name = value.get("name", "")
            if name == "invalid":
                continue
            raw = value.get("value")
            items.append([name, raw if raw == "default" else number(raw)])
        groups.append({"name": mask.get("name"), "mask": number(mask.get("value")),
                       "items": items})
    return {"offset": number(element.get("offset")), "name": element.get("name"),
            "wmask": number(element.get("wmask")), "bvalue": number(element.get("bvalue")),
            "groups": groups}


def part(path):
    root = ElementTree.parse(path).getroot()
    if root.get("architecture") not in ARCHITECTURES:
        return None
    memory = {m.get("name"): [number(m.get("start")), number(m.get("end"))]
              for m in root.findall("memory")}
    return {"name": root.get("name"), "architecture": root.get("architecture"),
            "id": number(root.get("id")),
            "memory": {k: memory[k] for k in ("code", "config", "eeprom", "user_ids",
                                              "device_id") if k in memory},
            "config": [config_word(c) for c in root.findall("config")]}


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    parts = []
    for file_name in sorted(os.listdir(argv[1])):
        if file_name.endswith(".xml"):
            found = part(os.path.join(argv[1], file_name))
            if found:
                parts.append(found)
    parts.sort(key=lambda p: p["name"])
    print("[")
    print(",\n".join(json.dumps(p, separators=(",", ":")) for p in parts))
    print("]")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
