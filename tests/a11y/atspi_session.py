"""The host program under a screen reader's eyes: started on the display and the accessibility
bus the test runs with (tests/support/run-on-display.sh and with-accessibility-bus.sh), read
through pyatspi as Orca reads it, its focus and change events recorded as they come. The host
is stopped on every way out, and dies with this process if that is killed outright."""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pyatspi
from gi.repository import GLib

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # Runs in the child before exec: the kernel sends it SIGTERM when the test goes.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    os.setpgrp()


class Timeout(AssertionError):
    pass


class Event:
    """What an event said when it came (its source may be gone when it is read)."""

    def __init__(self, event):
        self.type = event.type
        self.detail = event.detail1
        try:
            self.role = event.source.getRole()
            self.name = event.source.name
            self.source = event.source
        except Exception:  # the object went before the event was read
            self.role, self.name, self.source = None, None, None

    def __repr__(self):
        role = pyatspi.Accessible.getRoleName(self.source) if self.source else "?"
        return "%s %s %r %s" % (self.type, role, self.name, self.detail)


class HostSession:
    # A bound on waiting for a state that must come, never a pause: past it the check fails.
    PATIENCE = 60.0
    WATCHED = ("object:state-changed:focused", "object:property-change:accessible-name",
               "object:property-change:accessible-description")

    def __init__(self, program, arguments):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise RuntimeError("sem barramento de acessibilidade: rode com with-accessibility-bus.sh")
        self.work = tempfile.mkdtemp(prefix="atspi.")
        self.events = []
        self._context = GLib.MainContext.default()
        pyatspi.Registry.registerEventListener(self._record, *self.WATCHED)
        env = dict(os.environ)
        env.update({
            "HOME": self.work,
            "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "XDG_CACHE_HOME": os.path.join(self.work, "cache"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        self._log = open(os.path.join(self.work, "host.log"), "w")
        arguments = [argument.replace("{work}", self.work) for argument in arguments]
        self.host = subprocess.Popen([program] + arguments, env=env, stdout=self._log,
                                     stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        self.app = self.poll(self._find_app, "o programa não apareceu no barramento de acessibilidade")

    def _record(self, event):
        self.events.append(Event(event))

    def _find_app(self):
        if self.host.poll() is not None:
            raise AssertionError("o programa terminou (%s):\n%s" % (self.host.returncode, self.log()))
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == "retaguarda":
                return app
        return None

    def pump(self):
        while self._context.iteration(False):
            pass

    def poll(self, condition, message):
        """Waits until `condition()` holds, taking the events in between; fails past PATIENCE."""
        deadline = time.monotonic() + self.PATIENCE
        while True:
            self.pump()
            if getattr(self, "host", None) is not None and self.host.poll() is not None:
                raise AssertionError("o programa terminou (%s) esperando: %s\n%s"
                                     % (self.host.returncode, message, self.log()))
            try:
                value = condition()
            except (GLib.GError, RuntimeError):
                value = None  # an object that went while it was read: ask again
            if value:
                return value
            if time.monotonic() > deadline:
                raise Timeout("%s\núltimos eventos: %s" % (message, self.events[-12:]))
            # The bus is asked again shortly: this paces the polling, it waits for nothing.
            time.sleep(0.02)

    def find(self, predicate, root=None):
        def safe(node):
            try:
                return predicate(node)
            except (GLib.GError, RuntimeError):
                return False
        return pyatspi.findDescendant(root or self.app, safe, True)

    def find_all(self, predicate, root=None):
        def safe(node):
            try:
                return predicate(node)
            except (GLib.GError, RuntimeError):
                return False
        return pyatspi.findAllDescendants(root or self.app, safe)

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--clearmodifiers", text], check=True)

    def log(self):
        try:
            with open(os.path.join(self.work, "host.log")) as log:
                return log.read()
        except OSError:
            return ""

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._record, *self.WATCHED)
        if self.host.poll() is None:
            try:
                os.killpg(self.host.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.host.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.host.pid, signal.SIGKILL)
                self.host.wait()
        self._log.close()
        shutil.rmtree(self.work, ignore_errors=True)
