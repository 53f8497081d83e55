#!/usr/bin/python3
"""The scripts a newcomer meets first: the demo and the waits for the shared locks.

Usage: scripts_test.py SOURCE_DIR
- A wait for a lock says what it waits for, once, only when someone else holds the lock; every
  lock a script takes goes through that wait (scripts/lib/locks.sh).
- scripts/demo (unattended, TOCATA_DEMO_SILENT=1) leaves nothing in the temporary folder, whether
  it ends normally or with Ctrl-C (SIGINT to its process group) while the installer runs, and
  leaves no process behind; with Wine it serves the Windows setup stand-in and the platform it
  starts runs under Wine, without Wine the Linux one, and it says which.
"""
import fcntl
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()
LOCKS = os.path.join(SOURCE, "scripts", "lib", "locks.sh")


class LockWait(unittest.TestCase):
    def take(self, lock_file):
        return subprocess.Popen(
            ["bash", "-c", 'source "$1"; exec 9>"$2"; take_lock 9 "the test lock"; echo taken', "take", LOCKS, lock_file],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_says_what_it_waits_for_only_when_the_lock_is_held(self):
        with tempfile.TemporaryDirectory() as folder:
            lock_file = os.path.join(folder, "lock")
            for held in (False, True):
                with self.subTest(held=held), open(lock_file, "w") as holder:
                    if held:
                        fcntl.flock(holder, fcntl.LOCK_EX)
                    taker = self.take(lock_file)
                    if held:
                        # The line comes while the lock is still held; then the lock is let go.
                        self.assertEqual(taker.stderr.readline(), "take: waiting for the test lock\n")
                        fcntl.flock(holder, fcntl.LOCK_UN)
                    out, err = taker.communicate(timeout=60)
                    self.assertEqual((taker.returncode, out, err), (0, "taken\n", ""))

    def test_every_lock_in_the_scripts_goes_through_the_wait_that_says_so(self):
        bare = []
        for path in sorted(glob.glob(os.path.join(SOURCE, "scripts", "*"))):
            if not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if re.match(r"\s*flock\s+(?!-n)", line):
                        bare.append("%s:%d: %s" % (os.path.relpath(path, SOURCE), number, line.strip()))
        self.assertEqual(bare, [], "a silent wait for a lock")


class DemoCleanUp(unittest.TestCase):
    def demo_traces(self):
        """Folders the demo makes, in the shared temporary folder too (where it used to put them)."""
        return set(glob.glob("/tmp/tocata-demo.*") + glob.glob("/tmp/tocata-mirror.*"))

    def run_demo(self, interrupt, **variables):
        with tempfile.TemporaryDirectory() as tmp:
            before = self.demo_traces()
            env = dict(os.environ, TMPDIR=tmp, TOCATA_DEMO_SILENT="1", **variables)
            output = []
            with subprocess.Popen([os.path.join(SOURCE, "scripts", "demo")], cwd=SOURCE, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  start_new_session=True) as demo:
                for line in demo.stdout:
                    output.append(line)
                    if interrupt and line.startswith("== tocata-installer"):
                        # Ctrl-C: the terminal signals the whole foreground process group.
                        os.killpg(demo.pid, signal.SIGINT)
                        break
                output.append(demo.stdout.read())
                rc = demo.wait(timeout=600)
            text = "".join(output)
            left = os.listdir(tmp)
            # The group's processes (the installer) are gone once the demo is, and so are the
            # mirror and its nginx, which run in a session of their own with their state in tmp.
            stragglers = subprocess.run(["pgrep", "-g", str(demo.pid)], capture_output=True, text=True).stdout.split()
            stragglers += subprocess.run(["pgrep", "-f", tmp], capture_output=True, text=True).stdout.split()
            new_traces = self.demo_traces() - before
            return rc, text, left, stragglers, new_traces

    def test_leaves_no_folder_and_no_process_however_it_ends(self):
        for interrupt in (False, True):
            with self.subTest(interrupted=interrupt):
                rc, text, left, stragglers, new_traces = self.run_demo(interrupt)
                if not interrupt:
                    self.assertEqual(rc, 0, text)
                    self.assertIn("== installed", text)
                else:
                    self.assertNotEqual(rc, 0, text)
                self.assertEqual(left, [], text)
                self.assertEqual(sorted(new_traces), [], text)
                self.assertEqual(stragglers, [], text)

    def test_says_which_setup_program_it_serves_and_runs_the_windows_one_through_wine(self):
        # This machine has Wine and the cross compiler (scripts/install-deps); a loader that is
        # not there stands for a machine without Wine.
        cases = [
            ("Wine", {}, "windows-setup.exe, the Windows stand-in, run through Wine",
             # The platform it started under Wine read the value the setup program stored.
             "HKCU\\Software\\Tocata\\Platform\\InstallPath=Z:\\"),
            ("no Wine", {"TOCATA_WINE_LOADER": "/nonexistent/wine64"},
             "demo-setup, the Linux stand-in: Wine is not installed (scripts/install-deps installs wine64)",
             "Platform.exe arenaplay://viewmap?"),
        ]
        for name, variables, served, launched in cases:
            with self.subTest(name):
                rc, text, left, stragglers, new_traces = self.run_demo(False, **variables)
                self.assertEqual(rc, 0, text)
                self.assertIn("== setup program the mirror serves: " + served, text)
                self.assertIn(launched, text)
                self.assertEqual((left, stragglers, sorted(new_traces)), ([], [], []), text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
