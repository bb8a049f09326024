#!/usr/bin/env python3
"""Makes the application icon from the painted scene.

Reads the 2x sky and its four cut-outs from the resources folder, lays the
cut-outs over the sky as the window does, takes the square around the column
and its wings, and writes a 256 x 256 PNG with rounded corners. Depends only on
the pictures, so the same pictures give the same bytes.
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from make_art import SPRITES  # noqa: E402
from sky import SKY_RECT  # noqa: E402

SCALE = 2
SQUARE = (280, 120, 400)  # left, top and side in window base units: the column and both wings
SIZE = 256
CORNER = 0.18  # corner radius as a fraction of the side
LIFT = 1.35  # brighter than the window, so the light still reads at small sizes


def compose(resources):
    sky = Image.open(os.path.join(resources, f"sky@{SCALE}x.jpg")).convert("RGBA")
    for name, (x, y, _w, _h) in SPRITES:
        sprite = Image.open(os.path.join(resources, f"{name}@{SCALE}x.png")).convert("RGBA")
        sky.alpha_composite(sprite, ((x - SKY_RECT[0]) * SCALE, (y - SKY_RECT[1]) * SCALE))
    left, top, side = SQUARE
    box = ((left - SKY_RECT[0]) * SCALE, (top - SKY_RECT[1]) * SCALE)
    square = sky.crop((box[0], box[1], box[0] + side * SCALE, box[1] + side * SCALE))
    return square.resize((SIZE, SIZE), Image.LANCZOS)


def rounded(image):
    # Coverage of each pixel by a rounded square, from 4 x 4 samples per pixel.
    samples = 4
    u = (np.arange(SIZE * samples) + 0.5) / samples
    radius = CORNER * SIZE
    d = np.minimum(u, SIZE - u)
    dx, dy = np.meshgrid(np.maximum(radius - d, 0.0), np.maximum(radius - d, 0.0))
    inside = (dx * dx + dy * dy <= radius * radius).astype(np.float64)
    coverage = inside.reshape(SIZE, samples, SIZE, samples).mean(axis=(1, 3))
    rgba = np.asarray(image, dtype=np.float64).copy()
    rgba[..., :3] = np.clip(rgba[..., :3] * LIFT, 0, 255)
    rgba[..., 3] = coverage * 255.0
    return Image.fromarray(np.round(rgba).astype(np.uint8), "RGBA")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resources", required=True, help="resources folder holding the scene art")
    parser.add_argument("output", help="path of the PNG to write")
    args = parser.parse_args()
    rounded(compose(args.resources)).save(args.output, format="PNG", optimize=True)
    print(f"make-art: wrote the application icon {args.output}")


if __name__ == "__main__":
    main()
