#!/usr/bin/env python3
"""Reads the device-ID tables out of the chip maker's programming documents.

    extract_document_ids.py TEXT_DIR > document-ids.tsv

TEXT_DIR holds the documents converted with `pdftotext -layout`, one file per document named
after its number (41204G.txt). The tables give an ID either as a DEVID2 byte and the top three
bits of DEVID1 (PIC18: "21h  011x xxxx"), as the nine device bits of a 14-bit ID word
("01 0100 001  x xxxx"), the revision bits written as x, or, for the 24-bit-word parts, as
the whole DEVID register in hex ("0x0F0D" or "0447h"). The output lists every part found with
its ID (revision bits zero) and the document it came from; the device checker compares it with
the facts table. Standard library only.
"""

import os
import re
import sys

NAME = r"(?<![\w/])((?:rf)?PIC1[0-9][A-Z]{0,2}[0-9]{2,5}[A-Z0-9]*)(?:\s*\(\d\))?\s+"
# Device bits then revision placeholders: "01 0100 001  x xxxx", "00 1110 0100  XXXX".
BITS = re.compile(NAME + r"((?:[01]{2,4}\s){2,4})\s*([xXnN](?:\s?[xXnN]{4})?|[xXnN]{4})(?![\w])")
# DEVID2 in hex, then DEVID1 in bits ("21h  011x xxxx", "11h  0101 xxxx") or hex ("08h  E0h").
BYTES = re.compile(NAME + r"([0-9A-F]{2})h?\s+([01]{3,4}\s?[xX]{1,2}\s?[xX]{3,4}|[0-9A-F]{2}h)", re.I)
# 24-bit-word parts: the whole DEVID register in hex ("dsPIC33FJ32GP202   0x0F0D"); the
# revision is in the separate DEVREV word.
WIDE = re.compile(r"(?<![\w/])((?:ds)?PIC(?:3[03]F|24[HF])[A-Z0-9]+)\s+"
                  r"(?:0x([0-9A-F]{4})(?![0-9A-F])|([0-9A-F]{4})h)")


def ids_in(text):
    found = {}
    for line in text.splitlines():
        for match in BITS.finditer(line):
            name, device, revision = match.groups()
            bits = device.replace(" ", "") + revision.replace(" ", "")
            if len(bits) in (14, 16):
                found.setdefault(name.upper(), int(bits.translate(ZERO), 2))
        for match in BYTES.finditer(line):
            name, devid2, devid1 = match.groups()
            if devid1.lower().endswith("h"):
                low = int(devid1[:2], 16)
            else:
                low = int(devid1.replace(" ", "").translate(ZERO), 2)
            found.setdefault(name.upper(), (int(devid2, 16) << 8) | low)
        for match in WIDE.finditer(line):
            name = match.group(1).upper().replace("DSPIC", "dsPIC")
            # DS39768C Table 6-1 prints the 128 KB parts as "PIC24FJ128GAGA0xx".
            name = name.replace("GAGA", "GA")
            found.setdefault(name, int(match.group(2) or match.group(3), 16))
    return found


ZERO = str.maketrans("xXnN", "0000")


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    rows = {}
    for file_name in sorted(os.listdir(argv[1])):
        if not file_name.endswith(".txt"):
            continue
        document = "DS" + file_name[:-4].upper()
        with open(os.path.join(argv[1], file_name), encoding="utf-8", errors="replace") as f:
            for name, device_id in ids_in(f.read()).items():
                rows.setdefault(name, []).append((device_id, document))
    print("# Device IDs (revision bits zero) from the device-ID tables of the chip maker's")
    print("# programming documents; written by extract_document_ids.py.")
    print("name\tdevice_id\tdocument")
    for name in sorted(rows):
        for device_id, document in rows[name]:
            print(f"{name}\t0x{device_id:04X}\t{document}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
