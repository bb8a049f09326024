"""Rough previews of the whole window for judging the art: the sky with the
cut-outs at rest and fully lit, the darkening and knob shades, the header and
footer bars, the maker's wordmark, the logo letters and the product line."""

import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import outlines
from raster import fill_polygons, gaussian_blur

ACCENT = np.array([0xB8, 0xA4, 0xFF]) / 255.0
KNOBS = [((168, 318), 150), ((792, 318), 150), ((168, 484), 56), ((792, 484), 56), ((178, 572), 22), ((724, 572), 22)]


def over(canvas, rgb, alpha, x, y):
    h, w = alpha.shape
    region = canvas[y:y + h, x:x + w]
    region[:] = region * (1 - alpha[..., None]) + rgb * alpha[..., None]


def darken(canvas, s, cx, cy, rx, ry, alpha, mid=0.7):
    h, w, _ = canvas.shape
    X, Y = np.meshgrid((np.arange(w) + 0.5) / s, (np.arange(h) + 0.5) / s)
    r = np.sqrt(((X - cx) / rx) ** 2 + ((Y - cy) / ry) ** 2)
    if mid is None:
        a = alpha * np.clip(1 - r, 0, 1)
    else:
        a = np.where(r < 0.6, alpha + (mid * alpha - alpha) * r / 0.6, mid * alpha * np.clip((1 - r) / 0.4, 0, 1))
    canvas *= (1 - a)[..., None]


def text(canvas, s, string, font_path, size, rect, colour, alpha, tracking=0.0, centre=False):
    font = ImageFont.truetype(font_path, int(round(size * s)))
    layer = Image.new("L", (canvas.shape[1], canvas.shape[0]), 0)
    draw = ImageDraw.Draw(layer)
    extra = tracking * size * s
    widths = [draw.textlength(ch, font=font) + extra for ch in string]
    total = sum(widths) - extra
    x = rect[0] * s + ((rect[2] * s - total) / 2 if centre else 0)
    asc, desc = font.getmetrics()
    y = rect[1] * s + (rect[3] * s - (asc + desc)) / 2
    for ch, wd in zip(string, widths):
        draw.text((x, y), ch, font=font, fill=255)
        x += wd
    a = np.asarray(layer) / 255.0 * alpha
    over(canvas, np.asarray(colour), a, 0, 0)
    return total / s


def window(scale, sky8, cuts, sprites, res_dir, garamond, lit):
    s = scale
    canvas = np.zeros((600 * s, 960 * s, 3))
    canvas[40 * s:544 * s] = sky8 / 255.0
    if lit:
        for name, (x, y, w, h) in sprites:
            c = cuts[name] / 255.0
            over(canvas, c[..., :3], c[..., 3], x * s, y * s)
    darken(canvas, s, 480, 91.6, 223.2, 72, 0.5)
    for (cx, cy), r in (((168, 332), 112), ((792, 332), 112), ((168, 484), 70), ((792, 484), 70)):
        darken(canvas, s, cx, cy, r, r, 0.4, mid=None)
    canvas[:40 * s] = 0
    canvas[544 * s:] = 0
    canvas[554 * s:590 * s, 346 * s:347 * s] = 0.16
    canvas[554 * s:590 * s, 786 * s:787 * s] = 0.16

    mark = Image.open(os.path.join(res_dir, "orvane-wordmark-white.png"))
    mw = int(round(10 * s * mark.width / mark.height))
    mark = np.asarray(mark.resize((mw, 10 * s), Image.LANCZOS)) / 255.0
    over(canvas, np.ones(3), mark[..., 3], 24 * s, 8 * s)
    bold = os.path.join(res_dir, "DMSans-Bold.ttf")
    regular = os.path.join(res_dir, "DMSans-Regular.ttf")
    wd = text(canvas, s, "AEROLUME", bold, 9.0, (24, 21, 100, 14), np.ones(3) * 0.957, 1.0, 0.1)
    text(canvas, s, "NIMBUS VOCAL EFFECT", regular, 9.0, (24 + wd + 3, 21, 200, 14), np.array([0.66, 0.67, 0.69]), 1.0, 0.1)
    text(canvas, s, "NIMBUS VOCAL EFFECT", bold, 12.0, (300, 126, 360, 16), np.ones(3) * 0.957, 0.72, 0.18, True)

    # Logo: glow, then letters with a white-to-lilac face, then the flourish.
    letters, _ = outlines.letters(garamond)
    shapes = [outlines.polygons(letters), outlines.polygons(outlines.flourish())]
    cover = []
    for polys in shapes:
        placed = [(p + np.array([300.0, 52.0])) * s for p in polys]
        cover.append(fill_polygons(placed, 960 * s, 600 * s, supersample=3))
    glow = gaussian_blur(cover[0] + cover[1], 3.0 * s)
    over(canvas, ACCENT, np.clip(glow * 0.6, 0, 1), 0, 0)
    ys = (np.arange(600 * s) + 0.5) / s
    t = np.clip((ys - 68.0) / 30.0, 0, 1)[:, None, None]
    face = np.ones((600 * s, 1, 3)) * (1 - t) + np.array([0xD7, 0xCD, 0xFB]) / 255.0 * t
    canvas[:] = canvas * (1 - cover[0][..., None]) + face * cover[0][..., None]
    over(canvas, ACCENT, cover[1], 0, 0)

    img = Image.fromarray(np.clip(np.round(canvas * 255), 0, 255).astype(np.uint8))
    draw = ImageDraw.Draw(img)
    for (cx, cy), d in KNOBS:
        r = d / 2 * s
        draw.ellipse((cx * s - r, cy * s - r, cx * s + r, cy * s + r), outline=(184, 164, 255), width=max(1, s))
    return img


def write(out_dir, scale, sky8, cuts, sprites, res_dir, garamond):
    for lit in (False, True):
        img = window(scale, sky8, cuts, sprites, res_dir, garamond, lit)
        img.save(os.path.join(out_dir, f"window@{scale}x-{'lit' if lit else 'rest'}.png"))
