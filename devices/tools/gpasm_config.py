#!/usr/bin/env python3
"""Print the configuration block of a device description for an 8-bit PIC.

The bit fields, their masks and their named settings come from the assembler's own
processor table (`gpasm -s -p <part>`, Debian package gputils). The output is the
ConfigLoc/ConfigBase/ConfigMask/GroupName/GroupMask/ItemName/ItemValue lines of a .qdf
file, ready to be pasted after the Region=CONFIG block and then reviewed by hand.

Word layout follows the memory image: a 12- or 14-bit part has one configuration word per
address; a PIC18 has byte-wide configuration registers, and each image word holds two of
them (even address in bits 0-7, odd address in bits 8-15).

    devices/tools/gpasm_config.py 16f628a
    devices/tools/gpasm_config.py 18f4550
"""

import functools
import re
import subprocess
import sys

# Readable names for the assembler's directive names; anything not listed keeps its own.
GROUP_NAMES = {
    "FOSC": "Oscillator", "OSC": "Oscillator", "FOSC2": "Default System Clock",
    "WDTE": "Watchdog Timer", "WDT": "Watchdog Timer", "WDTEN": "Watchdog Timer",
    "WDTPS": "Watchdog Postscaler", "PWRTE": "Power-up Timer", "PWRT": "Power-up Timer",
    "MCLRE": "MCLR Pin Function", "BOREN": "Brown-out Reset", "BOR": "Brown-out Reset",
    "BODEN": "Brown-out Detect", "BORV": "Brown-out Voltage", "CP": "Code Protection",
    "CPD": "Data EEPROM Protection", "LVP": "Low-Voltage Programming",
    "WRT": "Flash Program Write Protection", "DEBUG": "In-Circuit Debugger",
    "IESO": "Internal/External Switchover", "FCMEN": "Fail-Safe Clock Monitor",
    "PLLEN": "PLL Enable", "VCAPEN": "Voltage Regulator Capacitor",
    "OSCS": "Oscillator System Clock Switch", "CCP2MUX": "CCP2 Pin", "CCP2MX": "CCP2 Pin",
    "STVR": "Stack Overflow Reset", "STVREN": "Stack Overflow Reset",
    "XINST": "Extended Instruction Set", "PLLDIV": "PLL Prescaler",
    "CPUDIV": "System Clock Postscaler", "USBDIV": "USB Clock Source",
    "VREGEN": "USB Voltage Regulator", "PBADEN": "PORTB A/D at Reset",
    "LPT1OSC": "Timer1 Low-Power Oscillator", "HFOFST": "HFINTOSC Fast Start",
    "CPB": "Boot Block Code Protection", "WRTC": "Configuration Write Protection",
    "WRTB": "Boot Block Write Protection", "WRTD": "Data EEPROM Write Protection",
    "EBTRB": "Boot Block Table Read Protection", "ICPRT": "Dedicated ICSP/ICD Port",
}

# Settings whose plain ON/OFF would not say what they select.
ITEM_NAMES = {
    ("CCP2MX", "ON"): "RC1", ("CCP2MX", "OFF"): "RB3",
    ("CCP2MUX", "ON"): "RC1", ("CCP2MUX", "OFF"): "RB3",
    ("PBADEN", "ON"): "Analog", ("PBADEN", "OFF"): "Digital",
    ("FOSC2", "ON"): "FOSC oscillator", ("FOSC2", "OFF"): "INTRC",
    ("MCLRE", "OFF"): "Digital input", ("MCLRE", "ON"): "MCLR",
}

INDEXED = [
    (re.compile(r"^CP(\d)$"), "Code Protection Block {}"),
    (re.compile(r"^WRT(\d)$"), "Write Protection Block {}"),
    (re.compile(r"^EBTR(\d)$"), "Table Read Protection Block {}"),
]

# Groups whose options are voltages written as digits ("27" = 2.7 V).
VOLTAGE_GROUPS = {"BORV"}
# Groups whose options are postscaler or prescaler ratios written as plain numbers.
RATIO_GROUPS = {"WDTPS"}


