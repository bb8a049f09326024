"""Vector outlines of the AEROLUME letters and the flourish, in logo units.

The letters are EB Garamond capitals (fonts-ebgaramond, SIL Open Font
Licence 1.1), scaled uniformly so that their height fills the logo box and
letter-spaced so that their width does too. Every cubic piece is split until
its control points lie inside the outline's true bounds, so a path class that
measures bounds from control points (as juce::Path does) reports the box itself.
"""

import numpy as np
from fontTools.misc.bezierTools import calcCubicBounds, splitCubicAtT
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

WORD = "AEROLUME"
LETTERS_BOX = (42.09, 15.05, 319.64, 46.76)  # left, top, right, bottom
FLOURISH_START = (323.14, 15.00)
FLOURISH_TIP = (329.72, 2.40)
# The leaf: up its left side to the tip, back down its right side.
FLOURISH = [
    (FLOURISH_START, (322.30, 10.60), (325.20, 4.90), FLOURISH_TIP),
    (FLOURISH_TIP, (329.95, 7.20), (327.90, 11.60), FLOURISH_START),
]


class ContourPen(BasePen):
    """Collects a glyph as contours of lines and cubics (quadratics are raised to cubics)."""

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.contours = []
        self.current = []

    def _moveTo(self, p):
        self.current = []

    def _lineTo(self, p):
        self.current.append(("L", self._getCurrentPoint(), p))

    def _curveToOne(self, p1, p2, p3):
        self.current.append(("C", self._getCurrentPoint(), p1, p2, p3))

    def _closePath(self):
        if self.current:
            start = self.current[0][1]
            end = self.current[-1][-1]
            if end != start:
                self.current.append(("L", end, start))
            self.contours.append(self.current)
        self.current = []

    _endPath = _closePath


def glyph_contours(font, char):
    """The glyph's contours in font units (y up): lists of ('L', p0, p1) / ('C', p0, c1, c2, p1)."""
    glyphs = font.getGlyphSet()
    glyph = glyphs[font.getBestCmap()[ord(char)]]
    pen = ContourPen(glyphs)
    glyph.draw(pen)
    return pen.contours, glyph.width


def segment_bounds(seg):
    if seg[0] == "L":
        xs = (seg[1][0], seg[2][0])
        ys = (seg[1][1], seg[2][1])
        return min(xs), min(ys), max(xs), max(ys)
    return calcCubicBounds(*seg[1:])


def outline_bounds(contours):
    b = np.array([segment_bounds(s) for c in contours for s in c])
    return b[:, 0].min(), b[:, 1].min(), b[:, 2].max(), b[:, 3].max()


def transform(contours, fn):
    return [[(s[0],) + tuple(fn(p) for p in s[1:]) for s in c] for c in contours]


def tighten(contours, bounds, tolerance=1e-4):
    """Splits cubics whose control points stick out of `bounds` until none does."""
    x0, y0, x1, y1 = bounds

    def inside(p):
        return x0 - tolerance <= p[0] <= x1 + tolerance and y0 - tolerance <= p[1] <= y1 + tolerance

    def split(seg, depth):
        if seg[0] == "L" or (inside(seg[2]) and inside(seg[3])) or depth == 16:
            return [seg]
        a, b = splitCubicAtT(*seg[1:], 0.5)
        return split(("C",) + tuple(a), depth + 1) + split(("C",) + tuple(b), depth + 1)

    return [[piece for s in c for piece in split(s, 0)] for c in contours]


def letters(font_path):
    """AEROLUME as contours in logo units (y down), filling LETTERS_BOX exactly."""
    font = TTFont(font_path)
    shapes = [glyph_contours(font, ch) for ch in WORD]

    def place(tracking):
        placed, pen = [], 0.0
        for contours, advance in shapes:
            placed += transform(contours, lambda p, dx=pen: (p[0] + dx, p[1]))
            pen += advance + tracking
        return placed

    natural = outline_bounds(place(0.0))
    left, top, right, bottom = LETTERS_BOX
    k = (bottom - top) / (natural[3] - natural[1])
    # Extra letter spacing (font units) that makes the word exactly as wide as the box.
    tracking = ((right - left) / k - (natural[2] - natural[0])) / (len(WORD) - 1)
    spaced = place(tracking)
    b = outline_bounds(spaced)
    logo = transform(spaced, lambda p: (left + k * (p[0] - b[0]), top + k * (b[3] - p[1])))
    return tighten(logo, LETTERS_BOX), tracking


def flourish():
    return [[("C",) + seg for seg in FLOURISH]]


def fmt(v):
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def svg_path(contours):
    """SVG path data, one string per contour (absolute M, L, C and Z)."""
    out = []
    for c in contours:
        start = c[0][1]
        parts = [f"M{fmt(start[0])} {fmt(start[1])}"]
        for s in c:
            if s[0] == "L":
                parts.append(f"L{fmt(s[2][0])} {fmt(s[2][1])}")
            else:
                parts.append("C" + " ".join(f"{fmt(p[0])} {fmt(p[1])}" for p in s[2:]))
        # The closing line back to the start is implied by Z.
        if parts[-1] == f"L{fmt(start[0])} {fmt(start[1])}":
            parts.pop()
        parts.append("Z")
        out.append("".join(parts))
    return out


def polygons(contours, steps=12):
    """Flattened contours as point arrays, for raster previews."""
    polys = []
    for c in contours:
        pts = [c[0][1]]
        for s in c:
            if s[0] == "L":
                pts.append(s[2])
            else:
                p0, p1, p2, p3 = (np.array(p) for p in s[1:])
                t = np.linspace(0, 1, steps + 1)[1:, None]
                pts += list((1 - t) ** 3 * p0 + 3 * (1 - t) ** 2 * t * p1 + 3 * (1 - t) * t * t * p2 + t ** 3 * p3)
        polys.append(np.array(pts, dtype=np.float64))
    return polys


def font_facts(font_path):
    names = TTFont(font_path)["name"]
    return {
        "family": names.getDebugName(1),
        "style": names.getDebugName(2),
        "version": names.getDebugName(5).strip(),
        "copyright": (names.getDebugName(0) or "").strip(),
    }


HEADER = """\
// Generated by tools/sceneart/make_art.py; do not edit. Remake with scripts/make-art.sh.
//
// Outlines of the AEROLUME wordmark for juce::Drawable::parseSVGPath, in logo
// units (the logo view places their origin at (300, 52) in the window).
// The letters are the capitals of {family} {style} ({version}), copyright
// Georg Duffner, licensed under the SIL Open Font Licence 1.1 (Debian package
// fonts-ebgaramond), scaled and letter-spaced so that the outline's bounds are
// x {box[0]} to {box[2]}, y {box[1]} to {box[3]}. The flourish is a leaf of
// two cubic curves rising from ({fs[0]:.2f}, {fs[1]:.2f}) to ({ft[0]:.2f}, {ft[1]:.2f}); fill it with
// the even-odd rule.

#pragma once

namespace motion
{{
struct LogoOutlines
{{
    static constexpr const char* letters =
{letters};

    static constexpr const char* flourish =
{flourish};
}};
}} // namespace motion
"""


def header(font_path, letter_contours, flourish_contours):
    facts = font_facts(font_path)

    def literal(paths):
        return "\n".join(f'        "{p}"' for p in paths)

    return HEADER.format(family=facts["family"], style=facts["style"], version=facts["version"],
                         box=LETTERS_BOX, fs=FLOURISH_START, ft=FLOURISH_TIP,
                         letters=literal(svg_path(letter_contours)), flourish=literal(svg_path(flourish_contours)))
