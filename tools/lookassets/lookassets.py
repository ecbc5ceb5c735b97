#!/usr/bin/python3
"""Writes the look's embedded assets under resources/look/ (run through `make look-assets`):

    fonts/Inter-{Regular,Bold,SemiBold,Tabular}.ttf   the Inter faces as TrueType, with 'kern'
    fonts/OFL.txt                                      their licence
    icons/icons.ttf                                    the icon font (embedded resource 16)
    icons/MAPPING.txt                                  each code point: picture, source, licence
    images/<id>.svg, images/<id>.png                   the framework images 64008..64044
    LICENSE-Apache-2.0.txt                             licence of the icon sources

Inputs are Debian packages (fonts-inter, fonts-material-design-icons-iconfont, python3-fonttools,
python3-pil) and the few icon drawings under tools/lookassets/mdi/ (see fetch-mdi.sh). The output
is the same bytes on every run: no time stamps, fixed orders, fixed compression settings.

    /usr/bin/python3 tools/lookassets/lookassets.py [--out resources/look]
"""

import argparse
import hashlib
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import interfonts  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def write_if_changed(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, "rb") as existing:
            if existing.read() == data:
                return False
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)
    return True


def font_bytes(font):
    buffer = io.BytesIO()
    font.save(buffer, reorderTables=True)
    return buffer.getvalue()


def debian_licence_paragraph(copyright_path, licence):
    """The text of a "License: <licence>" paragraph of a Debian copyright file, unindented."""
    lines = open(copyright_path, encoding="utf-8").read().split("\n")
    out, inside = [], False
    for line in lines:
        if line.startswith("License: "):
            inside = line == f"License: {licence}" and not out
            continue
        if inside:
            if not line.startswith(" "):
                break
            text = line[1:]
            out.append("" if text == "." else text)
    return "\n".join(out).rstrip() + "\n"


def write_fonts(out_dir, report):
    for style, tabular, file_name in (("Regular", False, "Inter-Regular.ttf"), ("Bold", False, "Inter-Bold.ttf"),
                                      ("SemiBold", False, "Inter-SemiBold.ttf"), ("Regular", True, "Inter-Tabular.ttf")):
        font, facts = interfonts.build(style, tabular)
        data = font_bytes(font)
        write_if_changed(os.path.join(out_dir, "fonts", file_name), data)
        report.append(f"{file_name}: {len(data)} bytes, {facts}")

    ofl = debian_licence_paragraph("/usr/share/doc/fonts-inter/copyright", "OFL-1.1")
    header = ("Inter (Regular, Bold, SemiBold; \"Inter Tabular\" is Inter Regular with its tabular figures\n"
              "mapped and its family renamed), converted to TrueType with a 'kern' table by\n"
              "tools/lookassets from Debian's fonts-inter package.\n"
              "Copyright 2016-2022 The Inter Project Authors <rasmus@notion.se>\n"
              "https://github.com/rsms/inter\n\n"
              "SIL Open Font License, Version 1.1\n\n")
    write_if_changed(os.path.join(out_dir, "fonts", "OFL.txt"), (header + ofl).encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(REPO, "resources", "look"))
    parser.add_argument("--only", choices=("fonts", "icons", "images"), action="append")
    args = parser.parse_args()

    report = []
    parts = args.only or ["fonts", "icons", "images"]
    if "fonts" in parts:
        write_fonts(args.out, report)
    if "icons" in parts or "images" in parts:
        import icons  # noqa: E402  (needs the drawings of every picture)
        if "icons" in parts:
            icons.write_icon_font(args.out, report, write_if_changed)
        if "images" in parts:
            icons.write_images(args.out, report, write_if_changed)

    with open("/usr/share/common-licenses/Apache-2.0", "rb") as apache:
        write_if_changed(os.path.join(args.out, "LICENSE-Apache-2.0.txt"), apache.read())

    for line in report:
        print(line)
    for root, _, files in sorted(os.walk(args.out)):
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                print(hashlib.sha256(f.read()).hexdigest()[:16], os.path.relpath(path, args.out))


if __name__ == "__main__":
    main()
