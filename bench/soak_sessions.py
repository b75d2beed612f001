#!/usr/bin/env python3
"""A long run of the receiver with presenters coming and going; not a test.

The real zelvnc (-w 1, 1024 x 768) on a simulated box of its own, four presenters' PCs (Xvfb showing a
generated picture with a ticking corner, and x11vnc connecting back whenever the receiver says READY), and a
daemon of this script's own on the control socket. Every few seconds the daemon opens a session in a free
quarter, closes one, or moves one to a free quarter; now and then it hangs up and connects again. At the
start (with no session open) and at the end (all closed again) it reports the receiver's open descriptors,
resident memory and threads, and once a minute the same figures in between, and it checks that every session
opened was closed (a VNCEXIT for each) and that no x11vnc is left. The start figures are taken once a
first session has come and gone (the idle ones before it are shown too).

  bench/soak_sessions.py [--seconds 1200] [--build build] [--seed 1]

Exit status 0 when every session opened was closed and the receiver kept answering; 1 otherwise.
"""
import argparse
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORTS = [65002, 65010, 65011, 65012]
PCS = ["Ann", "Ben", "Cid", "Dot"]
IP = "127.0.0.1"
END = "\x1a\n"
INFO = "GETINFO\n100\n20\n130\n5\nsoak\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n" + END
WAIT = 30  # seconds for any one answer of the receiver


def message(*fields):
    return "".join(f + "\n" for f in fields) + END


class Daemon:
    """The control connection, message by message."""

    def __init__(self, path):
        self.path = path
        self.sock = None
        self.pending = b""
        self.log = []

    def connect(self):
        deadline = time.time() + WAIT
        while True:
            s = socket.socket(socket.AF_UNIX)
            try:
                s.connect(self.path)
                break
            except OSError:
                s.close()
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.sock = s
        self.pending = b""
        first = self.read(WAIT)
        if first != "GETINFO\n" + END:
            raise RuntimeError("no information request after connecting: %r" % first)
        self.send(INFO)

    def hang_up(self):
        self.sock.close()
        self.sock = None

    def send(self, text):
        self.sock.sendall(text.encode())

    def read(self, seconds):
        """The next message, or None after `seconds`."""
        deadline = time.time() + seconds
        while END.encode() not in self.pending:
            left = deadline - time.time()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                return None
            if not chunk:
                raise RuntimeError("the receiver closed the control connection")
            self.pending += chunk
        end = self.pending.index(END.encode()) + len(END)
        text, self.pending = self.pending[:end].decode(errors="replace"), self.pending[end:]
        self.log.append(text)
        return text


