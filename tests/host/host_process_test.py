"""TarvikSrv's start-up and run modes, driven as real processes on loopback.

Run: python3 host_process_test.py path/to/TarvikSrv

Every server runs from a copy in a temporary folder with a TarvikSrv.ini of
its own on free ports, under a service name unique to this run. Units are
written only into a temporary folder named by TARVIK_UNIT_DIR.
"""

import getpass
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

EXECUTABLE = None
TIMEOUT = 10.0
RUN = f"T{os.getpid()}"


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_is_free(port: int) -> bool:
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


def accepts(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT):
            return True
    except OSError:
        return False


class ServerCopy:
    """The executable copied into a folder of its own, with its settings."""

    def __init__(self, workdir: str, label: str):
        self.folder = os.path.join(workdir, label)
        os.makedirs(self.folder)
        self.executable = os.path.join(self.folder, "TarvikSrv")
        shutil.copy2(EXECUTABLE, self.executable)
        self.client_port, self.server_port = free_port(), free_port()
        with open(os.path.join(self.folder, "TarvikSrv.ini"), "w") as f:
            f.write(f"[Connection]\nClientPort={self.client_port}\nServerPort={self.server_port}\n")
        self.log_path = os.path.join(self.folder, "tarvik.log")

    def log(self) -> bytes:
        with open(self.log_path, "rb") as f:
            return f.read()

    def run(self, *arguments, env=None) -> subprocess.CompletedProcess:
        """Runs to its end and gives its exit code and output."""
        return subprocess.run([self.executable, *arguments], capture_output=True, text=True,
                              timeout=TIMEOUT, env=env, cwd=self.folder)

    def start(self, *arguments, env=None, stderr=subprocess.PIPE) -> subprocess.Popen:
        return subprocess.Popen([self.executable, *arguments], stdout=subprocess.PIPE,
                                stderr=stderr, text=True, env=env, cwd=self.folder)


def wait_for_line(process: subprocess.Popen) -> str:
    """The first line the server writes on standard output."""
    ready, _, _ = select.select([process.stdout], [], [], TIMEOUT)
    if not ready:
        raise AssertionError("the server wrote nothing in time")
    return process.stdout.readline()


