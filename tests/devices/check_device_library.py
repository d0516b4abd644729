#!/usr/bin/env python3
"""Checks the device library (devices/*.qdf) against the loader's rules and the chip facts.

    check_device_library.py DEVICES_DIR FACTS_TSV [ID_TABLE_TSV ...]

Every .qdf file is read line by line with the same rules as the program's loader: a line is
recognised by the key at its start (after leading blanks), keys compare without regard to
case and only over their own length, a number is the run of non-blanks after the first '='
($..., ...h and 0x... are hexadecimal), names are the text between the first two double
quotes. On top of the loader's own complaints (too many regions, groups or items, bad
configuration word numbers, region keys before any region) the checker holds the library to
what the rest of the program relies on: line and name lengths, a complete and mapped region
table, configuration groups whose choices fit their masks, and, for every 8-bit part found
in the facts table, the device ID, memory sizes and addresses and configuration defaults.

Prints one line per problem and exits 1 when there is any; prints a summary and exits 0
otherwise. Standard library only.
"""

import csv
import os
import re
import sys

MAX_LINE = 253
MAX_REGIONS = 8
MAX_CONFIG_WORDS = 16
MAX_GROUPS = 64
MAX_ITEMS = 32
MAX_REGION_NAME = 19
MAX_CONFIG_NAME = 39

REGION_TYPES = ["CODE", "DATA", "UID", "CONFIG", "CALIB", "DID"]
# The order of regions in every file: memory-window tabs and HEX output follow it, and the
# HEX writer stops at the device ID region when the ID is not saved, so it must come last.
REGION_ORDER = ["CODE", "CALIB", "DATA", "UID", "CONFIG", "DID"]
REGION_FIELDS = ["Name", "Address", "Start", "Size", "BlockSize", "EraseBlockSize", "Mask",
                 "Algorithm", "ProgCount", "ProgMult", "ProgTime", "EraseTime"]

# Keys in the order the loader tests them; the first match decides.
KEYS = ["CoreType=", "DeviceID=", "PowerUp=", "VddMax=", "VppVolt=", "Region=CODE",
        "Region=CALIB", "Region=DATA", "Region=UID", "Region=CONFIG", "Region=DID", "Name=",
        "Address=", "Start=", "Size=", "BlockSize=", "EraseBlockSize=", "Mask=", "Algorithm=",
        "ProgCount=", "ProgMult=", "ProgTime=", "EraseTime=", "ConfigLoc=", "ConfigBase=",
        "ConfigMask=", "GroupName=", "GroupMask=", "ItemName=", "ItemValue="]

CORE_TYPES = {12, 14, 15, 17, 18, 24, 30, 33}
# Values of the code region's Algorithm that both erase engines know (0: not erasable).
ERASE_ALGORITHMS = set(range(0, 18)) | {24, 25, 26, 30, 31, 33}
# Implemented bits of a program word per core.
CODE_MASKS = {12: 0x0FFF, 14: 0x3FFF, 15: 0x3FFF, 17: 0xFFFF, 18: 0xFFFF}
WIDE_CODE_MASK = 0xFFFFFF
# Facts-table family -> acceptable core types.
FAMILY_CORES = {"PIC_12": {12}, "PIC_14": {14}, "PIC_14H": {14, 15}, "PIC_16": {18}}


