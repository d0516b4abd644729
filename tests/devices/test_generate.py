#!/usr/bin/env python3
"""Tests of the device library generator's choice of family rows and of the reasons it gives
for parts it leaves out."""

import os
import sys
import unittest
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "devices", "generator"))
import generate  # noqa: E402


def rules(families, excluded=(), documents=None, document_ids=None):
    """Rules from small tables instead of the generator's files."""
    made = generate.Rules.__new__(generate.Rules)
    made.families = [{"document": d, "parts": p} for d, p in families]
    made.excluded = [{"parts": p, "reason": r} for p, r in excluded]
    made.overrides = []
    made.documents = documents or {}
    made.document_ids = {name: [(0, doc)] for name, doc in (document_ids or {}).items()}
    made.facts = {}
    return made


class FamilyChoice(unittest.TestCase):
    def test_left_out_reasons(self):
        held = [("DS41390A", r"^16L?F182[67]$")]
        cases = [
            # part, jallib document, excluded rows, the reason must contain
            ("16F1825", "41390", [], "DS41390A at hand does not list it"),
            ("16F1847", "41439", [], "programming document DS41439 not at hand"),
            ("17C44", None, [], "no programming document at hand covers it"),
            ("16F1825", "41390", [(r"^16F1825$", "kept out on purpose")], "kept out on purpose"),
        ]
        for part, document, excluded, reason in cases:
            with self.subTest(part=part, excluded=bool(excluded)):
                documents = {"PIC" + part: document} if document else {}
                row, why = rules(held, excluded, documents).family(part)
                self.assertIsNone(row)
                self.assertIn(reason, why)

    def test_part_of_another_document_stops_the_generator(self):
        table = rules([("DS41390A", r"^16L?F18[0-9]{2}$")], documents={"PIC16F1847": "41439"})
        with self.assertRaisesRegex(SystemExit, "DS41439"):
            table.family("16F1847")

    def test_part_in_a_held_documents_id_table_needs_a_row(self):
        # The DS30492B row once named 747/767/777 but not the 737 its own ID table lists.
        narrow = [("DS30492B", r"^16F7[4-7]7$")]
        table = rules(narrow, document_ids={"PIC16F737": "DS30492B"})
        with mock.patch.object(generate, "gputils_parts", return_value=["16F737"]):
            with self.assertRaisesRegex(SystemExit, "PIC16F737 .*DS30492B"):
                generate.plan(table)
            table.excluded = [{"parts": r"^16F737$", "reason": "kept out on purpose"}]
            self.assertEqual(generate.plan(table), ([], [("16F737", "kept out on purpose")]))


def table_row(device_id="-", program="-", latches="-", erase_row="-"):
    return {"device_id": device_id, "program": program, "eeprom": "-", "config_words": "-",
            "latches": latches, "erase_row": erase_row}


