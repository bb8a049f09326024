"""The night-sky scene: a dark violet ground, a central column of smoke-like
light with two outspread wings, a faint haze and a few stars.

Everything is laid out in window base units (the window is 960 x 600; the sky
covers y 40 to 544). `Scene.paint(scale, gains)` renders the sky rectangle at
a pixel density of `scale` by sampling the same geometry, so 1x and 2x show the
same picture. A gain scales the light of the wisps: 1 is the sky, a larger
value the brighter painting the cut-outs are taken from.
"""

import numpy as np

from noise import Fbm
from raster import gaussian_blur, hex_linear, splat

SKY_RECT = (0, 40, 960, 504)
CENTRE_X = 480.0

# Scale from accumulated strand light to linear colour before the tone curve.
EXPOSURE = 0.3

# Strand widths (Gaussian sigma, base units) are rendered in these buckets;
# each point's light is shared between the two buckets around its own width.
WIDTH_BUCKETS = np.array([0.7, 1.5, 3.2, 7.0, 15.0])


def catmull_rom(points, spacing):
    """Samples a Catmull-Rom spline through `points` about every `spacing` units."""
    p = np.asarray(points, dtype=np.float64)
    p = np.vstack([2 * p[0] - p[1], p, 2 * p[-1] - p[-2]])
    out = []
    for k in range(1, len(p) - 2):
        p0, p1, p2, p3 = p[k - 1], p[k], p[k + 1], p[k + 2]
        n = max(2, int(np.ceil(np.linalg.norm(p2 - p1) / spacing)))
        t = (np.arange(n) / n)[:, None]
        seg = 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t ** 2
                     + (-p0 + 3 * p1 - 3 * p2 + p3) * t ** 3)
        out.append(seg)
    out.append(p[-2][None, :])
    return np.vstack(out)


