#!/usr/bin/env python3
"""Extracts the documented type contract of the command schema into tests/schema/contract_types.json.

The catalogue pages of the command schema describe every named record and enumeration the export
defines itself: fields in order with their types and optional marks, variants with their data and
the enumeration's representation, and whether the type carries documentation; for each field and
variant whether its item gives a meaning (" - the meaning" after its type), which its documentation
text then states; and they say which commands carry no documentation text. The types the catalogue
only names are described by their own subsystem's pages, which lie beside the catalogue's: for each
one described there item by item (a table or a list as long as the type), whether each item is
given a meaning (also for the types met inside those descriptions, whose kind is then left to the
export), and which types those pages or the catalogue leave without any documentation. This
script reads those lists once, so that the committed fixture can be compared with
`velmoria-headless --schema` where the documentation is not at hand.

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

# How each page of the documentation starts, followed by its number.
PAGE_START = "# Part "
HEADING = re.compile(r"^`([A-Z][A-Za-z0-9_]+)`( —|:| \()\s*(record|enumeration)\b(.*)$")
ITEM = re.compile(r"^- `([^`]+)`(.*)$")
COMMAND = re.compile(r"^- `([a-z][a-z0-9_]*)` \(")
# A command item that says it carries no documentation text.
UNDOCUMENTED_COMMAND = re.compile(r"without documentation|no documentation text", re.IGNORECASE)
# A page that says so of all its commands and types at once, and a line that names some commands.
UNDOCUMENTED_PAGE = re.compile(r"None of these (commands and )?types carr(?:y|ies) documentation")
UNDOCUMENTED_LIST = re.compile(r"The commands? (.*) carr(?:y|ies) no documentation")
UNDOCUMENTED_GROUP = re.compile(r"no documentation text on these")
UNDOCUMENTED_DESCRIPTIONS = re.compile(r"The \w+ descriptions carry no documentation")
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
    """Answers the variant and the text after its data."""
    m = re.match(r"\s*\(no fields\)", rest)
    if m:
        return {"name": name, "data": "none"}, rest[m.end():]
    m = re.match(r"\s*,\s*without data", rest)
    if m:
        return {"name": name, "data": "none"}, rest[m.end():]
    if re.match(r"\s*($|\.|:|\s-|\s—)", rest):
        return {"name": name, "data": "none"}, rest
    m = re.match(r"\s*\((?=`)", rest)
    if m:
        fields, after = parse_named_fields(rest[m.end():])
        if not after.lstrip().startswith(")"):
            raise Unreadable(rest)
        return {"name": name, "data": "named", "fields": fields}, after.lstrip()[1:]
    m = re.match(r",\s*with the named fields? ", rest)
    if m:
        fields, after = parse_named_fields(rest[m.end():])
        return {"name": name, "data": "named", "fields": fields}, after
    raise Unreadable(rest)


# A meaning after an item's type or data: " - the meaning", " — the meaning" or a sentence of its own;
# a variant without data may also give it after a colon ("- `saved`: the note was written.").
MEANING = re.compile(r"^\s*(?:-|—|\.)\s+\S")
VARIANT_MEANING = re.compile(r"^\s*(?:-|—|\.|:)\s+\S")


def gives_meaning(after, variant=False):
    return bool((VARIANT_MEANING if variant else MEANING).match(after))


def representation(header):
    m = re.search(r'internal(?:ly tagged)?(?: (?:with|under) the key| tag) "([a-z_]+)"', header)
    if m:
        return "internal", m.group(1)
    if "untagged" in header:
        return "untagged", None
    if "external representation" in header:
        return "external", None
    raise Unreadable(header)


def says_undocumented(tail):
    """Whether a type's heading says it has no documentation (its first sentence says so)."""
    return "no documentation" in tail.partition(". ")[0]


def items_keep_meanings(tail):
    """Whether a type's fields and variants keep the meanings their items give: a type "with no
    documentation of its own" has no text itself, but its items do; one "with no documentation"
    has none anywhere."""
    return not says_undocumented(tail) or "no documentation of its own" in tail.partition(". ")[0]


