#!/usr/bin/python3
"""100,000 events on a 1600 x 1000 world map from numpy arrays: vexkit's
render_map (the whole call: the arrays in, the RGBA array out) against
matplotlib's scatter and cartopy drawing the same events (sizes by
magnitude, colours by depth) to an RGBA array, in the same run, twice;
and vexkit's kept plain hand-over (the map before let go and the pixels
converted on the calling thread) beside its own.
Prints one line per tool and the ratios; tools that are missing are skipped
with a note. PYTHONPATH must find vexkit (the build's python folder)."""
import os
import statistics
import sys
import time

import numpy as np

WIDTH, HEIGHT, N = 1600, 1000, 100000


def events():
    """Random places and depths; magnitudes to a tenth, as catalogues give them."""
    rng = np.random.default_rng(1)
    return {"latitude": rng.uniform(-75, 75, N), "longitude": rng.uniform(-180, 180, N),
            "depth": rng.uniform(0, 700, N), "magnitude": np.round(rng.uniform(2, 8, N), 1)}


def median_ms(run, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def symbol_looks(ev):
    """The viewer's sizes (2 px at M2 to 14 px at M8, as diameters) and a
    depth colour ramp, as matplotlib takes them."""
    import matplotlib
    size = np.clip(2 + (ev["magnitude"] - 2) * 2, 2, 20)
    hue = ((1.0 - ev["depth"] / 650.0) * 240.0 % 360.0) / 360.0
    rgb = matplotlib.colors.hsv_to_rgb(np.column_stack([hue, np.ones(N), np.full(N, 0.9)]))
    return size ** 2, rgb


def vexkit_run(ev):
    import vexkit
    image = vexkit.render_map(WIDTH, HEIGHT, events=ev, title=False)
    assert image.shape == (HEIGHT, WIDTH, 4)


def vexkit_plain_run(ev):
    """The same call with the plain hand-over kept for comparison: the map
    before let go and the pixels converted on the calling thread."""
    from vexkit import _vexkit
    _vexkit._set_reference(True)
    try:
        vexkit_run(ev)
    finally:
        _vexkit._set_reference(False)


def matplotlib_run(ev):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    sizes, colours = symbol_looks(ev)
    fig = plt.figure(figsize=(WIDTH / 100.0, HEIGHT / 100.0), dpi=100)
    ax = fig.add_axes([0, 0, 1, 1])
    ax.set_xlim(-180, 180)
    ax.set_ylim(-80, 80)
    ax.scatter(ev["longitude"], ev["latitude"], s=sizes, c=colours,
               edgecolors=(0, 0, 0, 0.375), linewidths=0.5)
    fig.canvas.draw()
    image = np.asarray(fig.canvas.buffer_rgba())
    plt.close(fig)
    assert image.shape == (HEIGHT, WIDTH, 4)


def cartopy_run(ev):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import cartopy.crs as ccrs
    sizes, colours = symbol_looks(ev)
    fig = plt.figure(figsize=(WIDTH / 100.0, HEIGHT / 100.0), dpi=100)
    ax = fig.add_axes([0, 0, 1, 1], projection=ccrs.Mercator())
    ax.set_extent([-180, 180, -80, 80], crs=ccrs.PlateCarree())
    ax.stock_img()  # the world image cartopy carries (no download)
    ax.scatter(ev["longitude"], ev["latitude"], s=sizes, c=colours,
               edgecolors=(0, 0, 0, 0.375), linewidths=0.5, transform=ccrs.PlateCarree())
    fig.canvas.draw()
    image = np.asarray(fig.canvas.buffer_rgba())
    plt.close(fig)
    assert image.shape == (HEIGHT, WIDTH, 4)


def available(module):
    try:
        __import__(module)
        return True
    except ImportError:
        print("note: %s missing: skipped" % module, flush=True)
        return False


def main():
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    ev = events()
    tools = [("vexkit", vexkit_run, 5), ("vexkit plain", vexkit_plain_run, 5)]
    if available("matplotlib"):
        tools.append(("matplotlib", matplotlib_run, 3))
    if available("cartopy"):
        tools.append(("cartopy", cartopy_run, 1))
    print("python: %d events on %dx%d from numpy; %d cores; load %s" % (
        N, WIDTH, HEIGHT, os.cpu_count(), " ".join("%.2f" % x for x in os.getloadavg())))
    vexkit_run(ev)  # the first call makes the application and reads the map data
    for round_ in (1, 2):
        figures = {name: median_ms(lambda: run(ev), repeat) for name, run, repeat in tools}
        line = "round %d: vexkit %.1f ms (plain hand-over %.1f ms, %.2fx)" % (
            round_, figures["vexkit"], figures["vexkit plain"],
            figures["vexkit plain"] / figures["vexkit"])
        for name in ("matplotlib", "cartopy"):
            if name in figures:
                line += "; %s %.1f ms (%.1fx)" % (name, figures[name], figures[name] / figures["vexkit"])
        print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
