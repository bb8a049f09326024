"""Small raster helpers: Gaussian blur, point splatting, path filling, colour conversion."""

import numpy as np


def gaussian_blur(image, sigma):
    """Blurs a 2-D array with a Gaussian of `sigma` pixels (zero outside the picture)."""
    if sigma <= 0.0:
        return image.copy()
    h, w = image.shape
    pad = int(np.ceil(3.5 * sigma)) + 1
    ph, pw = h + 2 * pad, w + 2 * pad
    padded = np.zeros((ph, pw))
    padded[pad:pad + h, pad:pad + w] = image
    fy = np.fft.fftfreq(ph)[:, None]
    fx = np.fft.rfftfreq(pw)[None, :]
    kernel = np.exp(-2.0 * (np.pi * sigma) ** 2 * (fx * fx + fy * fy))
    out = np.fft.irfft2(np.fft.rfft2(padded) * kernel, s=(ph, pw))
    return out[pad:pad + h, pad:pad + w]


def splat(shape, px, py, weights):
    """Adds each weight at (px, py) (pixel units, pixel centres at k + 0.5) with bilinear spread."""
    h, w = shape
    out = np.zeros((h + 2) * (w + 2))
    fx = np.asarray(px) - 0.5
    fy = np.asarray(py) - 0.5
    x0 = np.floor(fx)
    y0 = np.floor(fy)
    tx = fx - x0
    ty = fy - y0
    ix = x0.astype(np.int64) + 1
    iy = y0.astype(np.int64) + 1
    keep = (ix >= 0) & (ix < w + 1) & (iy >= 0) & (iy < h + 1)
    ix, iy, tx, ty, wt = ix[keep], iy[keep], tx[keep], ty[keep], np.asarray(weights)[keep]
    stride = w + 2
    for dx, dy, f in ((0, 0, (1 - tx) * (1 - ty)), (1, 0, tx * (1 - ty)), (0, 1, (1 - tx) * ty), (1, 1, tx * ty)):
        out += np.bincount((iy + dy) * stride + ix + dx, weights=wt * f, minlength=out.size)
    return out.reshape(h + 2, w + 2)[1:h + 1, 1:w + 1]


def fill_polygons(polygons, width, height, supersample=4):
    """Coverage (0..1) of closed polygons under the non-zero winding rule.

    `polygons` is a list of (n, 2) arrays in pixel units; each sub-pixel sample
    is inside or outside, so the edges are anti-aliased by `supersample`^2 samples.
    """
    s = supersample
    edges = []
    for poly in polygons:
        a = np.asarray(poly, dtype=np.float64)
        b = np.roll(a, -1, axis=0)
        edges.append(np.hstack([a, b]))
    e = np.vstack(edges)
    e = e[e[:, 1] != e[:, 3]]
    x0, y0, x1, y1 = e.T
    direction = np.where(y1 > y0, 1, -1)
    ylo = np.minimum(y0, y1)
    yhi = np.maximum(y0, y1)

    rows = height * s
    cols = width * s
    sample_y = (np.arange(rows) + 0.5) / s
    winding = np.zeros((rows, cols + 1), dtype=np.int32)
    for r0 in range(0, rows, 64):
        ys = sample_y[r0:r0 + 64][:, None]
        hit = (ys >= ylo) & (ys < yhi)
        ri, ei = np.nonzero(hit)
        t = (sample_y[r0 + ri] - y0[ei]) / (y1[ei] - y0[ei])
        xc = x0[ei] + t * (x1[ei] - x0[ei])
        # First sample column whose centre lies right of the crossing.
        col = np.clip(np.ceil(xc * s - 0.5), 0, cols).astype(np.int64)
        np.add.at(winding, (r0 + ri, col), direction[ei])
    inside = np.cumsum(winding[:, :cols], axis=1) != 0
    return inside.reshape(height, s, width, s).mean(axis=(1, 3))


def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float64)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1.0 / 2.4) - 0.055)


def hex_linear(argb):
    """A 0xRRGGBB colour as linear RGB."""
    return srgb_to_linear(np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255]) / 255.0)


def quantise(srgb, rng):
    """sRGB floats to 8 bits with triangular dither, so dark gradients do not band."""
    dither = (rng.random(srgb.shape) - rng.random(srgb.shape))
    return np.clip(np.round(srgb * 255.0 + dither), 0, 255).astype(np.uint8)