def documented(tail):
    """Whether a type's heading gives it documentation: not when it says it has none, nor when it
    describes nothing after where the type is defined."""
    return not says_undocumented(tail) and bool(tail.partition(". ")[2].strip())


def catalogue_lines(text):
    """The catalogue's lines from the first heading on, each with what its page says carries no
    documentation: "types", "commands and types", or "" for nothing said."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(FIRST_HEADING))
    page_undocumented = ""
    for line in lines[start:]:
        if line.startswith(PAGE_START):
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
            items_documented = items_keep_meanings(tail) and not page_undocumented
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
                # "- `a`: u32, with `b`: u32 - ..." describes two fields in one line, and the
                # meaning after the last type is the meaning of both.
                field, after = read_field(name, rest)
                line_fields = [field]
                while (more := re.match(r",\s*with `([^`]+)`", after)):
                    field, after = read_field(more.group(1), after[more.end():])
                    line_fields.append(field)
                for field in line_fields:
                    field["documented"] = items_documented and gives_meaning(after)
                current["fields"].extend(line_fields)
            else:
                variant, after = parse_variant(name, rest)
                variant["documented"] = items_documented and gives_meaning(after, variant=True)
                current["variants"].append(variant)
        except Unreadable as e:
            raise SystemExit(f"cannot read the item of {current['name']}: {line!r} ({e})")
    return types


def undocumented_commands(text):
    """The commands whose catalogue item says they carry no documentation text."""
    names = []
    # A page may say so of all its commands at its end ("The twelve descriptions carry no
    # documentation text"): those pages are found first.
    pages_undocumented, page = set(), 0
    for line, _ in catalogue_lines(text):
        page += line.startswith(PAGE_START)
        if UNDOCUMENTED_DESCRIPTIONS.search(line):
            pages_undocumented.add(page)
    page = 0
    # A lead-in line that says so of the list of commands under it ("no documentation text on these
    # five"); the list ends at the next line that is no item.
    group_undocumented = False
    for line, page_undocumented in catalogue_lines(text):
        listed = UNDOCUMENTED_LIST.search(line)
        if listed:
            names.extend(re.findall(r"`([a-z][a-z0-9_]*)`", listed.group(1)))
        page += line.startswith(PAGE_START)
        if not line.startswith("- ") and not line.startswith("  "):
            group_undocumented = bool(UNDOCUMENTED_GROUP.search(line))
        command = COMMAND.match(line)
        if command and (page_undocumented == "commands and types" or group_undocumented or page in pages_undocumented
                        or UNDOCUMENTED_COMMAND.search(line)):
            names.append(command.group(1))
    return sorted(set(names))


# ---- the types the catalogue only names ------------------------------------------------------------

# "- `T`: a record of 6 fields; ..." on the pages of what each subsystem offers the export.
OFFERED = re.compile(r"^- `([A-Z][A-Za-z0-9_]+)`: an? (record|enumeration) of (\d+) (?:fields|variants)")
SECTION = re.compile("^" + re.escape(PAGE_START) + r"(\d+)\.(\d+)")
# The line that starts the description of a type on a subsystem's own page.
DESCRIBES = re.compile(r"^(?:\*\*|#+ )?`([A-Z][A-Za-z0-9_]+)`(?:\*\*)?(?:[:,.]| \(| —| -| is | are |$)")


def offered_types(text):
    """The named types each subsystem offers the export: name -> (subsystem, kind, item count)."""
    offered = {}
    subsystem = None
    for line in text.split("\n"):
        section = SECTION.match(line)
        if section:
            # Only the pages of what the subsystems offer (numbered 0.n, n the subsystem) list types this way.
            subsystem = section.group(2) if section.group(1) == "0" else None
            continue
        item = OFFERED.match(line)
        if item and subsystem:
            offered[item.group(1)] = (subsystem, "record" if item.group(2) == "record" else "enum", int(item.group(3)))
    return offered


def table_items(lines, header_at):
    """The items of a table whose header is lines[header_at]: each key with whether its row gives a
    meaning (a table without a meaning column gives none)."""
    header = [c.strip() for c in lines[header_at].strip().strip("|").split("|")]
    meaning = next((i for i, h in enumerate(header) if re.search("meaning", h, re.I)), None)
    wire = next((i for i, h in enumerate(header) if re.search("wire", h, re.I)), None)
    # Whether a key may be missing when read: it is then optional in the export too.
    on_read = next((i for i, h in enumerate(header) if re.fullmatch("on read", h, re.I)), None)
    items = []
    for line in lines[header_at + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        # The key is the first cell, a name in backticks or a plain one; after a column of positions
        # or of descriptions in words, the first name in backticks.
        first = re.fullmatch(r"`([^`]+)`(?:\s.*)?|([a-z_][A-Za-z0-9_-]*)", cells[0]) if cells else None
        if first:
            name = first.group(1) or first.group(2)
        elif (named := next((c for c in cells[1:] if re.fullmatch(r"`[^`]+`", c)), None)):
            name = named[1:-1]
        else:
            continue
        # An enumeration's table may give the wire text beside the variant's own name.
        if wire is not None and len(cells) > wire and (quoted := re.search(r'"([^"]+)"', cells[wire])):
            name = quoted.group(1)
        text = cells[meaning].strip(" -—") if meaning is not None and len(cells) > meaning else ""
        items.append({"name": name, "documented": bool(text), "meaning": text,
                      "refs": re.findall(r"`([A-Z][A-Za-z0-9_]+)`", " ".join(cells[1:]))})
        if on_read is not None and len(cells) > on_read:
            items[-1]["optional"] = cells[on_read].lower().startswith("optional")
    return items


# The start of a type written in words, or a type name.
TYPE_WORD = re.compile(r"(?:text|string|boolean|bool|list|array|map|optional|unsigned|signed|integer|number|"
                       r"\d+-bit|JSON)\b|`[A-Z][A-Za-z0-9_]*`")
LIST_ITEM = re.compile(r"^(?:- |\d+\. )`([^`]+)`(.*)$")


def list_items(lines, first):
    """The items of a list starting at lines[first], "- `key` (type): meaning" or numbered: each key
    with whether a meaning follows its parenthesised type."""
    items = []
    for line in lines[first:]:
        item = LIST_ITEM.match(line)
        if not item:
            break
        rest = item.group(2).lstrip()
        if rest.startswith(":"):
            # "- `key`: the meaning", or "- `key`: type, the meaning" where a type comes first; a
            # type alone ("- `key`: `Kind`.") gives none.
            rest = rest[1:].strip()
            if TYPE_WORD.match(rest):
                rest = re.sub(r"\([^()]*\)", "", rest)
                cut = re.search(r",|;|:|\s[—-]\s", rest)
                rest = ": " + rest[cut.end():] if cut else ""
            else:
                rest = ": " + rest
            rest = rest.rstrip(" .")
        elif rest.startswith("("):
            depth = 0
            for i, c in enumerate(rest):
                depth += {"(": 1, ")": -1}.get(c, 0)
                if depth == 0:
                    rest = rest[i + 1:]
                    break
        meaning = re.match(r"\s*[:—-]\s*(\S.*)", rest)
        items.append({"name": item.group(1), "documented": bool(meaning), "meaning": meaning.group(1) if meaning else "",
                      "refs": re.findall(r"`([A-Z][A-Za-z0-9_]+)`", item.group(2))})
    return items


def described_elsewhere(pages, offered):
    """For each offered type that a subsystem's own page describes item by item (a table, or a list
    of its keys), whether each item is given a meaning: name -> list of items. A description counts
    only when it sits on a page of the subsystem that offers the type and lists as many items as the
    type has; where several such descriptions disagree, none is taken."""
    found = {}
    for text in pages:
        lines = text.split("\n")
        subsystem = None
        for i, line in enumerate(lines):
            if (section := SECTION.match(line)):
                subsystem = section.group(1)
                continue
            start = DESCRIBES.match(line)
            if not start or start.group(1) not in offered:
                continue
            name = start.group(1)
            owner, _, count = offered[name]
            if subsystem != owner:
                continue
            j = i + 1
            while j < len(lines) and j < i + 6 and not lines[j].startswith("|") and not LIST_ITEM.match(lines[j]):
                if lines[j].startswith("`") or lines[j].startswith("#"):
                    break
                j += 1
            if j >= len(lines):
                continue
            if lines[j].startswith("|"):
                items = table_items(lines, j)
            elif LIST_ITEM.match(lines[j]):
                items = list_items(lines, j)
            else:
                continue
            # A type met only inside another one's description has no count to check.
            if count is None or len(items) == count:
                found.setdefault(name, []).append(items)
    def shape(items):
        return [(i["name"], i["documented"]) for i in items]
    return {name: tables[0] for name, tables in found.items() if all(shape(t) == shape(tables[0]) for t in tables)}


SAYS_NONE = re.compile(r"no documentation|without documentation")


def said_bare(pages, offered):
    """The offered types whose own subsystem's page says they carry no documentation: named (in
    backticks or quotes) on the line that says so, or listed right under a line that says so of
    the types it introduces."""
    bare = set()
    for text in pages:
        lines = text.split("\n")
        subsystem = None
        for i, line in enumerate(lines):
            if (section := SECTION.match(line)):
                subsystem = section.group(1)
                continue
            if not SAYS_NONE.search(line):
                continue
            names = {n for n in re.findall(r"[`\"]([A-Z][A-Za-z0-9_]+)[`\"]", line)
                     if n in offered and offered[n][0] == subsystem}
            if not names:
                for following in lines[i + 1:]:
                    item = re.match(r"^- `([A-Z][A-Za-z0-9_]+)`", following)
                    if not item:
                        break
                    if item.group(1) in offered and offered[item.group(1)][0] == subsystem:
                        names.add(item.group(1))
            bare |= names
    return bare


def left_bare(text, defined):
    """The types a catalogue page only names while it says none of its types carries documentation:
    the catalogue gives them none, whatever their own subsystem's page says."""
    bare = set()
    page = []
    undocumented = ""
    for line, page_undocumented in list(catalogue_lines(text)) + [(PAGE_START + "end", "")]:
        if line.startswith(PAGE_START):
            if undocumented == "types":
                bare |= {n for l in page for n in re.findall(r"`([A-Z][A-Za-z0-9_]+)`", l)} - defined
            page, undocumented = [], ""
        page.append(line)
        undocumented = page_undocumented or undocumented
    return bare


