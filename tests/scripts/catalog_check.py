#!/usr/bin/env python3
"""The console programs' message catalog against the code that uses it.

Every Tr("...") and TrN("...", "...", n) with a literal in the programs'
sources must have its entry in src/support/messages.inc (else the Chinese
run prints it in English), and every translation must keep its English
text's printf conversions in their order (else the run prints garbage or
crashes). Exits 1 naming each fault."""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
LITERAL = r'"(?:[^"\\\n]|\\.)*"'
# Adjacent literals are one string, as the compiler joins them.
STRING = rf'(?:{LITERAL}\s*)+'


def joined(text):
    return "".join(piece[1:-1] for piece in re.findall(LITERAL, text))


def conversions(text):
    return re.findall(r"%(?!%)[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp]", text)


catalog = (root / "src/support/messages.inc").read_text(encoding="utf-8")
faults = []
english, plural_keys = set(), set()
entries = re.finditer(rf"TARVO_(MESSAGE|PLURAL)\(\s*({STRING}),\s*({STRING})(?:,\s*({STRING}))?\)", catalog)
for entry in entries:
    kind, first, second, third = entry.group(1), joined(entry.group(2)), joined(entry.group(3)), entry.group(4)
    if kind == "PLURAL":
        chinese, forms = joined(third), [first, second]
        plural_keys.add(first)
    else:
        chinese, forms = second, [first]
    if first in english:
        faults.append(f"entered twice: {first[:60]}")
    english.add(first)
    for form in forms:
        if conversions(form) != conversions(chinese):
            faults.append(f"conversions differ: {form[:60]} / {chinese[:60]}")

sources = [p for d in ("programs/tarvo-get", "programs/tarvo-publish", "src/publish") if (root / d).is_dir()
           for p in sorted((root / d).rglob("*.cpp"))]
for path in sources:
    text = path.read_text(encoding="utf-8")
    for call in re.finditer(rf"\bTr\(\s*({STRING})\)", text):
        message = joined(call.group(1))
        if not re.search(r"[\u4e00-\u9fff]", message) and message not in english:
            faults.append(f"{path.relative_to(root)}: not in the catalog: Tr({message[:70]})")
    for call in re.finditer(rf"\bTrN\(\s*({STRING}),\s*({STRING}),", text):
        message = joined(call.group(1))
        if message not in plural_keys:
            faults.append(f"{path.relative_to(root)}: not in the catalog: TrN({message[:70]})")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
