"""vexkit from Python: event catalogues as numpy arrays, maps rendered to
arrays or files by the same drawing as the event viewer, catalogue
statistics, and (in vexkit.qt) the live event map as a PyQt5 widget.

    import vexkit
    view = vexkit.EventView("data/sample/quakes")
    events = view.events()                  # numpy structured array
    image = vexkit.render_map(800, 500, events=view)   # (500, 800, 4) uint8
    vexkit.fmd(events["magnitude"])         # Mc, b and its interval, a
"""
import atexit as _atexit

import numpy as _np

from . import _vexkit
from ._vexkit import Error

__all__ = ["Error", "EventView", "render_map", "fmd", "EVENT_DTYPE"]

# One event of a catalogue: its preferred origin and preferred magnitude.
EVENT_DTYPE = _np.dtype([
    ("time", "f8"), ("latitude", "f8"), ("longitude", "f8"), ("depth", "f8"),
    ("magnitude", "f8"), ("magtype", "U8"), ("evid", "i8"), ("orid", "i8"),
])

# Window bounds by keyword; each is also taken under the event map's option
# name (events_from, ...). "from" is a Python word: from_ stands for it.
_WINDOW_KEYS = {"from_": "from", "from": "from", "to": "to", "region": "region",
                "depth": "depth", "min_mag": "min_mag", "cap": "cap"}

# At exit (last registered, first run): the kept map, then the workers.
_atexit.register(_vexkit._stop_workers)
_atexit.register(_vexkit._release_scene)


def _window_text(key, value):
    if value is None:
        return ""
    if key in ("region", "depth") and isinstance(value, (tuple, list)):
        return "/".join("" if v is None else repr(float(v)) for v in value)
    if hasattr(value, "isoformat"):  # datetime, numpy/pandas timestamps
        return value.isoformat()
    return str(value)


def _window(options):
    window = {}
    for name, value in options.items():
        key = _WINDOW_KEYS.get(name[len("events_"):] if name.startswith("events_") else name)
        if key is None:
            raise TypeError("EventView: unknown window option %r (from_, to, region, depth, "
                            "min_mag, cap)" % name)
        window[key] = _window_text(key, value)
    return window


class EventView:
    """The events of a CSS3.0 database: a flat-file prefix (DIR/NAME) or a
    PostgreSQL URI. Keywords bound the window on the catalogue as the viewer's
    options do: from_ and to (times), region ("W/E/S/N" or a 4-tuple), depth
    ("MIN/MAX" or a pair), min_mag, cap (the largest N)."""

    def __init__(self, db, **window):
        if not isinstance(db, str) or not db:
            raise TypeError("EventView: db is a database name (str)")
        self._window = _window(window)
        self._view = _vexkit._EventView(db, self._window)

    @property
    def name(self):
        """The database's name as messages show it (a URI without password)."""
        return self._view.name

    @property
    def db(self):
        return self._view.db

    @property
    def window(self):
        return dict(self._window)

    def __len__(self):
        return len(self._view)

    def __repr__(self):
        return "EventView(%r, %d events)" % (self.name, len(self))

    def columns(self):
        """The events as a dict of numpy columns, with "tensor" (N, 6): mrr,
        mtt, mpp, mrt, mrp, mtp, NaN rows for events without one."""
        return self._view.columns()

    def events(self):
        """The events as a numpy structured array of EVENT_DTYPE."""
        columns = self._view.columns()
        out = _np.empty(len(columns["evid"]), dtype=EVENT_DTYPE)
        for name in EVENT_DTYPE.names:
            out[name] = columns[name]
        return out

    def refresh(self):
        """Reads what the database gained or changed since. Returns a dict:
        "tables" (table name: "appended" or "reset"), "before" and "count"
        (events before and now), "events" (the events now, as events())."""
        changes = self._view.refresh()
        changes["events"] = self.events()
        return changes


def _columns(events):
    """Events as the renderer takes them (a dict of float columns) from a
    structured array, a mapping of columns (a dict, a pandas DataFrame) or an
    (N, 4) array of latitude, longitude, depth, magnitude."""
    names = ("latitude", "longitude", "depth", "magnitude", "time", "tensor")
    if isinstance(events, _np.ndarray) and events.dtype.names:
        source = {n: events[n] for n in events.dtype.names}
    elif isinstance(events, _np.ndarray) or isinstance(events, (list, tuple)):
        a = _np.asarray(events)
        if a.ndim != 2 or a.shape[1] not in (2, 3, 4):
            raise ValueError("events: an (N, 2..4) array of latitude, longitude[, depth[, "
                             "magnitude]] wanted, not shape %s" % (a.shape,))
        source = {n: a[:, i] for i, n in enumerate(names[:a.shape[1]])}
    elif hasattr(events, "keys") and hasattr(events, "__getitem__"):
        source = events
    else:
        raise TypeError("events: an EventView, a database name, a structured array, a mapping "
                        "of columns or an (N, 4) array, not %s" % type(events).__name__)
    keys = set(source.keys())
    for required in ("latitude", "longitude"):
        if required not in keys:
            raise ValueError("events: no column %r" % required)
    out = {}
    n = None
    for name in names:
        if name not in keys:
            continue
        column = _np.asarray(source[name])
        if column.dtype.kind not in "biuf":
            raise TypeError("events: column %r is not numeric (dtype %s)" % (name, column.dtype))
        column = _np.ascontiguousarray(column, dtype=_np.float64)
        if name == "tensor":
            if column.ndim != 2 or column.shape[1] != 6:
                raise ValueError("events: column 'tensor' has shape (N, 6), not %s"
                                 % (column.shape,))
        elif column.ndim != 1:
            raise ValueError("events: column %r is one-dimensional, not shape %s"
                             % (name, column.shape))
        if n is None:
            n = len(column)
        elif len(column) != n:
            raise ValueError("events: column %r has %d values, not %d" % (name, len(column), n))
        out[name] = column
    return out