def named_types(text, pages, defined):
    offered = {name: o for name, o in offered_types(text).items() if name not in defined}
    # The types the offered ones are made of belong to the same subsystem and are described on its
    # pages too; their kind and size are not listed, so the export's own are taken.
    while True:
        described = described_elsewhere(pages, offered)
        nested = {ref: (offered[name][0], None, None) for name, items in described.items()
                  for item in items for ref in item["refs"] if ref not in offered and ref not in defined}
        if not nested:
            break
        offered.update(nested)
    bare = left_bare(text, defined) | said_bare(pages, offered)
    out = []
    for name in sorted(offered):
        _, kind, _ = offered[name]
        entry = {"name": name} | ({"kind": kind} if kind else {})
        if name in bare:
            out.append(entry | {"bare": True})
        elif name in described:
            out.append(entry | {"items": described[name]})
    return out


def without_meanings(named):
    """The named types as the fixture keeps them: whether each item has a meaning, not its words."""
    out = []
    for t in named:
        t = dict(t)
        if "items" in t:
            t["items"] = [{k: i[k] for k in ("name", "documented", "optional") if k in i} for i in t["items"]]
        out.append(t)
    return out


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
    # The subsystems' own pages lie beside the catalogue's.
    pages = [p.read_text(encoding="utf-8") for p in sorted(docs.parent.glob("*.md")) if p != docs]
    contract = {"types": types, "undocumented_commands": undocumented_commands(text),
                "named_types": without_meanings(named_types(text, pages, set(names)))}
    out.write_text(json.dumps(contract, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
    print(f"{len(types)} types written to {out}")


if __name__ == "__main__":
    main()
