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


if __name__ == "__main__":
    unittest.main()
