"""Meshes of TarvikSrv processes, each server in a host of its own (network
namespace, host name, hosts file) on a private bridge, 10.77.0.N.

Run as root: python3 mesh_test.py path/to/TarvikSrv
Set TARVIK_E2E_QUICK=1 to leave out the tests that wait for the 20 s retry.
"""
import os
import shutil
import sys
import time
import unittest

from tarvik_e2e import (CLIENT_PORT, RETRY_SECONDS, SERVER_PORT, ChatClient, FrameReader,
                        MeshLab, ServerProcess, client_frame, connect, envelope,
                        executable_from_argv, make_workdir, settle, stamp_now, wait_accepting)

EXECUTABLE = None
SLOW = unittest.skipIf(os.environ.get("TARVIK_E2E_QUICK"), "waits for the 20 s retry")


def settings(password=None, dials=()):
    """A settings file: the password peers must give, and the peers to dial,
    each a dict of Server-section keys."""
    sections = {}
    if password is not None:
        sections["Connection"] = {"ServerPassword": password}
    if dials:
        sections["General"] = {"ServerCount": len(dials)}
        for number, peer in enumerate(dials, start=1):
            sections[f"Server{number}"] = peer
    return sections


class MeshCase(unittest.TestCase):
    """Builds the hosts, starts each server once the ones it dials listen,
    and waits until every expected link is up."""

    HOSTS = ("tvka", "tvkb", "tvkc")
    SETTINGS = {}      # host -> settings(...) given addresses of HOSTS
    START_ORDER = ()   # dialled servers first, so that first attempts succeed
    LINKS = ()         # (dialler, dialled) pairs that must come up
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        reason = MeshLab.unavailable_reason()
        if reason:
            raise unittest.SkipTest(reason)
        MeshLab.remove_leftovers()
        cls.workdir = make_workdir("tarvik-e2e-mesh-")
        cls.lab = MeshLab(cls.workdir)
        cls.servers = {}
        try:
            cls.lab.build(cls.HOSTS)
            for host in cls.HOSTS:
                cls.servers[host] = ServerProcess(EXECUTABLE, host, cls.SETTINGS[host],
                                                  cls.workdir)
            for host in cls.START_ORDER:
                cls.start_server(host)
            cls.wait_for_links(cls.LINKS, timeout=5.0)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop_quietly()
        cls.lab.tear_down()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    @classmethod
    def start_server(cls, host):
        process = cls.servers[host].start(wrapper=cls.lab.wrapper(host))
        for port in (CLIENT_PORT, SERVER_PORT):
            wait_accepting(cls.lab.address(host), port, cls.lab.namespace(host),
                           process=process)

    @classmethod
    def established_links(cls, dialler):
        """Addresses that the dialler holds an established outgoing link to."""
        return {peer for state, _, _, peer, port in cls.lab.tcp_table(dialler)
                if state == "ESTAB" and port == str(SERVER_PORT)}

    @classmethod
    def wait_for_links(cls, links, timeout):
        deadline = time.monotonic() + timeout
        for dialler, dialled in links:
            while cls.lab.address(dialled) not in cls.established_links(dialler):
                if time.monotonic() > deadline:
                    raise AssertionError(f"{dialler} never linked to {dialled}\n" +
                                         cls.outputs())
                time.sleep(0.1)
        # The LOGIN leaves first on every new link, so anything sent from
        # now on reaches the dialled side after it.

    @classmethod
    def outputs(cls):
        return "".join(server.output() for server in cls.servers.values())

    def setUp(self):
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        ended = [host for host, server in self.servers.items() if not server.running()]
        if ended:
            self.fail(f"servers ended during the test: {ended}\n" + self.outputs())

    def client(self, host, nickname):
        client = ChatClient(connect(self.lab.address(host), CLIENT_PORT,
                                    self.lab.namespace(host)), nickname)
        self.clients.append(client)
        client.register()
        return client

    def assert_each_delivered_once(self, messages, everyone):
        """Sends every (sender, recipient, body) and checks that each client got
        each body exactly as often as it should: once for its addressees,
        never for the rest."""
        expected = {}
        for sender, recipient, body in messages:
            sender.say(recipient, body)
            for client in everyone:
                expected[client.nickname, body] = int(recipient in ("*", client.nickname))
        last_wanted = {}
        for (nickname, body), count in expected.items():
            if count:
                last_wanted[next(c for c in everyone if c.nickname == nickname)] = body
        settle(last_wanted, others=everyone)
        got = {(client.nickname, body): client.count(body)
               for client in everyone for _, _, body in messages}
        self.assertEqual(got, expected)


