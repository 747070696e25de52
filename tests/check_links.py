#!/usr/bin/python3
"""Checks the links of the README and of docs/: each relative link names a file of the
source tree and, after a #, a heading of that file, as GitHub makes its anchors.
Usage: check_links.py SOURCE_DIR"""
import pathlib
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchor(heading):
    """GitHub's anchor of a heading: lower case, spaces to hyphens, other punctuation gone."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    text = re.sub(r"^```.*?^```", "", path.read_text(), flags=re.M | re.S)
    return {anchor(m.group(1)) for m in re.finditer(r"^#+ (.*)$", text, re.M)}


def main(source):
    source = pathlib.Path(source)
    pages = [source / "README.md", *sorted((source / "docs").glob("*.md"))]
    broken = []
    for page in pages:
        for target in LINK.findall(page.read_text()):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, fragment = target.partition("#")
            where = (page.parent / file).resolve() if file else page
            if not where.exists():
                broken.append(f"{page.relative_to(source)}: {target}: no such file")
            elif fragment and fragment not in anchors(where):
                broken.append(f"{page.relative_to(source)}: {target}: no such heading")
    if broken:
        sys.exit("\n".join(["broken links:"] + broken))
    print(f"links: passed ({len(pages)} pages)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
