"""A three-server mesh under steady traffic, and a peer killed and started
again while messages flow. The test runs in a network namespace of its own;
each server runs in a host of its own (its own host name and /etc/hosts,
which give it its own identity). SOAK_SECONDS sets the soak's length."""
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from collections import Counter, defaultdict

import tarvik

HOSTS = {"h1": "127.0.1.1", "h2": "127.0.1.2", "h3": "127.0.1.3"}
CLIENT_PORT = {"h1": 6001, "h2": 6002, "h3": 6003}
SERVER_PORT = {"h1": 6101, "h2": 6102, "h3": 6103}
# A chain: h1 and h3 dial h2. A cycle would give a second path between two
# servers, and a later message on the shorter path can then make the
# duplicate filter refuse an earlier one still on its way (see README).
DIALS = {"h1": ["h2"], "h2": [], "h3": ["h2"]}
CLIENTS_PER_SERVER = 5
SOAK_SECONDS = float(os.environ.get("SOAK_SECONDS", "60"))


class Client:
    def __init__(self, name, host):
        self.name, self.host = name, host
        self.sock = tarvik.connect(CLIENT_PORT[host], HOSTS[host])
        self.reader = tarvik.FrameSplitter()

    def say(self, recipient, body):
        self.sock.sendall(tarvik.client_frame(self.name, recipient, body))


