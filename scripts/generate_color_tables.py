#!/usr/bin/python3
"""Regenerates the render core's fixed colour tables (run by hand, never by the build).

  korvel/core/color/spectral_basis.inc  the six 256-sample RGB-to-spectrum basis curves
  korvel/core/color/color_map_data.inc  the sRGB sources of the four false-colour maps

Basis curves. Only five samples of each curve are fixed (and the emission peaks); the other rows
decide how faithfully an RGB colour survives its trip through a spectrum. Interpolated through
the fixed samples alone, the three curves overlap over most of the visible range and every
saturated colour renders washed out and shifted in hue. So the free rows are designed: each
curve is a cubic B-spline (knots every 8 samples) fitted under the fixed samples, the value
ranges, monotone pieces between the curve's peaks and troughs (no bumps or ripples) and, for the
reflectance curves, a sum of 1 at every sample (the fixed samples sum to 1 only to their printed
digits; that small defect is carried linearly between them). Besides a small curvature penalty
the fit minimises:
  - emission: how far RGB (1, 1, 1) renders from neutral linear sRGB, and how far an emitted
    colour divided by rendered white lands from itself and from its chromaticity (CIE 1964
    10-degree observer, the render core's XYZ-to-sRGB matrix); white emission stays below 1 in
    the two gaps between the primaries (about 452-496 and 556-630 nm) and at least 1 elsewhere;
  - reflectance: the distance from the identity of the reflectance-to-render matrix (the
    rendered colour over rendered white, from the reflectance's RGB) over the colour chart's 24
    patches and the saturated primaries and secondaries, under the white of the designed
    emission curves and under an equal-energy light.
The script prints these residuals for the plain interpolation and for the designed curves.
Needs numpy and SciPy (Debian's python3-numpy and python3-scipy; run it with /usr/bin/python3).

Colour maps: "inferno", "magma", "turbo" and "viridis", entry for entry as published with
matplotlib (Debian's python3-matplotlib).

Usage: scripts/generate_color_tables.py
"""
import os

import numpy as np
from scipy.interpolate import BSpline
from scipy.optimize import linprog, minimize

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "korvel", "core", "color")
COUNT = 256
SAMPLES = np.arange(COUNT, dtype=float)
CHANNELS = ("red", "green", "blue")

# (sample, red, green, blue)
REFLECTANCE_KNOTS = [
    (0, 0.33195, 0.333405, 0.334645),
    (64, 0.0129804, 0.0425456, 0.944474),
    (128, 0.00804616, 0.986884, 0.00506985),
    (192, 0.959436, 0.0329224, 0.00764142),
    (255, 0.355777, 0.341274, 0.302949),
]
REFLECTANCE_RANGE = (0.004, 0.99)

# Per channel: (sample, value). The peaks are blue at 0, green at 112, red at 255.
EMISSION_KNOTS = {
    "red": [(0, 0.0555466), (64, 3.75e-14), (128, 7.7e-15), (192, 1.03902), (255, 1.1161665)],
    "green": [(0, 6.9999e-12), (64, 0.128553), (112, 1.2155521), (128, 1.03839),
              (192, 3.82e-14), (255, 4.9713e-12)],
    "blue": [(0, 1.2349877), (64, 0.729861), (128, 1.39e-14), (192, 0.0229092),
             (255, 0.0319297)],
}

# Monotone pieces per curve: (first sample, last sample, +1 rising / -1 falling); flat is allowed.
REFLECTANCE_SHAPE = {
    "red": [(0, 96, -1), (96, 192, 1), (192, 255, -1)],
    "green": [(0, 48, -1), (48, 128, 1), (128, 200, -1), (200, 255, 1)],
    "blue": [(0, 50, 1), (50, 160, -1), (160, 255, 1)],
}
EMISSION_SHAPE = {
    "red": [(0, 96, -1), (96, 255, 1)],
    "green": [(0, 112, 1), (112, 255, -1)],
    "blue": [(0, 160, -1), (160, 255, 1)],
}
# Sample ranges where white emission is at least 1, and below 1 (452-496 and 556-630 nm, with a
# few samples left free at each crossing).
WHITE_AT_LEAST_ONE = [(0, 51), (88, 127), (187, 255)]
WHITE_BELOW_ONE = [(56, 83), (133, 182)]
MARGIN = 0.002

# Rows give linear sRGB from XYZ: the render core's matrix.
SRGB_FROM_XYZ = np.array([[3.2404542, -1.5371385, -0.4985314],
                          [-0.9692660, 1.8760108, 0.0415560],
                          [0.0556434, -0.2040259, 1.0572252]])

