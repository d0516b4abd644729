#!/usr/bin/env python3
"""Prints pickle's rows of device-tables.tsv from its source folder.

    extract_device_tables.py PICKLE_SRC_DIR [OPENPROG_SRC_DIR] > rows.tsv

PICKLE_SRC_DIR holds pickle's pic14, pic16 and pic24 .c and .h files (GitHub GBert/misc,
pickle-ftdi/src). Only facts are taken: from the device map rows of the .c files, the device ID
(the header's #define of the ID name the row gives), the data sheet the row names, flash
size, EEPROM bytes, configuration words, write latches (PIC18: the write panel in bytes, halved
to words; 24-bit parts: the code panel in instructions) and erase size (PIC18: bytes, halved).
Program size is given as gputils counts it: words on 14-bit parts, bytes on PIC18, and
instructions on 24-bit parts, which gputils does not know.

OPENPROG_SRC_DIR holds OpenProgrammer's deviceRW.c (GitHub gordoste/openprog_tools): from each
PIC18 entry written with Write18Fx, the parts it names, their program size in bytes, EEPROM
bytes and write buffer (halved to words). Standard library only.
"""

import re
import sys

# {"18F2455,18F2458", PIC18, vpp, 3.3 V, Read18Fx, {...}, reserved, Write18Fx, {size, EEPROM,
# write buffer, erase codes, options}, ...}
OPENPROG_PIC18 = re.compile(r'\{"([^"]+)",\s*PIC18,[^{]*\{[^}]*\},[^,]*,\s*Write18Fx,\{([^}]*)\}')
MAP_ROW = re.compile(r'^\{"((?:ds)?PIC[0-9A-Z]+)",\s*([^}]*)\}')
DEFINE = re.compile(r"^#define\s+((?:ds)?PIC[0-9A-Z]+)\s+\((0x[0-9A-Fa-f]+)\)")


def ids(path):
    found = {}
    with open(path) as handle:
        for line in handle:
            match = DEFINE.match(line.strip())
            if match:
                found[match.group(1)] = int(match.group(2), 16)
    return found


def rows(path):
    with open(path) as handle:
        for line in handle:
            match = MAP_ROW.match(line.strip())
            if match:
                # Drop the comments some rows carry inside a field ("0/*256*/").
                fields = re.sub(r"/\*.*?\*/", "", match.group(2))
                yield match.group(1), [f.strip() for f in fields.split(",")]


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source = argv[1]
    out = []
    # pic14 map: id, flash, eeprom, data sheet, config, data, calib, #config, #calib,
    # #latches, erase size.
    pic14_ids = ids(f"{source}/pic14.h")
    for name, f in rows(f"{source}/pic14.c"):
        out.append((name, pic14_ids.get(f[0]), f[3], int(f[1]), int(f[2]), int(f[7]),
                    int(f[9]), int(f[10])))
    # pic16 map: id, flash (words), eeprom, data sheet, REV4, panel size, P9, P9A, P10, P11,
    # config address, #config, erase size.
    pic16_ids = ids(f"{source}/pic16.h")
    for name, f in rows(f"{source}/pic16.c"):
        out.append((name, pic16_ids.get(f[0]), f[3], 2 * int(f[1]), int(f[2]), int(f[11]),
                    int(f[5]) // 2, int(f[12]) // 2))
    # pic24 map: id, flash (instructions), eeprom, data sheet, config address, #config,
    # FUID address, #FUID, calibration address, #calibration, code panel, data panel.
    pic24_ids = ids(f"{source}/pic24.h")
    for name, f in rows(f"{source}/pic24.c"):
        out.append((name, pic24_ids.get(f[0]), f[3], int(f[1]), int(f[2]), int(f[5]),
                    int(f[10]), 0))
    if len(argv) == 3:
        with open(f"{argv[2]}/deviceRW.c") as handle:
            text = handle.read()
        for match in OPENPROG_PIC18.finditer(text):
            size, eeprom, panel = (int(f.strip(), 0) for f in match.group(2).split(",")[:3])
            for part in match.group(1).split(","):
                out.append(("PIC" + part.strip(), None, "-", size, eeprom, None, panel // 2, 0,
                            "openprog"))
    for row in sorted(out, key=lambda r: (r[0], r[-1] if len(r) > 8 else "pickle")):
        name, device_id, sheet, program, eeprom, config, latches, erase = row[:8]
        source = row[8] if len(row) > 8 else "pickle"
        shown_id = "-" if device_id is None else f"0x{device_id:04X}"
        print(f"{name}\t{source}\t{shown_id}\t{program}\t{eeprom}\t"
              f"{'-' if config is None else config}\t{latches}\t{erase if erase else '-'}\t"
              f"{sheet}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
