#!/usr/bin/python3
"""scripts/windows-deps with a recipe folder of its own and a source package served from a file:
mirror, so it runs in seconds and builds nothing but a header and a .pc file.

Usage: windows_deps_test.py SOURCE_DIR
- A build prints its prefix last on stdout; the prefix's .pc files name it wherever it is, after
  the move from the work folder; a second run reuses it without building, a changed recipe makes
  a new one.
- A download whose hash is not the pinned one, a source package whose files do not match its
  .dsc, and a recipe that fails each end the run with a line naming the library and its log,
  and leave no prefix and no work folder.
- A run stopped while it builds (SIGTERM, SIGINT) leaves no prefix and no work folder.
"""
import glob
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()
SCRIPT = os.path.join(SOURCE, "scripts", "windows-deps")

BUILD = """build() {
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  cp probe.h "$PREFIX/include/"
  printf '%s\\n' "prefix=$PREFIX" 'includedir=${prefix}/include' 'Name: probe' 'Description: test' \\
    'Version: 1.0' 'Cflags: -I${includedir}' >"$PREFIX/lib/pkgconfig/probe.pc"
}
"""


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class WindowsDeps(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="windows-deps-test.")
        self.addCleanup(shutil.rmtree, self.folder)
        self.cache = os.path.join(self.folder, "cache")
        self.recipes = os.path.join(self.folder, "recipes")
        self.pool = os.path.join(self.folder, "mirror", "pool", "p")
        os.makedirs(self.recipes)
        shutil.copy(os.path.join(SOURCE, "scripts", "windows-deps.d", "common.sh"), self.recipes)
        # A native source package with one header, made by dpkg-source as Debian's are.
        package = os.path.join(self.folder, "probe-1.0")
        os.makedirs(os.path.join(package, "debian", "source"))
        files = {
            "probe.h": "#define PROBE 1\n",
            "debian/source/format": "3.0 (native)\n",
            "debian/control": "Source: probe\nMaintainer: Test <test@example.org>\n\n"
                              "Package: probe\nArchitecture: all\nDescription: test\n test\n",
            "debian/changelog": "probe (1.0) unstable; urgency=medium\n\n  * Test.\n\n"
                                " -- Test <test@example.org>  Mon, 01 Jan 2024 00:00:00 +0000\n",
        }
        for name, text in files.items():
            with open(os.path.join(package, name), "w") as f:
                f.write(text)
        subprocess.run(["dpkg-source", "-b", "probe-1.0"], cwd=self.folder, check=True, capture_output=True)
        os.makedirs(self.pool)
        for made in glob.glob(os.path.join(self.folder, "probe_1.0*")):
            shutil.move(made, self.pool)
        self.write_recipe()

    def write_recipe(self, dsc_sha256=None, build=BUILD, comment=""):
        dsc_sha256 = dsc_sha256 or sha256(os.path.join(self.pool, "probe_1.0.dsc"))
        with open(os.path.join(self.recipes, "10-probe"), "w") as f:
            f.write("# probe%s\nversion=1.0\ndsc=pool/p/probe_1.0.dsc\ndsc_sha256=%s\n%s" % (comment, dsc_sha256, build))

    def env(self):
        return dict(os.environ, TOCATA_WINDOWS_DEPS_CACHE=self.cache, TOCATA_WINDOWS_DEPS_RECIPES=self.recipes,
                    TOCATA_DEBIAN_MIRROR="file://" + os.path.join(self.folder, "mirror"))

    def run_script(self):
        return subprocess.run([SCRIPT], env=self.env(), capture_output=True, text=True, timeout=300)

    def prefixes(self):
        return sorted(p for p in os.listdir(self.cache) if p not in ("sources", "logs", ".lock"))

    def test_builds_a_prefix_once_that_names_itself_after_its_move(self):
        first = self.run_script()
        self.assertEqual(first.returncode, 0, first.stderr)
        prefix = first.stdout.splitlines()[-1]
        self.assertEqual(os.path.dirname(prefix), self.cache)
        self.assertIn("windows-deps: probe 1.0 built in", first.stderr)
        self.assertEqual(self.prefixes(), [os.path.basename(prefix)])
        cflags = subprocess.run(["pkg-config", "--cflags", "probe"], capture_output=True, text=True, check=True,
                                env=dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(prefix, "lib", "pkgconfig")))
        include = cflags.stdout.strip()
        self.assertTrue(include.startswith("-I"), include)
        self.assertEqual(os.path.realpath(include[2:]), os.path.join(prefix, "include"))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "include", "probe.h")))

        again = self.run_script()
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, prefix + "\n", ""))

        self.write_recipe(comment=" (changed)")
        changed = self.run_script()
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertNotEqual(changed.stdout.splitlines()[-1], prefix)
        self.assertEqual(len(self.prefixes()), 2)

    def test_a_failure_names_the_library_and_its_log_and_leaves_no_prefix(self):
        def wrong_pin():
            self.write_recipe(dsc_sha256="0" * 64)

        def tampered_tarball():
            with open(os.path.join(self.pool, "probe_1.0.tar.xz"), "ab") as f:
                f.write(b"x")

        def failing_build():
            self.write_recipe(build='build() {\n  echo "no compiler today" >&2\n  false\n}\n')

        for name, spoil, logged in (("wrong pin", wrong_pin, "not " + "0" * 64),
                                    ("tampered tarball", tampered_tarball, "probe_1.0.tar.xz"),
                                    ("failing build", failing_build, "no compiler today")):
            with self.subTest(name):
                self.setUp()
                spoil()
                result = self.run_script()
                self.assertNotEqual(result.returncode, 0)
                log = os.path.join(self.cache, "logs", "probe.log")
                self.assertIn("windows-deps: probe failed after", result.stderr)
                self.assertIn("its log: " + log, result.stderr)
                with open(log) as f:
                    self.assertIn(logged, f.read())
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.prefixes(), [])
                self.assertEqual(glob.glob(os.path.join(self.cache, ".work-*")), [])

    @staticmethod
    def end_group(run):
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()

    def test_a_run_stopped_while_it_builds_leaves_no_prefix(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                self.setUp()
                started = os.path.join(self.folder, "started")
                self.write_recipe(build=BUILD.replace("build() {\n", 'build() {\n  touch "%s"\n  sleep 600\n' % started))
                # SIGINT as a terminal delivers it, even when this test runs with it ignored.
                run = subprocess.Popen([SCRIPT], env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True, start_new_session=True,
                                       preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                self.addCleanup(self.end_group, run)
                deadline = time.monotonic() + 120
                while not os.path.exists(started) and run.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.1)
                if not os.path.exists(started):
                    self.fail("the recipe never started: %s" % (run.communicate(),))
                os.killpg(run.pid, stop)
                run.communicate(timeout=60)
                self.assertNotEqual(run.returncode, 0)
                self.assertEqual(self.prefixes(), [])
                self.assertEqual(glob.glob(os.path.join(self.cache, ".work-*")), [])


if __name__ == "__main__":
    unittest.main()