class DeviceTables(unittest.TestCase):
    """A part whose document at hand does not give its latches takes them from pickle's map,
    and ships only when every other table that lists it agrees."""

    FACTS = {"device_id": "0x2701", "program_size": "2048", "eeprom": "0xF000,256",
             "config_words": "2"}
    GPUTILS = (2048, 256, 2)   # program words, EEPROM bytes, configuration words

    def test_agreeing_tables_give_the_latches_and_row_and_any_doubt_leaves_the_part_out(self):
        pickle = table_row("0x2700", "2048", "16", "16")
        cases = [
            # tables, facts program size, the values (and where they came from) or the reason
            ({"pickle": pickle, "pyload": table_row(latches="16")}, "2048",
             ({"latches": 16, "erase_row": 16}, "pickle and pyload give 16",
              "pickle gives 16")),
            ({"pickle": table_row("0x2700", "2048", "32", "32")}, "2048",
             ({"latches": 32, "erase_row": 32}, "pickle gives 32", "pickle gives 32")),
            ({"pickle": pickle, "pyload": table_row(latches="16"),
              "openprog": table_row(program="2048", latches="16")}, "2048",
             ({"latches": 16, "erase_row": 16}, "pickle, pyload and openprog give 16",
              "pickle gives 16")),
            ({"pickle": pickle, "openprog": table_row(latches="8")}, "2048",
             "disagree on its write latches: pickle 16, openprog 8"),
            ({}, "2048", "pickle's device map does not list it"),
            ({"pyload": table_row(latches="16")}, "2048", "pickle's device map does not list it"),
            ({"pickle": table_row("0x2700", "2048", "-", "16")}, "2048",
             "pickle's device map gives no write latches"),
            ({"pickle": pickle, "pyload": table_row(latches="32")}, "2048",
             "disagree on its write latches: pickle 16, pyload 32"),
            ({"pickle": pickle, "pyload": table_row(latches="16", erase_row="32")}, "2048",
             "disagree on its erase row: pickle 16, pyload 32"),
            ({"pickle": dict(pickle, device_id="0x2720"), "pyload": table_row(latches="16")},
             "2048", "device ID: pickle gives 0x2720, the facts table 0x2701"),
            ({"pickle": dict(pickle, program="4096"), "pyload": table_row(latches="16")}, "2048",
             "pickle gives 4096 program words, gputils 2048"),
            ({"pickle": pickle, "pyload": table_row(latches="16")}, "4096",
             "pickle gives 2048 program words, gputils 2048, the facts table 4096"),
            ({"pickle": dict(pickle, device_id="-"), "pyload": table_row(latches="16")}, "2048",
             "no device table gives its device ID"),
        ]
        for tables, program, expected in cases:
            with self.subTest(tables=tables, program=program):
                facts = dict(self.FACTS, program_size=program)
                values, sources, why = generate.from_tables(tables, self.GPUTILS, facts, 0x3FE0)
                if isinstance(expected, tuple):
                    self.assertIsNone(why)
                    self.assertEqual(values, expected[0])
                    self.assertEqual(sources["latches"], expected[1])
                    self.assertEqual(sources["erase_row"], expected[2])
                else:
                    self.assertIsNone(values)
                    self.assertIn(expected, why)


class SameDie(unittest.TestCase):
    """A part in another package is programmed as the part whose die it is, and only when the
    tables cannot tell the two apart."""

    FACTS = {"device_id": "0x27E0", "program_size": "8192", "eeprom": "0xF000,256",
             "config_words": "2"}

    def table(self):
        made = rules([("DS41390A", r"^16L?F1829$")])
        made.overrides = [
            {"parts": r"^16F1829$", "field": "code_block", "value": "device-tables"},
            {"parts": r"^16F1829LIN$", "field": "same_die", "value": "PIC16F1829"},
        ]
        made.facts = {"PIC16F1829": self.FACTS, "PIC16F1829LIN": dict(self.FACTS)}
        return made

    def test_the_die_gives_its_row_and_overrides_and_any_difference_stops_the_generator(self):
        made = self.table()
        row, applied = made.family("16F1829LIN")
        self.assertEqual(row["document"], "DS41390A")
        self.assertEqual([o["field"] for o in applied], ["code_block", "same_die"])
        cases = [
            # facts of the part, gputils sizes of the part, whether the claim stands
            (dict(self.FACTS), (8192, 256, 2), True),
            (dict(self.FACTS, device_id="0x27E1"), (8192, 256, 2), False),
            (dict(self.FACTS, program_size="4096"), (8192, 256, 2), False),
            (dict(self.FACTS), (8192, 0, 2), False),
        ]
        for facts, sizes, stands in cases:
            with self.subTest(facts=facts, sizes=sizes):
                made.facts["PIC16F1829LIN"] = facts
                by_part = {"16F1829": (8192, 256, 2), "16F1829LIN": sizes}
                with mock.patch.object(generate, "gputils_sizes", side_effect=by_part.get):
                    if stands:
                        generate.check_same_die(made, "16F1829LIN", applied)
                    else:
                        with self.assertRaisesRegex(SystemExit, "PIC16F1829 die"):
                            generate.check_same_die(made, "16F1829LIN", applied)