class ProcessTestCase(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tarvik-host-")
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def serve(self, copy: ServerCopy, *arguments, env=None, stderr=subprocess.PIPE):
        process = copy.start(*arguments, env=env, stderr=stderr)
        self.processes.append(process)
        line = wait_for_line(process)
        self.assertIn(f"serving clients on {copy.client_port} and peers on {copy.server_port}", line)
        return process

    def terminate(self, process: subprocess.Popen) -> int:
        process.send_signal(signal.SIGTERM)
        return process.wait(TIMEOUT)


class DesktopModeTest(ProcessTestCase):
    def test_serves_until_sigterm_then_frees_both_ports(self):
        copy = ServerCopy(self.workdir, "a")
        process = self.serve(copy, f"-n{RUN}Desk", "/dShown name")
        self.assertEqual(copy.log(), f"{RUN}Desk\r\nShown name\r\n".encode())
        self.assertTrue(accepts(copy.client_port))
        self.assertTrue(accepts(copy.server_port))
        self.assertEqual(self.terminate(process), 0)
        self.assertTrue(port_is_free(copy.client_port))
        self.assertTrue(port_is_free(copy.server_port))

    def test_without_switches_the_log_holds_the_default_names(self):
        copy = ServerCopy(self.workdir, "a")
        # The default name is shared with anything else on this machine, so
        # the run only has to get as far as the log.
        with socket.socket() as blocker:
            blocker.bind(("0.0.0.0", copy.client_port))
            blocker.listen()
            copy.run(env=dict(os.environ, TARVIK_UNIT_DIR=self.workdir))
        self.assertEqual(copy.log(), b"TarvikServer\r\nTarvik Server\r\n")

    def test_second_process_with_the_same_name_leaves_silently(self):
        first = ServerCopy(self.workdir, "first")
        process = self.serve(first, f"-n{RUN}Once", "-DFirst")
        second = first.run(f"-n{RUN}Once", "-DSecond")
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, "", ""))
        self.assertEqual(first.log(), f"{RUN}Once\r\nSecond\r\n".encode())
        self.assertIsNone(process.poll())
        self.assertTrue(accepts(first.client_port))

        other = ServerCopy(self.workdir, "other")
        other_process = self.serve(other, f"-n{RUN}Other")
        self.assertEqual(self.terminate(other_process), 0)
        self.assertEqual(self.terminate(process), 0)

    def test_name_is_free_again_after_a_crash(self):
        copy = ServerCopy(self.workdir, "a")
        process = self.serve(copy, f"-n{RUN}Crash")
        process.kill()
        process.wait()
        self.assertEqual(self.terminate(self.serve(copy, f"-n{RUN}Crash")), 0)

    def test_port_taken_ends_with_a_readable_error(self):
        copy = ServerCopy(self.workdir, "a")
        for taken in (copy.client_port, copy.server_port):
            with self.subTest(port=taken), socket.socket() as blocker:
                blocker.bind(("0.0.0.0", taken))
                blocker.listen()
                result = copy.run(f"-n{RUN}Taken")
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, r"^Application Error: Windows socket error: .+ \(\d+\), on API 'bind'\n$")
            self.assertTrue(port_is_free(copy.client_port))
            self.assertTrue(port_is_free(copy.server_port))

    def test_log_that_cannot_be_written_stops_the_start(self):
        copy = ServerCopy(self.workdir, "a")
        target = os.path.join(self.workdir, "not-the-log")
        with open(target, "w") as f:
            f.write("keep")
        for obstacle in ("symlink", "directory"):
            with self.subTest(obstacle=obstacle):
                if obstacle == "symlink":
                    os.symlink(target, copy.log_path)
                else:
                    os.mkdir(copy.log_path)
                result = copy.run(f"-n{RUN}Log")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("tarvik.log", result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertTrue(port_is_free(copy.client_port))
                (os.unlink if obstacle == "symlink" else os.rmdir)(copy.log_path)
        with open(target) as f:
            self.assertEqual(f.read(), "keep")


class InstallTestCase(ProcessTestCase):
    """A unit folder of the test's own, and a service name unique to the run."""

    def setUp(self):
        super().setUp()
        self.units = os.path.join(self.workdir, "units")
        os.mkdir(self.units)
        self.env = dict(os.environ, TARVIK_UNIT_DIR=self.units)
        self.copy = ServerCopy(self.workdir, "a")
        self.name = f"{RUN}Svc"
        self.unit = os.path.join(self.units, self.name + ".service")

    def register(self, *arguments):
        return self.copy.run(f"-n{self.name}", *arguments, env=self.env)


class InstallModeTest(InstallTestCase):
    def test_install_twice_then_uninstall_twice(self):
        # Install mode takes no single-instance guard: a running server under
        # the same name does not stop it.
        self.serve(self.copy, f"-n{self.name}")

        installed = self.register("-DShown", "-install")
        self.assertEqual(installed.returncode, 0)
        self.assertEqual(installed.stdout.splitlines()[0], "Service installed successfully")
        self.assertIn("systemctl was not run", installed.stdout)
        self.assertEqual(installed.stderr, "")
        with open(self.unit) as f:
            unit = f.read()
        self.assertIn(f'\nExecStart="{self.copy.executable}" -n{self.name}\n', unit)
        self.assertIn(f'\nReadWritePaths="{self.copy.folder}"\n', unit)
        self.assertIn("\nDescription=Shown\n", unit)

        again = self.register("-DShown", "/INSTALL")
        self.assertEqual(again.stdout, "")
        self.assertRegex(again.stderr, r'^Service "Shown" failed to install with error: ".*exists.*"\n$')
        with open(self.unit) as f:
            self.assertEqual(f.read(), unit)

        removed = self.register("\\Uninstall")
        self.assertEqual((removed.returncode, removed.stderr), (0, ""))
        self.assertEqual(removed.stdout.splitlines()[0], "Service uninstalled successfully")
        self.assertFalse(os.path.exists(self.unit))

        missing = self.register("-uninstall")
        self.assertEqual(missing.stdout, "")
        self.assertRegex(missing.stderr,
                         r'^Service "Tarvik Server" failed to uninstall with error: ".*does not exist.*"\n$')

    def test_silent_hides_success_only(self):
        for arguments, out_empty, err_empty in ((("-install", "-silent"), True, True),
                                                (("-install", "-SILENT"), True, False),
                                                (("-uninstall", "-install", "/silent"), True, False),
                                                (("-uninstall", "-silent"), True, True),
                                                (("-uninstall", "-silent"), True, False)):
            with self.subTest(arguments=arguments):
                result = self.register(*arguments)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout == "", out_empty, result.stdout)
                self.assertEqual(result.stderr == "", err_empty, result.stderr)
        self.assertFalse(os.path.exists(self.unit))

    def test_a_name_that_is_no_identifier_is_refused(self):
        result = self.copy.run("-n../escape", "-install", env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "Application Error: ''../escape'' is not a valid component name\n")
        self.assertEqual(os.listdir(self.units), [])


