#!/usr/bin/env python3
"""Writes the intro's icon, packaging/tarnwhistle.svg (our own art): three raster bars
over a dark rounded square, crossed by one period of a square wave in white.

Usage: python3 packaging/make_icon.py [OUT.svg]   (default: beside this script)
"""
import sys
from pathlib import Path

SIZE = 48  # user units; the icon is scalable

# Raster bars: centre line (user units) and the colours from edge to centre.
BARS = [
    (12, ["#401060", "#8030c0", "#e0a0ff"]),
    (24, ["#603000", "#c07000", "#ffe080"]),
    (36, ["#003050", "#0070b0", "#a0e0ff"]),
]


def bar(centre, colours):
    """One raster bar: stripes of 1.5 units, darkest at the edges, lightest at the centre."""
    shades = colours + colours[-2::-1]
    top = centre - len(shades) * 1.5 / 2
    return [
        f'<rect x="4" y="{top + i * 1.5:g}" width="40" height="1.5" fill="{c}"/>'
        for i, c in enumerate(shades)
    ]


def icon():
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- tarnwhistle's icon, written by packaging/make_icon.py -->",
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}">',
        '<rect x="2" y="2" width="44" height="44" rx="6" fill="#101018"/>',
    ]
    for centre, colours in BARS:
        parts += bar(centre, colours)
    parts.append('<path d="M6 30 H15 V18 H24 V30 H33 V18 H42" fill="none" stroke="#ffffff" '
                 'stroke-width="2.5" stroke-linejoin="miter"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("tarnwhistle.svg")
    out.write_text(icon(), encoding="utf-8")
