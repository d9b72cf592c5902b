#!/usr/bin/env python3
"""The Windows host under Wine: install mode with its message boxes, the
service run by the service control manager, and the desktop process with its
tray menu.

Run by the Wine host test stage, which provides WINEPREFIX (a fresh prefix
whose session runs as USER=SYSTEM, like a LocalSystem service) and DISPLAY
(an Xvfb screen, so that message boxes and the tray menu are real windows).

    winhost_test.py TarvikSrv.exe winhost-probe.exe
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

WINE = "/usr/lib/wine/wine64"
SERVER_EXE = PROBE_EXE = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def frame(payload):
    return str(len(payload)).encode() + b"\0" + payload


class Server:
    """A copy of TarvikSrv.exe in a folder of its own, with its settings."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tarvik-winhost-")
        self.exe = os.path.join(self.folder, "TarvikSrv.exe")
        shutil.copy(SERVER_EXE, self.exe)
        self.client_port, self.server_port = free_port(), free_port()
        with open(os.path.join(self.folder, "TarvikSrv.ini"), "w", newline="\r\n") as ini:
            ini.write("[Connection]\nClientPort=%d\nServerPort=%d\n" % (self.client_port, self.server_port))
        self.logs = []

    def start(self, *args):
        log = open(os.path.join(self.folder, "run%d.log" % len(self.logs)), "wb")
        self.logs.append(log)
        return subprocess.Popen([WINE, self.exe, *args], stdout=log, stderr=log, stdin=subprocess.DEVNULL)

    def run(self, *args, timeout=60):
        process = self.start(*args)
        return process.wait(timeout=timeout)

    def remove(self):
        for log in self.logs:
            log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def probe(*args, timeout=60):
    result = subprocess.run([WINE, PROBE_EXE, *args], capture_output=True, timeout=timeout,
                            stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout.decode(errors="replace").replace("\r", "")


def menu_height(output):
    """The popup's height in pixels from a probe's report, which tells how
    many rows it has where Wine does not let another process read them."""
    for line in output.splitlines():
        if line.startswith("height="):
            return int(line[len("height="):])
    raise AssertionError("no menu height in: " + output)


def read_box(seconds=30):
    code, output = probe("box", str(seconds), timeout=seconds + 30)
    if code != 0:
        return None
    lines = output.splitlines()
    title = next(line[6:] for line in lines if line.startswith("title="))
    texts = "\n".join(line[5:].replace("\\n", "\n") for line in lines if line.startswith("text="))
    return title, texts


def service_config(name):
    code, output = probe("service", name)
    if code != 0:
        return None
    return dict(line.split("=", 1) for line in output.splitlines() if "=" in line)


def remove_service(server, name):
    """Removes a service left by a test, closing any box that this shows."""
    process = server.start("-uninstall", "-silent", "-n" + name)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        read_box(5)
        process.wait(timeout=20)


def wait_for_port(port, open_=True, seconds=40):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            if open_:
                return True
        except OSError:
            if not open_:
                return True
        time.sleep(0.3)
    return False


def startup_log():
    path = os.path.join(os.environ["WINEPREFIX"], "drive_c", "tarvik.log")
    with open(path, "rb") as log:
        return log.read()


def assert_chat_works(test, port):
    """A message to "*" comes back to its sender and reaches a second client."""
    with socket.create_connection(("127.0.0.1", port), 5) as alice, \
            socket.create_connection(("127.0.0.1", port), 5) as bob:
        bob.sendall(frame(b"bob\0HELLO\0\0"))
        time.sleep(0.3)
        alice.sendall(frame(b"alice\0FORWARD\0bob\0hi bob"))
        bob.settimeout(10)
        test.assertEqual(bob.recv(100), frame(b"FORWARD\0hi bob"))


class InstallModeTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()

    def tearDown(self):
        for name in ("TarvikServer", "Duo"):
            if service_config(name) is not None:
                remove_service(self.server, name)
        self.server.remove()

    def install_mode(self, *args):
        """Runs install mode and reads the box it shows; (exit code, box)."""
        process = self.server.start(*args)
        box = read_box()
        return process.wait(timeout=30), box

    def test_install_registers_the_service_and_tells_the_user(self):
        self.assertEqual(self.install_mode("-install"),
                         (0, ("Information", "Service installed successfully")))
        config = service_config("TarvikServer")
        self.assertEqual(config["type"], "0x110")
        self.assertEqual(config["start"], "2")
        self.assertEqual(config["error_control"], "1")
        self.assertEqual(config["account"], "LocalSystem")
        self.assertEqual(config["display"], "Tarvik Server")
        self.assertEqual(config["dependencies"], "")
        self.assertEqual(config["path"], '"%s" -nTarvikServer' % windows_path(self.server.exe))

        code, (title, text) = self.install_mode("/INSTALL")
        self.assertEqual((code, title), (0, "Error"))
        self.assertRegex(text, r'^Service "Tarvik Server" failed to install with error: '
                               r'"Win32 Error.  Code: 1073.\n[^"\n]*[^."\n ]"$')

        self.assertEqual(self.install_mode("\\uninstall"),
                         (0, ("Information", "Service uninstalled successfully")))
        self.assertIsNone(service_config("TarvikServer"))
        code, (title, text) = self.install_mode("-Uninstall")
        self.assertEqual(title, "Error")
        self.assertIn('failed to uninstall with error: "Win32 Error.  Code: 1060.', text)

    def test_silent_hides_only_success_and_install_wins_over_uninstall(self):
        process = self.server.start("-install", "-uninstall", "-silent", "-nDuo", "-dMy Display")
        self.assertEqual(process.wait(timeout=30), 0)
        self.assertIsNone(read_box(3))
        self.assertEqual(service_config("Duo")["display"], "My Display")

        code, (title, text) = self.install_mode("-install", "-SILENT", "-nDuo", "-dMy Display")
        self.assertEqual(title, "Error")
        self.assertTrue(text.startswith('Service "My Display" failed to install'), text)

    def test_an_invalid_name_ends_start_up_with_an_application_error(self):
        self.assertEqual(self.install_mode("-install", "-nBad Name"),
                         (1, ("Application Error", "''Bad Name'' is not a valid component name")))


class ServiceModeTest(unittest.TestCase):
    def desktop_menu_height(self):
        desktop = Server()
        try:
            process = desktop.start("-nMenuReference")
            self.assertTrue(wait_for_port(desktop.client_port), "desktop mode does not serve")
            code, output = probe("menu", "shutdown")
            self.assertEqual(code, 0, output)
            self.assertEqual(process.wait(timeout=30), 0)
            return menu_height(output)
        finally:
            desktop.remove()

    def test_the_manager_starts_and_stops_the_service(self):
        full_menu = self.desktop_menu_height()
        server = Server()
        try:
            self.assertEqual(server.run("-install", "-silent", "-nQuiet", "-dShown Elsewhere"), 0)
            self.assertEqual(subprocess.run([WINE, "net", "start", "Quiet"], capture_output=True,
                                            timeout=60).returncode, 0)
            self.assertTrue(wait_for_port(server.client_port), "the service does not serve")
            assert_chat_works(self, server.client_port)
            # Started by the manager: its name from the registered switch, the default display name.
            self.assertEqual(startup_log(), b"Quiet\r\nTarvik Server\r\n")
            # A service's menu has its title only: no separator, no "Shut down
            # server". (Wine finds a service's window once, so it is opened once.)
            code, output = probe("menu")
            self.assertEqual(code, 0, output)
            # The desktop menu's rows are two items and a separator; taking
            # away either item or the separator leaves well over 60% of it.
            self.assertLess(menu_height(output), full_menu * 0.6)
            subprocess.run([WINE, "net", "stop", "Quiet"], capture_output=True, timeout=60)
            self.assertTrue(wait_for_port(server.client_port, open_=False), "ports stay open")
            self.assertTrue(wait_for_port(server.server_port, open_=False), "ports stay open")
        finally:
            remove_service(server, "Quiet")
            server.remove()


class DesktopModeTest(unittest.TestCase):
    def test_serves_at_once_runs_once_per_name_and_shuts_down_from_the_menu(self):
        server = Server()
        try:
            first = server.start("-nDesk")
            self.assertTrue(wait_for_port(server.client_port), "desktop mode does not serve")
            self.assertTrue(wait_for_port(server.server_port))
            assert_chat_works(self, server.client_port)

            # Same name: rewrites the log and leaves at once, silently.
            os.remove(os.path.join(os.environ["WINEPREFIX"], "drive_c", "tarvik.log"))
            self.assertEqual(server.run("-nDesk", "-dSecond", timeout=30), 0)
            self.assertEqual(startup_log(), b"Desk\r\nSecond\r\n")

            # Another name gets past the guard, and fails on the ports in use.
            other = server.start("-nOther")
            title, text = read_box()
            self.assertEqual(title, "Application Error")
            self.assertRegex(text, r"^Windows socket error: .+ \(10048\), on API 'bind'$")
            self.assertEqual(other.wait(timeout=30), 1)

            code, output = probe("menu")
            self.assertEqual(code, 0)
            items = [line for line in output.splitlines() if line.startswith("item=")]
            self.assertIn("menu=open", output)
            if items:  # where the system lets the probe read another process's menu
                self.assertEqual(items, ["item=Tarvik server v.0.1 image=yes", "item=-",
                                         "item=Shut down server image=yes"])
            self.assertIsNone(first.poll(), "picking nothing must not end the server")

            self.assertEqual(probe("menu", "shutdown")[0], 0)
            self.assertEqual(first.wait(timeout=30), 0)
            self.assertTrue(wait_for_port(server.client_port, open_=False))
            self.assertEqual(startup_log(), b"Other\r\nTarvik Server\r\n")
        finally:
            server.remove()


if __name__ == "__main__":
    SERVER_EXE, PROBE_EXE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