# What each programming document allows, independent of the generator's tables: the code
# region's erase algorithm, ProgTime range (us), least EraseTime, VppVolt range (1/16 V),
# highest VddMax (converter value: 199 = 5.5 V, 192 = 4.9 V, 169 = 3.6 V), the allowed
# BlockSize and EraseBlockSize of the code region and the Device ID mask (None: no ID
# region). The first row whose pattern matches the device name applies; LF parts take the
# 3.6 V limit, HV parts the shunt regulator's. A part the facts table lists must fall under some row.
FAMILY_BOUNDS = [
    # pattern, document, algorithm, ProgTime min-max, EraseTime min, VppVolt min-max,
    # VddMax max, BlockSize set, EraseBlockSize, ID mask
    (r"^PIC16F5[479]$", "DS41207/41208/41243", 2, (1000, 2000), 10000, (200, 216), 199,
     {1, 4}, 1, None),
    (r"^PIC16F8[34]$", "DS30262", 1, (20000, None), 10000, (192, 224), 199, {1}, 1, None),
    (r"^PIC16F84A$", "DS30262", 7, (8000, None), 8000, (192, 224), 199, {1}, 1, 0x3FE0),
    (r"^PIC16F62[78]$", "DS30034", 1, (13000, None), 10000, (192, 224), 199, {1}, 1, 0x3FE0),
    (r"^PIC16F87[0-7]$", "DS39025", 1, (8000, None), 8000, (200, 216), 199, {1}, 1, 0x3FE0),
    (r"^PIC16F87[3467]A$", "DS39589", 8, (1000, None), 8000, (200, 216), 199, {8}, 8, 0x3FE0),
    (r"^PIC16F(8[78]|81[89])$", "DS39607/39603", 8, (1000, None), 8000, (200, 216), 199,
     {4}, 32, 0x3FE0),
    (r"^PIC16F(7[2-7]|7[3-7]7)$", "DS30324/39588/30492", 2, (1000, 3000), 30000, (204, 212),
     199, {2}, 2, 0x3FE0),
    (r"^PIC16F716$", "DS40245", 2, (1000, 2000), 6000, (176, 216), 199, {4}, 4, 0x3FE0),
    (r"^PIC(12F629|12F675|16F630|16F676)$", "DS41191", 5, (2500, None), 8000, (136, 216),
     199, {1}, 1, 0x3FE0),
    (r"^PIC16F(627|628|648)A$", "DS41196", 9, (4000, None), 6000, (160, 216), 199, {1}, 1,
     0x3FE0),
    (r"^PIC16(F|HV)785$", "DS41237", 9, (2500, None), 6000, (160, 192), 199, {1, 4}, 16,
     0x3FE0),
    (r"^PIC(12F635|12F683|16F631|16F63[69]|16F677|16F68[4-9]|16F690)$", "DS41204", 9,
     (2500, None), 6000, (160, 208), 199, {1, 4}, 16, 0x3FE0),
    (r"^PIC16F88[2-7]$", "DS41287", 9, (2500, None), 6000, (160, 192), 199, {4, 8}, 16,
     0x3FE0),
    (r"^PIC16F9(1[3467]|46)$", "DS41244", 9, (2500, None), 6000, (160, 192), 199, {8}, 16,
     0x3FE0),
    (r"^PIC1[26](F|HV)6(09|1[05-7])$", "DS41284", 14, (2500, None), 6000, (160, 208), 199,
     {1, 4}, 1, 0x3FE0),
    # Of the PIC12F61X kind (DS41284), from pickle's map: externally timed, 4 latches.
    (r"^PIC12(F|HV)752$", "DS41561, pickle", 14, (3000, None), 6000, (160, 208), 199, {1, 4},
     {1, 16}, 0x3FE0),
    (r"^PIC16(F|HV)753$", "DS41686, pickle", 14, (3000, None), 6000, (160, 208), 199, {1, 4},
     {1, 16}, 0x3FFF),
    (r"^PIC16L?F72[2-7]A?$", "DS41332", 14, (1000, 2100), 5000, (128, 144), 199, {8}, 32,
     0x3FE0),
    (r"^PIC16L?F(182[67]|193[346789])$", "DS41390/41360", 9, (2500, None), 5000, (128, 144),
     199, {8}, 32, 0x3FE0),
    # Same document (DS41390); 16 write latches and 16-word rows from two device tables.
    (r"^PIC12L?F1822$", "DS41390, device tables", 9, (2500, None), 5000, (128, 144), 199, {16},
     16, 0x3FE0),
    # Enhanced mid-range parts whose document is not at hand: the command set and times of
    # DS41390/41360, write latches and rows as pickle's map gives them (8, 16 or 32 words).
    (r"^PIC(12L?F157[12]|12L?F1612|16L?F145[459]|16L?F161[3-9]|16L?F17[01][3-9]|16L?F178[89])$",
     "pickle, revision word apart", 9, (2500, None), 5000, (128, 144), 199, {8, 16, 32},
     {16, 32}, 0x3FFF),
    (r"^PIC(10L?F32[02]|12L?F1(501|552|840)|16L?F1(50[3789]|5[12][0-9]|55[49]|78[2-7]|847)"
     r"|16L?F19(0[2-7]|4[67])|16L?F182[3-589]|16F1829LIN|12LF1840T(39|48)A|16LF1824T39A)$",
     "pickle", 9, (2500, None), 5000, (128, 144), 199, {8, 16, 32}, {16, 32}, 0x3FE0),
    # Mid-range parts of the DS41332 kind whose own document is not at hand (pickle's map).
    (r"^PIC16L?F(72[01]|707)$", "pickle, DS41332", 9, (2500, None), 5000, (128, 144), 199,
     {8, 32}, 32, 0x3FE0),
    (r"^PIC16C(717|77[01]|78[12])$", "DS30298", 0, (100, 100), 0, (204, 212), 199, {1}, 1,
     0x3FE0),
    (r"^PIC16C", "DS30228/30261/30457/40036", 0, (100, 100), 0, (204, 212), 199, {1}, 1, None),
    (r"^PIC17C7", "DS30274", 0, (100, 100), 0, (204, 212), 199, {1}, 1, 0xFFE0),
    (r"^PIC18F[68]([34]10|[34]9[03])$", "DS39624", 12, (2000, None), 30000, (160, 192), 199,
     {8}, 32, 0xFFE0),
    (r"^PIC18F(2[45][28]|4[45][28]|[124][23]20|[24][45]39|[24][34]31|[68](525|621|585|680))$",
     "DS39576/39592/30480/30500/30499/39606", 3, (1000, None), 5000, (144, 212), 199, {4}, 32,
     0xFFE0),
    (r"^PIC18F[24][45]2[03]$", "DS39622/39759", 11, (1000, None), 5000, (144, 200), 199, {16},
     32, 0xFFF0),
    (r"^PIC18F[24]([2-6][0-9]{2})$", "DS39622", 11, (1000, None), 5000, (144, 200), 199,
     {4, 8, 16, 32}, 32, 0xFFE0),
    (r"^PIC18F1[23]30$", "DS39752", 11, (1000, None), 5000, (144, 200), 199, {4}, 32, 0xFFE0),
    (r"^PIC18F[24][3-6]K20$", "DS41297", 16, (1000, None), 5000, (128, 144), 169,
     {4, 16, 32}, 32, 0xFFE0),
    (r"^PIC18L?F1[34]K22$", "DS41357", 16, (1000, None), 5000, (128, 144), 199, {4, 8}, 32,
     0xFFE0),
    # K22: VIHH VDD+4.5 to 9 V (D110), so VDD stays at 3.6 V or less; P11 12-15 ms.
    (r"^PIC18L?F[24][3-6]K22$", "DS41398", 16, (1000, None), 12000, (128, 144), 169, {32}, 32,
     0xFFE0),
    (r"^PIC18L?F[24][4-6]K50$", "DS41630, pickle", 16, (1000, None), 15000, (128, 144), 169,
     {32}, 32, 0xFFE0),
    (r"^PIC18L?F1[34]K50$", "DS41342, pickle", 16, (1000, None), 5000, (128, 144), 169, {4, 8},
     32, 0xFFE0),
    (r"^PIC18L?F[0-9]{2}J[0-9]{2}$", "DS39687/39644/39688", 13, (2800, None), 475, (0, 64),
     169, {32}, 512, 0xFFE0),
    # 24-bit-word parts (ID mask 0xFFFF: the revision is in the separate DEVREV word).
    # dsPIC30F: externally timed 2 ms writes and erases (TPROG, TERA 1-4 ms), VIHH
    # 9.00-13.25 V, bulk erase at VDD 4.5 V or more, rows of 32 instructions.
    (r"^dsPIC30F(1010|202[03])$", "DS70284 (SMPS)", 31, (None, None), 0, (0, 200), 199,
     None, None, 0xFFFF),
    (r"^dsPIC30F", "DS70102", 30, (1000, 4000), 1000, (144, 212), 199, {32}, 32, 0xFFFF),
    # dsPIC33F/PIC24H: key-sequence entry at VDD (3.6 V at most), rows of 64 instructions,
    # pages of 512, P13 1.5 ms row programming, P11 bulk erase up to 270 ms (milliseconds).
    (r"^(dsPIC33FJ|PIC24HJ)", "DS70152", 33, (1500, None), 270, (0, 64), 169, {64}, 512,
     0xFFFF),
    # PIC24FJ: as above, with P13 2 ms row programming and P11 400 ms chip erase at least.
    (r"^PIC24FJ", "DS39768/39907", 24, (2000, None), 400, (0, 64), 169, {64}, 512, 0xFFFF),
]
LOW_VOLTAGE_VDD = 169
# HV parts clamp their supply with a shunt regulator: 4.9 V at most (DS41237 Table 6-1 note 1).
SHUNT_REGULATOR_VDD = 192


