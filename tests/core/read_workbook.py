"""Prints the sheets of a workbook (.xls or .xlsx) as JSON, read by xlrd.

Each sheet: {"name": ..., "rows": [[cell, ...], ...]}, a cell being
{"t": "text" | "number" | "empty" | other xlrd type name, "v": value}.
With --summary, each sheet gives only its size and its last row:
{"name": ..., "nrows": n, "ncols": n, "last": [cell, ...]}.
With --formats, each cell also gives "f", the number format its style names
("General" when none); for .xlsx, whose cell styles xlrd does not keep, it is
read from the package's styles part.
"""
import json
import posixpath
import re
import sys
import zipfile
from xml.etree import ElementTree

import xlrd
from xlrd.formatting import std_format_strings

TYPES = {
    xlrd.XL_CELL_EMPTY: "empty",
    xlrd.XL_CELL_TEXT: "text",
    xlrd.XL_CELL_NUMBER: "number",
    xlrd.XL_CELL_DATE: "date",
    xlrd.XL_CELL_BOOLEAN: "boolean",
    xlrd.XL_CELL_ERROR: "error",
    xlrd.XL_CELL_BLANK: "blank",
}


def cell(c):
    return {"t": TYPES.get(c.ctype, str(c.ctype)), "v": c.value}


MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def xls_formats(book, sheet):
    """Format texts by (row, column) of an .xls sheet opened with formatting_info."""
    out = {}
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            xfx = sheet.cell_xf_index(r, c)
            if xfx >= 0:  # -1: no cell stored there
                out[(r, c)] = book.format_map[book.xf_list[xfx].format_key].format_str
    return out


def cell_position(ref):
    m = re.fullmatch(r"([A-Z]+)([0-9]+)", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - ord("A") + 1
    return int(m.group(2)) - 1, col - 1


def xlsx_formats(path):
    """Format texts by (row, column) of each sheet of an .xlsx package, in sheet order."""
    with zipfile.ZipFile(path) as z:
        styles = ElementTree.fromstring(z.read("xl/styles.xml"))
        codes = {int(f.get("numFmtId")): f.get("formatCode") for f in styles.iter(MAIN + "numFmt")}
        xfs = styles.find(MAIN + "cellXfs")
        style_format = []
        for xf in xfs.findall(MAIN + "xf"):
            fid = int(xf.get("numFmtId", "0"))
            style_format.append(codes.get(fid, std_format_strings.get(fid)))
        rels = ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels.iter(PKG + "Relationship")}
        workbook = ElementTree.fromstring(z.read("xl/workbook.xml"))
        sheets = []
        for s in workbook.iter(MAIN + "sheet"):
            part = posixpath.normpath(posixpath.join("xl", targets[s.get(REL + "id")]))
            cells = {}
            for c in ElementTree.fromstring(z.read(part)).iter(MAIN + "c"):
                cells[cell_position(c.get("r"))] = style_format[int(c.get("s", "0"))]
            sheets.append(cells)
        return sheets


def main():
    path = sys.argv[1]
    summary = "--summary" in sys.argv[2:]
    formats = "--formats" in sys.argv[2:]
    xlsx = zipfile.is_zipfile(path)
    book = xlrd.open_workbook(path, formatting_info=formats and not xlsx)
    package_formats = xlsx_formats(path) if formats and xlsx else None
    sheets = []
    for index, sheet in enumerate(book.sheets()):
        if summary:
            last = sheet.row(sheet.nrows - 1) if sheet.nrows else []
            sheets.append({"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
                           "last": [cell(c) for c in last]})
            continue
        rows = []
        for r in range(sheet.nrows):
            rows.append([cell(c) for c in sheet.row(r)])
        if formats:
            found = package_formats[index] if xlsx else xls_formats(book, sheet)
            for r, row in enumerate(rows):
                for c, item in enumerate(row):
                    item["f"] = found.get((r, c)) or "General"
        sheets.append({"name": sheet.name, "rows": rows})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