class LaterIssue(unittest.TestCase):
    """A 24-bit part its document's ID table lacks ships only when pickle lists it under a
    later issue of that document with the ID, size and row size it is generated with."""

    ROW = {"document": "DS70152E", "code_block": "64"}
    PART = {"id": 0x0645, "memory": {"code": [0, 22527]}}

    def test_only_a_later_issue_with_matching_facts_admits_the_part(self):
        listed = {"device_id": "0x0645", "program": "11264", "latches": "64",
                  "datasheet": "DS70152H"}
        id_override = [{"field": "device_id", "value": "0x0605"}]
        cases = [
            # pickle's row, overrides, admitted
            (listed, [], True),
            (dict(listed, datasheet="DS70152E"), [], False),   # the issue at hand lacks it
            (dict(listed, datasheet="DS70178C"), [], False),   # another document
            (dict(listed, program="5632"), [], False),
            (dict(listed, latches="1"), [], False),
            (dict(listed, device_id="0x0605"), [], False),
            (dict(listed, device_id="0x0605"), id_override, True),
            (dict(listed, device_id="-"), [], False),
        ]
        for row, applied, admitted in cases:
            with self.subTest(row=row, applied=applied):
                made = rules([])
                made.tables = {"dsPIC33FJ32GP302": {"pickle": row}}
                found, _ = generate.later_issue_check(made, "dsPIC33FJ32GP302", self.PART,
                                                      self.ROW, applied)
                self.assertEqual(found is not None, admitted)

    def test_a_later_issue_that_disagrees_says_on_what(self):
        made = rules([])
        made.tables = {"dsPIC33FJ32GP302": {"pickle": {
            "device_id": "0x0645", "program": "5632", "latches": "64", "datasheet": "DS70152H"}}}
        found, why = generate.later_issue_check(made, "dsPIC33FJ32GP302", self.PART, self.ROW, [])
        self.assertIsNone(found)
        self.assertEqual(why, "pickle lists it under DS70152H with instructions 5632 where "
                              "Piklab gives 11264")


class BorrowedRegisters(unittest.TestCase):
    """A 24-bit part Piklab lacks takes the registers of the part an override names, its own
    program size from pickle's map, and ships only when pickle and the document agree on its
    ID."""

    SIBLING = {"name": "24HJ128GP206", "architecture": "24H", "id": 0x005D,
               "memory": {"code": [0, 88063], "config": [0xF80000, 0xF80017]},
               "config": [{"offset": 0}]}

    def table(self, pickle_id, override=None):
        made = rules([])
        made.document_ids = {"dsPIC33FJ64GP206": [(0x00C1, "DS70152E")]}
        made.overrides = [{"parts": r"^33FJ64GP206$", "field": "registers_as",
                           "value": "24HJ128GP206"}]
        if override:
            made.overrides.append({"parts": r"^33FJ64GP206$", "field": "device_id",
                                   "value": override})
        made.tables = {"dsPIC33FJ64GP206": {"pickle": {
            "device_id": pickle_id, "program": "22016", "latches": "64",
            "datasheet": "DS70152H"}}}
        return made

    def test_the_part_takes_the_registers_and_its_own_size_or_stays_out(self):
        parts = {"24HJ128GP206": self.SIBLING}
        added, left = generate.borrowed_wide_parts(self.table("0x00C1"), parts)
        part = added["33FJ64GP206"]
        self.assertEqual((part["id"], part["architecture"], part["memory"]["code"]),
                         (0x00C1, "33F", [0, 44031]))
        self.assertEqual(part["config"], self.SIBLING["config"])
        self.assertEqual(self.SIBLING["memory"]["code"], [0, 88063])   # the sibling untouched
        self.assertEqual(left, [])
        added, left = generate.borrowed_wide_parts(self.table("0x00C3"), parts)
        self.assertEqual(added, {})
        self.assertIn("do not agree on its device ID", left[0][1])
        added, _ = generate.borrowed_wide_parts(self.table("0x00C3", "0x00C3"), parts)
        self.assertIn("33FJ64GP206", added)


if __name__ == "__main__":
    unittest.main()
