#!/usr/bin/env python3
"""tarvik-chat against a real TarvikSrv process on loopback.

usage: chat_e2e.py PATH/TO/TarvikSrv PATH/TO/tarvik-chat [unittest options]

Each server runs from a copy of the executable in a temporary folder, with a
TarvikSrv.ini beside it that picks free ports, so runs never collide with a
server on the default ports or with each other.
"""
import ctypes
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVER_EXE = CHAT_EXE = None
WAIT = 10  # seconds for anything that should happen promptly


def die_with_test():
    """Run in each server child: a test run killed outright takes its servers along."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, 15)


def free_port():
    with socket.socket() as probe:
        probe.bind(("", 0))
        return probe.getsockname()[1]


class Server:
    """One TarvikSrv process that can be stopped and started again on the same ports."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tarvik-chat-")
        self.exe = os.path.join(self.folder, os.path.basename(SERVER_EXE))
        shutil.copy2(SERVER_EXE, self.exe)
        self.port = free_port()
        with open(os.path.join(self.folder, "TarvikSrv.ini"), "w") as ini:
            ini.write(f"[Connection]\nClientPort={self.port}\nServerPort={free_port()}\n")
        self.process = None

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def start(self):
        # A name of its own keeps it clear of the single-instance lock of any other server.
        name = f"-nTarvikChatTest{os.getpid()}"
        with open(os.path.join(self.folder, "server.log"), "ab") as log:
            self.process = subprocess.Popen([self.exe, name], cwd=self.folder, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log, preexec_fn=die_with_test)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"TarvikSrv exited with {self.process.returncode}: {self.log()}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("TarvikSrv did not start listening")

    def log(self):
        with open(os.path.join(self.folder, "server.log"), "rb") as log:
            return log.read().decode(errors="replace")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def remove(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class Lines:
    """Collects the lines of one output pipe on a thread, so a test can wait for one."""

    def __init__(self, pipe):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._pump, args=(pipe,), daemon=True).start()

    def _pump(self, pipe):
        for line in iter(pipe.readline, b""):
            self.queue.put(line.rstrip(b"\n"))
        pipe.close()
        self.queue.put(None)

    def expect(self, wanted):
        """Skips lines up to the first that contains `wanted` (bytes); fails after WAIT seconds."""
        deadline = time.monotonic() + WAIT
        while True:
            try:
                line = self.queue.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None:
                raise AssertionError(f"no line with {wanted!r}; saw {self.seen!r}")
            self.seen.append(line)
            if wanted in line:
                return line


def chat(*arguments, stdin=b""):
    return subprocess.run([CHAT_EXE, *arguments], input=stdin, capture_output=True, timeout=WAIT * 3)


