"""The live event map of the viewer as a PyQt5 widget:

    from PyQt5.QtWidgets import QApplication
    import vexkit.qt
    app = QApplication([])
    w = vexkit.qt.EventMapWidget("data/sample/quakes")
    w.selected.connect(print)      # a dict per selected event, None when none
    w.show(); app.exec_()

The map (navigation, selection by click, live refresh) is the library's own
widget, wrapped with sip; PyQt5 must run on the Qt the library is built on."""

from PyQt5 import QtCore, QtWidgets, sip

from . import _vexkit

__all__ = ["EventMapWidget"]


def _qt_libraries():
    """The Qt core libraries this process has loaded (from /proc)."""
    try:
        with open("/proc/self/maps") as maps:
            return {line.split()[-1] for line in maps if "libQt" in line and "Core.so" in line}
    except OSError:
        return set()


def _qt_mismatch(ours, theirs, libraries=(), built="?"):
    """The error text when PyQt5 runs on another Qt than vexkit, else None.
    ours, theirs: the Qt versions vexkit and PyQt5 run on; libraries: the
    Qt core libraries the process has loaded (two mean two Qts at once);
    built: the Qt version vexkit was built with."""
    if ours == theirs and len(libraries) <= 1:
        return None
    return ("vexkit.qt: PyQt5 runs on Qt %s (%s) but vexkit is built on Qt %s (built with %s); "
            "use the PyQt5 of the same Qt (on Debian: python3-pyqt5)"
            % (theirs, ", ".join(sorted(libraries)) or "?", ours, built))


def _check_qt():
    message = _qt_mismatch(_vexkit._qt_version(), QtCore.qVersion(), _qt_libraries(),
                          _vexkit._qt_built())
    if message:
        raise ImportError(message)


_check_qt()


class EventMapWidget(QtWidgets.QWidget):
    """The event map on a database (flat-file prefix or PostgreSQL URI).

    options: the viewer's --option NAME=VALUE (event map and viewport
    options, also the window: events_from, events_region, ...); select:
    "largest", "newest" or "none" at start; live: refresh every 10 s.
    The signal `selected` carries a dict (index, evid, orid, time, latitude,
    longitude, depth, magnitude) for each selection, or None."""

    selected = QtCore.pyqtSignal(object)

    def __init__(self, db, parent=None, select="largest", live=False, legend=True, scale=True,
                 title=True, **options):
        super().__init__(parent)
        pairs = [(str(k), str(v)) for k, v in options.items()]
        address = _vexkit._event_map_widget(str(db), pairs, str(select), bool(live),
                                            bool(legend), bool(scale), bool(title))
        self._address = address
        self.map = sip.wrapinstance(address, QtWidgets.QWidget)
        self.map.setParent(self)
        layout = QtWidgets.QVBoxLayout(self)
        layout.setContentsMargins(0, 0, 0, 0)
        layout.addWidget(self.map)
        _vexkit._on_selection(address, self.selected.emit)

    def on_selection(self, callback):
        """Calls callback(event dict or None) at each selection."""
        self.selected.connect(callback)

    def event_count(self):
        return _vexkit._event_count(self._address)

    def event_info(self, index):
        """The event at an index of the map's list, as a dict (None when none)."""
        return _vexkit._event(self._address, int(index))

    def selected_event(self):
        return _vexkit._selected(self._address)

    def select(self, index, center=False):
        """Selects an event by index (-1 deselects), as a click does."""
        _vexkit._select(self._address, int(index), bool(center))

    def event_at(self, x, y):
        """The index of the event whose symbol is at pixel (x, y) of the map, or -1."""
        return _vexkit._event_at_pixel(self._address, int(x), int(y))