def smoothstep(e0, e1, x):
    t = np.clip((np.asarray(x, dtype=np.float64) - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


class Strand:
    """One filament of light: sampled points with a light weight, a width and a colour."""

    def __init__(self, points, weight, sigma, colour):
        self.points = points
        self.weight = weight
        self.sigma = sigma
        self.colour = colour


class Scene:
    """The scene's geometry, drawn from one seed; painting it is a pure function of the scale."""

    def __init__(self, seed):
        rng = np.random.default_rng(seed)
        self.turbulence_x = Fbm(rng, 70.0, 4)
        self.turbulence_y = Fbm(rng, 70.0, 4)
        self.shimmer = Fbm(rng, 18.0, 3)
        self.haze = Fbm(rng, 150.0, 5)
        self.strands = []
        self._column(rng)
        self._crown(rng)
        for side in (-1.0, 1.0):
            self._wing(rng, side)
        self.stars = self._stars(rng)

    # -- geometry -------------------------------------------------------

    def _add(self, rng, keys, along_weight, sigma0, sigma1, colour, turbulence, fibres, strength):
        """A strand through the key points, with `fibres` thin companions beside it.

        The strand's width grows from sigma0 to sigma1 along it, and a shared
        turbulence field displaces it more towards its end, so neighbouring
        strands curl together like smoke. `along_weight(t)` shapes its light
        from start (t = 0) to end (t = 1).
        """
        pts = catmull_rom(keys, 0.3)
        n = len(pts)
        t = np.linspace(0.0, 1.0, n)
        seg = np.linalg.norm(np.diff(pts, axis=0), axis=1)
        ds = np.concatenate([seg, seg[-1:]])
        tangent = np.gradient(pts, axis=0)
        tangent /= np.maximum(np.linalg.norm(tangent, axis=1, keepdims=True), 1e-9)
        normal = np.stack([-tangent[:, 1], tangent[:, 0]], axis=1)

        amp = turbulence * (0.25 + 0.75 * t ** 1.3)
        for f in range(fibres + 1):
            if f == 0:
                offset = np.zeros(n)
                share = 1.0
                s0, s1 = sigma0, sigma1
            else:
                spread = rng.uniform(1.5, 5.0)
                phase = rng.uniform(0.0, 100.0)
                offset = spread * (0.3 + t) * np.sin(phase + t * rng.uniform(2.0, 6.0))
                share = rng.uniform(0.15, 0.4)
                s0, s1 = 0.7, rng.uniform(0.9, 1.8)
            p = pts + normal * offset[:, None]
            p[:, 0] += amp * self.turbulence_x(p[:, 0], p[:, 1]) * 2.0
            p[:, 1] += amp * self.turbulence_y(p[:, 0], p[:, 1]) * 2.0
            # Patchy light along the strand, like thinning smoke.
            patch = np.clip(0.55 + 1.6 * self.shimmer(p[:, 0] + 37.0 * f, p[:, 1]), 0.0, None)
            w = strength * share * along_weight(t) * patch * ds
            sigma = s0 + (s1 - s0) * t
            self.strands.append(Strand(p, w, sigma, colour))

    def _column(self, rng):
        """The central column: rises from the bottom of the sky and flares at the crown."""
        lilac = hex_linear(0xAE96FF)
        pale = hex_linear(0xD6C9FF)
        blue = hex_linear(0x8C9EFF)
        for k in range(64):
            body = k < 14
            side = rng.choice([-1.0, 1.0])
            top = rng.uniform(158.0, 210.0)
            flare = rng.uniform(4.0, 58.0)
            sway = rng.normal(0, 1.0)
            keys = [
                (CENTRE_X + rng.normal(0, 3), rng.uniform(520.0, 548.0)),
                (CENTRE_X + rng.normal(0, 3) + 3 * sway, 445.0 + rng.normal(0, 8)),
                (CENTRE_X + rng.normal(0, 5) - 5 * sway, 375.0 + rng.normal(0, 8)),
                (CENTRE_X + rng.normal(0, 8) + 6 * sway, 305.0 + rng.normal(0, 8)),
                (CENTRE_X + side * flare * 0.35, top + 50.0),
                (CENTRE_X + side * flare * 0.8, top + 6.0),
                (CENTRE_X + side * min(flare * 1.15 + 4.0, 60.0), top + rng.uniform(10.0, 50.0)),
            ]
            mix = rng.uniform()
            colour = lilac * (1 - mix) + (pale if rng.uniform() < 0.4 else blue) * mix
            start = rng.uniform(0.1, 0.25)
            end = rng.uniform(0.6, 0.85)
            along = lambda t, s=start, e=end: (smoothstep(0.0, s, t) * smoothstep(1.0, e, t)
                                               * (0.45 + 0.55 * smoothstep(0.15, 0.65, t)))
            if body:
                self._add(rng, keys, along, 5.0, rng.uniform(11.0, 15.0), colour, 12.0, 0, rng.uniform(1.3, 2.0))
            else:
                self._add(rng, keys, along, 0.8, rng.uniform(2.0, 4.5), colour, 12.0, 1, rng.uniform(0.35, 0.7))

    def _crown(self, rng):
        """Extra light blooming from the middle of the column into the crown."""
        lilac = hex_linear(0xB9A5FF)
        pale = hex_linear(0xE2D9FF)
        for k in range(36):
            side = -1.0 if k % 2 else 1.0
            body = k < 8
            top = rng.uniform(162.0, 200.0)
            flare = rng.uniform(10.0, 50.0)
            base = rng.uniform(285.0, 330.0)
            keys = [
                (CENTRE_X + rng.normal(0, 3), base),
                (CENTRE_X + side * flare * 0.2, base - 50.0),
                (CENTRE_X + side * flare * 0.55, top + 30.0),
                (CENTRE_X + side * flare, top),
                (CENTRE_X + side * min(flare * 1.2 + 6.0, 60.0), top + rng.uniform(12.0, 40.0)),
            ]
            mix = rng.uniform()
            colour = lilac * (1 - mix) + pale * mix
            end = rng.uniform(0.6, 0.85)
            along = lambda t, e=end: smoothstep(0.0, 0.3, t) * smoothstep(1.0, e, t)
            if body:
                self._add(rng, keys, along, 4.0, rng.uniform(9.0, 14.0), colour, 8.0, 0, rng.uniform(0.8, 1.2))
            else:
                self._add(rng, keys, along, 0.9, rng.uniform(2.5, 5.0), colour, 8.0, 1, rng.uniform(0.2, 0.45))

    def _wing(self, rng, side):
        """One wing: strands leave the column, arc up and out, and fall away at the tips."""
        violet = hex_linear(0x8C6CFF)
        lilac = hex_linear(0xB8A4FF)
        blue = hex_linear(0x6F8DFF)
        count = 56
        for k in range(count):
            body = k % 3 == 0
            u = (k + rng.uniform()) / count
            ye = 238.0 + 150.0 * u + rng.normal(0, 8)
            reach = rng.uniform(0.85, 1.05)
            keys = [
                (CENTRE_X + side * 3.0, ye + 28.0),
                (CENTRE_X + side * 42.0, ye - 18.0 + 8.0 * u + rng.normal(0, 4)),
                (CENTRE_X + side * (96.0 + 10.0 * u) * reach, ye - 72.0 * (1.0 - u) - 8.0 + rng.normal(0, 6)),
                (CENTRE_X + side * (158.0 * reach + rng.normal(0, 5)), 170.0 + 230.0 * u ** 1.1 + rng.normal(0, 10)),
                (CENTRE_X + side * (198.0 + 8.0 * (1.0 - u)) * reach, 205.0 + 260.0 * u + rng.normal(0, 14)),
            ]
            mix = rng.uniform()
            colour = violet * (1 - mix) + (blue if rng.uniform() < 0.55 else lilac) * mix
            lead = 1.0 - 0.5 * u
            end = rng.uniform(0.4, 0.7)
            along = lambda t, a=lead, e=end: a * smoothstep(0.0, 0.2, t) * smoothstep(1.0, e, t)
            if body:
                self._add(rng, keys, along, 5.0, rng.uniform(11.0, 15.0), colour, 22.0, 0, rng.uniform(1.25, 1.85))
            else:
                self._add(rng, keys, along, 1.2, rng.uniform(3.0, 7.0), colour, 22.0, 1, rng.uniform(0.22, 0.5))

    def _stars(self, rng):
        n = 320
        x = rng.uniform(0.0, 960.0, n)
        y = rng.uniform(40.0, 544.0, n)
        b = 0.02 * rng.pareto(2.2, n) + 0.01
        tint = rng.uniform(0.0, 1.0, n)[:, None]
        colour = hex_linear(0xFFFFFF) * (1 - tint) + hex_linear(0xC8C0FF) * tint
        return x, y, np.minimum(b, 0.35), colour

    # -- painting -------------------------------------------------------

    def grid(self, scale):
        x0, y0, w, h = SKY_RECT
        xs = x0 + (np.arange(int(w * scale)) + 0.5) / scale
        ys = y0 + (np.arange(int(h * scale)) + 0.5) / scale
        return np.meshgrid(xs, ys)

    def ground(self, scale):
        X, Y = self.grid(scale)
        dx = (X - CENTRE_X) / 520.0
        dy = (Y - 270.0) / 330.0
        r = np.sqrt(dx * dx + dy * dy)
        inner = hex_linear(0x140F2B)
        outer = hex_linear(0x05050B)
        t = smoothstep(0.0, 1.0, r)[..., None]
        base = inner * (1 - t) + outer * t
        # Slow violet haze around the wisps.
        envelope = np.exp(-(((X - CENTRE_X) / 260.0) ** 2 + ((Y - 300.0) / 190.0) ** 2))
        h = np.clip(0.5 + 1.8 * self.haze(X, Y), 0.0, None) * envelope
        base = base + h[..., None] * hex_linear(0x3B2C7E) * 0.06
        return base

    def wisps(self, scale):
        x0, y0, w, h = SKY_RECT
        shape = (int(h * scale), int(w * scale))
        pts = np.vstack([s.points for s in self.strands])
        weight = np.concatenate([s.weight for s in self.strands])
        sigma = np.concatenate([s.sigma for s in self.strands])
        colour = np.vstack([np.broadcast_to(s.colour, (len(s.weight), 3)) for s in self.strands])
        px = (pts[:, 0] - x0) * scale
        py = (pts[:, 1] - y0) * scale
        # Each point's light is shared between the two width buckets around its width.
        logb = np.log(WIDTH_BUCKETS)
        ls = np.clip(np.log(sigma), logb[0], logb[-1])
        hi = np.clip(np.searchsorted(logb, ls), 1, len(logb) - 1)
        lo = hi - 1
        f = (ls - logb[lo]) / (logb[hi] - logb[lo])
        out = np.zeros(shape + (3,))
        for b, width in enumerate(WIDTH_BUCKETS):
            share = np.where(lo == b, 1 - f, 0.0) + np.where(hi == b, f, 0.0)
            # Light per base unit squared, whatever the pixel density.
            wb = weight * share * scale * scale
            for c in range(3):
                out[..., c] += gaussian_blur(splat(shape, px, py, wb * colour[:, c]), width * scale)
        # A wide soft halo around the light.
        glow = np.stack([gaussian_blur(out[..., c], 32.0 * scale) for c in range(3)], axis=-1)
        return out, 0.6 * glow

    def star_layer(self, scale):
        x0, y0, w, h = SKY_RECT
        shape = (int(h * scale), int(w * scale))
        x, y, b, colour = self.stars
        out = np.zeros(shape + (3,))
        for c in range(3):
            acc = splat(shape, (x - x0) * scale, (y - y0) * scale, b * colour[:, c] * scale * scale)
            out[..., c] = gaussian_blur(acc, 0.5 * scale)
        return out

    def paint(self, scale, gains):
        """Linear RGB pictures of the sky at `scale`, one per wisp gain in `gains`.

        The gain brightens the wisps themselves; their wide halo stays as it is,
        so a brighter painting differs from the sky where the wisps are.
        """
        ground = self.ground(scale) + self.star_layer(scale)
        strands, halo = self.wisps(scale)
        return [tone(ground + EXPOSURE * (g * strands + halo)) for g in gains]


def tone(linear):
    """Soft shoulder: dark values pass unchanged, bright light rolls off towards white."""
    return 1.0 - np.exp(-linear)
