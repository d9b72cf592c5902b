"""A server under abuse on both ports: connections that vanish mid-frame,
huge declared lengths, random bytes, idle floods and a reader that never
reads. After each case the process must still be running and relaying."""
import os
import random
import socket
import sys
import threading
import time
import unittest

import tarvik

MAX_FRAME = 64 * 1024
MAX_QUEUE = 256 * 1024


def logged_in_peer(port, origin):
    peer = tarvik.connect(port)
    peer.sendall(tarvik.envelope(origin, "2020 1 1 0 0 0  0", "LOGIN", tarvik.PASSWORD.encode()))
    return peer


class CountingReader(threading.Thread):
    """Reads the burst's delivery frames off one client in a thread of its own."""

    def __init__(self, sock, expected):
        super().__init__()
        self.sock, self.expected = sock, expected
        self.bodies = []
        self.count = 0
        self.start()

    def run(self):
        reader = tarvik.FrameSplitter()
        deadline = time.monotonic() + 60
        while self.count < self.expected and time.monotonic() < deadline:
            data = self.sock.recv(65536)
            if not data:
                break
            for payload in reader.feed(data):
                body = tarvik.delivered_body(payload)
                if body.endswith(b"."):
                    self.bodies.append(body[:6])
            self.count = len(self.bodies)


class AbuseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A peer of the server's own list, played by the test.
        cls.dialled = socket.create_server(("127.0.0.1", 0))
        peer = ("127.0.0.1", cls.dialled.getsockname()[1])
        cls.server = tarvik.Server(sys.argv[1], tarvik.settings_text(
            peers=[peer], max_frame=MAX_FRAME, max_queue=MAX_QUEUE), name="abuse").start()

    @classmethod
    def tearDownClass(cls):
        cls.dialled.close()
        code = cls.server.stop()
        errors = cls.server.errors()
        cls.server.cleanup()
        assert code == 0, f"server exit code {code}: {errors}"

    def tearDown(self):
        self.assertTrue(self.server.alive(), self.server.errors())
        self.assertTrue(tarvik.answers(self.server.client_port), "server stopped relaying")

    def test_vanishing_mid_frame(self):
        def vanish(sock, rude):
            if rude:
                tarvik.close_at_once(sock)
            else:
                sock.close()

        whole = tarvik.client_frame("ghost", "*", b"x" * 1000)
        for rude in (False, True):
            for cut in (1, 3, len(whole) // 2, len(whole) - 1):
                client = tarvik.connect(self.server.client_port)
                client.sendall(whole[:cut])
                vanish(client, rude)
                peer = logged_in_peer(self.server.server_port, f"10.9.9.9/GHOST{cut}")
                inner = tarvik.envelope("10.9.9.8/FAR", "2020 1 1 0 0 0  1", "FORWARD", whole)
                peer.sendall(inner[:cut])
                vanish(peer, rude)

    def test_dialled_peer_vanishing_mid_frame(self):
        """What a lost link left half-read must not spoil the next link."""
        listener = tarvik.connect(self.server.client_port)
        self.assertTrue(tarvik.answers(self.server.client_port))
        forward = tarvik.envelope("10.1.1.1/FAR", "2020 1 1 0 0 0  5", "FORWARD",
                                  tarvik.client_frame("far", "*", b"after the break"))
        self.dialled.settimeout(30)
        first, _ = self.dialled.accept()
        first.sendall(forward[:len(forward) // 2])
        first.close()
        second, _ = self.dialled.accept()  # the retry, 20 s on
        second.sendall(forward)
        frames = tarvik.read_frames(listener, tarvik.FrameSplitter(), lambda got: any(
            tarvik.delivered_body(f) == b"after the break" for f in got), 10)
        self.assertIn(b"after the break", [tarvik.delivered_body(f) for f in frames])
        second.close()
        listener.close()

    def test_huge_declared_length_closes_connection(self):
        for port in (self.server.client_port, self.server.server_port):
            for prefix in (b"2147483647\0", str(MAX_FRAME + 1).encode() + b"\0",
                           b"9" * (MAX_FRAME + 10)):
                with self.subTest(port=port, prefix=prefix[:12]):
                    sock = tarvik.connect(port)
                    try:
                        sock.sendall(prefix + b"abc")
                    except (ConnectionResetError, BrokenPipeError):
                        pass  # closed before all of it went out
                    self.assertTrue(tarvik.wait_closed(sock, 10))
                    sock.close()

    def test_random_bytes_on_both_ports(self):
        rng = random.Random(1234)
        for port in (self.server.client_port, self.server.server_port):
            for _ in range(200):
                sock = tarvik.connect(port)
                try:
                    for _ in range(rng.randint(1, 5)):
                        sock.sendall(rng.randbytes(rng.randint(1, 3000)))
                except (ConnectionResetError, BrokenPipeError):
                    pass  # an oversized frame made it close us
                tarvik.close_at_once(sock)

    def test_flood_of_silent_connections(self):
        tarvik.raise_file_limit()
        silent = []
        try:
            for i in range(3000):
                port = self.server.client_port if i % 2 else self.server.server_port
                silent.append(tarvik.connect(port))
            self.assertTrue(tarvik.answers(self.server.client_port), "no relaying under the flood")
        finally:
            for sock in silent:
                tarvik.close_at_once(sock)

    def test_reader_that_never_reads_is_dropped_alone(self):
        slow = socket.socket()
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.connect(("127.0.0.1", self.server.client_port))
        fast = tarvik.connect(self.server.client_port)
        talker = tarvik.connect(self.server.client_port)
        # Both readers must be known before the burst starts.
        self.assertTrue(tarvik.answers(self.server.client_port))
        body_size, count = 4000, 2000  # far beyond the queue limit and socket buffers
        # "*" comes back to the talker too: it reads like the fast reader.
        readers = [CountingReader(fast, count), CountingReader(talker, count)]
        for n in range(count):
            # The readers stay within a few frames of the talker, so only the
            # one that never reads can go over its queue limit.
            while n - min(reader.count for reader in readers) > 20:
                time.sleep(0.001)
            talker.sendall(tarvik.client_frame("talker", "*", b"%06d" % n + b"." * body_size))
        for reader in readers:
            reader.join()
            self.assertEqual(reader.bodies, [b"%06d" % n for n in range(count)])
        self.assertTrue(tarvik.wait_closed(slow, 20), "the slow reader was never dropped")
        for sock in (slow, fast, talker):
            sock.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
