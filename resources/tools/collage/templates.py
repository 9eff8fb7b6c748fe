#!/usr/bin/env python3
"""Writes the collage page templates of the bundle (resources/Collage/*.plist): the strip templates and,
for every photo count from 1 to 9, the partition templates that serve it. Run by hand; the output is
committed."""
import os
import plistlib

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "Collage")


def rect(x, y, w, h):
    return {"PathType": "Rectangle", "Coordinates": f"{x:g},{y:g},{w:g},{h:g}"}


def rows(counts, page=(100, 100), heights=None):
    """Rows of equal cells, top to bottom; counts[i] cells in row i."""
    pw, ph = page
    heights = heights or [ph / len(counts)] * len(counts)
    elements, y = [], 0
    for count, h in zip(counts, heights):
        for i in range(count):
            elements.append(rect(pw * i / count, y, pw / count, h))
        y += h
    return elements


def columns(counts, page=(100, 100), widths=None):
    """Columns of equal cells, left to right; counts[i] cells in column i."""
    pw, ph = page
    widths = widths or [pw / len(counts)] * len(counts)
    elements, x = [], 0
    for count, w in zip(counts, widths):
        for i in range(count):
            elements.append(rect(x, ph * i / count, w, ph / count))
        x += w
    return elements


def partition(elements, page=(100, 100), vertices=None):
    entry = {"Type": "Partition", "Page Dimensions": f"{page[0]:g},{page[1]:g}", "Elements": elements}
    if vertices:
        entry["Vertices"] = ",".join(f"{v:g}" for point in vertices for v in point)
    return entry


def polygon_indices(*indices):
    return {"PathType": "Polygon", "VertexIndices": list(indices)}


def polygon(*points):
    return {"PathType": "Polygon", "Coordinates": [float(v) for p in points for v in p]}


# Two photos split by a slanted line; the corner points are shared through the vertex list
# (points listed clockwise as seen on the page).
slanted_two = partition(
    [polygon_indices(0, 1, 2, 3), polygon_indices(1, 4, 5, 2)],
    vertices=[(0, 0), (60, 0), (40, 100), (0, 100), (100, 0), (100, 100)])

# Three photos: a slanted band between two wedges.
slanted_three = partition([
    polygon((0, 0), (45, 0), (25, 100), (0, 100)),
    polygon((45, 0), (80, 0), (60, 100), (25, 100)),
    polygon((80, 0), (100, 0), (100, 100), (60, 100)),
])

TEMPLATES = {
    1: [partition([rect(0, 0, 100, 100)]), partition([rect(0, 0, 100, 150)], page=(100, 150))],
    2: [partition(columns([1, 1])), partition(rows([1, 1])), slanted_two],
    3: [partition(columns([1, 1, 1])), partition(rows([1, 1, 1])), partition(columns([1, 2])),
        partition(rows([1, 2])), slanted_three],
    4: [partition(rows([2, 2])), partition(columns([1, 1, 1, 1])), partition(rows([1, 3], heights=[60, 40])),
        partition(columns([1, 3], widths=[60, 40]))],
    5: [partition(rows([2, 3])), partition(rows([3, 2])), partition(columns([2, 3])),
        partition(columns([1, 4], widths=[50, 50]))],
    6: [partition(rows([3, 3])), partition(rows([2, 2, 2])),
        partition([rect(0, 0, 66.6667, 66.6667), rect(66.6667, 0, 33.3333, 33.3333),
                   rect(66.6667, 33.3333, 33.3333, 33.3333)] + [rect(x, 66.6667, 33.3333, 33.3333)
                                                                 for x in (0, 33.3333, 66.6667)])],
    7: [partition(rows([3, 4])), partition(rows([2, 3, 2])), partition(columns([1, 3, 3], widths=[40, 30, 30]))],
    8: [partition(rows([4, 4])), partition(rows([2, 2, 2, 2])), partition(rows([3, 2, 3]))],
    9: [partition(rows([3, 3, 3])),
        partition([rect(0, 0, 50, 50), rect(50, 0, 25, 25), rect(75, 0, 25, 25), rect(50, 25, 25, 25),
                   rect(75, 25, 25, 25)] + [rect(x, 50, 25, 50) for x in (0, 25, 50, 75)]),
        partition(rows([4, 1, 4], heights=[25, 50, 25]))],
}

STRIPS = [{"Type": "Strip", "Orientation": "Horizontal"}, {"Type": "Strip", "Orientation": "Vertical"}]


def write(name, entries):
    text = plistlib.dumps(entries, fmt=plistlib.FMT_XML, sort_keys=True).decode()
    # The bundle's XML property lists carry no document type line.
    text = "\n".join(line for line in text.split("\n") if not line.startswith("<!DOCTYPE"))
    with open(os.path.join(OUT, name + ".plist"), "w") as out:
        out.write(text)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write("CollageStripTemplates", STRIPS)
    for count, entries in TEMPLATES.items():
        for entry in entries:
            assert len(entry["Elements"]) == count, (count, entry)
        write(f"CollageTemplates{count}", entries)
