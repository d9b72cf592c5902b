"""Helpers for driving the built TarvikSrv as real processes.

Each server runs from a copy of the executable in a folder of its own, since
the server reads TarvikSrv.ini beside its executable. Mesh tests give every
server a host of its own: a network namespace on a private bridge, a host
name of its own and an /etc/hosts that resolves it, because a server's
identity is its host name and the address that name resolves to.
"""
import atexit
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tarvik_wire import FrameSplitter, client_frame, envelope, frame  # noqa: E402,F401

CLIENT_PORT = 6666
SERVER_PORT = 6667
RETRY_SECONDS = 20

_libc = ctypes.CDLL(None, use_errno=True)
_CLONE_NEWNET = 0x40000000
_PR_SET_PDEATHSIG = 1

# Whatever still runs or exists when the test process ends is cleaned up
# here, also when a test was interrupted half-way.
_live = []


@atexit.register
def _clean_up_leftovers():
    for thing in reversed(_live):
        thing.clean_up()


def _interrupt_on_sigterm(signum, frame):
    # unittest reports other exceptions and goes on; an interrupt ends the run.
    raise KeyboardInterrupt


signal.signal(signal.SIGTERM, _interrupt_on_sigterm)


# ---------------------------------------------------------------- frames

def stamp_now() -> str:
    t = time.gmtime()
    ms = int(time.time() * 1000) % 1000
    return "%4d%2d%2d%2d%2d%2d%3d" % (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min,
                                      t.tm_sec, ms)


class FrameReader:
    """Takes whole frames off a TCP stream; payloads may hold NUL bytes."""

    def __init__(self, sock: socket.socket):
        self.sock = sock
        self.frames = FrameSplitter()
        self.closed = False

    def read(self, timeout: float):
        """The next payload, or None when none came in time or the peer closed."""
        deadline = time.monotonic() + timeout
        while True:
            payload = self.frames.take()
            if payload is not None:
                return payload
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            except ConnectionError:
                data = b""
            if not data:
                self.closed = True
            self.frames.add(data)


class ChatClient:
    """A chat client that remembers every body delivered to it."""

    def __init__(self, sock: socket.socket, nickname: str):
        self.sock = sock
        self.nickname = nickname
        self.reader = FrameReader(sock)
        self.bodies = []

    def send(self, data: bytes):
        self.sock.sendall(data)

    def say(self, recipient: str, body: bytes):
        self.send(client_frame(self.nickname, recipient, body))

    def pump(self, timeout: float):
        """Reads deliveries for up to timeout seconds, or until the stream pauses."""
        payload = self.reader.read(timeout)
        while payload is not None:
            command, _, body = payload.partition(b"\0")
            assert command == b"FORWARD", payload
            self.bodies.append(body)
            payload = self.reader.read(0.05)

    def count(self, body: bytes) -> int:
        return self.bodies.count(body)

    def wait_for(self, body: bytes, timeout: float) -> bool:
        deadline = time.monotonic() + timeout
        while body not in self.bodies:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.pump(min(left, 0.5))
        return True

    def register(self, timeout: float = 5.0):
        """Makes the server know this connection by its nickname.

        The name is learnt after a frame is routed, so a greeting names the
        connection and a note to itself proves the server has done so.
        """
        self.send(client_frame(self.nickname, "", b"", command="HELLO"))
        note = ("registered:" + self.nickname).encode()
        self.say(self.nickname, note)
        if not self.wait_for(note, timeout):
            raise AssertionError(f"{self.nickname} was never named by its server")

    def close(self):
        self.sock.close()


def settle(expected: dict, others=(), timeout: float = 5.0, quiet: float = 1.0):
    """Waits until every client holds its expected body, then reads from
    them and from the others for a quiet spell longer than any relay takes,
    so that late copies and misdeliveries are counted too."""
    deadline = time.monotonic() + timeout
    for client, body in expected.items():
        client.wait_for(body, max(0.0, deadline - time.monotonic()))
    end = time.monotonic() + quiet
    for client in list(expected) + [c for c in others if c not in expected]:
        client.pump(max(0.0, end - time.monotonic()))


# ---------------------------------------------------------------- sockets