def family_bounds(name):
    for row in FAMILY_BOUNDS:
        if re.search(row[0], name):
            return row
    return None


def check_bounds(name, device):
    """Holds a description to what its programming document allows."""
    row = family_bounds(name)
    if row is None:
        return []
    (_, document, algorithm, (prog_min, prog_max), erase_min, (vpp_min, vpp_max), vdd_max,
     blocks, erase_block, id_mask) = row
    problems = []
    where = f"({document})"
    fields = device.fields
    if "LF" in name:
        vdd_max = min(vdd_max, LOW_VOLTAGE_VDD)
    if "HV" in name:
        vdd_max = min(vdd_max, SHUNT_REGULATOR_VDD)
    if fields["VddMax"] > vdd_max:
        problems.append(f"VddMax {fields['VddMax']} ({307 / (255 - fields['VddMax']):.2f} V) "
                        f"above {vdd_max} ({307 / (255 - vdd_max):.2f} V) {where}")
    if not vpp_min <= fields["VppVolt"] <= vpp_max:
        problems.append(f"VppVolt {fields['VppVolt']} outside {vpp_min}-{vpp_max} {where}")
    code = device.region("CODE")
    if code is not None:
        if algorithm is not None and code["Algorithm"] != algorithm:
            problems.append(f"CODE Algorithm {code['Algorithm']}, the family uses {algorithm} "
                            f"{where}")
        if blocks is not None and code["BlockSize"] not in blocks:
            problems.append(f"CODE BlockSize {code['BlockSize']}, the family writes "
                            f"{' or '.join(map(str, sorted(blocks)))} words {where}")
        rows = erase_block if isinstance(erase_block, set) else {erase_block}
        if erase_block is not None and code["EraseBlockSize"] not in rows:
            problems.append(f"CODE EraseBlockSize {code['EraseBlockSize']}, the family erases "
                            f"rows of {' or '.join(map(str, sorted(rows)))} {where}")
    for region in device.regions:
        if region["type"] in ("CODE", "UID") and region["BlockSize"] > 0:
            time = region["ProgTime"]
            if prog_min is not None and time < prog_min:
                problems.append(f"{region['type']} ProgTime {time} us under {prog_min} {where}")
            if prog_max is not None and time > prog_max:
                problems.append(f"{region['type']} ProgTime {time} us over {prog_max} {where}")
        if region["EraseTime"] < erase_min:
            problems.append(f"{region['type']} EraseTime {region['EraseTime']} under "
                            f"{erase_min} {where}")
    did = device.region("DID")
    if id_mask is None and did is not None:
        problems.append(f"Device ID region on a family without a device ID {where}")
    if id_mask is not None and did is None:
        problems.append(f"no Device ID region; the family has one (mask 0x{id_mask:04X}) "
                        f"{where}")
    if id_mask is not None and did is not None and did["Mask"] != id_mask:
        problems.append(f"Device ID Mask 0x{did['Mask']:04X}, the family needs 0x{id_mask:04X} "
                        f"{where}")
    return problems


