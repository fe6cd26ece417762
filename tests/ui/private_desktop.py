# A private desktop for the tests that run a program on screen: an X server on a display of its
# own, a session bus and the AT-SPI bus, all stopped again by stop().
import os
import shutil
import subprocess
import sys

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def need_tools(*tools):
    """Skips the test when Xvfb, the session bus, the AT-SPI launcher or a tool is missing."""
    for tool in ("Xvfb", "dbus-daemon") + tools:
        if shutil.which(tool) is None:
            skip("no " + tool)
    if not os.path.exists(LAUNCHER):
        skip("no AT-SPI bus launcher")


class Desktop:
    def __init__(self):
        self.started = []

    def start(self, size, env):
        """Starts the X server at size (e.g. "1366x768") and the buses, with env as the
        programs' environment to start from; gives the environment a program on this desktop
        runs with (accessibility on, the X platform). This process talks to the same buses."""
        # Xvfb picks a free display and names it on the pipe.
        read_end, write_end = os.pipe()
        self.started.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        if not display:
            self.stop()
            skip("Xvfb did not start")
        env = dict(env)
        env["DISPLAY"] = ":" + display
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=env)
        self.started.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            self.stop()
            skip("no session bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = env["DISPLAY"]
        self.started.append(subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        env.update({"QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                    "QT_QPA_PLATFORM": "xcb"})
        return env

    def run(self, command, env, **options):
        """Starts a program on the desktop; it is stopped with the desktop."""
        process = subprocess.Popen(command, env=env, **options)
        self.started.append(process)
        return process

    def stop(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.started):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.started = []
