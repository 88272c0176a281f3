#!/usr/bin/env python3
"""Extracts the documented type contract of the command schema into tests/schema/contract_types.json.

The catalogue pages of the command schema describe every named record and enumeration the export
defines itself: fields in order with their types and optional marks, variants with their data and
the enumeration's representation, and whether the type carries documentation; and they say which
commands carry no documentation text. This script reads those lists once, so that the committed
fixture can be compared with `velmoria-headless --schema` where the documentation is not at hand.

usage: extract_contract.py DOCS_PAGE FIRST_HEADING [OUTPUT]
  DOCS_PAGE      the documentation page that holds the catalogue
  FIRST_HEADING  the start of the heading line of the first catalogue page
"""
import json
import pathlib
import re
import sys

# The catalogue pages: the first one after the registry's own page, to the end of the file.
FIRST_HEADING = ""
OUTPUT = pathlib.Path(__file__).resolve().parents[2] / "tests/schema/contract_types.json"

HEADING = re.compile(r"^`([A-Z][A-Za-z0-9_]+)`( —|:| \()\s*(record|enumeration)\b(.*)$")
ITEM = re.compile(r"^- `([^`]+)`(.*)$")
COMMAND = re.compile(r"^- `([a-z][a-z0-9_]*)` \(")
# A command item that says it carries no documentation text.
UNDOCUMENTED_COMMAND = re.compile(r"without documentation|no documentation text", re.IGNORECASE)
# A page that says so of all its commands and types at once, and a line that names some commands.
UNDOCUMENTED_PAGE = re.compile(r"None of these (commands and )?types carr(?:y|ies) documentation")
UNDOCUMENTED_LIST = re.compile(r"The commands? (.*) carr(?:y|ies) no documentation")
PRIMITIVES = {"String", "bool", "u8", "u16", "u32", "u64", "usize", "i32", "i64", "f64"}


class Unreadable(Exception):
    pass


def parse_type(text):
    """Reads one type at the start of `text`; answers (notation, rest)."""
    text = text.lstrip()
    m = re.match(r"`([A-Za-z0-9_]+)`(\s*\([A-Z][a-z]+ [0-9.]+\))?", text)
    if m:
        base, rest = m.group(1), text[m.end():]
    elif text.startswith("list<"):
        inner, rest = parse_type(text[5:])
        if not rest.startswith(">"):
            raise Unreadable(text)
        base, rest = f"list<{inner}>", rest[1:]
    elif text.startswith("map<String,"):
        inner, rest = parse_type(text[len("map<String,"):])
        if not rest.startswith(">"):
            raise Unreadable(text)
        base, rest = f"map<String, {inner}>", rest[1:]
    elif text.startswith("tuple<>") or text.startswith("unit"):
        base = "tuple<>"
        rest = text[7:] if text.startswith("tuple<>") else text[4:]
        rest = re.sub(r"^\s*\(unit\)", "", rest)
    else:
        m = re.match(r"([A-Za-z0-9]+)", text)
        if not m or m.group(1) not in PRIMITIVES:
            raise Unreadable(text)
        base, rest = m.group(1), text[m.end():]
    while True:
        # A reference to where a named type is described may stand before "| null".
        rest = re.sub(r"^\s*\([A-Z][a-z]+ [0-9.]+\)", "", rest)
        m = re.match(r"\s*\|\s*null", rest)
        if not m:
            break
        base, rest = base + " | null", rest[m.end():]
    return base, rest


def read_field(name, rest):
    """Answers the field and the text after its type and remarks."""
    if not rest.startswith(":"):
        raise Unreadable(rest)
    notation, rest = parse_type(rest[1:])
    optional = False
    # Parenthesised remarks after the type: "(optional)", "(optional; empty when absent)", or a
    # unit such as "(milliseconds)".
    while True:
        m = re.match(r"\s*\(([^()]*)\)", rest)
        if not m:
            break
        if m.group(1).split(";")[0].strip() == "optional":
            optional = True
        rest = rest[m.end():]
    return {"name": name, "type": notation, "optional": optional}, rest


def parse_named_fields(text):
    """`a`: T, `b`: T  (inside a variant's parentheses or after "with the named field")."""
    fields = []
    rest = text
    while True:
        m = re.match(r"\s*`([^`]+)`", rest)
        if not m:
            break
        field, rest = read_field(m.group(1), rest[m.end():])
        fields.append(field)
        m = re.match(r"\s*[,;]", rest)
        if not m:
            break
        rest = rest[m.end():]
    return fields, rest