def read_document_ids(paths):
    """The second ID tables: name -> [(ID, document or device table)]. A table's rows name
    their document, or their source table; rows without an ID ("-") are skipped."""
    ids = {}
    for path in paths:
        with open(path, newline="") as handle:
            rows = [line for line in handle if not line.startswith("#")]
        for row in csv.DictReader(rows, delimiter="\t"):
            if row["device_id"] != "-":
                ids.setdefault(row["name"], []).append(
                    (int(row["device_id"], 16), row.get("document") or row["source"]))
    return ids


# Where the facts table and a document's ID table disagree, the side taken and why. Every
# disagreement the check finds must be here.
ID_DISAGREEMENTS = {
    ("PIC16F1933", "DS41360A"): "DS41360A is the Advance Information issue (0x2320); the "
                                "facts (0x2300, the maker's device packs) are later",
    ("PIC16LF1933", "DS41360A"): "DS41360A is the Advance Information issue (0x2420); the "
                                 "facts (0x2400, the maker's device packs) are later",
}
ID_DISAGREEMENTS[("dsPIC33FJ16MC304", "DS70152E")] = (
    "DS70152E Table 7-1 prints 0x0FD3; pickle and OpenProgrammer's ID list give 0x0F03, next "
    "to the 16GP304's 0x0F07")
ID_DISAGREEMENTS[("dsPIC33FJ16GP304", "DS70152E")] = (
    "DS70152E Table 7-1 prints 0x0FD7 (and 0x0FD3 for the 16MC304); Piklab and a second "
    "public device-ID table give 0x0F07 (0x0F03), in line with the family's other IDs")
for _part, _id in (("PIC12F1840", "0x1B80"), ("PIC12LF1840", "0x1BC0")):
    ID_DISAGREEMENTS[(_part, "pickle")] = (
        f"pickle's #define is a typo: the comment above it gives {_id}, as the facts do")
ID_DISAGREEMENTS[("PIC12LF1501", "pickle")] = (
    "pickle gives 0x2C80; the facts and OpenProgrammer's ID list give 0x2D80")
for _part in ("PIC18F2423", "PIC18F2523", "PIC18F4423", "PIC18F4523"):
    ID_DISAGREEMENTS[(_part, "DS39622K")] = (
        "DS39622K's table writes DEVID1 bit 4 as x for this part while its notes 1-2 say the "
        "bit tells it from the 2420/2520/4420/4520; DS39759A Table 5-2 and the facts agree")


