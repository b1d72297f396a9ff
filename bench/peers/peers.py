#!/usr/bin/python3
"""The work of vexkit's benchmarks done by the tools a seismologist would
otherwise use, for `make bench` to print beside vexkit's own figures:

  warp     edp warp of a 2048 x 1024 world image at 1920 x 1080:
           numpy + pyproj, GMT grdimage, cartopy imshow
  vector   GSHHG intermediate coastlines and borders on the whole-globe
           edp map: GMT pscoast
  circles  100,000 circles coloured by depth and faded by age at
           1600 x 1000: matplotlib scatter

Each tool that is missing is skipped with a note. Prints one line per peer:
"peer <work> <tool> <milliseconds>", the median of a few runs."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1920, 1080
LATR, LONR = 20.0, 10.0          # the edp centre of bench_mapimage
EARTH_JPG = "/usr/share/xplanet/images/earth.jpg"
KM_PER_DEGREE = 6371.0 * 3.141592653589793 / 180.0


def median_ms(run, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def note(text):
    print("peer note: " + text, flush=True)


def report(work, tool, ms):
    print("peer %s %s %.1f" % (work, tool, ms), flush=True)


def world_image(np):
    rows, cols = np.mgrid[0:1024, 0:2048]
    return np.dstack([(cols // 8) % 256, (rows // 4) % 256, ((cols + rows) // 12) % 256]).astype(np.uint8)


def warp_numpy_pyproj():
    try:
        import numpy as np
        import pyproj
    except ImportError:
        return note("numpy or pyproj missing: no numpy+pyproj warp")
    image = world_image(np)
    to_lonlat = pyproj.Transformer.from_crs(
        pyproj.CRS.from_proj4("+proj=aeqd +lat_0=%g +lon_0=%g +R=6371000 +units=m" % (LATR, LONR)),
        pyproj.CRS.from_proj4("+proj=longlat +R=6371000"), always_xy=True)
    x = np.linspace(-320.0, 320.0, WIDTH) * KM_PER_DEGREE * 1000.0
    y = np.linspace(180.0, -180.0, HEIGHT) * KM_PER_DEGREE * 1000.0
    xx, yy = np.meshgrid(x, y)

    def run():
        lon, lat = to_lonlat.transform(xx, yy)
        inside = np.isfinite(lon) & np.isfinite(lat) & (np.abs(lat) <= 90.0)
        lon, lat = np.where(inside, lon, 0.0), np.where(inside, lat, 0.0)
        col = np.clip(((lon + 180.0) / 360.0 * 2048).astype(int), 0, 2047)
        row = np.clip(((90.0 - lat) / 180.0 * 1024).astype(int), 0, 1023)
        out = image[row, col]
        out[~inside] = 0
        return out

    report("warp", "numpy+pyproj", median_ms(run))


def gmt(args, out):
    with open(out, "wb") as ps:
        subprocess.run(["gmt"] + args, stdout=ps, stderr=subprocess.DEVNULL, check=True)


def warp_gmt(tmp):
    if not shutil.which("gmt"):
        return note("gmt missing: no GMT grdimage warp")
    if not os.path.exists(EARTH_JPG):
        return note(EARTH_JPG + " missing (xplanet-images): no GMT grdimage warp")
    # 19.2 cm at 254 dpi is 1920 pixels across.
    args = ["grdimage", EARTH_JPG, "-Rd", "-JE%g/%g/180/19.2c" % (LONR, LATR), "-E254"]
    report("warp", "gmt-grdimage", median_ms(lambda: gmt(args, os.path.join(tmp, "warp.ps"))))


def vector_gmt(tmp):
    if not shutil.which("gmt"):
        return note("gmt missing: no GMT pscoast")
    args = ["pscoast", "-Rd", "-JE%g/%g/180/19.2c" % (LONR, LATR), "-Di", "-W0.25p", "-N1/0.25p",
            "-Gwheat", "-Slightblue"]
    report("vector", "gmt-pscoast", median_ms(lambda: gmt(args, os.path.join(tmp, "coast.ps"))))


def warp_cartopy(tmp):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import numpy as np
        import cartopy.crs as ccrs
    except ImportError:
        return note("cartopy or matplotlib missing: no cartopy warp")
    image = world_image(np)

    def run():
        fig = plt.figure(figsize=(WIDTH / 100.0, HEIGHT / 100.0), dpi=100)
        ax = fig.add_axes([0, 0, 1, 1],
                          projection=ccrs.AzimuthalEquidistant(central_longitude=LONR,
                                                               central_latitude=LATR))
        ax.set_global()
        ax.imshow(image, origin="upper", extent=[-180, 180, -90, 90],
                  transform=ccrs.PlateCarree(), interpolation="nearest")
        fig.savefig(os.path.join(tmp, "warp.png"))
        plt.close(fig)

    report("warp", "cartopy", median_ms(run, repeat=1))


def circles_matplotlib(tmp):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import numpy as np
    except ImportError:
        return note("matplotlib missing: no matplotlib circles")
    rng = np.random.default_rng(1)
    n = 100000
    lon, lat = rng.uniform(-180, 180, n), rng.uniform(-80, 80, n)
    depth, age = rng.uniform(0, 700, n), rng.uniform(0, 3.0e7, n)
    colours = matplotlib.colors.hsv_to_rgb(np.column_stack([
        ((1.0 - depth / 650.0) * 240.0 % 360.0) / 360.0, np.ones(n), 0.8 - 0.3 * depth / 650.0]))
    rgba = np.column_stack([colours, np.clip(1.0 - age / 3.1536e7, 0, 1)])
    fig = plt.figure(figsize=(16, 10), dpi=100)
    ax = fig.add_axes([0, 0, 1, 1])
    ax.set_xlim(-180, 180)
    ax.set_ylim(-90, 90)
    ax.scatter(lon, lat, s=25, c=rgba, edgecolors=(0, 0, 0, 0.375), linewidths=0.5)

    def run():
        fig.canvas.draw()

    report("circles", "matplotlib", median_ms(run))
    plt.close(fig)


def main():
    works = sys.argv[1:] or ["warp", "vector", "circles"]
    with tempfile.TemporaryDirectory(prefix="vexkit-peers-") as tmp:
        if "warp" in works:
            warp_numpy_pyproj()
            warp_gmt(tmp)
            warp_cartopy(tmp)
        if "vector" in works:
            vector_gmt(tmp)
        if "circles" in works:
            circles_matplotlib(tmp)


if __name__ == "__main__":
    main()