def ended(process, seconds=WAIT):
    try:
        process.wait(seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def figures(pid):
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    return {"descriptors": len(os.listdir("/proc/%d/fd" % pid)), "rss_kb": int(status["VmRSS"].split()[0]),
            "threads": int(status["Threads"])}


def show(label, f):
    print("%-8s descriptors %3d   resident %7d kB   threads %2d" % (label, f["descriptors"], f["rss_kb"],
                                                                      f["threads"]), flush=True)


class Soak:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.children = []
        self.root = os.path.join(work, "box")
        self.rng = random.Random(args.seed)
        self.quarter = {}  # presenter -> quarter 0-3 of its open session
        self.servers = {}  # presenter -> its x11vnc
        self.opened = self.closed = self.failed = self.moves = self.reconnects = 0
        self.problems = []

    def spawn(self, argv, log, env=None, **kw):
        p = subprocess.Popen(argv, stdout=open(os.path.join(self.work, log), "ab"), stderr=subprocess.STDOUT,
                             env=env, **kw)
        self.children.append(p)
        return p

    def start_pc(self, i):
        """Xvfb with the picture of seed i; the display's name."""
        r, w = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "512x384x24", "-nolisten", "tcp", "-noreset"],
                   "xvfb%d.log" % i, pass_fds=(w,))
        os.close(w)
        with os.fdopen(r) as f:
            display = ":" + f.readline().strip()
        env = dict(os.environ, DISPLAY=display)
        screen = subprocess.Popen([os.path.join(self.bin, "presenter_screen"), str(20 + i)], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.children.append(screen)
        if screen.stdout.readline() != b"ready\n":
            raise RuntimeError("the picture of PC %d was not shown" % i)
        return display

    def start(self):
        self.bin = os.path.join(HERE, self.args.build, "bin")
        subprocess.run([os.path.join(HERE, "scripts", "box-root.sh"), self.root], check=True)
        env = dict(os.environ, BOX_ROOT=self.root, PATH=self.root + "/standins:" + os.environ["PATH"],
                   ZELVNC_LISTEN_ADDRESS=IP)
        env.pop("WMT_SIM_SCREEN", None)
        self.zelvnc = self.spawn([os.path.join(self.bin, "zelvnc"), "-w", "1"], "zelvnc.log", env=env,
                                 cwd=self.root)
        self.displays = [self.start_pc(i) for i in range(len(PCS))]
        self.daemon = Daemon(os.path.join(self.root, "tmp", "wps_vnc"))
        self.daemon.connect()
        self.send_list()
        self.expect_answer()

    def send_list(self):
        fields = ["GETUSERS", "000"]
        for name in PCS:
            fields += [name, IP, "Playing" if name in self.quarter else "Queued", "x"]
        self.daemon.send(message(*fields))

    def expect(self, wanted, seconds=WAIT):
        """Reads until a message starting with `wanted` comes; the list requests on the way are answered."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            got = self.daemon.read(deadline - time.time())
            if got is None:
                break
            if got.startswith(wanted):
                return got
            if got == "GETUSERS\n" + END:
                self.send_list()
            elif got.startswith("VNCEXIT"):
                self.session_ended(got.split("\n")[1])
        return None

    def expect_answer(self):
        self.daemon.send(message("106", "ping"))
        if self.expect("226\nECHO\n") is None:
            self.problems.append("an echo was not answered within %d s" % WAIT)

    def session_ended(self, name):
        """A VNCEXIT the daemon did not ask for: the session ended by itself."""
        if name in self.quarter:
            del self.quarter[name]
            self.closed += 1
            self.problems.append("%s's session ended unasked" % name)

    def open_session(self):
        free = [q for q in range(4) if q not in self.quarter.values()]
        idle = [n for n in PCS if n not in self.quarter]
        if not free or not idle:
            return
        name, q = self.rng.choice(idle), self.rng.choice(free)
        opened_before = self.sessions_opened()
        self.daemon.send(message("ACTUSER", name, IP, "P%d" % (q + 1), "x"))
        ready = self.expect("READY\n")
        if ready is None:
            self.problems.append("no READY for %s" % name)
            return
        port = int(ready.split("\n")[1])  # listening already: x11vnc connects at once
        old = self.servers.get(name)
        if old is not None and not ended(old):
            self.problems.append("the last x11vnc of %s is still running" % name)
        self.servers[name] = self.spawn(
            ["x11vnc", "-display", self.displays[PCS.index(name)], "-connect_or_exit", "%s:%d" % (IP, port),
             "-rfbport", "0", "-rfbportv6", "-1", "-localhost", "-nopw", "-norc", "-noipv6", "-nocursor", "-q"],
            "x11vnc-%s.log" % name)
        # The set-up is over once the receiver has run the script it runs for each session that opens (the
        # daemon's other messages are served meanwhile), or when EXITERROR came first.
        deadline = time.time() + WAIT
        while self.sessions_opened() == opened_before:
            got = self.daemon.read(0.05)
            if got is not None and got.startswith("EXITERROR"):
                self.failed += 1
                return
            if got == "GETUSERS\n" + END:
                self.send_list()
            if time.time() > deadline:
                self.problems.append("%s's session never opened" % name)
                return
        self.quarter[name] = q
        self.opened += 1

    def sessions_opened(self):
        """How many sessions the receiver has opened: each runs the box's remove_usb_device.sh."""
        try:
            with open(os.path.join(self.root, "tmp", "commands.log")) as f:
                return f.read().count("remove_usb_device.sh")
        except FileNotFoundError:
            return 0

    def close_session(self):
        if not self.quarter:
            return
        name = self.rng.choice(sorted(self.quarter))
        self.daemon.send(message("CLOSEUSER", name, IP, "x"))
        if self.expect("VNCEXIT\n%s\n" % name) is None:
            self.problems.append("no VNCEXIT for %s" % name)
            return
        del self.quarter[name]
        self.closed += 1

    def move_session(self):
        free = [q for q in range(4) if q not in self.quarter.values()]
        if not self.quarter or not free:
            return
        name = self.rng.choice(sorted(self.quarter))
        new = self.rng.choice(free)
        self.daemon.send(message("270", str(self.quarter[name]), str(new)))
        if self.expect("CHANGE_DISP_OK\n") is None:
            self.problems.append("a move was not answered")
            return
        self.quarter[name] = new
        self.moves += 1

    def reconnect(self):
        self.daemon.hang_up()
        self.daemon.connect()
        self.send_list()
        self.reconnects += 1

    def run(self):
        self.start()
        time.sleep(2)  # start-up's one-off work settles before the first figures
        show("idle", figures(self.zelvnc.pid))
        # The first session starts what lives on after it (the watchdog thread, the decoder's buffers): the
        # figures that must not grow are taken once it has come and gone.
        self.open_session()
        self.close_session()
        self.expect_answer()
        time.sleep(2)
        start = figures(self.zelvnc.pid)
        show("start", start)
        began = last_report = time.time()
        next_reconnect = began + self.rng.uniform(40, 80)
        while time.time() - began < self.args.seconds:
            if self.zelvnc.poll() is not None:
                self.problems.append("the receiver ended")
                break
            action = self.rng.choices([self.open_session, self.close_session, self.move_session],
                                      weights=[4, 3, 2])[0]
            action()
            self.expect_answer()
            if time.time() >= next_reconnect:
                self.reconnect()
                next_reconnect = time.time() + self.rng.uniform(40, 80)
            if time.time() - last_report >= 60:
                show("%4d s" % (time.time() - began), figures(self.zelvnc.pid))
                last_report = time.time()
            time.sleep(self.rng.uniform(1, 4))  # the pace of a room, not a synchronisation
        while self.quarter and self.zelvnc.poll() is None:
            before = len(self.quarter)
            self.close_session()
            if len(self.quarter) == before:
                break
        self.expect_answer()
        left = [n for n, p in self.servers.items() if not ended(p)]
        time.sleep(2)  # the same settling as at the start
        end = figures(self.zelvnc.pid) if self.zelvnc.poll() is None else None
        if end:
            show("end", end)
        print("%d s: %d sessions opened, %d closed, %d set-ups failed, %d moves, %d daemon reconnects"
              % (time.time() - began, self.opened, self.closed, self.failed, self.moves, self.reconnects))
        if self.opened != self.closed:
            self.problems.append("%d sessions opened but %d closed" % (self.opened, self.closed))
        if left:
            self.problems.append("x11vnc still running for %s" % ", ".join(left))
        if end and (end["descriptors"] > start["descriptors"] or end["threads"] > start["threads"]):
            self.problems.append("descriptors or threads grew")
        for p in self.problems:
            print("problem: " + p)
        return not self.problems

    def stop(self):
        if hasattr(self, "daemon") and self.zelvnc.poll() is None:
            open(os.path.join(self.root, "tmp", "11"), "w").close()
            ended(self.zelvnc)
        for p in reversed(self.children):
            if p.poll() is None:
                p.kill()
                p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seconds", type=int, default=1200)
    ap.add_argument("--build", default="build")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="zelvnc-soak.")
    soak = Soak(args, work)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        ok = soak.run()
    finally:
        soak.stop()
        if os.environ.get("SOAK_KEEP"):
            print("files kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
