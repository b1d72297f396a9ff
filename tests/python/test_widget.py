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


def test_the_qt_check_names_both_qts_when_they_differ():
    from vexkit.qt import _qt_mismatch
    one = {"/usr/lib/x86_64-linux-gnu/libQt5Core.so.5.15.8"}
    two = one | {"/opt/qt/lib/libQt5Core.so.5.12.0"}
    assert _qt_mismatch("5.15.8", "5.15.8", one, "5.15.8") is None
    assert _qt_mismatch("5.15.8", "5.15.8", set(), "5.15.8") is None
    cases = [
        ("5.15.8", "5.12.0", one, "PyQt5 runs on Qt 5.12.0 (/usr/lib/x86_64-linux-gnu/"
         "libQt5Core.so.5.15.8) but vexkit is built on Qt 5.15.8 (built with 5.15.8)"),
        ("5.15.8", "5.15.8", two, "PyQt5 runs on Qt 5.15.8 (/opt/qt/lib/libQt5Core.so.5.12.0, "
         "/usr/lib/x86_64-linux-gnu/libQt5Core.so.5.15.8) but vexkit"),
        ("5.15.8", "5.12.0", set(), "PyQt5 runs on Qt 5.12.0 (?) but"),
    ]
    for ours, theirs, libraries, text in cases:
        message = _qt_mismatch(ours, theirs, libraries, "5.15.8")
        assert message.startswith("vexkit.qt: ") and text in message
        assert message.endswith("use the PyQt5 of the same Qt (on Debian: python3-pyqt5)")


def test_importing_on_another_qt_fails_with_the_check_s_message():
    """The check runs at import: a PyQt5 that says another Qt is refused."""
    import os
    import subprocess
    import sys
    program = ("from PyQt5 import QtCore\n"
               "QtCore.qVersion = lambda: '5.0.1'\n"
               "import vexkit.qt\n")
    done = subprocess.run([sys.executable, "-c", program], env=dict(os.environ),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode != 0
    assert "ImportError: vexkit.qt: PyQt5 runs on Qt 5.0.1 (" in done.stderr
    assert "use the PyQt5 of the same Qt (on Debian: python3-pyqt5)" in done.stderr