def check_document_ids(name, device, document_ids):
    problems = []
    did = device.region("DID")
    if did is None:
        return problems
    for value, document in document_ids.get(name, []):
        mask = did["Mask"]
        if value & mask != device.fields["DeviceID"] & mask and \
                (name, document) not in ID_DISAGREEMENTS:
            problems.append(f"DeviceID 0x{device.fields['DeviceID']:04X}, {document} gives "
                            f"0x{value & mask:04X}: resolve it or list it in ID_DISAGREEMENTS")
    return problems


def parse_number(line):
    """The loader's number rule applied to a whole line."""
    equals = line.find("=")
    if equals < 0:
        return 0
    value = ""
    for ch in line[equals + 1:]:
        if ch in " \t\r\n":
            break
        value += ch
    if not value:
        return 0
    if value[0] == "$":
        return _hex(value[1:])
    if value[-1] in "hH" or value[:2] in ("0x", "0X"):
        return _hex(value)
    sign = 1
    digits = value
    if digits[:1] in "+-" and digits:
        sign = -1 if digits[0] == "-" else 1
        digits = digits[1:]
    number = 0
    for ch in digits:
        if not ch.isdigit():
            break
        number = number * 10 + int(ch)
    return sign * number


def _hex(text):
    if text[:2] in ("0x", "0X"):
        text = text[2:]
    number = 0
    for ch in text:
        if ch not in "0123456789abcdefABCDEF":
            break
        number = number * 16 + int(ch, 16)
    return number


def parse_quoted(line):
    """The full text between the first two double quotes (None without a quote)."""
    first = line.find('"')
    if first < 0:
        return None
    end = line.find('"', first + 1)
    return line[first + 1:] if end < 0 else line[first + 1:end]


def match_key(line):
    text = line.lstrip(" \t")
    for key in KEYS:
        if text[:len(key)].lower() == key.lower():
            return key
    return None


class Device:
    def __init__(self):
        self.fields = {"CoreType": 14, "DeviceID": 0, "PowerUp": 0, "VddMax": 194,
                       "VppVolt": 208}
        self.regions = []   # dicts: type, line, set (keys given), and the fields
        self.words = [{"ConfigBase": 0, "ConfigMask": 0, "groups": [], "given": False}
                      for _ in range(MAX_CONFIG_WORDS)]

    def region(self, kind):
        return next((r for r in self.regions if r["type"] == kind), None)


def load(path):
    """Reads one device file; returns (device, problems)."""
    device = Device()
    problems = []
    word = 0
    with open(path, "rb") as handle:
        raw_lines = handle.read().decode("latin-1").split("\n")
    if raw_lines and raw_lines[-1] == "":
        raw_lines.pop()
    for number, line in enumerate(raw_lines, 1):
        where = f"line {number}"
        line = line.rstrip("\r")
        if len(line) > MAX_LINE:
            problems.append(f"{where}: {len(line)} characters, more than {MAX_LINE}")
            line = line[:MAX_LINE]
        key = match_key(line)
        if key is None:
            continue
        name = key[:-1] if key.endswith("=") else key
        if key.startswith("Region="):
            if len(device.regions) >= MAX_REGIONS:
                problems.append(f"{where}: more than {MAX_REGIONS} regions")
                continue
            device.regions.append({"type": key[len("Region="):], "line": number, "set": set(),
                                   "Name": "", "Address": 0, "Start": 0, "Size": 0,
                                   "BlockSize": 1, "EraseBlockSize": 1, "Mask": 0xFFFF,
                                   "Algorithm": 0, "ProgCount": 0, "ProgMult": 0,
                                   "ProgTime": 0, "EraseTime": 0})
        elif name in device.fields:
            device.fields[name] = parse_number(line)
        elif name in REGION_FIELDS:
            if not device.regions:
                problems.append(f"{where}: {name} before the first Region line")
                continue
            region = device.regions[-1]
            if name == "Name":
                text = parse_quoted(line)
                if text is None:
                    problems.append(f"{where}: region name without quotes")
                    text = ""
                if len(text) > MAX_REGION_NAME:
                    problems.append(f"{where}: region name \"{text}\" longer than "
                                    f"{MAX_REGION_NAME} characters")
                region["Name"] = text[:MAX_REGION_NAME]
            else:
                region[name] = parse_number(line)
            region["set"].add(name)
        elif name == "ConfigLoc":
            word = parse_number(line)
            if not 0 <= word < MAX_CONFIG_WORDS:
                problems.append(f"{where}: configuration word {word} outside 0-15")
                word = 0
            device.words[word]["given"] = True
        elif name in ("ConfigBase", "ConfigMask"):
            device.words[word][name] = parse_number(line)
            device.words[word]["given"] = True
        elif name == "GroupName":
            groups = device.words[word]["groups"]
            if len(groups) >= MAX_GROUPS:
                problems.append(f"{where}: more than {MAX_GROUPS} groups in word {word}")
                continue
            text = _config_name(line, where, problems)
            groups.append({"name": text, "mask": 0, "items": [], "line": number})
        elif name == "GroupMask":
            groups = device.words[word]["groups"]
            if groups:
                groups[-1]["mask"] = parse_number(line)
        elif name == "ItemName":
            groups = device.words[word]["groups"]
            if not groups:
                problems.append(f"{where}: ItemName before the first GroupName of word {word}")
                continue
            items = groups[-1]["items"]
            if len(items) >= MAX_ITEMS:
                problems.append(f"{where}: more than {MAX_ITEMS} items in group "
                                f"\"{groups[-1]['name']}\"")
                continue
            items.append([_config_name(line, where, problems), 0])
        elif name == "ItemValue":
            groups = device.words[word]["groups"]
            if groups and groups[-1]["items"]:
                groups[-1]["items"][-1][1] = parse_number(line)
            else:
                problems.append(f"{where}: ItemValue before the first ItemName of its group")
    return device, problems