# The colour chart's 24 patches in 8-bit sRGB, row by row (dark skin to black).
CHART_SRGB8 = [
    (115, 82, 68), (194, 150, 130), (98, 122, 157), (87, 108, 67), (133, 128, 177),
    (103, 189, 170), (214, 126, 44), (80, 91, 166), (193, 90, 99), (94, 60, 108),
    (157, 188, 64), (224, 163, 46), (56, 61, 150), (70, 148, 73), (175, 54, 60),
    (231, 199, 31), (187, 86, 149), (8, 133, 161), (243, 243, 242), (200, 200, 200),
    (160, 160, 160), (122, 122, 121), (85, 85, 85), (52, 52, 52),
]
SATURATED = np.array([(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (0, 1, 1), (1, 0, 1),
                      (0.1, 0.7, 0.2), (0.7, 0.1, 0.1), (0.1, 0.2, 0.7)])


def srgb_to_linear(v):
    v = np.asarray(v, dtype=float)
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


CHART = srgb_to_linear(np.array(CHART_SRGB8) / 255.0)
COLOURS = np.vstack([CHART, SATURATED])


def color_matching():
    """The CIE 1964 10-degree table on the sample grid, interpolated as the render core does."""
    rows = []
    with open(os.path.join(OUT, "cie1964_10deg.inc")) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("//"):
                rows.append([float(v) for v in line.rstrip(",").split(",")])
    rows = np.array(rows, dtype=np.float32)
    out = np.zeros((COUNT, 3))
    for i in range(COUNT):
        lam = np.float32(i * 345.0 / 255.0 + 380.0)
        row = int(np.floor(lam)) - 360
        t = np.float32(lam - np.floor(lam))
        out[i] = rows[row, 1:] + (rows[row + 1, 1:] - rows[row, 1:]) * t
    return out


CMF = color_matching()


def monotone_cubic(xs, ys, at):
    """Fritsch-Carlson monotone cubic Hermite interpolation of (xs, ys) at the points `at`."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    delta = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    d = [0.0] * n
    for i in range(1, n - 1):
        if delta[i - 1] * delta[i] <= 0:
            d[i] = 0.0
        else:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])

    def end_slope(h0, h1, d0, d1):
        s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
        if s * d0 <= 0:
            return 0.0
        if d0 * d1 <= 0 and abs(s) > abs(3 * d0):
            return 3 * d0
        return s

    if n == 2:
        d[0] = d[1] = delta[0]
    else:
        d[0] = end_slope(h[0], h[1], delta[0], delta[1])
        d[-1] = end_slope(h[-1], h[-2], delta[-1], delta[-2])

    out = []
    for x in at:
        k = 0
        while k < n - 2 and x > xs[k + 1]:
            k += 1
        t = (x - xs[k]) / h[k]
        h00 = (1 + 2 * t) * (1 - t) ** 2
        h10 = t * (1 - t) ** 2
        h01 = t * t * (3 - 2 * t)
        h11 = t * t * (t - 1)
        out.append(h00 * ys[k] + h10 * h[k] * d[k] + h01 * ys[k + 1] + h11 * h[k] * d[k + 1])
    return out


def interpolated_basis():
    """The curves through the fixed samples alone: the fit's starting point and its baseline."""
    xs = [k[0] for k in REFLECTANCE_KNOTS]
    refl = np.array([monotone_cubic(xs, [k[c + 1] for k in REFLECTANCE_KNOTS], range(COUNT))
                     for c in range(3)])
    refl /= refl.sum(0)
    emis = np.array([monotone_cubic([k[0] for k in EMISSION_KNOTS[name]],
                                    [k[1] for k in EMISSION_KNOTS[name]], range(COUNT))
                     for name in CHANNELS])
    return refl, emis


# ---- What the renderer makes of the curves (a linear model of a render)

def normalised_by_white(srgb_of_basis):
    """Rows over their sums: the rendered colour divided by rendered white, per channel."""
    return srgb_of_basis / srgb_of_basis.sum(1)[:, None]


def reflectance_srgb(refl, light):
    """3 x 3: linear sRGB (rows) rendered by each reflectance curve (columns) under `light`."""
    return SRGB_FROM_XYZ @ (CMF.T @ (light[:, None] * refl.T))


def emission_srgb(emis):
    return SRGB_FROM_XYZ @ (CMF.T @ emis.T)


def chromaticity(v):
    return v / v.sum(-1, keepdims=True)


def reflectance_loss(m_white, m_equal):
    loss = 0.0
    # The renderer's own white counts most: at equal weight the two lights pull the red row's
    # green term apart, and the room's green wall picks up too little red under white.
    for m, weight in ((m_white, 1.0), (m_equal, 0.25)):
        err = COLOURS @ normalised_by_white(m).T - COLOURS
        loss += weight * np.sum(err ** 2)
    return loss


def emission_loss(m):
    white = m.sum(1)
    loss = 20.0 * np.sum((white / white.mean() - 1) ** 2)
    out = COLOURS @ normalised_by_white(m).T
    return (loss + np.sum((out - COLOURS) ** 2) +
            np.sum((chromaticity(out) - chromaticity(COLOURS)) ** 2))


# ---- The fit

TELLING = [k[0] for k in REFLECTANCE_KNOTS]
KNOTS = np.concatenate([[0.0] * 3, np.linspace(0, COUNT - 1, COUNT // 8 + 1), [COUNT - 1.0] * 3])
SPLINE = BSpline.design_matrix(SAMPLES, KNOTS, 3).toarray()  # samples x coefficients
NCOEF = SPLINE.shape[1]
SMOOTHNESS = 1.0


def spline_fit(curve):
    return np.linalg.lstsq(SPLINE, curve, rcond=None)[0]


def monotone_rows(values, shape):
    """Rows r with r . p >= 0 when the curve `values` (rows of samples over p) follows `shape`."""
    steps = np.diff(values, 1, axis=0)
    return np.vstack([sign * steps[a:b] for a, b, sign in shape])


def feasible_start(p0, a_eq, b_eq, a_in, b_in):
    """The point nearest p0 (in the 1-norm) that meets a_eq p = b_eq and a_in p + b_in >= 0."""
    n = len(p0)
    eye = np.eye(n)
    res = linprog(np.concatenate([np.zeros(n), np.ones(n)]),
                  A_ub=np.vstack([np.hstack([-a_in, np.zeros((len(a_in), n))]),
                                  np.hstack([eye, -eye]), np.hstack([-eye, -eye])]),
                  b_ub=np.concatenate([b_in, p0, -p0]),
                  A_eq=np.hstack([a_eq, np.zeros((len(a_eq), n))]), b_eq=b_eq,
                  bounds=[(None, None)] * (2 * n), method="highs")
    if not res.success:
        raise RuntimeError("the constraints cannot all be met: " + res.message)
    return res.x[:n]


def constrained_fit(loss_of_matrices, matrices_of, curves_of, p0, a_eq, b_eq, a_in, b_in):
    """Minimises loss(matrices(p)) plus the curvature of curves(p) under the linear constraints.

    matrices_of and curves_of are affine in p; the gradient goes through the few matrix entries.
    """
    n = len(p0)
    m0 = matrices_of(np.zeros(n))
    jac = np.array([matrices_of(e) - m0 for e in np.eye(n)]).T  # entries x coefficients
    c0 = curves_of(np.zeros(n))
    cjac = np.array([curves_of(e) - c0 for e in np.eye(n)])  # coefficients x curves x samples
    second = np.diff(cjac, 2, axis=2).reshape(n, -1).T  # curvature rows x coefficients
    second0 = np.diff(c0, 2, axis=1).reshape(-1)

    def objective(p):
        m = m0 + jac @ p
        r = second0 + second @ p
        grad = np.zeros(len(m))
        h = 1e-6
        for i in range(len(m)):
            d = np.zeros(len(m))
            d[i] = h
            grad[i] = (loss_of_matrices(m + d) - loss_of_matrices(m - d)) / (2 * h)
        value = loss_of_matrices(m) + SMOOTHNESS * np.sum(r ** 2)
        return value, jac.T @ grad + SMOOTHNESS * 2 * (second.T @ r)

    p0 = feasible_start(p0, a_eq, b_eq, a_in, b_in)
    res = minimize(objective, p0, jac=True, method="SLSQP",
                   constraints=[{"type": "eq", "fun": lambda p: a_eq @ p - b_eq,
                                 "jac": lambda p: a_eq},
                                {"type": "ineq", "fun": lambda p: a_in @ p + b_in,
                                 "jac": lambda p: a_in}],
                   options={"maxiter": 400, "ftol": 1e-10})
    # SLSQP may stop on its line search near the optimum; what counts is that the constraints
    # hold there.
    worst = max(np.abs(a_eq @ res.x - b_eq).max(), -(a_in @ res.x + b_in).min())
    if worst > 1e-9:
        raise RuntimeError("the fit misses its constraints by %g: %s" % (worst, res.message))
    print("fit: %s after %d iterations, loss %.3g" % (res.message, res.nit, res.fun))
    return res.x


def emission_floor(name):
    """A geometric blend of the tiny fixed samples (about 1e-14), under the spline part."""
    fixed = dict(EMISSION_KNOTS[name])
    xs = [s for s in TELLING if s in fixed]
    ys = [fixed[s] if fixed[s] < 1e-6 else 1e-14 for s in xs]
    return np.exp(np.interp(SAMPLES, xs, np.log(ys)))


def design_emission(start):
    """Emission curves: a non-negative spline each, on a floor of about 1e-14."""
    floors = np.array([emission_floor(name) for name in CHANNELS])
    n = 3 * NCOEF

    def curves(p):
        return np.array([SPLINE @ p[c * NCOEF:(c + 1) * NCOEF] for c in range(3)]) + floors

    def rows(c, samples):
        out = np.zeros((len(samples), n))
        out[:, c * NCOEF:(c + 1) * NCOEF] = SPLINE[samples]
        return out

    every = list(range(COUNT))
    a_eq, b_eq, a_in, b_in = [], [], [], []
    for c, name in enumerate(CHANNELS):
        for s, v in EMISSION_KNOTS[name]:
            a_eq.append(rows(c, [s])[0])
            b_eq.append(v - floors[c, s])
        # Monotone pieces keep the spline part above its value at the turns and below the peak.
        turns = sorted({s for a, b, _ in EMISSION_SHAPE[name] for s in (a, b)})
        a_in.append(rows(c, turns))
        b_in.append(np.zeros(len(turns)))
        a_in.append(monotone_rows(rows(c, every), EMISSION_SHAPE[name]))
        b_in.append(np.zeros(len(a_in[-1])))
    total = sum(rows(c, every) for c in range(3))
    floor_sum = floors.sum(0)
    for a, b in WHITE_AT_LEAST_ONE:
        a_in.append(total[a:b + 1])
        b_in.append(floor_sum[a:b + 1] - 1 - MARGIN)
    for a, b in WHITE_BELOW_ONE:
        a_in.append(-total[a:b + 1])
        b_in.append(1 - MARGIN - floor_sum[a:b + 1])

    p0 = np.concatenate([spline_fit(np.maximum(start[c] - floors[c], 0)) for c in range(3)])
    p = constrained_fit(lambda m: emission_loss(m.reshape(3, 3)),
                        lambda p: emission_srgb(curves(p)).reshape(-1), curves, p0,
                        np.array(a_eq), np.array(b_eq), np.vstack(a_in), np.concatenate(b_in))
    # Rounding aside the splines meet their constraints; the fixed samples are set exactly.
    emis = np.array([np.maximum(SPLINE @ p[c * NCOEF:(c + 1) * NCOEF], 0)
                     for c in range(3)]) + floors
    for c, name in enumerate(CHANNELS):
        for s, v in EMISSION_KNOTS[name]:
            emis[c, s] = v
    return emis


def design_reflectance(white):
    """Reflectance curves: red and green splines, blue the rest of 1."""
    fixed = np.array([k[1:] for k in REFLECTANCE_KNOTS])
    # The fixed samples sum to 1 only to their printed digits: carry the defect between them.
    defect = np.interp(SAMPLES, TELLING, fixed.sum(1) - 1)
    zero = np.zeros_like(SPLINE)
    red, green = np.hstack([SPLINE, zero]), np.hstack([zero, SPLINE])  # samples x 2 NCOEF
    blue = -red - green  # plus 1 - defect

    def curves(p):
        r, g = red @ p, green @ p
        return np.array([r, g, 1 - defect - r - g])

    lo, hi = REFLECTANCE_RANGE[0] + 1e-5, REFLECTANCE_RANGE[1] - 1e-5
    ones = np.ones(COUNT)
    a_eq = np.vstack([red[TELLING], green[TELLING]])
    b_eq = np.concatenate([fixed[:, 0], fixed[:, 1]])
    a_in = [red, -red, green, -green, blue, -blue]
    b_in = [-lo * ones, hi * ones, -lo * ones, hi * ones, 1 - defect - lo, hi - 1 + defect]
    for rows, name in ((red, "red"), (green, "green"), (blue, "blue")):
        a_in.append(monotone_rows(rows, REFLECTANCE_SHAPE[name]))
        b_in.append(np.zeros(len(a_in[-1])))
    equal = np.ones(COUNT)

    def matrices(p):
        c = curves(p)
        return np.concatenate([reflectance_srgb(c, white).reshape(-1),
                               reflectance_srgb(c, equal).reshape(-1)])

    start = interpolated_basis()[0]
    p0 = np.concatenate([spline_fit(start[0]), spline_fit(start[1])])
    p = constrained_fit(lambda m: reflectance_loss(m[:9].reshape(3, 3), m[9:].reshape(3, 3)),
                        matrices, curves, p0, a_eq, b_eq, np.vstack(a_in), np.concatenate(b_in))
    refl = curves(p)
    refl[:, TELLING] = fixed.T
    return refl


def show_matrix(m):
    return " / ".join(" ".join("%6.3f" % v for v in row) for row in m)


def print_residuals(title, refl, emis):
    print(title)
    white = emis.sum(0)
    for light, name in ((white, "white emission"), (np.ones(COUNT), "equal energy")):
        m = normalised_by_white(reflectance_srgb(refl, light))
        err = np.abs(CHART @ m.T - CHART)
        print("  reflectance under %s: matrix %s" % (name, show_matrix(m)))
        print("    chart patches, per channel error: max %.4f, median of the 18 coloured %.4f;"
              " (0.1, 0.7, 0.2) renders %s"
              % (err.max(), np.median(err[:18].max(1)),
                 " ".join("%.3f" % v for v in m @ SATURATED[6])))
    m = emission_srgb(emis)
    w = m.sum(1)
    n = normalised_by_white(m)
    print("  emission over white: matrix %s" % show_matrix(n))
    print("    (1, 1, 1) over the mean of its channels: %s"
          % " ".join("%.4f" % v for v in w / w.mean()))
    for c in SATURATED[6:]:
        print("    (%g, %g, %g) over white: chromaticity %s"
              % (tuple(c) + (" ".join("%.4f" % v for v in chromaticity(n @ c)),)))
    nm = 380 + 345 * SAMPLES / 255
    below = np.flatnonzero(white < 1)
    runs = np.split(below, np.flatnonzero(np.diff(below) > 1) + 1) if len(below) else []
    for run in runs:
        print("    white emission below 1 over %.1f-%.1f nm, down to %.3f"
              % (nm[run[0]], nm[run[-1]], white[run].min()))


def basis_curves():
    """The six designed curves as float32, after the residuals of both designs are printed."""
    start_refl, start_emis = interpolated_basis()
    emis = design_emission(start_emis)
    refl = design_reflectance(emis.sum(0))
    print_residuals("interpolated through the fixed samples:", start_refl, start_emis)
    print_residuals("designed:", refl, emis)
    return [c.astype(np.float32) for c in refl], [c.astype(np.float32) for c in emis]


def fmt(v):
    return "%.9gf" % float(np.float32(v))


def write_array(f, name, values):
    f.write("inline constexpr float %s[%d] = {\n" % (name, len(values)))
    for i in range(0, len(values), 6):
        f.write("    " + ", ".join(fmt(v) for v in values[i:i + 6]) + ",\n")
    f.write("};\n\n")


def write_basis(refl, emis):
    with open(os.path.join(OUT, "spectral_basis.inc"), "w") as f:
        f.write("// Generated by scripts/generate_color_tables.py: do not edit.\n")
        f.write("// RGB-to-spectrum basis curves on the 256-sample grid over 380-725 nm.\n\n")
        for name, values in zip(("kReflectanceRed", "kReflectanceGreen", "kReflectanceBlue",
                                 "kEmissionRed", "kEmissionGreen", "kEmissionBlue"),
                                refl + emis):
            write_array(f, name, values)


def write_color_maps():
    import matplotlib
    from matplotlib import _cm_listed as listed

    with open(os.path.join(OUT, "color_map_data.inc"), "w") as f:
        f.write("// Generated by scripts/generate_color_tables.py: do not edit.\n")
        f.write("// The 256-entry sRGB colour maps \"inferno\", \"magma\", \"turbo\" and \"viridis\"\n")
        f.write("// as published with matplotlib %s.\n\n" % matplotlib.__version__)
        for name in ("inferno", "magma", "turbo", "viridis"):
            data = getattr(listed, "_%s_data" % name)
            assert len(data) == COUNT
            f.write("inline constexpr float kColorMap%s[%d][3] = {\n" % (name.capitalize(), COUNT))
            for r, g, b in data:
                f.write("    {%sf, %sf, %sf},\n" % (repr(r), repr(g), repr(b)))
            f.write("};\n\n")


def main():
    refl, emis = basis_curves()
    write_basis(refl, emis)
    write_color_maps()


if __name__ == "__main__":
    main()