def render_map(width, height, projection=None, center=None, extent=None, layers=None,
               events=None, coding=None, select=None, legend=True, scale=True, title=True,
               graticule=True, options=None, out=None):
    """Renders the event viewer's map: an (height, width, 4) uint8 RGBA array,
    or, when `out` names a .png, .svg or .pdf file, that file (returns None).

    events: an EventView or a database name (drawn exactly as `vexeventmap
    --render` draws it, with its selection and beachballs), or events from
    arrays (a structured array, a mapping of columns such as a pandas
    DataFrame, or an (N, 4) array) with columns latitude, longitude and
    optionally depth (km), magnitude, time (epoch seconds) and tensor (N, 6).
    projection: the viewport's world transform ("merc" by default);
    center: (lat, lon) of an azimuthal projection; extent: (west, east,
    south, north) in degrees; layers: the base map ("bluemarble", "vector",
    "dem", "demw"); coding: the events' coding text (as the option
    events_coding); select: "largest" (the viewer's), "newest" or "none";
    legend, scale, title, graticule: the viewer's overlays, each on unless
    False (graticule: meridians and parallels, labelled; under "edp"
    distance rings and azimuth spokes; False as the viewer's
    --no-graticule); options: more of the viewer's --option NAME=VALUE as
    a dict."""
    opts = []
    if projection is not None:
        opts.append(("wtran", str(projection)))
    if center is not None:
        lat, lon = _pair(center, "center")
        opts += [("latr", repr(lat)), ("lonr", repr(lon))]
    if extent is not None:
        try:
            west, east, south, north = (float(v) for v in extent)
        except (TypeError, ValueError):
            raise ValueError("render_map: extent is (west, east, south, north) in degrees")
        opts += [("xleft", repr(west)), ("xright", repr(east)), ("ybottom", repr(south)),
                 ("ytop", repr(north))]
    if layers is not None:
        opts.append(("maplayers_template", str(layers)))
    if coding is not None:
        opts.append(("events_coding", str(coding)))
    for name, value in (options or {}).items():
        opts.append((str(name), str(value)))
    db, columns = "", None
    if isinstance(events, EventView):
        db = events.db
        opts += [("events_" + k, v) for k, v in events.window.items() if v != ""]
    elif isinstance(events, str):
        db = events
    elif events is not None:
        columns = _columns(events)
    if select is None:
        select = "largest" if db else "none"
    return _vexkit._render_map(int(width), int(height), db, opts, columns, str(select),
                               bool(legend), bool(scale), bool(title), bool(graticule),
                               "" if out is None else str(out))


def _pair(value, name):
    try:
        a, b = (float(v) for v in value)
    except (TypeError, ValueError):
        raise ValueError("render_map: %s is (lat, lon) in degrees" % name)
    return a, b


def fmd(magnitudes, magtypes=None, bin_width=0.1, mc_method="maxc", magtype="",
        bootstrap=1000, seed=1, min_events=50):
    """Frequency-magnitude statistics, as `vexeventmap --stats` computes them:
    a dict with count, above (at or above Mc), mc, mc_method, b, b_lo and
    b_hi (its 95 % bootstrap interval), a, magtype, note ("too few events
    above Mc" or "") and json (the line --stats prints). NaN magnitudes are
    left out. magtypes (one per magnitude) and magtype choose one type.
    magnitudes may also be events (an EventView, a structured array or a
    mapping of columns such as a DataFrame): their magnitude and magtype."""
    if isinstance(magnitudes, EventView):
        magnitudes = magnitudes.events()
    if isinstance(magnitudes, _np.ndarray) and magnitudes.dtype.names:
        magnitudes = {n: magnitudes[n] for n in magnitudes.dtype.names}
    if hasattr(magnitudes, "keys") and hasattr(magnitudes, "__getitem__"):
        if "magnitude" not in set(magnitudes.keys()):
            raise ValueError("fmd: events without a column 'magnitude'")
        if magtypes is None and "magtype" in set(magnitudes.keys()):
            magtypes = magnitudes["magtype"]
        magnitudes = magnitudes["magnitude"]
    m = _np.asarray(magnitudes)
    if m.dtype.kind not in "biuf":
        raise TypeError("fmd: magnitudes are numbers, not dtype %s" % m.dtype)
    if m.ndim != 1:
        raise ValueError("fmd: magnitudes are one-dimensional, not shape %s" % (m.shape,))
    types = [] if magtypes is None else [str(t) for t in magtypes]
    return _vexkit._fmd(m.astype(_np.float64).tolist(), types, float(bin_width), str(mc_method),
                        str(magtype), int(bootstrap), int(seed), int(min_events))
