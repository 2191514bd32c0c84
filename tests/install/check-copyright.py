#!/usr/bin/python3
"""Checks a machine-readable (DEP-5) copyright file: it parses strictly,
every Files paragraph's licence has its text (in place or in a License
paragraph), and the MIT text is the LICENSE file's.
usage: check-copyright.py COPYRIGHT SOURCE_DIR"""
import pathlib
import sys

from debian.copyright import Copyright

copyright_path, source = sys.argv[1], pathlib.Path(sys.argv[2])
with open(copyright_path, encoding="utf-8") as f:
    c = Copyright(f, strict=True)

texts = {p.license.synopsis: p.license.text for p in c.all_license_paragraphs()}
problems = []
for p in c.all_files_paragraphs():
    if not p.license.text and not texts.get(p.license.synopsis):
        problems.append(f"{' '.join(p.files)}: licence {p.license.synopsis} has no text")

license_text = (source / "LICENSE").read_text(encoding="utf-8")
permission = license_text[license_text.index("Permission"):].strip()
if texts.get("MIT", "").strip() != permission:
    problems.append("the MIT text is not the LICENSE's")

for problem in problems:
    print(f"FAIL: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