def _config_name(line, where, problems):
    text = parse_quoted(line)
    if text is None:
        problems.append(f"{where}: name without quotes")
        return ""
    if not text:
        problems.append(f"{where}: empty name")
    if len(text) > MAX_CONFIG_NAME:
        problems.append(f"{where}: name \"{text}\" longer than {MAX_CONFIG_NAME} characters")
    return text[:MAX_CONFIG_NAME]


def map_address(address):
    """Image slot of an address, None when unmapped (the memory image's address map)."""
    if address < 0:
        return None
    hi = address >> 16
    if hi in (0x00, 0x01):
        return address
    table = {0x10: (0x21000, 0xFF), 0x18: (0x21800, 0xFF), 0x1F: (0x21F00, 0xFF),
             0x3F: (0x20000, 0xFFF), 0x40: (0x21000, 0x7FF), 0x78: (0x20000, 0xFFF),
             0x7C: (0x21800, 0xFF), 0x7F: (0x21F00, 0xFF)}
    if hi not in table:
        return None
    base, mask = table[hi]
    return base + (address & mask)


def check_structure(device):
    problems = []
    core = device.fields["CoreType"]
    if core not in CORE_TYPES:
        problems.append(f"CoreType {core} is not a core the engines handle")
    if not 0 < device.fields["VddMax"] < 255:
        problems.append(f"VddMax {device.fields['VddMax']} outside 1-254")
    if not 0 < device.fields["VppVolt"] < 256:
        problems.append(f"VppVolt {device.fields['VppVolt']} outside 1-255")

    kinds = [r["type"] for r in device.regions]
    if "CODE" not in kinds:
        problems.append("no CODE region")
    for kind in set(kinds):
        if kinds.count(kind) > 1:
            problems.append(f"more than one {kind} region")
    ranks = [REGION_ORDER.index(k) for k in kinds]
    if ranks != sorted(ranks):
        problems.append(f"regions in the order {', '.join(kinds)}; expected the order "
                        f"{', '.join(REGION_ORDER)}")

    slots = {}
    for region in device.regions:
        label = f"{region['type']} region (line {region['line']})"
        # A probing load keeps the previous file's values for keys a file leaves out.
        missing = [f for f in REGION_FIELDS if f not in region["set"]]
        if missing:
            problems.append(f"{label} does not set {', '.join(missing)}")
        if not region["Name"]:
            problems.append(f"{label} has no name")
        if region["Size"] <= 0:
            problems.append(f"{label} has size {region['Size']}")
            continue
        if region["BlockSize"] < 0 or (region["BlockSize"] == 0 and region["type"] != "DID"):
            problems.append(f"{label} has BlockSize {region['BlockSize']}")
        if region["EraseBlockSize"] <= 0:
            problems.append(f"{label} has EraseBlockSize {region['EraseBlockSize']}")
        for index in range(region["Size"]):
            slot = map_address(region["Address"] + index)
            if slot is None:
                problems.append(f"{label}: address 0x{region['Address'] + index:X} is outside "
                                "the memory image")
                break
            if slot in slots and slots[slot] is not region:
                problems.append(f"{label} overlaps the {slots[slot]['type']} region at "
                                f"address 0x{region['Address'] + index:X}")
                break
            slots[slot] = region

    code = device.region("CODE")
    if code is not None:
        if code["Algorithm"] not in ERASE_ALGORITHMS:
            problems.append(f"CODE region Algorithm {code['Algorithm']} is no erase algorithm")
        expected = WIDE_CODE_MASK if core >= 24 else CODE_MASKS.get(core)
        if expected is not None and code["Mask"] != expected:
            problems.append(f"CODE region Mask 0x{code['Mask']:X}, expected 0x{expected:X} "
                            f"for CoreType {core}")
    data = device.region("DATA")
    if data is not None and core == 18 and not (data["Address"] >> 16 == 0x78
                                                and data["Mask"] == 0xFF):
        problems.append("CoreType 18 data EEPROM must be byte-wide at 0x780000 (HEX 0xF00000)")

    did = device.region("DID")
    if did is not None:
        if device.fields["DeviceID"] & ~did["Mask"]:
            problems.append(f"DeviceID 0x{device.fields['DeviceID']:X} has bits outside the "
                            f"Device ID mask 0x{did['Mask']:X}, so no chip can match it")
        if device.fields["DeviceID"] == 0:
            problems.append("DeviceID 0 with a Device ID region")
    problems += check_config(device)
    return problems


