"""Prints the sheets of a workbook (.xls or .xlsx) as JSON, read by xlrd.

Each sheet: {"name": ..., "rows": [[cell, ...], ...]}, a cell being
{"t": "text" | "number" | "empty" | other xlrd type name, "v": value}.
With --summary, each sheet gives only its size and its last row:
{"name": ..., "nrows": n, "ncols": n, "last": [cell, ...]}.
"""
import json
import sys

import xlrd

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


def main():
    book = xlrd.open_workbook(sys.argv[1])
    summary = "--summary" in sys.argv[2:]
    sheets = []
    for sheet in book.sheets():
        if summary:
            last = sheet.row(sheet.nrows - 1) if sheet.nrows else []
            sheets.append({"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
                           "last": [cell(c) for c in last]})
            continue
        rows = []
        for r in range(sheet.nrows):
            rows.append([cell(c) for c in sheet.row(r)])
        sheets.append({"name": sheet.name, "rows": rows})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
