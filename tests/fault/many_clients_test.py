"""Ten thousand chat clients connected at once, each reached by one "*"
message; the server keeps relaying afterwards."""
import select
import socket
import sys
import time
import unittest

import tarvik

CLIENTS = 10_000


class ManyClientsTest(unittest.TestCase):
    def setUp(self):
        # The server inherits the raised limit from this process.
        if tarvik.raise_file_limit() < CLIENTS + 200:
            self.skipTest("the hard limit on open files is below what the test needs")
        self.server = tarvik.Server(sys.argv[1], tarvik.settings_text(), name="many").start()
        self.sockets = []

    def tearDown(self):
        for sock in self.sockets:
            tarvik.close_at_once(sock)
        code = self.server.stop()
        errors = self.server.errors()
        self.server.cleanup()
        self.assertEqual(code, 0, errors)

    def test_every_client_gets_one_star_message(self):
        port = self.server.client_port
        for _ in range(CLIENTS):
            self.sockets.append(tarvik.connect(port, timeout=30))
        # Connections are accepted in the order they were made: once the last
        # one is reached by "*", every one before it has been accepted too.
        self.assertTrue(tarvik.answers(port, timeout=60), "the server stopped relaying")

        marker = b"to everyone " + str(time.monotonic_ns()).encode()
        talker = tarvik.connect(port)
        self.sockets.append(talker)
        talker.sendall(tarvik.client_frame("talker", "*", marker))

        readers = {sock.fileno(): (sock, tarvik.FrameSplitter()) for sock in self.sockets[:CLIENTS]}
        seen = {fd: 0 for fd in readers}
        waiting = set(readers)
        poller = select.epoll()
        for fd in readers:
            poller.register(fd, select.EPOLLIN)
        deadline = time.monotonic() + 60
        while waiting and time.monotonic() < deadline:
            for fd, _ in poller.poll(1):
                sock, reader = readers[fd]
                data = sock.recv(65536)
                self.assertTrue(data, "a client was dropped")
                for payload in reader.feed(data):
                    if tarvik.delivered_body(payload) == marker:
                        seen[fd] += 1
                        waiting.discard(fd)
        # Anything still on its way would be a second copy.
        for fd, _ in poller.poll(0.5):
            sock, reader = readers[fd]
            seen[fd] += sum(tarvik.delivered_body(p) == marker for p in reader.feed(sock.recv(65536)))
        poller.close()
        self.assertEqual(len(waiting), 0, f"{len(waiting)} clients never got the message")
        self.assertEqual(set(seen.values()), {1})
        self.assertTrue(self.server.alive())
        self.assertTrue(tarvik.answers(port))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