def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_is_free(host: str, port: int) -> bool:
    """True when nothing listens there; TIME_WAIT leftovers do not count."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((host, port))
        except OSError:
            return False
        return True


def connect(host: str, port: int, netns: str = None, timeout: float = 3.0) -> socket.socket:
    """A TCP connection made from inside netns (the socket stays there)."""
    with _InNetns(netns):
        return socket.create_connection((host, port), timeout=timeout)


def listen(host: str, port: int, netns: str = None) -> socket.socket:
    with _InNetns(netns):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((host, port))
        s.listen(8)
        return s


def wait_accepting(host: str, port: int, netns: str = None, timeout: float = 10.0,
                   process=None):
    deadline = time.monotonic() + timeout
    while True:
        try:
            connect(host, port, netns, timeout=1.0).close()
            return
        except OSError:
            if process is not None and process.poll() is not None:
                raise AssertionError(f"server ended with {process.returncode} before "
                                     f"accepting on {host}:{port}")
            if time.monotonic() > deadline:
                raise AssertionError(f"nothing accepts on {host}:{port}")
            time.sleep(0.1)


class _InNetns:
    """Switches the calling thread into a named network namespace for a while."""

    def __init__(self, netns):
        self.netns = netns

    def __enter__(self):
        if self.netns is None:
            return
        self.home = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(f"/run/netns/{self.netns}", os.O_RDONLY)
        try:
            _setns(target)
        finally:
            os.close(target)

    def __exit__(self, *exc):
        if self.netns is None:
            return
        try:
            _setns(self.home)
        finally:
            os.close(self.home)


def _setns(fd: int):
    if _libc.setns(fd, _CLONE_NEWNET) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, os.strerror(errno))


# ---------------------------------------------------------------- servers

def ini_text(sections: dict) -> str:
    lines = []
    for section, keys in sections.items():
        lines.append(f"[{section}]")
        lines += [f"{key}={value}" for key, value in keys.items()]
    return "\n".join(lines) + "\n"


def _die_with_test():
    # A test run that is killed outright must not leave servers behind.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class ServerProcess:
    """One TarvikSrv run from its own copy, with its own TarvikSrv.ini."""

    def __init__(self, executable: str, name: str, settings: dict, workdir: str):
        self.name = name
        self.folder = os.path.join(workdir, name)
        os.makedirs(self.folder, exist_ok=True)
        self.executable = os.path.join(self.folder, "TarvikSrv")
        shutil.copy2(executable, self.executable)
        with open(os.path.join(self.folder, "TarvikSrv.ini"), "w") as f:
            f.write(ini_text(settings))
        self.process = None
        self.runs = 0
        _live.append(self)

    def start(self, wrapper=(), cwd=None):
        """Starts the copy; wrapper is a command that runs it (a namespace)."""
        self.runs += 1
        log = os.path.join(self.folder, f"run{self.runs}")
        self.stdout = open(log + ".out", "wb")
        self.stderr = open(log + ".err", "wb")
        # The instance guard is per service name: each server has its own.
        command = list(wrapper) + [self.executable, f"-n{self.name}-e2e{os.getpid()}"]
        self.process = subprocess.Popen(command, cwd=cwd or self.folder, stdout=self.stdout,
                                        stderr=self.stderr, preexec_fn=_die_with_test)
        return self.process

    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def terminate(self, timeout: float = 10.0) -> int:
        """SIGTERM, and the exit code."""
        self.process.send_signal(signal.SIGTERM)
        return self._reap(timeout)

    def wait(self, timeout: float = 10.0) -> int:
        """The exit code of a run that is ending by itself."""
        return self._reap(timeout)

    def kill(self) -> int:
        self.process.kill()
        return self._reap(10.0)

    def _reap(self, timeout: float) -> int:
        try:
            code = self.process.wait(timeout)
        finally:
            self.stdout.close()
            self.stderr.close()
        return code

    def stop_quietly(self):
        if self.running():
            try:
                self.terminate(5.0)
            except subprocess.TimeoutExpired:
                self.kill()

    def clean_up(self):
        if self.running():
            self.kill()

    def output(self) -> str:
        text = ""
        for run in range(1, self.runs + 1):
            for kind in ("out", "err"):
                path = os.path.join(self.folder, f"run{run}.{kind}")
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        text += f"--- {self.name} run {run} std{kind}\n"
                        text += f.read().decode(errors="replace")
        return text


def make_workdir(prefix: str) -> str:
    return tempfile.mkdtemp(prefix=prefix)


# ---------------------------------------------------------------- hosts

class MeshLab:
    """Hosts of the test's own: a network namespace each, all on one bridge
    that lives in a namespace of its own, with addresses 10.77.0.N."""

    def __init__(self, workdir: str):
        self.workdir = workdir
        self.prefix = f"tvke2e{os.getpid()}"
        self.switch = self.prefix + "sw"
        self.hosts = {}  # host name -> (namespace, address)
        self.hosts_file = os.path.join(workdir, "hosts")
        _live.append(self)

    @staticmethod
    def unavailable_reason():
        if os.geteuid() != 0:
            return "needs root to make network namespaces"
        for tool in ("ip", "unshare", "mount", "hostname", "ss"):
            if shutil.which(tool) is None:
                return f"{tool} is not installed"
        probe = f"tvke2eprobe{os.getpid()}"
        made = subprocess.run(["ip", "netns", "add", probe], capture_output=True)
        if made.returncode != 0:
            return "ip netns add fails: " + made.stderr.decode(errors="replace").strip()
        try:
            for link in (["veth0", "type", "veth", "peer", "name", "veth1"],
                         ["br0", "type", "bridge"]):
                made = subprocess.run(["ip", "-n", probe, "link", "add", *link],
                                      capture_output=True)
                if made.returncode != 0:
                    return f"cannot make a {link[2]} link: " + \
                        made.stderr.decode(errors="replace").strip()
        finally:
            subprocess.run(["ip", "netns", "del", probe], capture_output=True)
        ran = subprocess.run(["unshare", "--uts", "--mount", "true"], capture_output=True)
        if ran.returncode != 0:
            return "unshare fails: " + ran.stderr.decode(errors="replace").strip()
        return None

    @staticmethod
    def remove_leftovers():
        """Deletes namespaces of earlier runs of these tests that died uncleanly."""
        listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True)
        for line in listed.stdout.splitlines():
            name = line.split()[0] if line.split() else ""
            if not name.startswith("tvke2e"):
                continue
            digits = "".join(c for c in name[len("tvke2e"):] if c.isdigit())
            if digits and not os.path.exists(f"/proc/{digits}"):
                subprocess.run(["ip", "netns", "del", name], capture_output=True)

    def build(self, names):
        self._ip("netns", "add", self.switch)
        self._ip("-n", self.switch, "link", "add", "br0", "type", "bridge")
        for number, name in enumerate(names, start=1):
            namespace = f"{self.prefix}{name}"
            address = f"10.77.0.{number}"
            self._ip("netns", "add", namespace)
            self.hosts[name] = (namespace, address)
            port = f"p{number}"
            self._ip("-n", self.switch, "link", "add", port, "type", "veth", "peer", "name",
                     "eth0", "netns", namespace)
            self._ip("-n", self.switch, "link", "set", port, "master", "br0", "up")
            self._ip("-n", namespace, "addr", "add", address + "/24", "dev", "eth0")
            self._ip("-n", namespace, "link", "set", "eth0", "up")
            self._ip("-n", namespace, "link", "set", "lo", "up")
        self._ip("-n", self.switch, "link", "set", "br0", "up")
        with open(self.hosts_file, "w") as f:
            f.write("127.0.0.1 localhost\n")
            for name, (_, address) in self.hosts.items():
                f.write(f"{address} {name}\n")

    def namespace(self, name: str) -> str:
        return self.hosts[name][0]

    def address(self, name: str) -> str:
        return self.hosts[name][1]

    def wrapper(self, name: str):
        """Runs a command as host name: its namespace, its host name, its hosts file."""
        # sh gets the host name as $0 and the hosts file as $1; after the
        # shift, "$@" is the command itself.
        script = 'hostname "$0" && mount --bind "$1" /etc/hosts && shift && exec "$@"'
        return ["ip", "netns", "exec", self.namespace(name), "unshare", "--uts", "--mount",
                "sh", "-c", script, name, self.hosts_file]

    def tcp_table(self, name: str):
        """(state, local address, local port, peer address, peer port) of every
        TCP socket in the host's namespace."""
        listed = subprocess.run(["ip", "netns", "exec", self.namespace(name), "ss", "-Htan"],
                                capture_output=True, text=True)
        table = []
        for line in listed.stdout.splitlines():
            fields = line.split()
            if len(fields) < 5:
                continue
            local, peer = fields[3].rpartition(":"), fields[4].rpartition(":")
            table.append((fields[0], local[0], local[2], peer[0], peer[2]))
        return table

    def clean_up(self):
        self.tear_down()

    def tear_down(self):
        for namespace, _ in self.hosts.values():
            subprocess.run(["ip", "netns", "del", namespace], capture_output=True)
        subprocess.run(["ip", "netns", "del", self.switch], capture_output=True)
        self.hosts.clear()

    @staticmethod
    def _ip(*args):
        done = subprocess.run(["ip", *args], capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"ip {' '.join(args)}: {done.stderr.strip()}")


def executable_from_argv(argv):
    """Takes the executable's path off the command line, leaving unittest's."""
    if len(argv) < 2:
        raise SystemExit(f"usage: {argv[0]} path/to/TarvikSrv [unittest options]")
    return os.path.abspath(argv[1]), [argv[0]] + argv[2:]
