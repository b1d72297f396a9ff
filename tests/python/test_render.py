"""vexkit.render_map: the viewer's pixels from a database and from arrays,
the files it writes, and what it refuses."""
import threading
import time

import numpy as np
import pytest

import vexkit
from conftest import read_png, run_viewer

SIZE = (800, 500)


def test_a_database_map_equals_the_viewers_render_byte_for_byte(sample, tmp_path):
    png = tmp_path / "viewer.png"
    run_viewer("--size", "800x500", "--option", "wtran=edp", "--option", "latr=30",
               "--option", "lonr=140", "--render", str(png))
    image = vexkit.render_map(*SIZE, projection="edp", center=(30, 140),
                              events=vexkit.EventView(sample))
    assert image.shape == (500, 800, 4) and image.dtype == np.uint8
    assert np.array_equal(image, read_png(png))
    assert len(np.unique(image.reshape(-1, 4), axis=0)) > 100  # a map, not a blank


def test_events_from_arrays_draw_as_the_viewer_draws_its_database(sample, tmp_path):
    png = tmp_path / "viewer.png"
    run_viewer("--size", "800x500", "--select", "none", "--no-title", "--no-legend",
               "--render", str(png))
    events = vexkit.EventView(sample).events()
    image = vexkit.render_map(*SIZE, events=events, title=False, legend=False)
    assert np.array_equal(image, read_png(png))
    # A mapping of columns (as a pandas DataFrame is) draws the same.
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({n: events[n] for n in ("latitude", "longitude", "depth", "magnitude")})
    assert np.array_equal(vexkit.render_map(*SIZE, events=frame, title=False, legend=False), image)
    without = vexkit.render_map(*SIZE, events=events[:0], title=False, legend=False)
    assert not np.array_equal(without, image)
    # The map kept from call to call draws what a new one draws.
    again = vexkit.render_map(*SIZE, events=events, title=False, legend=False)
    assert np.array_equal(again, image)
    # The plain hand-over kept for the benchmark gives the same pixels.
    vexkit._vexkit._set_reference(True)
    try:
        plain = vexkit.render_map(*SIZE, events=events, title=False, legend=False)
    finally:
        vexkit._vexkit._set_reference(False)
    assert np.array_equal(plain, image)


def test_graticule_false_draws_what_the_viewer_draws_without_one(sample, tmp_path):
    png = tmp_path / "viewer.png"
    run_viewer("--size", "800x500", "--select", "none", "--no-title", "--no-legend",
               "--no-graticule", "--render", str(png))
    events = vexkit.EventView(sample).events()
    plain = dict(events=events, title=False, legend=False)
    # Drawn with one first: the map kept from the call before must not be reused.
    drawn = vexkit.render_map(*SIZE, **plain)
    without = vexkit.render_map(*SIZE, graticule=False, **plain)
    assert np.array_equal(without, read_png(png))
    assert not np.array_equal(drawn, without)
    assert np.array_equal(vexkit.render_map(*SIZE, graticule=True, **plain), drawn)


def test_tensors_draw_beachballs_with_a_beachball_coding():
    one = {"latitude": [0.0], "longitude": [0.0], "depth": [10.0], "magnitude": [7.0]}
    coding = "sy=bb,sz=40,szg=1.0,cl=constant,fi=white,fin=black,ot=black"
    plain = vexkit.render_map(400, 300, events=one, coding=coding, layers="vector")
    ball = vexkit.render_map(400, 300, events=dict(one, tensor=[[1, -1, 0, 0, 0, 0]]),
                             coding=coding, layers="vector")
    assert not np.array_equal(plain, ball)
    assert (ball[..., :3] == 0).all(axis=2).sum() > (plain[..., :3] == 0).all(axis=2).sum()


@pytest.mark.parametrize("name, magic", [("map.png", b"\x89PNG"), ("map.svg", b"<?xml"),
                                         ("map.pdf", b"%PDF")])
def test_out_writes_the_format_its_name_says(sample, tmp_path, name, magic):
    out = tmp_path / name
    assert vexkit.render_map(320, 200, events=sample, out=str(out)) is None
    assert out.read_bytes().startswith(magic)


def test_bad_arguments_raise_and_odd_values_do_not_crash(sample):
    lat = np.array([10.0, np.nan, 95.0, 20.0])
    odd = {"latitude": lat, "longitude": [0.0, 0.0, 0.0, np.inf],
           "magnitude": [np.nan, 3.0, 4.0, 5.0]}
    assert vexkit.render_map(200, 100, events=odd).shape == (100, 200, 4)
    assert vexkit.render_map(200, 100, events=np.zeros((0, 4))).shape == (100, 200, 4)
    cases = [
        (TypeError, "not numeric", dict(events={"latitude": ["a"], "longitude": ["b"]})),
        (ValueError, "no column 'longitude'", dict(events={"latitude": [1.0]})),
        (ValueError, "has 1 values, not 2", dict(events={"latitude": [1.0, 2.0], "longitude": [1.0]})),
        (ValueError, r"\(N, 2..4\) array", dict(events=np.zeros((3, 7)))),
        (ValueError, "shape \\(N, 6\\)", dict(events={"latitude": [1.0], "longitude": [1.0],
                                                     "tensor": [1.0] * 6})),
        (TypeError, "not int", dict(events=3)),
        (ValueError, "unknown option 'no_such_option'", dict(options={"no_such_option": 1})),
        (ValueError, "'garbage' is no coding word", dict(coding="sy=circle,garbage")),
        (ValueError, "cannot tell the format", dict(out="map.gif")),
        (ValueError, "select is largest, newest or none", dict(select="biggest")),
        (ValueError, "extent is", dict(extent=(1, 2))),
        (vexkit.Error, "cannot open the event database", dict(events="/no/such/db")),
    ]
    for error, message, kwargs in cases:
        with pytest.raises(error, match=message):
            vexkit.render_map(200, 100, **kwargs)
    with pytest.raises(ValueError, match="1..16384"):
        vexkit.render_map(0, 100)
    # A refused call leaves nothing behind: the next one draws as before.
    assert np.array_equal(vexkit.render_map(200, 100, events=sample),
                          vexkit.render_map(200, 100, events=sample))


def test_rendering_lets_other_python_threads_run(sample):
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    thread = threading.Thread(target=count)
    thread.start()
    time.sleep(0.01)
    start = time.perf_counter()
    vexkit.render_map(1600, 1000, events=sample)
    end = time.perf_counter()
    done.set()
    thread.join()
    assert end - start > 0.02
    assert sum(start < t < end for t in ticks) >= 2
