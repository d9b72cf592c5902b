"""One TarvikSrv process on loopback: chat clients, a peer dialling in, a peer
that it dials, and a clean stop on SIGTERM.

Run: python3 single_server_test.py path/to/TarvikSrv
Set TARVIK_E2E_QUICK=1 to leave out the test that waits for the 20 s retry.
"""
import os
import shutil
import signal
import socket
import sys
import time
import unittest

from tarvik_e2e import (RETRY_SECONDS, ChatClient, FrameReader, ServerProcess, client_frame,
                        connect, envelope, executable_from_argv, free_port, ini_text, listen,
                        make_workdir, port_is_free, settle, stamp_now, wait_accepting)

EXECUTABLE = None
LOOPBACK = "127.0.0.1"


class ServedClientsTest(unittest.TestCase):
    """A server with a settings file beside its copy, run from another folder
    that holds a settings file of its own that must be ignored."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = make_workdir("tarvik-e2e-single-")
        cls.client_port, cls.server_port = free_port(), free_port()
        cls.decoy_ports = (free_port(), free_port())
        cls.server = ServerProcess(EXECUTABLE, "TarvikE2eSingle", {
            "Connection": {"ClientPort": cls.client_port, "ServerPort": cls.server_port,
                           "ServerPassword": "mesh-pw"},
        }, cls.workdir)
        elsewhere = os.path.join(cls.workdir, "elsewhere")
        os.makedirs(elsewhere)
        with open(os.path.join(elsewhere, "TarvikSrv.ini"), "w") as f:
            f.write(ini_text({"Connection": {"ClientPort": cls.decoy_ports[0],
                                             "ServerPort": cls.decoy_ports[1]}}))
        try:
            process = cls.server.start(cwd=elsewhere)
            wait_accepting(LOOPBACK, cls.client_port, process=process)
            wait_accepting(LOOPBACK, cls.server_port, process=process)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop_quietly()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def setUp(self):
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        if not self.server.running():
            self.fail("server ended during the test\n" + self.server.output())

    def client(self, nickname: str) -> ChatClient:
        client = ChatClient(connect(LOOPBACK, self.client_port), nickname)
        self.clients.append(client)
        return client

    def test_settings_come_from_the_executables_folder(self):
        for port in self.decoy_ports:
            with self.assertRaises(OSError, msg=f"port {port} of the working folder's file"):
                connect(LOOPBACK, port, timeout=0.5).close()

    def test_named_and_everybody_messages(self):
        alice, bob, silent = self.client("alice"), self.client("bob"), self.client("silent")
        bob.register()

        alice.say("bob", b"hi")
        alice.say("*", b"to all")
        settle({bob: b"to all", alice: b"to all", silent: b"to all"})

        self.assertEqual(bob.count(b"hi"), 1)
        self.assertEqual(alice.count(b"hi"), 0)
        self.assertEqual(silent.count(b"hi"), 0)
        for client in (alice, bob, silent):
            self.assertEqual(client.count(b"to all"), 1, client.nickname)

    def test_frames_cut_and_merged_arrive_whole_and_in_order(self):
        alice, bob = self.client("alice"), self.client("bob")
        bob.register()

        split = client_frame("alice", "bob", b"one\0with a NUL")
        alice.send(split[:7])
        time.sleep(0.3)
        alice.send(split[7:] + client_frame("alice", "bob", b"two") +
                   client_frame("alice", "bob", b"three"))
        settle({bob: b"three"})

        self.assertEqual(bob.bodies[-3:], [b"one\0with a NUL", b"two", b"three"])

    def test_peer_dialling_in_counts_only_after_login(self):
        bob = self.client("bob")
        bob.register()
        peer = connect(LOOPBACK, self.server_port)
        self.addCleanup(peer.close)

        def forward(body: bytes) -> bytes:
            return envelope("10.9.9.9/FAKEPEER", stamp_now(), "FORWARD",
                            client_frame("zed", "bob", body))

        peer.sendall(forward(b"before login"))
        time.sleep(0.01)  # a later stamp for each envelope
        peer.sendall(envelope("10.9.9.9/FAKEPEER", stamp_now(), "LOGIN", b"mesh-pw"))
        time.sleep(0.01)
        peer.sendall(forward(b"after login"))
        settle({bob: b"after login"})

        self.assertEqual(bob.count(b"before login"), 0)
        self.assertEqual(bob.count(b"after login"), 1)

    def test_wrong_password_closes_only_that_peer(self):
        bob = self.client("bob")
        bob.register()
        intruder = connect(LOOPBACK, self.server_port)
        self.addCleanup(intruder.close)

        intruder.sendall(envelope("10.9.9.8/INTRUDER", stamp_now(), "LOGIN", b"guess"))

        reader = FrameReader(intruder)
        self.assertIsNone(reader.read(5.0))
        self.assertTrue(reader.closed, "a refused peer's connection stays open")
        bob.say("bob", b"still here")
        self.assertTrue(bob.wait_for(b"still here", 5.0))


class DialledPeerTest(unittest.TestCase):
    """A server that dials a peer played by the test: its LOGIN, its retry
    after the peer hangs up, a message handed on, and a stop that dials no
    more and frees the ports."""

    def setUp(self):
        self.workdir = make_workdir("tarvik-e2e-dial-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.client_port, self.server_port = free_port(), free_port()
        self.peer = listen(LOOPBACK, 0)
        self.addCleanup(self.peer.close)
        self.server = ServerProcess(EXECUTABLE, "TarvikE2eDial", {
            "Connection": {"ClientPort": self.client_port, "ServerPort": self.server_port},
            "General": {"ServerCount": 1},
            "Server1": {"IP": LOOPBACK, "Port": self.peer.getsockname()[1],
                        "Password": "their-pw"},
        }, self.workdir)
        self.addCleanup(self.server.stop_quietly)

    def accept_link(self, timeout: float):
        self.peer.settimeout(timeout)
        link, _ = self.peer.accept()
        self.addCleanup(link.close)
        return link, FrameReader(link)

    def read_login(self, reader: FrameReader):
        payload = reader.read(5.0)
        self.assertIsNotNone(payload, "no LOGIN on a new link")
        origin, stamp, command, password = payload.split(b"\0", 3)
        self.assertEqual((command, password), (b"LOGIN", b"their-pw"))
        self.assertEqual(len(stamp), 17)
        return origin, stamp

    def test_each_stop_signal_ends_the_run_cleanly(self):
        for stop_signal in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop_signal.name):
                process = self.server.start()
                wait_accepting(LOOPBACK, self.server_port, process=process)
                link, reader = self.accept_link(5.0)
                self.read_login(reader)
                client = connect(LOOPBACK, self.client_port)
                self.addCleanup(client.close)

                process.send_signal(stop_signal)
                self.assertEqual(self.server.wait(), 0, self.server.output())
                self.assertIsNone(reader.read(2.0))
                self.assertTrue(reader.closed, "the dialled link outlived the server")
                self.assertTrue(port_is_free(LOOPBACK, self.client_port))
                self.assertTrue(port_is_free(LOOPBACK, self.server_port))

    @unittest.skipIf(os.environ.get("TARVIK_E2E_QUICK"), "waits for the 20 s retry")
    def test_redial_hand_on_and_stop(self):
        """Slow: waits one 20 s retry cycle."""
        process = self.server.start()
        wait_accepting(LOOPBACK, self.client_port, process=process)

        link, reader = self.accept_link(5.0)
        origin, first_stamp = self.read_login(reader)
        self.assertRegex(origin.decode(), r"^\d+\.\d+\.\d+\.\d+/.+$")

        hung_up = time.monotonic()
        link.close()
        link, reader = self.accept_link(RETRY_SECONDS + 5)
        waited = time.monotonic() - hung_up
        self.assertGreater(waited, RETRY_SECONDS - 5, "redialled without waiting for the timer")
        again_origin, second_stamp = self.read_login(reader)
        self.assertEqual(again_origin, origin)
        self.assertGreater(second_stamp, first_stamp)

        alice = ChatClient(connect(LOOPBACK, self.client_port), "alice")
        self.addCleanup(alice.close)
        message = client_frame("alice", "nobody-here", b"for the mesh")
        alice.send(message)
        payload = reader.read(5.0)
        self.assertIsNotNone(payload, "a message for an absent nickname was not handed on")
        self.assertEqual(payload.split(b"\0", 3)[0::2], [origin, b"FORWARD"])
        self.assertEqual(payload.split(b"\0", 3)[3], message)

        self.assertEqual(self.server.terminate(), 0, self.server.output())
        self.assertIsNone(reader.read(5.0))
        self.assertTrue(reader.closed, "the link outlived the server")
        self.peer.settimeout(3.0)
        with self.assertRaises(socket.timeout, msg="dialled again while stopping"):
            self.peer.accept()
        self.assertTrue(port_is_free(LOOPBACK, self.client_port))
        self.assertTrue(port_is_free(LOOPBACK, self.server_port))


if __name__ == "__main__":
    EXECUTABLE, argv = executable_from_argv(sys.argv)
    unittest.main(argv=argv, verbosity=2)