class ServiceModeTest(InstallTestCase):
    """The installed unit names the user that runs the process."""

    def set_unit_user(self, user: str):
        with open(self.unit) as f:
            text = f.read()
        with open(self.unit, "w") as f:
            f.write(text.replace("\n#User=\n", f"\nUser={user}\n"))

    def notify_socket(self) -> socket.socket:
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        path = os.path.join(self.workdir, "notify")
        notify.bind(path)
        self.addCleanup(notify.close)
        self.env["NOTIFY_SOCKET"] = path
        return notify

    def receive(self, notify: socket.socket, timeout=TIMEOUT) -> str:
        ready, _, _ = select.select([notify], [], [], timeout)
        return notify.recv(4096).decode() if ready else ""

    def test_tells_systemd_ready_and_stopping(self):
        self.assertEqual(self.register("-install", "-silent").returncode, 0)
        self.set_unit_user(getpass.getuser().upper())
        notify = self.notify_socket()
        process = self.serve(self.copy, f"-n{self.name}", env=self.env)
        self.assertEqual(self.receive(notify), "READY=1")
        self.assertTrue(accepts(self.copy.client_port))
        self.assertEqual(self.terminate(process), 0)
        self.assertEqual(self.receive(notify), "STOPPING=1")
        self.assertTrue(port_is_free(self.copy.client_port))

    def test_another_user_in_the_unit_means_desktop_mode(self):
        self.assertEqual(self.register("-install", "-silent").returncode, 0)
        self.set_unit_user(getpass.getuser() + "x")
        notify = self.notify_socket()
        process = self.serve(self.copy, f"-n{self.name}", env=self.env)
        self.assertEqual(self.terminate(process), 0)
        self.assertEqual(self.receive(notify, timeout=0.2), "")

    def test_failed_start_goes_to_the_journal_and_the_service_stays_up(self):
        self.assertEqual(self.register("-install", "-silent").returncode, 0)
        self.set_unit_user(getpass.getuser())
        notify = self.notify_socket()
        errors_path = os.path.join(self.workdir, "journal")
        with open(errors_path, "w") as errors, socket.socket() as blocker:
            status = os.fstat(errors.fileno())
            self.env["JOURNAL_STREAM"] = f"{status.st_dev}:{status.st_ino}"
            blocker.bind(("0.0.0.0", self.copy.server_port))
            blocker.listen()
            process = self.copy.start(f"-n{self.name}", env=self.env, stderr=errors)
            self.processes.append(process)
            self.assertEqual(self.receive(notify), "READY=1")
            self.assertIsNone(process.poll())
            self.assertEqual(self.terminate(process), 0)
        with open(errors_path) as f:
            self.assertRegex(f.read(), r"^<3>Windows socket error: .+, on API 'bind'\n$")
        self.assertTrue(port_is_free(self.copy.client_port))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(f"usage: {sys.argv[0]} path/to/TarvikSrv [unittest options]")
    EXECUTABLE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
