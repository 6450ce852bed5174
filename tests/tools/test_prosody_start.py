#!/usr/bin/python3
"""The development XMPP server's start script, run for real on a free
loopback port with a temporary data folder."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
START = os.path.join(ROOT, "tools", "prosody", "start")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_gone(pid, seconds):
    deadline = time.monotonic() + seconds
    while alive(pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    return not alive(pid)


class ProsodyStartTest(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="prosody.")
        self.addCleanup(shutil.rmtree, self.data, True)

    def start(self, env):
        out = subprocess.run(
            [START, str(free_port()), self.data], env=env, capture_output=True, text=True, timeout=30, check=True
        )
        pid = int(out.stdout.strip())
        self.addCleanup(self.stop, pid)
        return pid

    def stop(self, pid):
        if alive(pid):
            os.kill(pid, 15)
            wait_gone(pid, 10)

    def test_an_unknown_registration_mode_is_refused(self):
        env = dict(os.environ, KIV_PROSODY_AUTH="password", KIV_PROSODY_REGISTRATION="sometimes")
        out = subprocess.run([START, str(free_port()), self.data], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 2)
        self.assertIn("KIV_PROSODY_REGISTRATION", out.stderr)

    def test_the_server_stops_when_the_process_it_watches_ends(self):
        owner = subprocess.Popen(["sleep", "60"])
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        pid = self.start(dict(os.environ, KIV_PROSODY_EXIT_WITH=str(owner.pid)))
        self.assertTrue(alive(pid))
        owner.kill()
        owner.wait()
        self.assertTrue(wait_gone(pid, 15), "the server outlived the process it watched")

    def test_an_unwatched_server_keeps_running(self):
        env = dict(os.environ)
        env.pop("KIV_PROSODY_EXIT_WITH", None)
        pid = self.start(env)
        time.sleep(1.5)
        self.assertTrue(alive(pid))


if __name__ == "__main__":
    unittest.main()
