#!/usr/bin/env python3
"""Tests of the device library checker: its reading rules and the faults it must catch."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_device_library as checker  # noqa: E402

FACTS = """\
# facts for the tests
name\tfamily\tdevice_id\tprogram_size\teeprom\tuser_id\tconfig_words\tconfig_address\tconfig_default
PIC16F84A\tPIC_14\t0x0563\t1024\t0x2100,64\t0x2000,4\t1\t0x2007\t0x3FFF
"""

REGION_KEYS = """\
  BlockSize=1
  EraseBlockSize=1
  Algorithm=7
  ProgCount=1
  ProgMult=0
  ProgTime=8000
  EraseTime=10000
"""

# A small, correct 14-bit description; each case below breaks one thing in it.
GOOD = f"""\
; test part
CoreType=14
DeviceID=0x0560
Region=CODE
  Name="Code"
  Address=0
  Start=0
  Size=1024
  Mask=0x3FFF
{REGION_KEYS}Region=DATA
  Name="EEPROM Data"
  Address=0x2100
  Start=0
  Size=64
  Mask=0xFF
{REGION_KEYS}Region=UID
  Name="User ID"
  Address=0x2000
  Start=0
  Size=4
  Mask=0x3FFF
{REGION_KEYS}Region=CONFIG
  Name="Configuration"
  Address=0x2007
  Start=7
  Size=1
  Mask=0x3FFF
{REGION_KEYS}Region=DID
  Name="Device ID"
  Address=0x2006
  Start=6
  Size=1
  Mask=0x3FE0
{REGION_KEYS}ConfigLoc=0
ConfigBase=0x3FFF
ConfigMask=0x3FFF
GroupName="Watchdog Timer"
GroupMask=0x0004
ItemName="Disabled"
ItemValue=0
ItemName="Enabled"
ItemValue=0x0004
"""


def check_text(text, name="PIC16F84A"):
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, name + ".qdf"), "w") as handle:
            handle.write(text)
        facts = os.path.join(directory, "facts.tsv")
        with open(facts, "w") as handle:
            handle.write(FACTS)
        return checker.check_library(directory, facts)[1]


class ReadingRules(unittest.TestCase):
    def test_numbers(self):
        cases = [
            ("Size=0x800", 2048), ("Size=800h", 2048), ("Size=800H", 2048), ("Size=$800", 2048),
            ("Size=2048", 2048), ("Size= 2048", 0), ("Size=2048 words of code", 2048),
            ("Size=", 0), ("Size=-5", -5), ("Size=12ab", 12), ("Mask=0x3FFFq", 0x3FFF),
            ("Mask=$zz", 0), ("Name=x ProgTime=5", 0),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(checker.parse_number(line), expected)

    def test_keys(self):
        cases = [
            ("mask=0x3fff", "Mask="), ("  Mask=0x3FFF", "Mask="), ("Mask =0x3FFF", None),
            ("Region=CODEX", "Region=CODE"), ("Region=EEPROM", None), ("; Size=4", None),
            ("EraseBlockSize=32", "EraseBlockSize="), ("ConfigLoc=1", "ConfigLoc="),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(checker.match_key(line), expected)

    def test_quoted_names(self):
        self.assertEqual(checker.parse_quoted('Name="Code" trailing'), "Code")
        self.assertEqual(checker.parse_quoted('ItemName="open'), "open")
        self.assertIsNone(checker.parse_quoted("Name=Code"))


class LibraryFaults(unittest.TestCase):
    def test_good_description_passes(self):
        self.assertEqual(check_text(GOOD), [])

    def test_faults_are_reported(self):
        ninth = "".join(f'Region=CALIB\nName="Extra{i}"\n' for i in range(4))
        cases = [
            ("device ID off the facts", GOOD.replace("DeviceID=0x0560", "DeviceID=0x0580"),
             "facts give 0x0563"),
            ("revision bits in DeviceID", GOOD.replace("DeviceID=0x0560", "DeviceID=0x0563"),
             "outside the Device ID mask"),
            ("code size", GOOD.replace("Size=1024", "Size=2048"), "facts give 1024"),
            ("EEPROM size", GOOD.replace("Size=64", "Size=128"), "facts give 64 at 0x2100"),
            ("configuration default", GOOD.replace("ConfigBase=0x3FFF", "ConfigBase=0x3FFB"),
             "differs from the default"),
            ("item outside its group", GOOD.replace("ItemValue=0x0004", "ItemValue=0x000C"),
             "outside GroupMask"),
            ("no item for the base value", GOOD.replace("ItemValue=0x0004", "ItemValue=0x0000"),
             "no item for the ConfigBase setting"),
            ("group beyond the word", GOOD.replace("GroupMask=0x0004", "GroupMask=0x4004"),
             "outside ConfigMask"),
            ("word beyond the region", GOOD + "ConfigLoc=1\nConfigBase=0x3FFF\n",
             "beyond the CONFIG region"),
            ("ConfigLoc out of range", GOOD + "ConfigLoc=16\n", "outside 0-15"),
            ("ninth region", GOOD.replace("ConfigLoc=0", ninth + "ConfigLoc=0"),
             "more than 8 regions"),
            ("region key left out", GOOD.replace("  ProgMult=0\n", "", 1),
             "does not set ProgMult"),
            ("region name too long", GOOD.replace('"EEPROM Data"', '"EEPROM Data Memory Area"'),
             "longer than 19"),
            ("group name too long", GOOD.replace('"Watchdog Timer"', '"W' + "d" * 40 + '"'),
             "longer than 39"),
            ("line too long", GOOD.replace("; test part", ";" + "x" * 260), "more than 253"),
            ("overlapping regions", GOOD.replace("Address=0x2000", "Address=0x2006"),
             "overlaps"),
            ("unmapped address", GOOD.replace("Address=0x2100", "Address=0x30000"),
             "outside the memory image"),
            ("device ID not last", GOOD.replace("Region=CONFIG", "Region=CONFIGX", 1)
             .replace("Region=DID", "Region=CONFIG", 1).replace("Region=CONFIGX", "Region=DID"),
             "expected the order"),
            ("unknown erase algorithm", GOOD.replace("Algorithm=7", "Algorithm=20", 1),
             "no erase algorithm"),
            ("region key before any region", "Size=4\n" + GOOD, "before the first Region"),
        ]
        for label, text, expected in cases:
            with self.subTest(label):
                problems = check_text(text)
                self.assertTrue(any(expected in p for p in problems),
                                f"expected '{expected}' among {problems}")

    def test_pic18_configuration_bytes_pair_into_words(self):
        facts_row = {"family": "PIC_16", "device_id": "", "program_size": "", "eeprom": "",
                     "user_id": "", "config_words": "3",
                     "config_address": "0x300001,0x300002,0x300003",
                     "config_default": "0x27,0x0F,0x1E"}
        text = ("CoreType=18\nRegion=CONFIG\nName=\"Configuration\"\nAddress=0x180000\n"
                "Size=2\nConfigLoc=0\nConfigBase=0x27FF\nConfigMask=0x2700\n"
                "ConfigLoc=1\nConfigBase=0x0F0F\nConfigMask=0x0F0F\n")
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "x.qdf")
            with open(path, "w") as handle:
                handle.write(text)
            device, _ = checker.load(path)
        problems = checker.check_facts(device, facts_row)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("default 0x1E0F", problems[0])


HERE = os.path.dirname(os.path.abspath(__file__))
DEVICES = os.path.join(HERE, "..", "..", "devices")


def shipped(name):
    with open(os.path.join(DEVICES, name + ".qdf")) as handle:
        return handle.read()


def set_key(text, key, value, region=None):
    """The text with the first KEY= line (in REGION if given) set to VALUE."""
    lines = text.split("\n")
    inside = region is None
    for index, line in enumerate(lines):
        if line.startswith("Region="):
            inside = region is None or line == "Region=" + region
        if inside and line.strip().startswith(key + "="):
            lines[index] = line[:line.index("=") + 1] + value
            return "\n".join(lines)
    raise AssertionError(f"{key} not found")


def check_part(name, text, document_ids=None):
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, name + ".qdf"), "w") as handle:
            handle.write(text)
        ids = []
        if document_ids is not None:
            ids.append(os.path.join(directory, "ids.tsv"))
            header = "" if document_ids.startswith("name\t") else "name\tdevice_id\tdocument\n"
            with open(ids[0], "w") as handle:
                handle.write(header + document_ids)
        return checker.check_library(directory, os.path.join(HERE, "device-facts.tsv"), ids)[1]


DEVICE_TABLE = "name\tsource\tdevice_id\n"


class FamilyBounds(unittest.TestCase):
    """The faults a review of the first sixteen files found must each be caught."""

    def test_shipped_values_pass_and_the_reviewed_faults_are_caught(self):
        cases = [
            ("PIC18F6310", "ProgTime", "1000", "CODE", "ProgTime 1000 us under 2000"),
            ("PIC18F6310", "EraseTime", "5000", "CODE", "EraseTime 5000 under 30000"),
            ("PIC18F6310", "BlockSize", "4", "CODE", "BlockSize 4, the family writes 8"),
            ("PIC16HV785", "VddMax", "194", None, "VddMax 194 (5.03 V) above 192"),
            ("PIC16HV785", "EraseBlockSize", "32", "CODE", "erases rows of 16"),
            ("PIC16LF722", "ProgTime", "2500", "CODE", "ProgTime 2500 us over 2100"),
            ("PIC16LF722", "VddMax", "194", None, "above 169"),
            ("PIC16F877A", "VppVolt", "240", None, "VppVolt 240 outside"),
            ("PIC18F45J10", "Algorithm", "11", "CODE", "the family uses 13"),
            ("PIC18F2550", "Mask", "0xFFF0", "DID", "the family needs 0xFFE0"),
            ("PIC12F1822", "BlockSize", "8", "CODE", "BlockSize 8, the family writes 16"),
            ("PIC12LF1822", "EraseBlockSize", "32", "CODE", "erases rows of 16"),
        ]
        for name, key, value, region, expected in cases:
            with self.subTest(f"{name} {key}={value}"):
                self.assertEqual(check_part(name, shipped(name)), [])
                problems = check_part(name, set_key(shipped(name), key, value, region))
                self.assertTrue(any(expected in p for p in problems),
                                f"expected '{expected}' among {problems}")

    def test_a_missing_device_id_region_is_caught(self):
        text = shipped("PIC17C752")
        problems = check_part("PIC17C752", text[:text.index("Region=DID")] +
                              text[text.index("ConfigLoc=0"):])
        self.assertTrue(any("no Device ID region" in p for p in problems), problems)

    def test_ids_are_cross_checked_against_the_second_table(self):
        cases = [
            ("PIC16F628A", "PIC16F628A\t0x1060\tDS41196G\n", None),
            ("PIC16F628A", "PIC16F628A\t0x1080\tDS41196G\n", "DS41196G gives 0x1080"),
            ("PIC18F2423", "PIC18F2423\t0x1140\tDS39622K\n", None),  # a listed disagreement
            ("PIC18F2423", "PIC18F2423\t0x1140\tDS39759A\n", "DS39759A gives 0x1140"),
            # A device table: rows name their source, and a row without an ID is skipped.
            ("PIC12F1822", DEVICE_TABLE + "PIC12F1822\tpickle\t0x2700\nPIC12F1822\tpyload\t-\n",
             None),
            ("PIC12F1822", DEVICE_TABLE + "PIC12F1822\tpickle\t0x2720\n", "pickle gives 0x2720"),
        ]
        for name, table, expected in cases:
            with self.subTest(table):
                problems = check_part(name, shipped(name), table)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(expected in p for p in problems), problems)


class ShippedLibrary(unittest.TestCase):
    def test_every_probe_device_has_a_description(self):
        here = os.path.dirname(os.path.abspath(__file__))
        devices = os.path.join(here, "..", "..", "devices")
        probes = ["dsPIC33FJ32GP202", "PIC18F45J10", "dsPIC30F1010", "PIC18F45K20",
                  "PIC16LF722", "PIC16HV785", "PIC18F6310", "PIC16F877A", "PIC17C752",
                  "dsPIC30F2010", "PIC16F84A"]
        for name in probes:
            with self.subTest(name):
                self.assertTrue(os.path.isfile(os.path.join(devices, name + ".qdf")))


if __name__ == "__main__":
    unittest.main()