def check_config(device):
    problems = []
    config = device.region("CONFIG")
    used = [k for k, w in enumerate(device.words) if w["given"] or w["groups"]]
    if config is None:
        if used:
            problems.append("configuration words described without a CONFIG region")
        return problems
    size = config["Size"]
    if size > MAX_CONFIG_WORDS:
        problems.append(f"CONFIG region of {size} words; only {MAX_CONFIG_WORDS} can be "
                        "described")
    for k in used:
        if k >= size:
            problems.append(f"configuration word {k} described beyond the CONFIG region's "
                            f"{size} words")
    for k in range(min(size, MAX_CONFIG_WORDS)):
        word = device.words[k]
        label = f"configuration word {k}"
        if not word["given"]:
            problems.append(f"{label} has no ConfigLoc/ConfigBase/ConfigMask")
            continue
        base, mask = word["ConfigBase"], word["ConfigMask"]
        if base & ~config["Mask"]:
            problems.append(f"{label}: ConfigBase 0x{base:X} has bits outside the word "
                            f"(0x{config['Mask']:X})")
        if mask & ~config["Mask"]:
            problems.append(f"{label}: ConfigMask 0x{mask:X} has bits outside the word "
                            f"(0x{config['Mask']:X})")
        covered = 0
        for group in word["groups"]:
            glabel = f"{label}, group \"{group['name']}\""
            gmask = group["mask"]
            if gmask == 0:
                problems.append(f"{glabel} has no GroupMask")
            if gmask & ~mask:
                problems.append(f"{glabel}: GroupMask 0x{gmask:X} outside ConfigMask "
                                f"0x{mask:X}")
            if gmask & covered:
                problems.append(f"{glabel}: GroupMask 0x{gmask:X} overlaps an earlier group")
            covered |= gmask
            if not group["items"]:
                problems.append(f"{glabel} has no items")
                continue
            values = [value for _, value in group["items"]]
            for item, value in group["items"]:
                if value & ~gmask:
                    problems.append(f"{glabel}, item \"{item}\": ItemValue 0x{value:X} "
                                    f"outside GroupMask 0x{gmask:X}")
            if len(set(values)) != len(values):
                problems.append(f"{glabel}: two items with the same value")
            if (base & gmask) not in values:
                problems.append(f"{glabel}: no item for the ConfigBase setting "
                                f"0x{base & gmask:X}")
    return problems


def read_facts(path):
    facts = {}
    with open(path, newline="") as handle:
        rows = [line for line in handle if not line.startswith("#")]
    for row in csv.DictReader(rows, delimiter="\t"):
        facts[row["name"]] = row
    return facts


def _pairs(text):
    if not text:
        return None
    address, size = text.split(",")
    return int(address, 16), int(size)


