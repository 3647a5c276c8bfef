#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes locale/Pullvex.pot from the built-in message texts in core/message_texts.cpp
and the program's further texts in core/program_texts.cpp and, with --merge, brings every locale/*.po up to date with msgmerge. With --check it
changes nothing and fails when the template or a catalog no longer matches the table.

Each message is keyed by its id as the message context and its English text as msgid. A
singular/plural pair of core/plural_pairs.cpp is one entry under the singular's id, with the
plural as msgid_plural; the plural's id has no entry of its own."""
import ast
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ENTRY = re.compile(r'^\s*/\* (\d+) \*/ (".*"),$')
PROGRAM_ENTRY = re.compile(r'^\s*\{(\d+), (".*")\},$')
PAIR_ENTRY = re.compile(r'^\s*\{(\d+), (\d+)\},')


def builtin_texts():
    texts = {}
    for line in (ROOT / "core" / "message_texts.cpp").read_text(encoding="utf-8").splitlines():
        match = ENTRY.match(line)
        if match:
            # The C literals use only \n, \", \\ and \x1b, which read the same in Python;
            # adjacent literals are joined the same way too.
            texts[int(match.group(1))] = ast.literal_eval(match.group(2))
    if sorted(texts) != list(range(431)):
        sys.exit("message_texts.cpp: expected ids 0..430, found %d entries" % len(texts))
    for line in (ROOT / "core" / "program_texts.cpp").read_text(encoding="utf-8").splitlines():
        match = PROGRAM_ENTRY.match(line)
        if match:
            message_id = int(match.group(1))
            if message_id in texts:
                sys.exit("program_texts.cpp: id %d is used twice" % message_id)
            texts[message_id] = ast.literal_eval(match.group(2))
    return texts


def plural_pairs(texts):
    pairs = {}
    for line in (ROOT / "core" / "plural_pairs.cpp").read_text(encoding="utf-8").splitlines():
        match = PAIR_ENTRY.match(line)
        if match:
            singular, plural = int(match.group(1)), int(match.group(2))
            if singular not in texts or plural not in texts or singular in pairs:
                sys.exit("plural_pairs.cpp: pair %d/%d names a missing text or a singular twice" % (singular, plural))
            pairs[singular] = plural
    if set(pairs) & set(pairs.values()):
        sys.exit("plural_pairs.cpp: an id is both a singular and a plural")
    return pairs


def po_string(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\x1b", "\\033")
    lines = escaped.split("\n")
    if len(lines) == 1:
        return '"%s"' % escaped
    parts = [line + "\\n" for line in lines[:-1]] + ([lines[-1]] if lines[-1] else [])
    return '""\n' + "\n".join('"%s"' % part for part in parts)


def pot_text(texts):
    out = ['# Message catalog template of Pullvex.',
           '# SPDX-License-Identifier: GPL-3.0-or-later',
           'msgid ""',
           'msgstr ""',
           '"Project-Id-Version: Pullvex\\n"',
           '"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n"',
           '"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n"',
           '"Language-Team: LANGUAGE <LL@li.org>\\n"',
           '"Language: \\n"',
           '"MIME-Version: 1.0\\n"',
           '"Content-Type: text/plain; charset=UTF-8\\n"',
           '"Content-Transfer-Encoding: 8bit\\n"',
           '']
    pairs = plural_pairs(texts)
    plurals = set(pairs.values())
    for message_id, text in sorted(texts.items()):
        if message_id in pairs:
            out += ['msgctxt "%d"' % message_id, 'msgid ' + po_string(text),
                    'msgid_plural ' + po_string(texts[pairs[message_id]]), 'msgstr[0] ""', 'msgstr[1] ""', '']
        elif message_id not in plurals:
            out += ['msgctxt "%d"' % message_id, 'msgid ' + po_string(text), 'msgstr ""', '']
    return "\n".join(out)


def check(pot):
    if not pot.exists() or pot.read_text(encoding="utf-8") != pot_text(builtin_texts()):
        sys.exit("locale/Pullvex.pot is out of date: run locale/update_pot.py --merge")
    for po in sorted((ROOT / "locale").glob("*.po")):
        # Every message of the table, under its id, must be in the catalog.
        if subprocess.run(["msgcmp", "--use-untranslated", str(po), str(pot)]).returncode != 0:
            sys.exit("%s does not match the message table: run locale/update_pot.py --merge" % po.name)


def main():
    pot = ROOT / "locale" / "Pullvex.pot"
    if "--check" in sys.argv[1:]:
        check(pot)
        return
    pot.write_text(pot_text(builtin_texts()), encoding="utf-8")
    if "--merge" in sys.argv[1:]:
        for po in sorted((ROOT / "locale").glob("*.po")):
            merge(po, pot)


def merge(po, pot):
    """Brings one catalog up to date in the layout the catalogs keep: one line a text, and
    the About text's escape written as \\033 (msgmerge writes the raw byte)."""
    subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-wrap", str(po), str(pot)], check=True)
    text = po.read_text(encoding="utf-8")
    po.write_text(text.replace("\x1b", "\\033"), encoding="utf-8")


if __name__ == "__main__":
    main()
