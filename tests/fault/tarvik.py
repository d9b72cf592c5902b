"""Drives TarvikSrv processes and speaks its wire format, for the fault and
soak tests. Each server runs from its own copy of the executable in a
temporary folder, beside its own TarvikSrv.ini."""
import os
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tarvik_wire import FrameSplitter, client_frame, envelope, frame  # noqa: E402,F401

PASSWORD = "mesh-secret"


def delivered_body(payload: bytes) -> bytes:
    command, _, body = payload.partition(b"\0")
    assert command == b"FORWARD", payload[:40]
    return body


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def settings_text(client_port=0, server_port=0, peers=(), max_frame=None, max_queue=None) -> str:
    lines = ["[Connection]", f"ClientPort={client_port}", f"ServerPort={server_port}",
             f"ServerPassword={PASSWORD}", "[General]", f"ServerCount={len(peers)}"]
    for n, (host, port) in enumerate(peers, 1):
        key = "IP" if host[:1].isdigit() else "Host"
        lines += [f"[Server{n}]", f"{key}={host}", f"Port={port}", f"Password={PASSWORD}"]
    lines.append("[Limits]")
    if max_frame:
        lines.append(f"MaxFrameBytes={max_frame}")
    if max_queue:
        lines.append(f"MaxQueueBytes={max_queue}")
    return "\n".join(lines) + "\n"


class Server:
    """One TarvikSrv process. `launcher` is a command prefix that the copied
    executable is run through (a namespace wrapper, say)."""

    def __init__(self, executable, settings, launcher=(), name="srv"):
        self.folder = tempfile.mkdtemp(prefix=f"tarvik-{name}-")
        self.executable = os.path.join(self.folder, "TarvikSrv")
        shutil.copy2(executable, self.executable)
        with open(os.path.join(self.folder, "TarvikSrv.ini"), "w") as file:
            file.write(settings)
        self.launcher = list(launcher)
        self.name = name
        self.process = None
        self.client_port = self.server_port = None

    def start(self, timeout=30):
        self.stderr = open(os.path.join(self.folder, "stderr.txt"), "wb")
        # A service name of its own: one server per name may run in a host.
        instance = f"-Ntarvik-{self.name}-{os.getpid()}"
        self.process = subprocess.Popen(self.launcher + [self.executable, instance],
                                        stdout=subprocess.PIPE,
                                        stderr=self.stderr, cwd=self.folder)
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline().decode() if ready else ""
        words = line.split()
        if "serving" not in words:
            self.stop()
            raise AssertionError(f"{self.name} did not start: {line!r} {self.errors()}")
        self.client_port, self.server_port = int(words[-5]), int(words[-1])
        return self

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def errors(self):
        try:
            with open(os.path.join(self.folder, "stderr.txt"), "rb") as file:
                return file.read().decode(errors="replace")[-4000:]
        except OSError:
            return ""

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.process.stdout.close()
        self.stderr.close()

    def stop(self):
        """Asks the server to end and returns its exit code."""
        if self.process is None or self.stderr.closed:
            return 0 if self.process is None else self.process.returncode
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.stderr.close()
        return self.process.returncode

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def connect(port, host="127.0.0.1", timeout=10):
    sock = socket.create_connection((host, port), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def close_at_once(sock):
    """Closes with a reset: no TIME_WAIT left behind to use up local ports."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def read_frames(sock, reader, want, timeout):
    """Reads until `want(frames so far)` holds or the time is up."""
    frames = []
    deadline = time.monotonic() + timeout
    while not want(frames):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        sock.settimeout(left)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            break
        if not data:
            break
        frames += reader.feed(data)
    return frames


def answers(port, host="127.0.0.1", timeout=10):
    """True when a fresh client's "*" message reaches another fresh client."""
    listener, talker = connect(port, host), connect(port, host)
    try:
        reader = FrameSplitter()
        body = f"ping {time.monotonic_ns()}".encode()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            # The listener may not have been accepted yet: ask again.
            talker.sendall(client_frame("probe", "*", body))
            frames = read_frames(listener, reader, lambda got: got, 0.5)
            if any(delivered_body(f) == body for f in frames):
                return True
        return False
    finally:
        listener.close()
        talker.close()


def wait_closed(sock, timeout):
    """True when the far side closes `sock` (EOF or reset) within the time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            if not sock.recv(1 << 20):
                return True
        except socket.timeout:
            return False
        except (ConnectionResetError, BrokenPipeError):
            return True
    return False


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for {pid}")


def built_with_address_sanitizer(executable):
    with open(executable, "rb") as file:
        return b"__asan_init" in file.read()


def skip(reason):
    """CTest reads exit code 77 as skipped (SKIP_RETURN_CODE)."""
    print(f"SKIPPED: {reason}")
    sys.exit(77)
