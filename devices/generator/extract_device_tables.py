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
    # Rows in the table's column order: name, source, device ID, program, EEPROM, configuration
    # words, latches, erase row, data sheet (None: the table does not give it).
    out = []
    # pic14 map: id, flash, eeprom, data sheet, config, data, calib, #config, #calib,
    # #latches, erase size.
    pic14_ids = ids(f"{source}/pic14.h")
    for name, f in rows(f"{source}/pic14.c"):
        out.append((name, "pickle", pic14_ids.get(f[0]), int(f[1]), int(f[2]), int(f[7]),
                    int(f[9]), int(f[10]) or None, f[3]))
    # pic16 map: id, flash (words), eeprom, data sheet, REV4, panel size, P9, P9A, P10, P11,
    # config address, #config, erase size.
    pic16_ids = ids(f"{source}/pic16.h")
    for name, f in rows(f"{source}/pic16.c"):
        out.append((name, "pickle", pic16_ids.get(f[0]), 2 * int(f[1]), int(f[2]), int(f[11]),
                    int(f[5]) // 2, int(f[12]) // 2 or None, f[3]))
    # pic24 map: id, flash (instructions), eeprom, data sheet, config address, #config,
    # FUID address, #FUID, calibration address, #calibration, code panel, data panel.
    pic24_ids = ids(f"{source}/pic24.h")
    for name, f in rows(f"{source}/pic24.c"):
        out.append((name, "pickle", pic24_ids.get(f[0]), int(f[1]), int(f[2]), int(f[5]),
                    int(f[10]), None, f[3]))
    if len(argv) == 3:
        with open(f"{argv[2]}/deviceRW.c") as handle:
            text = handle.read()
        for match in OPENPROG_PIC18.finditer(text):
            size, eeprom, panel = (int(f.strip(), 0) for f in match.group(2).split(",")[:3])
            for part in match.group(1).split(","):
                out.append(("PIC" + part.strip(), "openprog", None, size, eeprom, None,
                            panel // 2, None, None))
    for row in sorted(out, key=lambda r: r[:2]):
        name, table, device_id, *rest = row
        shown = ["-" if v is None else str(v) for v in rest]
        print("\t".join([name, table, "-" if device_id is None else f"0x{device_id:04X}"]
                        + shown))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
