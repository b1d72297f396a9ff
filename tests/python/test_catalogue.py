"""vexkit.EventView and vexkit.fmd against the sample database and the
viewer's own figures."""
import json
import os

import numpy as np
import pytest

import vexkit
from conftest import run_viewer


def css_rows(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def test_events_come_as_a_structured_array_of_the_database_events(sample):
    view = vexkit.EventView(sample)
    events = view.events()
    assert events.dtype == vexkit.EVENT_DTYPE
    assert events.shape == (1707,) and len(view) == 1707
    # The event table's preferred origins, read from the files themselves.
    prefor = {int(r[0]): int(r[2]) for r in css_rows(sample + ".event")}
    origins = {int(r[4]): (float(r[0]), float(r[1]), float(r[3])) for r in css_rows(sample + ".origin")}
    assert sorted(events["evid"]) == sorted(prefor)
    for e in events[::97]:
        assert e["orid"] == prefor[e["evid"]]
        assert (e["latitude"], e["longitude"], e["time"]) == origins[e["orid"]]
    assert np.isfinite(events["magnitude"]).sum() > 1600
    assert set(events["magtype"]) >= {"ml", "mb"}
    tensor = view.columns()["tensor"]
    assert tensor.shape == (1707, 6) and 0 < np.isfinite(tensor[:, 0]).sum() < 1707


@pytest.mark.parametrize("window, check", [
    ({"min_mag": 4}, lambda e: (e["magnitude"] >= 4).all()),
    ({"region": (100, 160, 0, 50)}, lambda e: ((e["longitude"] >= 100) & (e["longitude"] <= 160)
                                               & (e["latitude"] <= 50)).all()),
    ({"events_depth": "100/"}, lambda e: (e["depth"] >= 100).all()),
    ({"cap": 10}, lambda e: len(e) == 10),
    ({"from_": "2018-02-05", "to": "2018-02-06"},
     lambda e: ((e["time"] >= 1517788800) & (e["time"] <= 1517875200)).all()),
])
def test_the_window_keeps_the_events_it_names(copy_of_sample, window, check):
    db, _ = copy_of_sample()  # a window stores the origins' index beside the tables
    events = vexkit.EventView(db, **window).events()
    assert 0 < len(events) < 1707 and check(events)


def test_bad_windows_and_databases_raise_with_the_library_message(sample, tmp_path):
    with pytest.raises(ValueError, match="region .*four numbers W/E/S/N"):
        vexkit.EventView(sample, region="1/2/3")
    with pytest.raises(ValueError, match="cap '-1'"):
        vexkit.EventView(sample, cap=-1)
    with pytest.raises(TypeError, match="unknown window option 'colour'"):
        vexkit.EventView(sample, colour="red")
    with pytest.raises(vexkit.Error, match="cannot open the event database '.*no/such'"):
        vexkit.EventView(str(tmp_path / "no" / "such"))
    with pytest.raises(TypeError):
        vexkit.EventView(None)


def test_a_server_password_never_shows(tmp_path):
    uri = "postgresql://reader:s3cret@127.0.0.1:1/none?connect_timeout=1"
    with pytest.raises(vexkit.Error) as raised:
        vexkit.EventView(uri)
    assert "s3cret" not in str(raised.value) and "127.0.0.1" in str(raised.value)


def test_refresh_reads_what_was_appended(copy_of_sample):
    db, append_rest = copy_of_sample(keep=1000)
    view = vexkit.EventView(db)
    first = len(view)
    assert vexkit.EventView(db).refresh()["tables"] == {}
    append_rest()
    changes = view.refresh()
    assert changes["before"] == first and changes["count"] == 1707 > first
    assert changes["tables"]["origin"] == "appended"
    assert len(changes["events"]) == 1707


def test_fmd_gives_what_the_viewer_prints(sample):
    printed = json.loads(run_viewer("--stats").strip().splitlines()[-1])
    events = vexkit.EventView(sample).events()
    result = vexkit.fmd(events["magnitude"], events["magtype"])
    assert json.loads(result["json"]) == printed
    assert result["count"] == printed["count"] == 1707
    assert result["b_lo"] < result["b"] < result["b_hi"]
    # Events in any of the forms events come in give the same.
    pandas = pytest.importorskip("pandas")
    for form in (events, vexkit.EventView(sample), pandas.DataFrame({n: events[n] for n in
                                                                     ("magnitude", "magtype")})):
        assert vexkit.fmd(form)["json"] == result["json"]
    gof = json.loads(run_viewer("--stats", "--mc", "gof").strip().splitlines()[-1])
    assert json.loads(vexkit.fmd(events["magnitude"], events["magtype"], mc_method="gof")["json"]) == gof


def test_fmd_refuses_bad_input_and_says_when_too_few():
    with pytest.raises(TypeError):
        vexkit.fmd(["a", "b"])
    with pytest.raises(ValueError, match="one-dimensional"):
        vexkit.fmd(np.zeros((3, 3)))
    with pytest.raises(ValueError, match="maxc or gof"):
        vexkit.fmd([1.0, 2.0], mc_method="best")
    with pytest.raises(ValueError, match="magnitude types for"):
        vexkit.fmd([1.0, 2.0], magtypes=["ml"])
    for few in ([], [np.nan, np.nan], [1.0, 2.0, 3.0]):
        result = vexkit.fmd(few)
        assert result["note"] == "too few events above Mc" and np.isnan(result["b"])


def test_the_documented_snippets_are_the_examples_that_run():
    """Each Python block of docs/python.md that is a whole program is one of
    examples/python (which the docs' commands run); the others import."""
    from conftest import SOURCE
    with open(os.path.join(SOURCE, "docs", "python.md")) as f:
        text = f.read()
    blocks = [b.split("```", 1)[0] for b in text.split("```python\n")[1:]]
    examples = []
    folder = os.path.join(SOURCE, "examples", "python")
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as f:
            examples.append(f.read())
    whole = [b for b in blocks if "import vexkit" in b and len(b.splitlines()) > 8]
    assert len(whole) == 2
    for block in whole:
        assert any(block in example for example in examples), block
