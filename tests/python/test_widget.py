"""vexkit.qt.EventMapWidget under a private Xvfb: it shows the map, and a
click on an event selects it and calls back."""
import numpy as np
import pytest


def wait_for(app, condition, seconds=20.0):
    from PyQt5.QtCore import QElapsedTimer
    timer = QElapsedTimer()
    timer.start()
    while not condition() and timer.elapsed() < seconds * 1000:
        app.processEvents()
    return condition()


def test_the_widget_shows_and_a_click_selects_an_event(xserver, sample):
    from PyQt5.QtCore import QPoint, Qt
    from PyQt5.QtTest import QTest
    from PyQt5.QtWidgets import QApplication, QVBoxLayout, QWidget
    import vexkit.qt

    app = QApplication.instance() or QApplication([])
    window = QWidget()
    widget = vexkit.qt.EventMapWidget(sample, select="none", legend=False)
    QVBoxLayout(window).addWidget(widget)
    assert isinstance(widget, QWidget) and isinstance(widget.map, QWidget)
    chosen = []
    widget.on_selection(chosen.append)
    window.resize(800, 500)
    window.show()
    assert QTest.qWaitForWindowExposed(window)
    assert wait_for(app, lambda: widget.event_count() == 1707)

    image = widget.map.grab().toImage()
    colours = {image.pixel(x, y) for x in range(0, image.width(), 10)
               for y in range(0, image.height(), 10)}
    assert len(colours) > 20  # the map and its events, drawn

    spot = next(((x, y) for y in range(120, 400, 3) for x in range(100, 700, 3)
                 if widget.event_at(x, y) >= 0), None)
    assert spot is not None
    index = widget.event_at(*spot)
    # The press goes where X would deliver it: the child under the pointer.
    target = widget.map.childAt(QPoint(*spot)) or widget.map
    at = target.mapFrom(widget.map, QPoint(*spot))
    QTest.mouseClick(target, Qt.LeftButton, Qt.NoModifier, at)
    assert wait_for(app, lambda: chosen, 10)
    event = widget.selected_event()
    assert event is not None and chosen[-1]["evid"] == event["evid"]
    assert event["evid"] == widget.event_info(index)["evid"]
    assert widget.event_info(-5) is None
    window.close()


def test_bad_options_raise_before_a_widget_is_made(xserver, sample):
    from PyQt5.QtWidgets import QApplication
    import vexkit
    import vexkit.qt

    app = QApplication.instance() or QApplication([])
    assert app is not None
    with pytest.raises(ValueError, match="unknown option 'nope'"):
        vexkit.qt.EventMapWidget(sample, nope=1)
    with pytest.raises(vexkit.Error, match="cannot open the event database"):
        vexkit.qt.EventMapWidget("/no/such/db")
    assert np.isfinite(1.0)


def test_the_documented_pyqt_program_runs(xserver):
    """docs/python.md's window program (examples/python) stays up under X."""
    import os
    import subprocess
    import sys
    from conftest import SOURCE
    env = dict(os.environ, PYTHONPATH=os.environ.get("PYTHONPATH", ""))
    program = subprocess.Popen([sys.executable, "examples/python/event_map_window.py"], cwd=SOURCE,
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        with pytest.raises(subprocess.TimeoutExpired):
            program.wait(4)
    finally:
        program.kill()
        _, err = program.communicate()
    assert b"Traceback" not in err, err.decode()