def parse_variant(name, rest):
    m = re.match(r"\s*\(no fields\)", rest)
    if m or re.match(r"\s*(,\s*without data|$|\.|:|\s-|\s—)", rest):
        return {"name": name, "data": "none"}
    m = re.match(r"\s*\((?=`)", rest)
    if m:
        fields, after = parse_named_fields(rest[m.end():])
        if not after.lstrip().startswith(")"):
            raise Unreadable(rest)
        return {"name": name, "data": "named", "fields": fields}
    m = re.match(r",\s*with the named fields? ", rest)
    if m:
        fields, _ = parse_named_fields(rest[m.end():])
        return {"name": name, "data": "named", "fields": fields}
    raise Unreadable(rest)


def representation(header):
    m = re.search(r'internal(?:ly tagged)?(?: (?:with|under) the key| tag) "([a-z_]+)"', header)
    if m:
        return "internal", m.group(1)
    if "untagged" in header:
        return "untagged", None
    if "external representation" in header:
        return "external", None
    raise Unreadable(header)


def documented(tail):
    """Whether a type's heading gives it documentation: its first sentence says when it has none."""
    first = tail.split(". ", 1)[0]
    return "no documentation" not in first


def catalogue_lines(text):
    """The catalogue's lines from the first heading on, each with what its page says carries no
    documentation: "types", "commands and types", or "" for nothing said."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(FIRST_HEADING))
    page_undocumented = ""
    for line in lines[start:]:
        if line.startswith("# Part "):
            page_undocumented = ""
        elif said := UNDOCUMENTED_PAGE.search(line):
            page_undocumented = "commands and types" if said.group(1) else "types"
        yield line, page_undocumented


def extract(text):
    types = []
    current = None
    for line, page_undocumented in catalogue_lines(text):
        heading = HEADING.match(line)
        if heading:
            name, _, kind, tail = heading.groups()
            current = {"name": name, "kind": "record" if kind == "record" else "enum",
                       "documented": documented(tail) and not page_undocumented}
            if kind == "enumeration":
                rep, tag = representation(tail[:200])
                current["representation"] = rep
                if tag:
                    current["tag"] = tag
                current["variants"] = []
            else:
                current["fields"] = []
            types.append(current)
            continue
        if current is None:
            continue
        if line.startswith("#") or line.startswith("**"):
            current = None
            continue
        item = ITEM.match(line)
        if not item:
            continue
        name, rest = item.groups()
        try:
            if current["kind"] == "record":
                # "- `a`: u32, with `b`: u32 - ..." describes two fields in one line.
                field, after = read_field(name, rest)
                current["fields"].append(field)
                while (more := re.match(r",\s*with `([^`]+)`", after)):
                    field, after = read_field(more.group(1), after[more.end():])
                    current["fields"].append(field)
            else:
                current["variants"].append(parse_variant(name, rest))
        except Unreadable as e:
            raise SystemExit(f"cannot read the item of {current['name']}: {line!r} ({e})")
    return types


def undocumented_commands(text):
    """The commands whose catalogue item says they carry no documentation text."""
    names = []
    for line, page_undocumented in catalogue_lines(text):
        listed = UNDOCUMENTED_LIST.search(line)
        if listed:
            names.extend(re.findall(r"`([a-z][a-z0-9_]*)`", listed.group(1)))
        command = COMMAND.match(line)
        if command and (page_undocumented == "commands and types" or UNDOCUMENTED_COMMAND.search(line)):
            names.append(command.group(1))
    return sorted(set(names))


def main():
    global FIRST_HEADING
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    docs = pathlib.Path(sys.argv[1])
    FIRST_HEADING = sys.argv[2]
    out = pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 else OUTPUT
    text = docs.read_text(encoding="utf-8")
    types = extract(text)
    names = [t["name"] for t in types]
    repeated = sorted({n for n in names if names.count(n) > 1})
    if repeated:
        raise SystemExit(f"types described twice: {repeated}")
    contract = {"types": types, "undocumented_commands": undocumented_commands(text)}
    out.write_text(json.dumps(contract, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
    print(f"{len(types)} types written to {out}")


if __name__ == "__main__":
    main()
