#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The catalogs are keyed: a message id is a key ("shortcut_plays"), not English text.
Translators see the English text beside each key, and printf directives are checked
against the English text rather than against the key.

  catalog_template.py annotate RAW_POT ENGLISH_PO OUTPUT_POT
      Writes the template with each key's English text as a "#." comment and the keys
      whose English text holds printf directives flagged c-format.
  catalog_template.py check-formats ENGLISH_PO TRANSLATION_PO
      Fails when a translation's directives differ from the English text's.
"""
import re
import sys

DIRECTIVE = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn])")


def unquote(text):
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def read_po(path):
    """Message key -> translated text, skipping the header and fuzzy entries."""
    entries, key, text, state, fuzzy = {}, None, None, None, False

    def flush():
        if key and text is not None and not fuzzy:
            entries[key] = text

    with open(path, encoding="utf-8") as po:
        for line in po:
            line = line.rstrip("\n")
            if line.startswith("#,") and "fuzzy" in line:
                flush()
                key, text, state, fuzzy = None, None, None, True
            elif line.startswith("msgid "):
                if state == "text":
                    flush()
                    fuzzy = False
                key, text, state = unquote(line[7:-1]), None, "id"
            elif line.startswith("msgstr "):
                text, state = unquote(line[8:-1]), "text"
            elif line.startswith('"') and state == "id":
                key += unquote(line[1:-1])
            elif line.startswith('"') and state == "text":
                text += unquote(line[1:-1])
            elif not line.strip() and state == "text":
                flush()
                key, text, state, fuzzy = None, None, None, False
    flush()
    return entries


def directives(text):
    return [d for d in DIRECTIVE.findall(text) if d != "%%"]


def annotate(raw_pot, english_po, output):
    english = read_po(english_po)
    out, block = [], []

    def emit(block):
        ids = [l for l in block if l.startswith("msgid ")]
        if ids and ids[0] != 'msgid ""':
            key = unquote(ids[0][7:-1])
            if key in english:
                at = next(i for i, l in enumerate(block) if not l.startswith("#"))
                # "#." comments come before references and flags.
                first_ref = next((i for i, l in enumerate(block) if l.startswith(("#:", "#,"))), at)
                notes = ["#. English: " + l for l in english[key].split("\n") if l] or ["#. English: (empty)"]
                block[first_ref:first_ref] = notes
                if directives(english[key]):
                    flags = [i for i, l in enumerate(block) if l.startswith("#,")]
                    if flags:
                        block[flags[0]] += ", c-format"
                    else:
                        at = next(i for i, l in enumerate(block) if not l.startswith("#"))
                        block.insert(at, "#, c-format")
        out.extend(block)

    with open(raw_pot, encoding="utf-8") as pot:
        text = pot.read().replace(
            "# SOME DESCRIPTIVE TITLE.",
            "# Message template. The ids are keys: translate the English text each one's\n"
            "# \"#. English:\" lines give, keeping its %s directives.", 1)
        for line in text.split("\n"):
            if not line.strip():
                emit(block)
                out.append(line)
                block = []
            else:
                block.append(line)
    emit(block)
    with open(output, "w", encoding="utf-8") as pot:
        pot.write("\n".join(out))


def check_formats(english_po, translation_po):
    english, translation = read_po(english_po), read_po(translation_po)
    problems = [
        f"{translation_po}: \"{key}\" has {directives(text) or 'no directives'}, "
        f"the English text {directives(english[key]) or 'none'}"
        for key, text in translation.items()
        if key and key in english and directives(text) != directives(english[key])
    ]
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "annotate":
        annotate(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "check-formats":
        sys.exit(check_formats(*sys.argv[2:]))
    else:
        sys.exit(__doc__)