class Traffic:
    """Chat clients on every server, and the count of what each received."""

    def __init__(self):
        self.clients = {}
        self.poller = select.epoll()
        self.by_fd = {}
        self.received = defaultdict(Counter)  # client name -> body -> copies
        self.expected = {}                    # body -> names that must get it once
        self.sent = 0

    def connect(self, host):
        for k in range(CLIENTS_PER_SERVER):
            client = Client(f"{host}c{k}", host)
            self.clients[client.name] = client
            self.by_fd[client.sock.fileno()] = client
            self.poller.register(client.sock.fileno(), select.EPOLLIN)

    def drop(self, host):
        for name in [n for n, c in self.clients.items() if c.host == host]:
            client = self.clients.pop(name)
            self.poller.unregister(client.sock.fileno())
            del self.by_fd[client.sock.fileno()]
            client.sock.close()

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            for fd, _ in self.poller.poll(max(0.0, deadline - time.monotonic())):
                client = self.by_fd[fd]
                data = client.sock.recv(1 << 20)
                assert data, f"{client.name} was dropped by its server"
                for payload in client.reader.feed(data):
                    self.received[client.name][tarvik.delivered_body(payload)] += 1
            if time.monotonic() >= deadline:
                return

    def wait_ready(self, timeout=40):
        """Every client known by name on its server and every link up: each
        client's own "*" probe reaches every client."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            bodies = []
            for client in self.clients.values():
                body = f"probe {client.name} {time.monotonic_ns()}".encode()
                client.say("*", body)
                bodies.append(body)
            self.pump(2)
            if all(self.received[name][body] for name in self.clients for body in bodies):
                return True
        return False

    def send_randomly(self, rng, count, among=None):
        """Messages between clients of `among` (all by default), which is
        also everyone a "*" message among them can reach."""
        names = sorted(among or self.clients)
        for _ in range(count):
            sender = self.clients[rng.choice(names)]
            recipient = "*" if rng.random() < 0.25 else rng.choice(names)
            self.sent += 1
            body = f"{sender.name}>{recipient}#{self.sent}".encode()
            self.expected[body] = set(names) if recipient == "*" else {recipient}
            sender.say(recipient, body)

    def names_on(self, host):
        return [name for name, client in self.clients.items() if client.host == host]

    def settle(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.missing():
            self.pump(0.2)
        self.pump(0.5)  # late duplicates would show up now

    def missing(self):
        return [(body, name) for body, names in self.expected.items() for name in names
                if self.received[name][body] == 0]

    def check_exactly_once(self, test):
        missing = self.missing()
        test.assertFalse(missing, f"{len(missing)} deliveries missing, such as {missing[:5]}")
        wrong = [(name, body, copies) for name, bodies in self.received.items()
                 for body, copies in bodies.items() if not body.startswith(b"probe")
                 and (copies != 1 or name not in self.expected.get(body, ()))]
        test.assertFalse(wrong, f"{len(wrong)} duplicate or misdirected, such as {wrong[:5]}")

    def close(self):
        for name in list(self.clients):
            self.clients[name].sock.close()
        self.poller.close()


class MeshTest(unittest.TestCase):
    def setUp(self):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        self.folder = tempfile.mkdtemp(prefix="tarvik-mesh-")
        hosts_file = os.path.join(self.folder, "hosts")
        with open(hosts_file, "w") as file:
            file.write("127.0.0.1 localhost\n")
            file.writelines(f"{address} {name}\n" for name, address in HOSTS.items())
        self.servers = {}
        # The dialled server first: a refused first dial waits 20 s for the next.
        for name in sorted(HOSTS, key=lambda host: len(DIALS[host])):
            peers = [(HOSTS[peer], SERVER_PORT[peer]) for peer in DIALS[name]]
            settings = tarvik.settings_text(CLIENT_PORT[name], SERVER_PORT[name], peers)
            launcher = ["unshare", "--uts", "--mount", "sh", "-c",
                        'hostname "$0" && mount --bind "$1" /etc/hosts && shift && exec "$@"',
                        name, hosts_file]
            self.servers[name] = tarvik.Server(sys.argv[1], settings, launcher, name).start()
        self.traffic = Traffic()
        for name in HOSTS:
            self.traffic.connect(name)
        self.assertTrue(self.traffic.wait_ready(), "the mesh never formed")

    def tearDown(self):
        self.traffic.close()
        failures = []
        for name, server in self.servers.items():
            code = server.stop()
            if code != 0:
                failures.append(f"{name} exit code {code}: {server.errors()}")
            server.cleanup()
        shutil.rmtree(self.folder, ignore_errors=True)
        self.assertFalse(failures)

    def test_soak_delivers_everything_once_with_flat_memory(self):
        rng = random.Random(7)
        warm_up = SOAK_SECONDS / 3
        start = time.monotonic()
        baseline = None
        while time.monotonic() - start < SOAK_SECONDS:
            self.traffic.send_randomly(rng, 6)
            self.traffic.pump(0.02)
            if baseline is None and time.monotonic() - start >= warm_up:
                baseline = {n: tarvik.rss_bytes(s.process.pid) for n, s in self.servers.items()}
        self.traffic.settle()
        self.traffic.check_exactly_once(self)
        print(f"{self.traffic.sent} messages sent", file=sys.stderr)

        if tarvik.built_with_address_sanitizer(sys.argv[1]):
            return  # the sanitizer's own quarantine grows as it pleases
        for name, server in self.servers.items():
            grown = tarvik.rss_bytes(server.process.pid) - baseline[name]
            print(f"{name}: RSS {baseline[name] >> 10} KiB after warm-up, "
                  f"{grown >> 10:+} KiB at the end", file=sys.stderr)
            self.assertLess(grown, max(2 << 20, baseline[name] // 10), f"{name} keeps growing")

    def test_killed_peer_is_dialled_again_and_traffic_resumes(self):
        rng = random.Random(11)
        self.traffic.send_randomly(rng, 200)
        self.traffic.settle()

        # The hub of the chain dies hard: h1 and h3 go on serving their own clients.
        self.servers["h2"].kill()
        self.traffic.drop("h2")
        for _ in range(50):
            for host in ("h1", "h3"):
                self.traffic.send_randomly(rng, 2, self.traffic.names_on(host))
            self.traffic.pump(0.05)
        self.traffic.settle()
        self.assertTrue(self.servers["h1"].alive() and self.servers["h3"].alive())

        self.servers["h2"].start()
        self.traffic.connect("h2")
        # h1 and h3 dial h2 again on their retry timers (every 20 s).
        deadline = time.monotonic() + 25
        while time.monotonic() < deadline and self.links_to("h2") < 2:
            self.traffic.pump(0.5)
        self.assertEqual(self.links_to("h2"), 2, "h2 was not dialled again")
        self.assertTrue(self.traffic.wait_ready(), "traffic did not resume")
        for _ in range(50):
            self.traffic.send_randomly(rng, 4)
            self.traffic.pump(0.05)
        self.traffic.settle()
        self.traffic.check_exactly_once(self)

    @staticmethod
    def links_to(peer):
        """Established connections to the peer's server port (the test's
        network holds nothing else)."""
        listed = subprocess.run(["ss", "-Htn", "state", "established", "dst",
                                 f"{HOSTS[peer]}:{SERVER_PORT[peer]}"],
                                capture_output=True, text=True, check=True).stdout
        return sum(1 for line in listed.splitlines() if line.strip())


def run_in_own_network():
    """Runs this script again inside a new network and mount namespace."""
    if os.geteuid() != 0:
        tarvik.skip("making network namespaces needs root")
    for tool in ("unshare", "ip", "ss", "mount"):
        if shutil.which(tool) is None:
            tarvik.skip(f"{tool} is not installed")
    env = dict(os.environ, TARVIK_OWN_NETWORK="1")
    command = ["unshare", "--net", "--mount", sys.executable] + sys.argv
    sys.exit(subprocess.run(command, env=env).returncode)


if __name__ == "__main__":
    if os.environ.get("TARVIK_OWN_NETWORK") != "1":
        run_in_own_network()
    tarvik.raise_file_limit()
    unittest.main(argv=sys.argv[:1], verbosity=2)
