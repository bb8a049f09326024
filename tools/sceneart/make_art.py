#!/usr/bin/env python3
"""Paints the editor's scene art and writes the logo outlines.

Writes into the resources folder: sky@1x.jpg and sky@2x.jpg, the four
cut-outs (sky-wisp-left, sky-wisp-right, sky-crown, sky-plume) at 1x and 2x,
and orvane-wordmark-white.png; and writes editor/LogoOutlines.h. The same seed
gives the same bytes. With --preview DIR it also writes PNG previews of the
window (sky, cut-outs, bars, wordmark and logo letters) for looking at.
"""

import argparse
import io
import os
import sys

import numpy as np
from PIL import Image

# Keep the source tree free of bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import outlines  # noqa: E402
from raster import linear_to_srgb, quantise  # noqa: E402
from sky import SKY_RECT, Scene, smoothstep  # noqa: E402
from wordmark import wordmark  # noqa: E402

SEED = 20240601
SKY_QUALITY = 90
BRIGHT_GAIN = 2.1  # light of the wisps in the cut-outs, relative to the sky

# Cut-out rectangles in window base units, in sprite order.
SPRITES = [
    ("sky-wisp-left", (284, 150, 130, 320)),
    ("sky-wisp-right", (546, 150, 130, 320)),
    ("sky-crown", (414, 146, 132, 134)),
    ("sky-plume", (414, 280, 132, 190)),
]
EDGE_FADE = 30.0  # base units over which a cut-out fades out towards its rectangle's edges

GARAMOND = "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf"


def luma(srgb):
    return srgb[..., 0] * 0.2126 + srgb[..., 1] * 0.7152 + srgb[..., 2] * 0.0722


def cut_out(sky_srgb, bright_srgb, rect, scale, rng):
    """The brighter painting under `rect`, transparent where it adds no light and at the edges."""
    x, y, w, h = rect
    col = int(round((x - SKY_RECT[0]) * scale))
    row = int(round((y - SKY_RECT[1]) * scale))
    pw, ph = int(w * scale), int(h * scale)
    sky = sky_srgb[row:row + ph, col:col + pw]
    bright = bright_srgb[row:row + ph, col:col + pw]
    # Distance of each pixel centre from the nearest edge, in base units.
    u = (np.arange(pw) + 0.5) / scale
    v = (np.arange(ph) + 0.5) / scale
    edge = np.minimum.outer(np.minimum(v, h - v), np.minimum(u, w - u))
    light = smoothstep(0.0, 0.045, luma(bright) - luma(sky))
    alpha = smoothstep(0.0, EDGE_FADE, edge) * light
    rgba = np.zeros((ph, pw, 4), dtype=np.uint8)
    rgba[..., :3] = quantise(bright, rng)
    rgba[..., 3] = np.round(alpha * 255.0).astype(np.uint8)
    rgba[rgba[..., 3] == 0, :3] = 0
    return rgba


def save_png(array, path):
    Image.fromarray(array).save(path, format="PNG", optimize=True)


def save_jpeg(array, path):
    # Written through a buffer so an interrupted run never leaves half a file.
    buf = io.BytesIO()
    Image.fromarray(array).save(buf, format="JPEG", quality=SKY_QUALITY, optimize=True, subsampling="4:2:0")
    with open(path, "wb") as f:
        f.write(buf.getvalue())


def make(out_dir, header_path, seed, preview_dir=None):
    save_png(wordmark(os.path.join(out_dir, "DMSans-Bold.ttf")), os.path.join(out_dir, "orvane-wordmark-white.png"))
    scene = Scene(seed)
    for scale in (1, 2):
        rng = np.random.default_rng([seed, scale])
        sky, bright = (linear_to_srgb(p) for p in scene.paint(scale, [1.0, BRIGHT_GAIN]))
        sky8 = quantise(sky, rng)
        save_jpeg(sky8, os.path.join(out_dir, f"sky@{scale}x.jpg"))
        cuts = {}
        for name, rect in SPRITES:
            cuts[name] = cut_out(sky, bright, rect, scale, rng)
            save_png(cuts[name], os.path.join(out_dir, f"{name}@{scale}x.png"))
        print(f"make-art: painted the sky and cut-outs at {scale}x")
        if preview_dir:
            import preview
            preview.write(preview_dir, scale, np.asarray(Image.open(os.path.join(out_dir, f"sky@{scale}x.jpg"))),
                          cuts, SPRITES, out_dir, GARAMOND)


    letters, tracking = outlines.letters(GARAMOND)
    with open(header_path, "w") as f:
        f.write(outlines.header(GARAMOND, letters, outlines.flourish()))
    print(f"make-art: wrote the wordmark and {header_path} (letter spacing {tracking:.1f} font units)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resources", required=True, help="resources folder (reads DMSans-Bold.ttf, writes the art)")
    parser.add_argument("--header", required=True, help="path of the LogoOutlines.h to write")
    parser.add_argument("--seed", type=int, default=SEED)
    parser.add_argument("--preview", help="folder for preview PNGs (optional)")
    args = parser.parse_args()
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
    make(args.resources, args.header, args.seed, args.preview)


if __name__ == "__main__":
    main()
