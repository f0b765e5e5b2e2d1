"""A throwaway PostgreSQL server for the office page's central-mode tests,
started the way tests/support/pg_server.cpp starts it for the C++ tests:
initdb into a fresh temporary folder, the server on a Unix socket of its own
in that folder (listen_addresses='', no TCP port ever opened), fsync off, as
the current user or "nobody" when running as root (PostgreSQL refuses root);
it dies with this process (PR_SET_PDEATHSIG). The administrator
quilop_admin enters without a password over the socket; every other role
gives its password (scram-sha-256), as a till's role does at a festival.
Every wait is bounded."""

import ctypes
import glob
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

PORT = "5432"


def server_bin_dir():
    """Debian's /usr/lib/postgresql/VERSION/bin of the newest version, or None."""
    best, best_version = None, -1
    for path in glob.glob("/usr/lib/postgresql/*/bin"):
        try:
            version = int(os.path.basename(os.path.dirname(path)).split(".")[0])
        except ValueError:
            continue
        if version > best_version and os.path.exists(os.path.join(path, "postgres")) and \
                os.path.exists(os.path.join(path, "initdb")):
            best, best_version = path, version
    return best


def _as_user(uid, gid):
    def run():
        if uid is not None:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
        # After the change of user, which would clear it.
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
        os.setsid()
    return run


class PgServer:
    """Start with PgServer(); .ok, or .skip_reason (.installed: a failure to
    start where PostgreSQL is installed is a test failure, not a skip)."""

    def __init__(self):
        self.ok = False
        self.installed = False
        self.skip_reason = ""
        self.process = None
        self.root = None
        bin_dir = server_bin_dir()
        if not bin_dir:
            self.skip_reason = ("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres; "
                                "scripts/install-deps.sh installs it)")
            return
        self.installed = True
        self.bin = bin_dir
        uid = gid = None
        if os.geteuid() == 0:
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                self.skip_reason = "running as root and there is no user \"nobody\" to run PostgreSQL as"
                return
            uid, gid = nobody.pw_uid, nobody.pw_gid
        self.root = tempfile.mkdtemp(prefix="quilop-pg-")
        if uid is not None:
            os.chown(self.root, uid, gid)
        self.socket_dir = self.root
        data = os.path.join(self.root, "data")
        log_path = os.path.join(self.root, "server.log")
        with open(log_path, "ab") as log:
            init = subprocess.run([os.path.join(bin_dir, "initdb"), "-D", data, "-U", "quilop_admin",
                                   "--auth-local=trust", "--auth-host=reject", "--no-sync", "-E", "UTF8",
                                   "--locale=C"], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  preexec_fn=_as_user(uid, gid), timeout=120, cwd=self.root)
        if init.returncode != 0:
            self.skip_reason = "initdb failed: " + self._tail(log_path)
            return
        hba = os.path.join(data, "pg_hba.conf")
        with open(hba, "w") as f:
            f.write("local all quilop_admin trust\nlocal all all scram-sha-256\n")
        log = open(log_path, "ab")
        self.process = subprocess.Popen(
            [os.path.join(bin_dir, "postgres"), "-D", data, "-k", self.socket_dir, "-p", PORT,
             "-c", "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off",
             "-c", "full_page_writes=off", "-c", "max_connections=60", "-c", "shared_buffers=16MB"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=_as_user(uid, gid), cwd=self.root)
        log.close()
        end = time.monotonic() + 20
        while time.monotonic() < end:
            if self.process.poll() is not None:
                self.skip_reason = "the PostgreSQL server stopped at once: " + self._tail(log_path)
                return
            if self.psql("postgres", "SELECT 1", check=False).returncode == 0:
                self.ok = True
                return
            time.sleep(0.1)
        self.skip_reason = "the PostgreSQL server did not answer within 20 s: " + self._tail(log_path)
        self.stop()

    @staticmethod
    def _tail(path):
        try:
            with open(path, errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def conninfo(self, database, user="quilop_admin"):
        return "host=%s port=%s dbname=%s user=%s" % (self.socket_dir, PORT, database, user)

    def psql(self, database, sql, check=True):
        """One statement as the administrator, with psql."""
        psql = shutil.which("psql") or os.path.join(self.bin, "psql")
        return subprocess.run([psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", self.conninfo(database), "-c", sql],
                              capture_output=True, text=True, timeout=60, check=check)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)  # fast shutdown
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.ok = False
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
