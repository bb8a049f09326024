"""Seeded 2-D gradient noise, evaluated at any coordinates.

The noise is a function of position only, so a picture painted at 1x and at
2x samples the same field: the 2x painting is the same scene with finer
detail, not an upscale.
"""

import numpy as np


class GradientNoise:
    """Classic gradient (Perlin) noise with a seeded permutation table."""

    def __init__(self, rng: np.random.Generator):
        perm = rng.permutation(256)
        self.perm = np.concatenate([perm, perm]).astype(np.int64)
        angles = rng.uniform(0.0, 2.0 * np.pi, 256)
        self.gx = np.cos(angles)
        self.gy = np.sin(angles)

    def _grad(self, ix, iy, fx, fy):
        h = self.perm[self.perm[ix & 255] + (iy & 255)]
        return self.gx[h] * fx + self.gy[h] * fy

    def __call__(self, x, y):
        """Noise in about [-0.7, 0.7] at float arrays x, y (one unit = one lattice cell)."""
        x = np.asarray(x, dtype=np.float64)
        y = np.asarray(y, dtype=np.float64)
        x0 = np.floor(x)
        y0 = np.floor(y)
        fx = x - x0
        fy = y - y0
        ix = x0.astype(np.int64)
        iy = y0.astype(np.int64)
        u = fx * fx * fx * (fx * (fx * 6.0 - 15.0) + 10.0)
        v = fy * fy * fy * (fy * (fy * 6.0 - 15.0) + 10.0)
        n00 = self._grad(ix, iy, fx, fy)
        n10 = self._grad(ix + 1, iy, fx - 1.0, fy)
        n01 = self._grad(ix, iy + 1, fx, fy - 1.0)
        n11 = self._grad(ix + 1, iy + 1, fx - 1.0, fy - 1.0)
        a = n00 + u * (n10 - n00)
        b = n01 + u * (n11 - n01)
        return a + v * (b - a)


class Fbm:
    """Fractal sum of octaves of one gradient noise; `scale` is the feature size in base units."""

    def __init__(self, rng: np.random.Generator, scale: float, octaves: int, gain: float = 0.5):
        self.noise = GradientNoise(rng)
        self.scale = scale
        self.octaves = octaves
        self.gain = gain
        # Each octave is shifted so that lattice points of different octaves never coincide.
        self.offsets = rng.uniform(0.0, 1000.0, (octaves, 2))

    def __call__(self, x, y, octaves=None):
        x = np.asarray(x, dtype=np.float64) / self.scale
        y = np.asarray(y, dtype=np.float64) / self.scale
        total = np.zeros(np.broadcast(x, y).shape)
        amplitude = 1.0
        frequency = 1.0
        norm = 0.0
        for k in range(octaves or self.octaves):
            ox, oy = self.offsets[k]
            total += amplitude * self.noise(x * frequency + ox, y * frequency + oy)
            norm += amplitude
            amplitude *= self.gain
            frequency *= 2.0
        return total / norm