def group_name(directive):
    if directive in GROUP_NAMES:
        return GROUP_NAMES[directive]
    for pattern, template in INDEXED:
        match = pattern.match(directive)
        if match:
            return template.format(match.group(1))
    return directive


def item_name(directive, option):
    if (directive, option) in ITEM_NAMES:
        return ITEM_NAMES[(directive, option)]
    if option == "ON":
        return "Enabled"
    if option == "OFF":
        return "Disabled"
    if directive in VOLTAGE_GROUPS and option.isdigit():
        return f"{option[0]}.{option[1]} V" if len(option) == 2 else f"Level {option}"
    if directive == "PLLDIV" and option.isdigit():
        return f"Divide by {option}"
    if directive in RATIO_GROUPS and option.isdigit():
        return f"1:{option}"
    return option


@functools.lru_cache(maxsize=None)
def gpasm_summary(part):
    """`gpasm -s -p pPART`, run once per part: the generator reads it for sizes, ranges and
    configuration words."""
    return subprocess.run(["gpasm", "-s", "-p", "p" + part.lower()], capture_output=True,
                          text=True)


def parse_gpasm(part):
    """Returns (is_pic18, words): words is a list of (address, mask, default, directives)
    with directives a list of (name, [(option, value)])."""
    run = gpasm_summary(part)
    run.check_returncode()
    out = run.stdout
    is_pic18 = "Class          : PIC16E" in out
    words = []
    for line in out.splitlines():
        match = re.match(r"\s*Config Word\s*: address = (0x[0-9A-F]+), mask = (0x[0-9A-F]+),"
                         r" default = (0x[0-9A-F]+)", line)
        if match:
            words.append([int(match.group(1), 16), int(match.group(2), 16),
                          int(match.group(3), 16), []])
            continue
        match = re.match(r"\s*Directive: (\S+)", line)
        if match:
            words[-1][3].append((match.group(1), []))
            continue
        match = re.match(r"\s*Option:\s+(\S+)\s+= (0x[0-9A-F]+)", line)
        if match:
            words[-1][3][-1][1].append((match.group(1), int(match.group(2), 16)))
    return is_pic18, words


def image_words(is_pic18, words):
    """Yields (address, base, mask, groups) per image word, groups being
    [(name, group mask, [(item name, value)])]."""
    if not is_pic18:
        for address, mask, default, directives in words:
            yield address, default & 0x3FFF, mask, [
                (group_name(d), _or(opts), [(item_name(d, o), v) for o, v in opts])
                for d, opts in directives]
        return
    by_address = {w[0]: w for w in words}
    first = min(by_address) & ~1
    last = max(by_address) | 1
    for even in range(first, last + 1, 2):
        base = 0
        mask = 0
        groups = []
        for shift, address in ((0, even), (8, even + 1)):
            if address not in by_address:
                base |= 0xFF << shift
                continue
            _, byte_mask, default, directives = by_address[address]
            base |= (default & 0xFF) << shift
            mask |= byte_mask << shift
            for d, opts in directives:
                groups.append((group_name(d), _or(opts) << shift,
                               [(item_name(d, o), v << shift) for o, v in opts]))
        yield even, base, mask, groups


def _or(options):
    mask = 0
    for _, value in options:
        mask |= value
    return mask


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    is_pic18, words = parse_gpasm(argv[1])
    if not words:
        print(f"gpasm knows no configuration words for {argv[1]}", file=sys.stderr)
        return 1
    for index, (address, base, mask, groups) in enumerate(image_words(is_pic18, words)):
        print(f"ConfigLoc={index}      ; 0x{address:X}")
        print(f"ConfigBase=0x{base:04X}")
        print(f"ConfigMask=0x{mask:04X}")
        for name, group_mask, items in groups:
            print(f'  GroupName="{name}"')
            print(f"  GroupMask=0x{group_mask:04X}")
            for item, value in items:
                print(f'    ItemName="{item}"')
                print(f"    ItemValue=0x{value:04X}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