class Listener:
    """`tarvik-chat listen`, started and waited for until its nickname is sent."""

    def __init__(self, server, nick, *options):
        self.process = subprocess.Popen(
            [CHAT_EXE, "listen", "--server", server.address, "--nick", nick, *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.stderr = Lines(self.process.stderr)
        self.stderr.expect(b"-- listening as " + nick.encode())

    def finish(self):
        """(exit status, stdout bytes) once it has exited by itself."""
        output = self.process.stdout.read()
        self.process.stdout.close()
        return self.process.wait(WAIT * 3), output


class ServerFixture(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.remove)
        self.server.start()

    def send(self, nick, to, *text, stdin=b""):
        result = chat("send", "--server", self.server.address, "--nick", nick, "--to", to, *text, stdin=stdin)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result


class ScriptModeTest(ServerFixture):
    def test_named_message_reaches_that_nick_only(self):
        bob = Listener(self.server, "bob", "--count", "1", "--timeout", "10")
        carol = Listener(self.server, "carol", "--timeout", "1")
        self.send("alice", "bob", "héllo", "wörld ✓".encode())
        self.assertEqual(bob.finish(), (0, "héllo wörld ✓\n".encode()))
        self.assertEqual(carol.finish(), (3, b""), "the timeout has its own exit status")

    def test_message_for_everybody_reaches_every_listener(self):
        bob = Listener(self.server, "bob", "--count", "1", "--timeout", "10")
        carol = Listener(self.server, "carol", "--count", "1", "--timeout", "10")
        self.send("alice", "*", "to all")
        self.assertEqual(bob.finish(), (0, b"to all\n"))
        self.assertEqual(carol.finish(), (0, b"to all\n"))

    def test_bodies_are_bytes_printed_escaped_or_raw(self):
        awkward = b"a\x00b\nc\\d\te\r\x01\x7f \xc3\xa9"
        escaped = Listener(self.server, "bob", "--count", "2", "--timeout", "10")
        raw = Listener(self.server, "carol", "--count", "2", "--timeout", "10", "--raw")
        self.send("alice", "*", "--stdin", stdin=awkward)
        self.send("alice", "*", "second")
        self.assertEqual(escaped.finish(), (0, b"a\\0b\\nc\\\\d\\te\\r\\x01\\x7f \xc3\xa9\nsecond\n"))
        self.assertEqual(raw.finish(), (0, awkward + b"\nsecond\n"))

    def test_a_nickname_already_in_use_is_reported(self):
        first = Listener(self.server, "bob", "--count", "1", "--timeout", "10")
        second = Listener(self.server, "bob", "--timeout", "3")
        second.stderr.expect(b"warning: a message to bob did not come back")
        status, output = first.finish()
        self.assertEqual(status, 0)
        self.assertIn(b"tarvik-chat check", output, "the first bob got the second one's check")
        self.assertEqual(second.finish(), (3, b""))

    def test_listen_ends_with_status_1_when_the_server_goes_away(self):
        bob = Listener(self.server, "bob", "--timeout", "20")
        self.server.stop()
        self.assertEqual(bob.finish(), (1, b""))
        bob.stderr.expect(b"lost the connection to " + self.server.address.encode())


class UnreachableServerTest(unittest.TestCase):
    def test_send_and_listen_fail_with_status_1(self):
        address = f"127.0.0.1:{free_port()}"  # nothing listens there
        for mode in (["send", "--to", "bob", "hi"], ["listen", "--timeout", "10"]):
            with self.subTest(mode=mode[0]):
                result = chat(mode[0], "--server", address, "--nick", "alice", *mode[1:])
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"cannot reach " + address.encode(), result.stderr)
                self.assertEqual(result.stdout, b"")


class ArgumentsTest(unittest.TestCase):
    WRONG = [
        ([], b"--nick is required"),
        (["--nick", ""], b"--nick must not be empty"),
        (["--nick", "a", "stray"], b"unexpected argument 'stray'"),
        (["--nick", "a", "--to", "b"], b"unknown option '--to'"),
        (["--nick", "a", "--server", "host:0"], b"bad --server"),
        (["--nick", "a", "--server", "host:66x"], b"bad --server"),
        (["--nick", "a", "--server", ":6666"], b"bad --server"),
        (["send", "--nick", "a", "hi"], b"--to is required"),
        (["send", "--nick", "a", "--to", "b"], b"nothing to send"),
        (["send", "--nick", "a", "--to", "b", "--stdin", "hi"], b"either TEXT or --stdin"),
        (["send", "--nick", "a", "--to", "b", "--raw", "hi"], b"unknown option '--raw'"),
        (["listen", "--nick", "a", "--count", "0"], b"bad --count"),
        (["listen", "--nick", "a", "--count", "2x"], b"bad --count"),
        (["listen", "--nick", "a", "--timeout", "-1"], b"bad --timeout"),
        (["listen", "--nick", "a", "--timeout"], b"--timeout needs a value"),
        (["listen", "--nick", "a", "--raw=yes"], b"--raw takes no value"),
    ]

    def test_wrong_arguments_give_usage_and_status_2(self):
        for arguments, message in self.WRONG:
            with self.subTest(arguments=arguments):
                result = chat(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn(b"usage: tarvik-chat", result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_every_mode_has_help(self):
        for mode, mention in ((), b"/reconnect"), (("send",), b"--stdin"), (("listen",), b"  3  "):
            with self.subTest(mode=mode):
                result = chat(*mode, "--help")
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(b"usage: tarvik-chat " + b"".join(m.encode() for m in mode)))
                self.assertIn(mention, result.stdout)


class InteractiveTest(unittest.TestCase):
    def test_chat_session_through_outage_and_reconnect(self):
        server = Server()
        self.addCleanup(server.remove)
        alice = subprocess.Popen([CHAT_EXE, "--server", server.address, "--nick", "alice"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(alice.stdin.close)
        self.addCleanup(lambda: alice.poll() is None and alice.kill())
        shown, notes = Lines(alice.stdout), Lines(alice.stderr)

        def type_line(text):
            alice.stdin.write(text.encode() + b"\n")
            alice.stdin.flush()

        # Not started yet: unreachable, and the client stays to be told to retry.
        notes.expect(b"cannot reach " + server.address.encode())
        server.start()
        bob = Listener(server, "bob", "--count", "3", "--timeout", "10")
        # Typed in one go: lines that come while connecting wait for the connection.
        type_line("\n".join(("/reconnect", "@bob only for bob", "@carol nobody is carol",
                              "* for everybody", "plain text", "//slash")))
        notes.expect(b"connected to " + server.address.encode() + b" as alice")
        self.assertEqual(bob.finish(), (0, b"only for bob\nfor everybody\nplain text\n"))
        for body in (b"for everybody", b"plain text", b"/slash"):
            self.assertEqual(shown.expect(body), body, "alice sees what she sent to everybody")

        type_line("/nick alice2")
        notes.expect(b"you are now alice2")
        self.assertEqual(chat("send", "--server", server.address, "--nick", "x", "--to", "alice2",
                              "renamed").returncode, 0)
        self.assertEqual(shown.expect(b"renamed"), b"renamed")

        server.stop()
        notes.expect(b"lost the connection to " + server.address.encode())
        type_line("@bob lost")
        notes.expect(b"not sent: not connected")
        server.start()
        type_line("/reconnect")
        notes.expect(b"connected to " + server.address.encode() + b" as alice2")
        bob = Listener(server, "bob", "--count", "1", "--timeout", "10")
        type_line("@bob back again")
        type_line("/quit")
        self.assertEqual(bob.finish(), (0, b"back again\n"))
        self.assertEqual(alice.wait(WAIT), 0)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    SERVER_EXE, CHAT_EXE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
