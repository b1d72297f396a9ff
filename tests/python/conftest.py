"""Fixtures of the Python package's tests: the tree's sample database, the
programs of the build, PNG reading, and a private Xvfb for the widget."""
import os
import shutil
import subprocess

import numpy as np
import pytest

SOURCE = os.environ.get("VEXKIT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VEXKIT_BUILD_DIR", os.path.join(SOURCE, "build"))
SAMPLE = os.path.join(SOURCE, "data", "sample", "quakes")
VEXEVENTMAP = os.path.join(BUILD, "src", "apps", "vexeventmap", "vexeventmap")


@pytest.fixture
def sample():
    return SAMPLE


def run_viewer(*args):
    """vexeventmap offscreen; its standard output."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([VEXEVENTMAP, "--db", SAMPLE] + list(args), env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def read_png(path):
    """A PNG's pixels as (H, W, 4) RGBA bytes, as Qt reads them."""
    from PyQt5.QtGui import QImage
    image = QImage(str(path)).convertToFormat(QImage.Format_RGBA8888)
    assert not image.isNull(), path
    bits = image.constBits()
    bits.setsize(image.height() * image.width() * 4)
    return np.frombuffer(bits, np.uint8).reshape(image.height(), image.width(), 4).copy()


@pytest.fixture
def copy_of_sample(tmp_path):
    """A copy of the sample database with the first `keep` rows of each table
    (all by default), and a function that appends the rest."""
    tables = ["quakes." + t for t in ("event", "origin", "netmag", "mt", "arrival", "assoc",
                                      "detection", "site")]

    def make(keep=None):
        rest = {}
        for name in tables:
            with open(os.path.join(os.path.dirname(SAMPLE), name)) as f:
                lines = f.readlines()
            cut = len(lines) if keep is None else min(keep, len(lines))
            with open(tmp_path / name, "w") as f:
                f.writelines(lines[:cut])
            rest[name] = lines[cut:]

        def append_rest():
            for name, lines in rest.items():
                with open(tmp_path / name, "a") as f:
                    f.writelines(lines)
        return str(tmp_path / "quakes"), append_rest
    return make


@pytest.fixture(scope="session")
def xserver():
    """A private Xvfb for the session (DISPLAY set for it), or a skip."""
    if not shutil.which("Xvfb"):
        pytest.skip("Xvfb is not installed (apt-get install xvfb): the widget needs an X server")
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        pytest.skip("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    os.environ["QT_QPA_PLATFORM"] = "xcb"
    yield os.environ["DISPLAY"]
    xvfb.terminate()
    xvfb.wait(10)
