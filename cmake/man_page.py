# SPDX-License-Identifier: MIT
"""man_page.py MARKDOWN OUTPUT VERSION: a man page (section 1) made from a manual in docs/.

The manual is the one text users read, so the page says what it says. Its first line is
"# NAME — what it is"; each "## Heading" becomes a section (in capitals), "### Heading" a
subsection and "#### Heading" a bold line. Paragraphs, "- " and "1. " lists, fenced code,
tables (each row a tagged paragraph: the first cell the tag), `code`, **bold**, *italic* and
links (their text) are the Markdown it takes; pictures are left out, as a terminal cannot
show them. A page must have every section a reader of man pages looks for.
"""
import re
import sys

REQUIRED = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
            "EXAMPLES", "SEE ALSO")


def escape(text):
    """Plain text as roff reads it literally: backslashes and minus signs escaped."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def inline(text):
    """A line of Markdown as roff: code and bold in bold, italics in italics, links as their text."""
    out = []
    # `code` first, so that nothing inside it is read as emphasis or a link.
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2:
            out.append(r"\fB" + escape(part[1:-1]) + r"\fR")
            continue
        part = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", part)
        part = escape(part)
        part = re.sub(r"\*\*(.+?)\*\*", r"\\fB\1\\fR", part)
        part = re.sub(r"(?<!\*)\*(?![\s*])(.+?)(?<![\s*])\*(?!\*)", r"\\fI\1\\fR", part)
        out.append(part)
    return "".join(out)


def text_lines(text):
    """Filled text, one roff line per sentence-bearing source line, none taken for a request."""
    return [re.sub(r"^([.'])", r"\\&\1", line) for line in inline(text).split("\n")]


def cells(row):
    """The cells of a table row; `\\|` is a bar inside a cell."""
    return [c.strip().replace(r"\|", "|") for c in re.split(r"(?<!\\)\|", row.strip())[1:-1]]


def convert(markdown, version, source):
    lines = markdown.split("\n")
    title = re.fullmatch(r"# (\S+) — (.+)", lines[0])
    if not title:
        sys.exit(f"{source}: the first line is not '# NAME — what it is'")
    name, summary = title.groups()
    out = [f'.TH {escape(name.upper())} 1 "" "quelvane {version}" "User Commands"',
           ".SH NAME", f"{escape(name)} \\- {inline(summary)}"]
    sections = {"NAME"}
    i = 1
    while i < len(lines):
        line = lines[i]
        if not line.strip() or line.startswith("!["):
            i += 1
        elif line.startswith("```"):
            end = lines.index("```", i + 1)
            out += [".PP", ".RS 4", ".nf"]
            out += [re.sub(r"^([.'])", r"\\&\1", escape(code)) for code in lines[i + 1:end]]
            out += [".fi", ".RE"]
            i = end + 1
        elif line.startswith("## "):
            heading = line[3:].strip().upper()
            sections.add(heading)
            out.append(f'.SH "{inline(heading)}"')
            i += 1
        elif line.startswith("### "):
            out.append(f'.SS "{inline(line[4:].strip())}"')
            i += 1
        elif line.startswith("#### "):
            out += [".PP", r"\fB" + inline(line[5:].strip()) + r"\fR"]
            i += 1
        elif line.startswith("|"):
            header = cells(line)
            i += 2  # the header and the row of dashes under it
            while i < len(lines) and lines[i].startswith("|"):
                row = cells(lines[i])
                body = row[1] if len(row) == 2 else "; ".join(f"{h}: {c}" for h, c in zip(header[1:], row[1:]))
                out += [".TP", inline(row[0])] + text_lines(body)
                i += 1
        else:
            item = re.match(r"(- |\d+\. )", line)
            # A paragraph or a list item runs to the next blank line, heading, fence, table or item.
            block = [line[item.end():] if item else line]
            i += 1
            while (i < len(lines) and lines[i].strip() and not re.match(r"(#|```|\||- |\d+\. )", lines[i])):
                block.append(lines[i].strip())
                i += 1
            if item:
                out.append(r".IP \(bu 2" if item.group(1) == "- " else f".IP {item.group(1).strip()} 4")
            else:
                out.append(".PP")
            out += text_lines("\n".join(block))
    missing = [s for s in REQUIRED if s not in sections]
    if missing:
        sys.exit(f"{source}: no section {', '.join(missing)}")
    return "\n".join(out) + "\n"


def main():
    source, output, version = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        page = convert(f.read(), version, source)
    with open(output, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
