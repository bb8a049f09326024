"""The maker's wordmark: ORVANE in widely spaced DM Sans Bold capitals, white on transparency."""

import numpy as np
from fontTools.ttLib import TTFont

from outlines import glyph_contours, outline_bounds, polygons, transform
from raster import fill_polygons

WORD = "ORVANE"
SIZE = (987, 101)
MARGIN = 1.0  # transparent pixels kept round the ink, so scaled copies keep clean edges


def wordmark(font_path):
    """RGBA array of SIZE: white, the letters' coverage as alpha."""
    font = TTFont(font_path)
    shapes = [glyph_contours(font, ch)[0] for ch in WORD]
    boxes = [outline_bounds(c) for c in shapes]
    bottom = min(b[1] for b in boxes)
    top = max(b[3] for b in boxes)
    width, height = SIZE
    k = (height - 2 * MARGIN) / (top - bottom)
    inks = [(b[2] - b[0]) * k for b in boxes]
    # Equal gaps between the letters' ink, so the word spans the whole width.
    gap = (width - 2 * MARGIN - sum(inks)) / (len(WORD) - 1)
    polys, x = [], MARGIN
    for contours, box, ink in zip(shapes, boxes, inks):
        placed = transform(contours, lambda p, b=box, x=x: (x + k * (p[0] - b[0]), MARGIN + k * (top - p[1])))
        polys += polygons(placed, steps=16)
        x += ink + gap
    alpha = fill_polygons(polys, width, height, supersample=8)
    rgba = np.zeros((height, width, 4), dtype=np.uint8)
    rgba[..., :3] = 255
    rgba[..., 3] = np.round(alpha * 255.0).astype(np.uint8)
    return rgba