def check_facts(device, row):
    """Compares a description with the facts-table row of the same part."""
    problems = []
    family = row["family"]
    core = device.fields["CoreType"]
    if core not in FAMILY_CORES.get(family, {core}):
        problems.append(f"CoreType {core} does not fit the {family} family")
    pic18 = family == "PIC_16"

    table_id = int(row["device_id"] or "0", 16)
    did = device.region("DID")
    if table_id:
        if did is None:
            problems.append(f"no Device ID region although the part has ID 0x{table_id:04X}")
        elif device.fields["DeviceID"] != table_id & did["Mask"]:
            problems.append(f"DeviceID 0x{device.fields['DeviceID']:04X}, facts give 0x"
                            f"{table_id:04X} (0x{table_id & did['Mask']:04X} under the mask "
                            f"0x{did['Mask']:04X})")

    code = device.region("CODE")
    if code is not None and row["program_size"]:
        words = int(row["program_size"]) // 2 if pic18 else int(row["program_size"])
        if code["Size"] != words:
            problems.append(f"CODE region of {code['Size']} words, facts give {words}")

    eeprom = _pairs(row["eeprom"])
    data = device.region("DATA")
    if eeprom is None and data is not None:
        problems.append("DATA region on a part without data EEPROM")
    if eeprom is not None:
        address = eeprom[0] - 0x780000 if pic18 else eeprom[0]
        if data is None:
            problems.append(f"no DATA region for the {eeprom[1]} bytes of data EEPROM")
        elif (data["Address"], data["Size"]) != (address, eeprom[1]):
            problems.append(f"DATA region {data['Size']} words at 0x{data['Address']:X}, facts "
                            f"give {eeprom[1]} at 0x{address:X}")

    user_id = _pairs(row["user_id"])
    uid = device.region("UID")
    if user_id is None and uid is not None:
        problems.append("UID region on a part without user ID words")
    if user_id is not None:
        address, size = (user_id[0] // 2, user_id[1] // 2) if pic18 else user_id
        if uid is None:
            problems.append("no UID region")
        elif (uid["Address"], uid["Size"]) != (address, size):
            problems.append(f"UID region {uid['Size']} words at 0x{uid['Address']:X}, facts "
                            f"give {size} at 0x{address:X}")

    problems += _check_config_facts(device, row, pic18)
    return problems


def _check_config_facts(device, row, pic18):
    problems = []
    config = device.region("CONFIG")
    count = int(row["config_words"] or "0")
    if count == 0:
        if config is not None:
            problems.append("CONFIG region on a part without configuration words")
        return problems
    if config is None:
        return ["no CONFIG region"]
    addresses = [int(a, 16) for a in row["config_address"].split(",")]
    defaults = [int(d, 16) for d in row["config_default"].split(",")]
    if pic18:
        # Byte-wide registers, two to an image word (even address in the low byte).
        first = addresses[0] // 2
        words = {}
        for address, default in zip(addresses, defaults):
            index = address // 2 - first
            low, high = words.get(index, (0xFF, 0xFF))
            words[index] = (default, high) if address % 2 == 0 else (low, default)
        expected = {k: (high << 8) | low for k, (low, high) in words.items()}
        size = max(words) + 1
    else:
        first = addresses[0]
        expected = {address - first: default for address, default in zip(addresses, defaults)}
        size = max(expected) + 1
    if (config["Address"], config["Size"]) != (first, size):
        problems.append(f"CONFIG region {config['Size']} words at 0x{config['Address']:X}, "
                        f"facts give {size} at 0x{first:X}")
    for k, default in sorted(expected.items()):
        if k >= MAX_CONFIG_WORDS:
            continue
        word = device.words[k]
        mask = word["ConfigMask"]
        if word["ConfigBase"] & mask != default & mask:
            problems.append(f"configuration word {k}: ConfigBase 0x{word['ConfigBase']:04X} "
                            f"differs from the default 0x{default:04X} under ConfigMask "
                            f"0x{mask:04X}")
    return problems


def check_library(directory, facts_path, id_table_paths=()):
    """Returns (number of files, problems as text lines)."""
    facts = read_facts(facts_path)
    document_ids = read_document_ids(id_table_paths)
    names = sorted(n for n in os.listdir(directory) if n.endswith(".qdf"))
    problems = []
    if not names:
        problems.append(f"{directory}: no .qdf files")
    lowered = {}
    for name in names:
        lowered.setdefault(name.lower(), []).append(name)
    for group in lowered.values():
        if len(group) > 1:
            problems.append(f"{', '.join(group)}: names differ only in case")
    for name in names:
        device, found = load(os.path.join(directory, name))
        found += check_structure(device)
        part = name[:-len(".qdf")]
        if part in facts:
            found += check_facts(device, facts[part])
            if family_bounds(part) is None:
                found.append("no family bounds row covers this part")
        found += check_bounds(part, device)
        found += check_document_ids(part, device, document_ids)
        problems += [f"{name}: {p}" for p in found]
    return len(names), problems


def main(argv):
    if len(argv) < 3:
        print("usage: check_device_library.py DEVICES_DIR FACTS_TSV [ID_TABLE_TSV ...]",
              file=sys.stderr)
        return 2
    count, problems = check_library(argv[1], argv[2], argv[3:])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problems in the device library")
        return 1
    print(f"device library: {count} files checked, no problems")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