class ChainTest(MeshCase):
    """tvka dials tvkb by address, tvkb dials tvkc by host name."""

    SETTINGS = {
        "tvka": settings(dials=[{"IP": "10.77.0.2"}]),
        "tvkb": settings(dials=[{"Host": "tvkc"}]),
        "tvkc": settings(),
    }
    START_ORDER = ("tvkc", "tvkb", "tvka")
    LINKS = (("tvka", "tvkb"), ("tvkb", "tvkc"))

    def test_messages_cross_the_chain_once(self):
        alice, bob, carol = (self.client("tvka", "alice"), self.client("tvkb", "bob"),
                             self.client("tvkc", "carol"))
        everyone = (alice, bob, carol)
        self.assert_each_delivered_once([
            (alice, "carol", b"alice to carol"),
            (alice, "*", b"alice to all"),
            (carol, "alice", b"carol to alice"),
            (carol, "*", b"carol to all"),
            (bob, "alice", b"bob to alice"),
        ], everyone)

    def test_envelope_keeps_the_entry_servers_identity_across_hops(self):
        alice = self.client("tvka", "alice")
        watcher = connect(self.lab.address("tvkc"), SERVER_PORT, self.lab.namespace("tvkc"))
        self.addCleanup(watcher.close)
        watcher.sendall(envelope("10.77.0.99/watcher", stamp_now(), "LOGIN", b""))
        reader = FrameReader(watcher)

        payload, sent = None, []
        for probe in range(5):  # until tvkc has handled the watcher's LOGIN
            sent.append(client_frame("alice", "*", b"watched %d" % probe))
            alice.send(sent[-1])
            payload = reader.read(1.0)
            if payload is not None:
                break
        self.assertIsNotNone(payload, "nothing reached a peer logged in at tvkc")
        origin, stamp, command, rest = payload.split(b"\0", 3)
        self.assertEqual((origin, command), (b"10.77.0.1/tvka", b"FORWARD"))
        self.assertIn(rest, sent)
        self.assertEqual(len(stamp), 17)

    @SLOW
    def test_killed_peer_is_redialled_within_the_retry_cycle(self):
        """Slow: waits one 20 s retry cycle."""
        alice = self.client("tvka", "alice")
        killed = time.monotonic()
        self.servers["tvkc"].kill()
        self.start_server("tvkc")
        carol = self.client("tvkc", "carol")

        probe = 0
        while True:
            probe += 1
            alice.say("carol", b"probe %d" % probe)
            if carol.wait_for(b"probe %d" % probe, 1.0):
                break
            self.assertLess(time.monotonic() - killed, RETRY_SECONDS + 5,
                            "tvkb did not dial the restarted tvkc again\n" + self.outputs())

        bob = self.client("tvkb", "bob")
        self.assert_each_delivered_once([
            (alice, "carol", b"after restart, to carol"),
            (carol, "*", b"after restart, to all"),
        ], (alice, bob, carol))


class TriangleTest(MeshCase):
    """Three servers linked in a cycle: tvka dials tvkb and tvkc, tvkb dials tvkc."""

    SETTINGS = {
        "tvka": settings(dials=[{"IP": "10.77.0.2"}, {"Host": "tvkc"}]),
        "tvkb": settings(dials=[{"IP": "10.77.0.3"}]),
        "tvkc": settings(),
    }
    START_ORDER = ("tvkc", "tvkb", "tvka")
    LINKS = (("tvka", "tvkb"), ("tvka", "tvkc"), ("tvkb", "tvkc"))

    def test_cycle_delivers_once(self):
        alice, bob, carol = (self.client("tvka", "alice"), self.client("tvkb", "bob"),
                             self.client("tvkc", "carol"))
        everyone = (alice, bob, carol)
        self.assert_each_delivered_once([
            (alice, "*", b"alice to all"),
            (alice, "carol", b"alice to carol"),
            (bob, "*", b"bob to all"),
            (carol, "alice", b"carol to alice"),
            (carol, "nobody", b"carol to nobody"),
            (bob, "carol", b"bob to carol"),
        ], everyone)


class WrongPasswordTest(MeshCase):
    """tvkb wants a password that tvka gets wrong; tvka also dials tvkc, and
    tvkb dials tvkc, so every server can still reach every other."""

    SETTINGS = {
        "tvka": settings(dials=[{"IP": "10.77.0.2", "Password": "guess"},
                                {"IP": "10.77.0.3"}]),
        "tvkb": settings(password="b-secret", dials=[{"IP": "10.77.0.3"}]),
        "tvkc": settings(),
    }
    START_ORDER = ("tvkc", "tvkb", "tvka")
    LINKS = (("tvka", "tvkc"), ("tvkb", "tvkc"))

    def refused_attempts(self):
        """Connections from tvka to tvkb's server port, closed or not: each
        refused attempt leaves one behind for a while."""
        return {peer_port for _, _, port, peer, peer_port in self.lab.tcp_table("tvkb")
                if port == str(SERVER_PORT) and peer == self.lab.address("tvka")}

    @SLOW
    def test_refused_dialler_retries_without_harm(self):
        """Slow: waits one 20 s retry cycle."""
        alice, bob, carol = (self.client("tvka", "alice"), self.client("tvkb", "bob"),
                             self.client("tvkc", "carol"))
        everyone = (alice, bob, carol)
        traffic = [
            (alice, "*", b"alice to all"),
            (alice, "bob", b"alice to bob"),
            (bob, "alice", b"bob to alice"),
            (carol, "*", b"carol to all"),
        ]
        self.assert_each_delivered_once(traffic, everyone)

        deadline = time.monotonic() + RETRY_SECONDS + 8
        while len(self.refused_attempts()) < 2:
            self.assertLess(time.monotonic(), deadline,
                            "tvka did not try tvkb again after the refusal")
            time.sleep(0.5)
        self.assertLessEqual(len(self.refused_attempts()), 3, "tvka redials without waiting")
        self.assertNotIn(self.lab.address("tvkb"), self.established_links("tvka"))

        self.assert_each_delivered_once([(s, r, body + b" again") for s, r, body in traffic],
                                        everyone)


if __name__ == "__main__":
    EXECUTABLE, argv = executable_from_argv(sys.argv)
    unittest.main(argv=argv, verbosity=2)
