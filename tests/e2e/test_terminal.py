"""The password dialog on a pseudo-terminal: echo off while reading, settings restored."""

import fcntl
import json
import os
import resource
import select
import signal
import subprocess
import sys
import termios
import threading
import time

import harness
import job_shell

# Typed at the terminal; Enter goes with it where a test types it.
PASSWORD = harness.PASSWORD.rstrip(b"\n")
PLAIN = bytes(range(256)) * 4

# Every signal whose default action ends the process, but the real-time ones and those
# the programs ignore (PIPE, XFSZ).
TERMINATING = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
               signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGPWR, signal.SIGSYS,
               signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT, signal.SIGTRAP,
               signal.SIGIO, signal.SIGSTKFLT]

# Deadlines for the child to reach a state: guards against hanging, not speed checks.
DEADLINE = 60
ECHO_DEADLINE = 15

PROMPT_LINE = b"Please enter your password\r\n"
NOT_FOREGROUND = b"Error: the password cannot be read from the terminal in the background\n"


def hand_over_the_foreground():
    """In the session leader that is about to run the program: a sleeping process of
    another group of the session becomes the terminal's foreground job, which leaves
    the leader's group in the background, and orphaned, its parent being outside the
    session. The sleeper ends with the session, on the hangup its leader's end sends."""
    sleeper = os.fork()
    if sleeper == 0:
        os.setpgid(0, 0)
        os.execvp("sleep", ["sleep", str(DEADLINE * 10)])
    try:
        os.setpgid(sleeper, sleeper)
    except PermissionError:
        pass
    os.tcsetpgrp(1, sleeper)


class Pty:
    """The master side of a pty (master, slave, and what has been read of the output so
    far), as a test reads and types on it."""

    def pump(self, wait=0.05):
        ready, _, _ = select.select([self.master], [], [], wait)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                pass

    def until(self, condition, what, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while not condition():
            if time.monotonic() > end:
                raise AssertionError("gave up waiting for " + what + "; output so far: %r" % self.output)
            self.pump()

    def settings(self):
        return termios.tcgetattr(self.slave)

    def echo(self):
        return bool(self.settings()[3] & termios.ECHO)

    def type(self, data):
        os.write(self.master, data)

    def wait_for_prompt(self, prompt=PROMPT_LINE, count=1):
        self.until(lambda: self.output.count(prompt) >= count, "the prompt")
        self.until(lambda: not self.echo(), "echo to be switched off", ECHO_DEADLINE)


class Terminal(Pty):
    """A program whose standard input, output and error are the slave side of a new pty;
    standard input may be another file (`stdin`, an open file or descriptor). typed_ahead
    is typed before the program starts; with foreground False, the program's group is an
    orphaned one in the background of its terminal."""

    def __init__(self, argv, cwd, controlling=True, before_exec=None, settings=None, env=None, stdin=None,
                 typed_ahead=b"", foreground=True):
        self.master, self.slave = os.openpty()
        if settings is not None:
            termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.before = termios.tcgetattr(self.slave)
        self.output = b""
        if typed_ahead:
            os.write(self.master, typed_ahead)

        def preexec():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if before_exec is not None:
                before_exec()
            if controlling:
                os.setsid()
                fcntl.ioctl(1, termios.TIOCSCTTY, 0)
                if not foreground:
                    hand_over_the_foreground()
            else:
                # Its own group under this session, so that a stop signal is not discarded
                # as it would be for an orphaned group.
                os.setpgid(0, 0)

        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=self.slave if stdin is None else stdin, stdout=self.slave,
                                     stderr=self.slave, preexec_fn=preexec, env=env)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)

    def unread(self):
        """What the terminal's input queue still holds. Read in non-canonical mode: a
        canonical terminal reports a line not yet ended as nothing pending."""
        settings = self.settings()
        raw = list(settings)
        raw[3] &= ~termios.ICANON
        raw[6] = list(settings[6])
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        try:
            left = b""
            while True:
                chunk = os.read(self.slave, 1000)
                if not chunk:
                    return left
                left += chunk
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, settings)

    def finish(self):
        self.until(lambda: self.proc.poll() is not None, "the program to end")
        # Whatever is still in the pty's buffer.
        for _ in range(5):
            self.pump(0.01)
        return self.proc.returncode


def console(text):
    """Output as the pty shows it: each line end becomes CR LF."""
    return text.replace(b"\n", b"\r\n")


def asked_twice(transcript):
    """transcript as the pty shows it, with the first prompt shown twice: the run asked
    again after a stop."""
    prompt = console(harness.PROMPT)
    return console(transcript).replace(prompt, prompt + prompt, 1)


def fresh_settings():
    """The settings of a new pty."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


def raw_settings(signal_keys=True):
    """Settings a program left raw: no line editing, no echo, carriage returns passed;
    without signal_keys Ctrl-C, Ctrl-Z and Ctrl-\\ are bytes too, as after `stty raw`."""
    raw = fresh_settings()
    raw[0] &= ~(termios.ICRNL | termios.INLCR)
    raw[3] &= ~(termios.ICANON | termios.ECHO | (0 if signal_keys else termios.ISIG))
    raw[6][termios.VMIN] = 1
    raw[6][termios.VTIME] = 0
    return raw


def process_status(pid):
    """The fields of /proc/PID/stat after the program's name: its state first."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def cpu_ticks(pid):
    """The processor time a process has used so far, user and system, in clock ticks."""
    fields = process_status(pid)
    return int(fields[11]) + int(fields[12])


def wait_until_asleep(pid):
    """Until the process sleeps in a wait: a continue it was sent has been handled."""
    end = time.monotonic() + DEADLINE
    while True:
        if process_status(pid)[0] == "S":
            return
        if time.monotonic() > end:
            raise AssertionError("gave up waiting for process %d to sleep" % pid)
        time.sleep(0.01)


def write_sources(case):
    """"plain" and "enc", its encryption under the password, in case's directory."""
    case.write("plain", PLAIN)
    case.write("enc", harness.encode(PLAIN, harness.key_of(PASSWORD + b"\n"), 32, 15))


def dialog_runs(duradu, vazazeva):
    """(name, argv, expected standard output for the typed password, check of dst) of a
    run of each program on write_sources' files."""
    d = harness.dialog(PASSWORD + b"\n", 32)
    wide, high, last = harness.geometry(len(PLAIN))
    de = harness.dialog(PASSWORD + b"\n", wide)
    return [
        ("duradu", [duradu, "plain", "out"],
         harness.size_lines(len(PLAIN), wide, high, last) + de.text + harness.finished(1),
         lambda out: harness.decode(out, de.key) == PLAIN),
        ("vazazeva", [vazazeva, "enc", "out"], d.text + harness.finished(3),
         lambda out: out == PLAIN),
    ]


def ignore_continue():
    signal.signal(signal.SIGCONT, signal.SIG_IGN)


def assert_stopped(case, term, stop):
    """Waits for the program to stop, and for that stop to be stop."""
    _, status = os.waitpid(term.proc.pid, os.WUNTRACED)
    case.assertTrue(os.WIFSTOPPED(status))
    case.assertEqual(os.WSTOPSIG(status), stop)


def assert_asks_again(case, term, expected, good):
    """Stopped at the prompt, the terminal's settings then put back as the shell keeps
    them: continued, the program turns echo off again and asks again, the line typed
    then is the password, and the run ends as it would have without the stop."""
    termios.tcsetattr(term.slave, termios.TCSANOW, term.before)
    term.proc.send_signal(signal.SIGCONT)
    term.until(lambda: term.output.count(PROMPT_LINE) == 2,
               "the prompt again after continuing")
    term.until(lambda: not term.echo(), "echo off again after continuing", ECHO_DEADLINE)
    term.type(PASSWORD + b"\n")
    case.assertEqual(term.finish(), 0)
    case.assertNotIn(PASSWORD, term.output)
    prompt = console(harness.PROMPT)
    case.assertEqual(term.output, console(expected).replace(prompt, prompt + prompt, 1))
    case.assertEqual(term.settings(), term.before)
    case.assertTrue(good(case.read("out")))


class Echo(harness.Case):

    def setUp(self):
        super().setUp()
        write_sources(self)

    def programs(self):
        return dialog_runs(harness.DURADU, harness.VAZAZEVA)

    def start(self, argv, **kw):
        term = Terminal(argv, self.dir, **kw)
        self.addCleanup(term.close)
        if "settings" not in kw:
            self.assertTrue(term.before[3] & termios.ECHO, "a fresh pty echoes")
        return term

    def test_echo_off_while_reading_and_restored(self):
        # What is typed after the password line, in the same write, is the shell's.
        for typed, left in [(PASSWORD + b"\n", b""), (PASSWORD + b"\nls -l\n", b"ls -l\n")]:
            for name, argv, expected, good in self.programs():
                with self.subTest(name, typed=typed):
                    term = self.start(argv)
                    term.wait_for_prompt()
                    term.type(typed)
                    self.assertEqual(term.finish(), 0)
                    self.assertNotIn(PASSWORD, term.output)
                    self.assertEqual(term.output, console(expected))
                    self.assertEqual(term.settings(), term.before)
                    self.assertEqual(term.unread(), left)
                    self.assertTrue(good(self.read("out")))

    def test_terminal_left_raw(self):
        # Settings found raw (no line editing, no echo, carriage returns passed): the line
        # is still read whole, Enter ending it and Backspace editing it, and the raw
        # settings are what the run leaves.
        raw = raw_settings()
        for name, argv, expected, good in self.programs():
            with self.subTest(name):
                term = self.start(argv, settings=raw)
                self.assertEqual(term.before, raw)
                term.until(lambda: PROMPT_LINE in term.output, "the prompt")
                term.until(lambda: term.settings()[3] & termios.ICANON, "lines to be read whole", ECHO_DEADLINE)
                term.type(PASSWORD + b"x\x7f\r")
                self.assertEqual(term.finish(), 0)
                self.assertEqual(term.output, console(expected))
                self.assertEqual(term.settings(), raw)
                self.assertTrue(good(self.read("out")))

    def test_signal_keys_on_a_raw_terminal(self):
        # Settings found raw, the signal keys off too: while the line is hidden, Ctrl-C and
        # Ctrl-\ end the run as on a terminal in its usual state, the raw settings
        # restored and what was typed discarded. (Ctrl-Z: test_ctrl_z_on_a_raw_terminal.)
        raw = raw_settings(signal_keys=False)
        for name, argv, _, _ in self.programs():
            for key, signo in [(b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)]:
                with self.subTest(name, signal=signo.name):
                    if self.exists("out"):
                        os.remove(self.path("out"))
                    term = self.start(argv, settings=raw)
                    term.until(lambda: PROMPT_LINE in term.output, "the prompt")
                    term.until(lambda: term.settings()[3] & termios.ICANON, "lines to be read whole", ECHO_DEADLINE)
                    term.type(b"Fuzzy" + key)
                    self.assertEqual(term.finish(), -signo)
                    self.assertEqual(term.settings(), raw)
                    self.assertNotIn(b"Fuzzy", term.output)
                    self.assertEqual(term.unread(), b"")
                    self.assertFiles({"out": None})

    def test_ctrl_z_on_a_raw_terminal(self):
        # The job of a job-control shell that found the terminal raw, the signal keys off
        # too: Ctrl-Z stops the run at its prompt, the raw settings restored first; brought
        # back, it asks again, and leaves the raw settings at its end.
        raw = raw_settings(signal_keys=False)
        for name, argv, expected, good in self.programs():
            with self.subTest(name):
                if self.exists("out"):
                    os.remove(self.path("out"))
                shell = JobShell(self.dir, settings=raw)
                self.addCleanup(shell.close)
                shell.command({"run": argv, "background": False}, "the job to start")
                shell.until(lambda: PROMPT_LINE in shell.output, "the prompt")
                shell.until(lambda: shell.settings()[3] & termios.ICANON, "lines to be read whole", ECHO_DEADLINE)
                shell.type(b"Fuzzy\x1a")
                self.assertEqual(shell.command({"wait": True, "left": True}, "the job to stop"),
                                 {"stopped": signal.SIGTSTP, "left": job_shell.portable(raw)})
                shell.command({"fg": True}, "the job to continue")
                shell.until(lambda: shell.output.count(PROMPT_LINE) == 2, "the prompt again")
                shell.until(lambda: shell.settings()[3] & termios.ICANON, "lines to be read whole", ECHO_DEADLINE)
                shell.type(PASSWORD + b"\r")
                self.assertEqual(shell.command({"wait": True, "left": True}, "the run to end"),
                                 {"exited": 0, "left": job_shell.portable(raw)})
                shell.drain()
                self.assertEqual(shell.output, asked_twice(expected))
                self.assertTrue(good(self.read("out")))

    def test_enter_echoes_nothing_under_echonl(self):
        # echonl echoes a line feed even with echo off: not while the line is hidden.
        echonl = fresh_settings()
        echonl[3] |= termios.ECHONL
        for name, argv, expected, good in self.programs():
            with self.subTest(name):
                term = self.start(argv, settings=echonl)
                term.wait_for_prompt()
                term.type(PASSWORD + b"\n")
                self.assertEqual(term.finish(), 0)
                self.assertEqual(term.output, console(expected))
                self.assertEqual(term.settings(), echonl)
                self.assertTrue(good(self.read("out")))

    def test_password_typed_ahead(self):
        # Typed before the run starts, and echoed then as the terminal echoes what it is
        # given: the line is the password, not discarded as the run hides the terminal.
        for name, argv, expected, good in self.programs():
            with self.subTest(name):
                term = self.start(argv, typed_ahead=PASSWORD + b"\n")
                self.assertEqual(term.finish(), 0)
                self.assertEqual(term.output, console(PASSWORD + b"\n" + expected))
                self.assertEqual(term.settings(), term.before)
                self.assertTrue(good(self.read("out")))

    def test_orphaned_group_in_the_background(self):
        # The run cannot take the terminal and cannot change its settings: it asks, and the
        # first line typed, echoed as the terminal has it, ends it with its own message.
        for name, argv, expected, _ in self.programs():
            with self.subTest(name):
                if self.exists("out"):
                    os.remove(self.path("out"))
                before = expected[:expected.index(harness.PROMPT)]
                term = self.start(argv, foreground=False)
                term.until(lambda: PROMPT_LINE in term.output, "the prompt")
                term.type(b"probe\n")
                self.assertEqual(term.finish(), 1)
                self.assertEqual(term.output, console(before + harness.PROMPT + b"probe\n" + NOT_FOREGROUND))
                self.assertEqual(term.settings(), term.before)
                self.assertFiles({"out": None})

    def test_signal_at_prompt(self):
        # Settings restored, then the process ends as the signal would end it, leaving an
        # existing dst as it was and no dst of its own.
        cases = [("SIGINT typed", signal.SIGINT, b"\x03")] + [(signo.name, signo, None) for signo in TERMINATING]
        for name, argv, _, _ in self.programs():
            for what, signo, keys in cases:
                for dst in (None, b"existing dst"):
                    with self.subTest(name, signal=what, dst=dst):
                        if dst is None:
                            if self.exists("out"):
                                os.remove(self.path("out"))
                        else:
                            self.write("out", dst)
                        term = self.start(argv)
                        term.wait_for_prompt()
                        term.type(b"Fuzzy")
                        if keys is not None:
                            term.type(keys)
                        else:
                            harness.send_signal(term.proc, signo)
                        self.assertEqual(term.finish(), -signo)
                        self.assertEqual(term.settings(), term.before)
                        self.assertNotIn(b"Fuzzy", term.output)
                        self.assertEqual(term.unread(), b"", "what was typed must not reach the next reader")
                        self.assertFiles({"out": dst})

    def test_stop_and_continue_at_prompt(self):
        # While the program is stopped its shell puts back the settings it keeps for
        # itself, echo on; continued, the program turns echo off again before the password
        # is typed. A stop it can catch restores the settings it found first, and discards
        # what was typed of the password, as a stop it cannot catch does on continuing:
        # the prompt comes again and the line typed then is the password.
        # TTIN and TTOU, which a read or a change of the settings from the background
        # raise, are as Ctrl-Z here. With SIGCONT ignored by the caller, the stop's own
        # return hides the terminal again.
        stops = [(signal.SIGTSTP, False), (signal.SIGTTIN, False), (signal.SIGTTOU, False), (signal.SIGSTOP, False),
                 (signal.SIGTSTP, True), (signal.SIGTTIN, True)]
        for name, argv, expected, good in self.programs():
            for stop, continue_ignored in stops:
                with self.subTest(name, stop=stop.name, continue_ignored=continue_ignored):
                    term = self.start(argv, controlling=False, before_exec=ignore_continue if continue_ignored else None)
                    term.wait_for_prompt()
                    term.type(b"Fuzzy")
                    term.proc.send_signal(stop)
                    assert_stopped(self, term, stop)
                    if stop != signal.SIGSTOP:
                        self.assertEqual(term.settings(), term.before, "stopped with the settings restored")
                        self.assertEqual(term.unread(), b"", "what was typed must not reach the shell")
                    assert_asks_again(self, term, expected, good)

    def test_signal_mid_run(self):
        # src is a pipe that the test feeds and keeps open: the run has written records
        # and waits for more when the signal comes. Every record reported finished is in
        # dst, which holds only the file's own bytes; the settings are as found, what was
        # typed ahead meanwhile is left for the shell, and the signal ends the process.
        plain = bytes(n * 7 & 255 for n in range(1000 * 480))
        encrypted = harness.encode(plain, harness.key_of(PASSWORD + b"\n", 32), 32, 15)
        for name, argv, feed, holds in [
            ("duradu", [harness.DURADU, "src", "out"], plain,
             lambda out, n: encrypted.startswith(out) and len(out) >= len(b"3,32,15,") + n * len(b"480,") + n * 480),
            ("vazazeva", [harness.VAZAZEVA, "src", "out"], encrypted,
             lambda out, n: plain.startswith(out) and len(out) >= n * 480),
        ]:
            for signo in (signal.SIGINT, signal.SIGUSR1, signal.SIGALRM):
                with self.subTest(name, signal=signo.name):
                    for leftover in ("src", "out"):
                        if self.exists(leftover):
                            os.remove(self.path(leftover))
                    os.mkfifo(self.path("src"))
                    term = self.start(argv)
                    done = threading.Event()
                    feeder = threading.Thread(target=self.feed, args=(feed, done))
                    feeder.start()
                    try:
                        term.wait_for_prompt()
                        term.type(PASSWORD + b"\n")
                        term.until(lambda: harness.PROGRESS in term.output, "the first records")
                        term.type(b"typed ahead")
                        term.proc.send_signal(signo)
                        self.assertEqual(term.finish(), -signo)
                    finally:
                        done.set()
                        feeder.join()
                    self.assertEqual(term.settings(), term.before)
                    self.assertEqual(term.unread(), b"typed ahead")
                    # The terminal echoes what is typed ahead wherever the output then
                    # is, within a progress line as well as between two.
                    reported = harness.progress_numbers(term.output.replace(b"typed ahead", b"", 1))
                    self.assertEqual(reported, list(range(1, len(reported) + 1)))
                    self.assertTrue(holds(self.read("out"), len(reported)),
                                    "dst must hold the %d records reported finished" % len(reported))

    def feed(self, data, done):
        """Writes data into the pipe "src", then holds it open until done is set."""
        with open(self.path("src"), "wb") as src:
            try:
                src.write(data)
                src.flush()
            except BrokenPipeError:
                return
            done.wait(DEADLINE)

    def test_refused_attempt_on_terminal(self):
        # Settings are restored after each line read and echo is off again for the next.
        stdin = b"short\n" + PASSWORD + b"\n"
        wide, high, last = harness.geometry(len(PLAIN))
        d = harness.dialog(stdin, wide)
        term = self.start([harness.DURADU, "plain", "out"])
        term.wait_for_prompt()
        term.type(b"short\n")
        term.until(lambda: term.output.count(PROMPT_LINE) == 2, "the second prompt")
        term.until(lambda: not term.echo(), "echo off for the second attempt", ECHO_DEADLINE)
        term.type(PASSWORD + b"\n")
        self.assertEqual(term.finish(), 0)
        self.assertEqual(term.output, console(harness.size_lines(len(PLAIN), wide, high, last) + d.text
                                              + harness.finished(1)))
        self.assertEqual(term.settings(), term.before)

    def test_quiet(self):
        # --quiet on a terminal: the prompts and the advice, then the checksum alone; no
        # prompt where the password comes from a file, though the output is the terminal.
        # (what, arguments before the files, the lines typed, one at each prompt, or the
        # password file's, what is shown before the checksum)
        prompt = harness.PROMPT
        rows = [
            ("typed", [], [PASSWORD], prompt),
            ("typed short first", [], [b"short", PASSWORD], prompt + harness.ADVICE + prompt),
            ("typed twice", ["--confirm"], [PASSWORD, PASSWORD], prompt + harness.PROMPT_AGAIN),
            ("typed on /dev/tty, src on standard input", ["--password-file", "/dev/tty"], [PASSWORD], prompt),
            ("a password file", ["--password-file", "pw"], None, b""),
        ]
        self.write("pw", PASSWORD + b"\n")
        for what, options, typed, said in rows:
            for name, argv, expected, good in self.programs():
                if "--confirm" in options and name != "duradu":
                    continue
                with self.subTest(what, program=name):
                    if self.exists("out"):
                        os.remove(self.path("out"))
                    stdin = None
                    if "/dev/tty" in options:
                        stdin = open(self.path(argv[1]), "rb")
                        self.addCleanup(stdin.close)
                        argv = argv[:1] + ["/dev/stdin"] + argv[2:]
                    term = self.start(argv[:1] + ["--quiet"] + options + argv[1:], stdin=stdin)
                    for n, line in enumerate(typed or []):
                        # Each prompt, the second of --confirm too, is shown once the input is hidden.
                        term.until(lambda: term.output.count(b"Please enter your password") > n, "prompt %d" % n)
                        term.until(lambda: not term.echo(), "echo to be switched off", ECHO_DEADLINE)
                        term.type(line + b"\n")
                    self.assertEqual(term.finish(), 0)
                    wide = harness.geometry(len(PLAIN))[0] if name == "duradu" else 32
                    d = harness.dialog(b"\n".join(typed or [PASSWORD]) + b"\n", wide, confirm="--confirm" in options)
                    self.assertEqual(term.output, console(said + harness.checksum_line(d.checksum)))
                    loud = expected.replace(harness.dialog(PASSWORD + b"\n", wide).text, d.text)
                    self.assertEqual(term.output, console(harness.quiet_output(loud, typed=typed is not None)))
                    self.assertEqual(term.settings(), term.before)
                    self.assertTrue(good(self.read("out")))

    def test_long_line_leaves_nothing_behind(self):
        # 120 characters: the key takes 99, the rest of the line is discarded with the
        # settings restore, so the next reader of the terminal sees only what comes later.
        line = bytes(33 + n % 90 for n in range(120))
        d = harness.dialog(line + b"\n", 42)
        self.assertEqual(d.clen, 99)
        self.write("plain", PLAIN[:1000])
        term = self.start([harness.DURADU, "plain", "out"])
        term.wait_for_prompt()
        term.type(line + b"\n")
        self.assertEqual(term.finish(), 0)
        self.assertEqual(term.output, console(harness.size_lines(1000, 42, 24, 1000) + d.text + harness.finished(1)))
        self.assertNotIn(line[:20], term.output)
        self.assertEqual(term.settings(), term.before)
        term.type(b"probe\n")
        ready, _, _ = select.select([term.slave], [], [], DEADLINE)
        self.assertTrue(ready)
        self.assertEqual(os.read(term.slave, 1000), b"probe\n")
        # The file is encrypted under the first 99 characters.
        result = self.vazazeva(["out", "back"], line[:99])
        self.assertEqual(result.status, 0)
        self.assertFiles({"back": PLAIN[:1000]})

    def test_password_file_on_the_controlling_terminal(self):
        # --password-file /dev/tty: the line typed there, hidden and restored as on
        # standard input, while standard input is src. What is typed after the line is
        # the shell's.
        enc = self.read("enc")
        wide, high, last = harness.geometry(len(PLAIN))
        de = harness.dialog(PASSWORD + b"\n", wide)
        for name, program, src, expected, good in [
            ("duradu", harness.DURADU, "plain", harness.size_lines(len(PLAIN), wide, high, last) + de.text
             + harness.finished(1), lambda out: harness.decode(out, de.key) == PLAIN),
            ("vazazeva", harness.VAZAZEVA, "enc", harness.dialog(PASSWORD + b"\n", 32).text + harness.finished(3),
             lambda out: out == PLAIN),
        ]:
            with self.subTest(name):
                self.write("enc", enc)
                with open(self.path(src), "rb") as stdin:
                    term = self.start([program, "--password-file", "/dev/tty", "/dev/stdin", "out"], stdin=stdin)
                term.wait_for_prompt()
                term.type(PASSWORD + b"\nls -l\n")
                self.assertEqual(term.finish(), 0)
                self.assertNotIn(PASSWORD, term.output)
                self.assertEqual(term.output, console(expected))
                self.assertEqual(term.settings(), term.before)
                self.assertEqual(term.unread(), b"ls -l\n")
                self.assertTrue(good(self.read("out")))

    def test_password_file_on_a_terminal_ended_by_ctrl_d(self):
        # --password-file /dev/tty takes the password file's rule: a line that the end of
        # the input cuts after a byte (Ctrl-D hands the bytes over, a second one is the
        # end) ends as with a line feed. The rest of a cut line that the terminal
        # discarded is no part of the next line: Ctrl-D then is the end of the input.
        wide, high, last = harness.geometry(len(PLAIN))
        line = bytes(33 + n % 90 for n in range(120))
        for name, argv, typed, dialog, status in [
            ("duradu", [harness.DURADU, "--password-file", "/dev/tty", "plain", "out"], [PASSWORD + b"\x04\x04"],
             harness.dialog(PASSWORD + b"\n", wide), 0),
            ("vazazeva", [harness.VAZAZEVA, "--password-file", "/dev/tty", "enc", "out"], [PASSWORD + b"\x04\x04"],
             harness.dialog(PASSWORD + b"\n", 32), 0),
            ("duradu --confirm", [harness.DURADU, "--confirm", "--password-file", "/dev/tty", "plain", "out"],
             [line + b"\n", b"\x04"], harness.dialog(line + b"\n", wide, confirm=True), 1),
        ]:
            with self.subTest(name):
                if self.exists("out"):
                    os.remove(self.path("out"))
                term = self.start(argv)
                for n, keys in enumerate(typed):
                    term.wait_for_prompt(PROMPT_LINE if n == 0 else console(harness.PROMPT_AGAIN[1:]))
                    term.type(keys)
                self.assertEqual(term.finish(), status)
                before = harness.size_lines(len(PLAIN), wide, high, last) if argv[0] == harness.DURADU else b""
                records = harness.finished(1 if argv[0] == harness.DURADU else 3) if status == 0 else b""
                self.assertEqual(term.output, console(before + dialog.text + records))
                self.assertEqual(term.settings(), term.before)
                if status != 0:
                    self.assertFiles({"out": None})
                elif argv[0] == harness.DURADU:
                    self.assertEqual(harness.decode(self.read("out"), dialog.key), PLAIN)
                else:
                    self.assertEqual(self.read("out"), PLAIN)

    def test_password_file_on_another_terminal(self):
        # A terminal that is not the run's own, its console a pair of pipes: hidden while
        # the line is read there, its settings restored, the rest of a cut line discarded.
        line = bytes(33 + n % 90 for n in range(120))
        for typed, key_line in [(PASSWORD, PASSWORD + b"\n"), (line, line[:99])]:
            for name, argv, expected, _ in self.programs():
                with self.subTest(name, typed=typed[:10]):
                    master, slave = os.openpty()
                    self.addCleanup(os.close, master)
                    self.addCleanup(os.close, slave)
                    before = termios.tcgetattr(slave)
                    self.assertTrue(before[3] & termios.ECHO, "a fresh pty echoes")
                    wide = harness.geometry(len(PLAIN))[0] if name == "duradu" else 32
                    d = harness.dialog(key_line, wide)
                    expected = expected.replace(harness.dialog(PASSWORD + b"\n", wide).text, d.text)
                    proc = subprocess.Popen(argv[:1] + ["--password-file", os.ttyname(slave)] + argv[1:],
                                            cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
                    self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
                    output = b""
                    end = time.monotonic() + DEADLINE
                    while not output.endswith(b"Please enter your password\n") or \
                            termios.tcgetattr(slave)[3] & termios.ECHO:
                        self.assertLess(time.monotonic(), end, "no prompt with echo off: %r" % output)
                        if select.select([proc.stdout], [], [], 0.05)[0]:
                            output += os.read(proc.stdout.fileno(), 65536)
                    os.write(master, typed + b"\n")
                    stdout, stderr = proc.communicate(timeout=harness.RUN_TIMEOUT)
                    self.assertResult(harness.Result(proc.returncode, output + stdout, stderr), 0, expected)
                    self.assertEqual(termios.tcgetattr(slave), before)
                    echoed = os.read(master, 65536) if select.select([master], [], [], 0.1)[0] else b""
                    self.assertEqual(echoed, b"", "the line was echoed")
                    os.write(master, b"probe\n")
                    self.assertTrue(select.select([slave], [], [], DEADLINE)[0])
                    self.assertEqual(os.read(slave, 1000), b"probe\n", "what the terminal held after the run")
                    out = self.read("out")
                    self.assertEqual(harness.decode(out, d.key) if name == "duradu" else out,
                                     PLAIN if name == "duradu" else harness.decode(self.read("enc"), d.key))

    def test_confirm_on_terminal(self):
        # Both lines hidden, the settings restored after each; a refusal shows no
        # checksum and leaves no dst of the run's own.
        line = bytes(33 + n % 90 for n in range(120))
        wide, high, last = harness.geometry(len(PLAIN))
        for first, second in [(PASSWORD, PASSWORD), (PASSWORD, b"Fuzzy Lemon Kwartx"), (line, line)]:
            with self.subTest(first=first[:10], second=second[:10]):
                if self.exists("out"):
                    os.remove(self.path("out"))
                term = self.start([harness.DURADU, "--confirm", "plain", "out"])
                term.wait_for_prompt()
                term.type(first + b"\n")
                term.wait_for_prompt(b"Please enter your password again\r\n")
                term.type(second + b"\n")
                # The rest of a cut first line, which a pipe skips, the terminal discards.
                d = harness.dialog(first + b"\n" + second + b"\n", wide, confirm=True)
                status = 1 if d.key is None else 0
                self.assertEqual(term.finish(), status)
                self.assertNotIn(first[:10], term.output)
                self.assertNotIn(second[:10], term.output)
                expected = harness.size_lines(len(PLAIN), wide, high, last) + d.text
                self.assertEqual(term.output, console(expected + (harness.finished(1) if status == 0 else b"")))
                self.assertEqual(term.settings(), term.before)
                self.assertEqual(term.unread(), b"")
                if status == 0:
                    self.assertEqual(harness.decode(self.read("out"), d.key), PLAIN)
                else:
                    self.assertFiles({"out": None})

    def test_stop_and_continue_at_the_second_prompt(self):
        # What was typed of the second line is discarded on the stop; continued, the run
        # asks for it again with the second prompt, and the line typed then is compared.
        wide, high, last = harness.geometry(len(PLAIN))
        term = self.start([harness.DURADU, "--confirm", "plain", "out"], controlling=False)
        term.wait_for_prompt()
        term.type(PASSWORD + b"\n")
        term.wait_for_prompt(b"Please enter your password again\r\n")
        term.type(b"Fuzzy")
        term.proc.send_signal(signal.SIGTSTP)
        _, status = os.waitpid(term.proc.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status))
        self.assertEqual(term.settings(), term.before, "stopped with the settings restored")
        self.assertEqual(term.unread(), b"", "what was typed must not reach the shell")
        term.proc.send_signal(signal.SIGCONT)
        term.wait_for_prompt(b"Please enter your password again\r\n", 2)
        term.type(PASSWORD + b"\n")
        self.assertEqual(term.finish(), 0)
        d = harness.dialog(PASSWORD + b"\n" + PASSWORD + b"\n", wide, confirm=True)
        again = console(harness.PROMPT_AGAIN)
        self.assertEqual(term.output, console(harness.size_lines(len(PLAIN), wide, high, last) + d.text
                                              + harness.finished(1)).replace(again, again + again))
        self.assertEqual(term.settings(), term.before)
        self.assertEqual(harness.decode(self.read("out"), d.key), PLAIN)


class JobShell(Pty):
    """A job-control shell (job_shell.py) on a new pty, with one job at a time."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "job_shell.py")

    def __init__(self, cwd, settings=None):
        self.master, self.slave = os.openpty()
        if settings is not None:
            termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.cooked = termios.tcgetattr(self.slave)
        self.output = b""
        commands_read, self.commands = os.pipe()
        self.reports, reports_write = os.pipe()

        def preexec():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen([sys.executable, "-B", self.SCRIPT, str(commands_read), str(reports_write)],
                                     cwd=cwd, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     pass_fds=(commands_read, reports_write), preexec_fn=preexec)
        os.close(commands_read)
        os.close(reports_write)
        self.pending = b""

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave, self.commands, self.reports):
            os.close(fd)

    def send(self, command):
        os.write(self.commands, (json.dumps(command) + "\n").encode())

    def report(self, what):
        """The shell's answer to the last command, the pty's output read meanwhile."""
        end = time.monotonic() + DEADLINE
        while b"\n" not in self.pending:
            if time.monotonic() > end:
                raise AssertionError("gave up waiting for " + what + "; output so far: %r" % self.output)
            self.pump(0.01)
            ready, _, _ = select.select([self.reports], [], [], 0.01)
            if ready:
                chunk = os.read(self.reports, 4096)
                if not chunk:
                    raise AssertionError("the shell ended; output so far: %r" % self.output)
                self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)

    def command(self, command, what):
        self.send(command)
        return self.report(what)

    def drain(self):
        """Reads what an ended job left in the pty's buffer."""
        while select.select([self.master], [], [], 0.05)[0]:
            self.pump(0)


class JobControl(harness.Case):
    """Runs moved between the background and the foreground of an interactive shell,
    which keeps the terminal raw at its own prompt."""

    def setUp(self):
        super().setUp()
        write_sources(self)

    def programs(self):
        """(argv, expected output for the password, check of dst)."""
        wide, high, last = harness.geometry(len(PLAIN))
        de = harness.dialog(PASSWORD + b"\n", wide)
        return [
            ([harness.DURADU, "plain", "out"],
             harness.size_lines(len(PLAIN), wide, high, last) + de.text + harness.finished(1),
             lambda out: harness.decode(out, de.key) == PLAIN),
            ([harness.VAZAZEVA, "enc", "out"], harness.dialog(PASSWORD + b"\n", 32).text + harness.finished(3),
             lambda out: out == PLAIN),
        ]

    def shell(self, settings=None):
        """A new shell, with no dst left by a run before, on a terminal with these settings."""
        if self.exists("out"):
            os.remove(self.path("out"))
        shell = JobShell(self.dir, settings)
        self.addCleanup(shell.close)
        return shell

    def test_started_in_the_background_then_brought_to_the_foreground(self):
        # The run stops before it asks, with nothing printed of the dialog; brought to the
        # foreground it asks once and reads a line as a terminal in its usual state does,
        # though the shell had it raw when the run started: Enter ends the line and a
        # Backspace takes back the character before it.
        for argv, expected, good in self.programs():
            with self.subTest(argv[0]):
                shell = self.shell()
                shell.command({"run": argv, "background": True}, "the job to start")
                self.assertEqual(shell.command({"wait": True}, "the job to stop"), {"stopped": signal.SIGTTOU})
                self.assertNotIn(b"Please enter your password", shell.output)
                shell.command({"fg": True}, "the job to continue")
                shell.wait_for_prompt()
                shell.type(PASSWORD + b"x\x7f\r")
                self.assertEqual(shell.command({"wait": True}, "the run to end"), {"exited": 0})
                shell.drain()
                self.assertEqual(shell.output, console(expected))
                self.assertTrue(good(self.read("out")))

    def test_killed_while_stopped_in_the_background(self):
        # Stopped at its prompt (Ctrl-Z), then killed as a shell's kill does (the signal,
        # then SIGCONT): the terminal is the shell's then, and stays as the shell has it.
        for argv, _, _ in self.programs():
            with self.subTest(argv[0]):
                shell = self.shell()
                shell.command({"run": argv, "background": False}, "the job to start")
                shell.wait_for_prompt()
                shell.type(b"Fuzzy\x1a")
                self.assertEqual(shell.command({"wait": True}, "the job to stop"), {"stopped": signal.SIGTSTP})
                at_prompt = shell.settings()
                self.assertNotEqual(at_prompt, shell.cooked)
                shell.command({"kill": signal.SIGTERM}, "the signal to be sent")
                self.assertEqual(shell.command({"wait": True}, "the job to end"), {"signaled": signal.SIGTERM})
                shell.drain()
                self.assertEqual(shell.settings(), at_prompt)
                self.assertNotIn(b"Fuzzy", shell.output)
                self.assertFiles({"out": None})

    def bring_back(self, shell, job, via_background):
        """Brings the stopped job to the foreground, after a while in the background if
        asked, and waits for the prompt again with the line hidden."""
        if via_background:
            shell.command({"bg": True}, "the job to continue in the background")
            wait_until_asleep(job)
        shell.command({"fg": True}, "the job to continue")
        shell.until(lambda: shell.output.count(PROMPT_LINE) == 2, "the prompt again")
        shell.until(lambda: not shell.echo(), "echo off again", ECHO_DEADLINE)

    def test_settings_changed_at_the_shell_while_stopped(self):
        # Stopped at its prompt (Ctrl-Z), the run is brought back after `stty -ixon erase
        # ^H` at the shell, at once or after a while in the background: it hides the line
        # from the settings it is given then, so that ^H erases, and leaves those at its end.
        for argv, expected, good in self.programs():
            for via_background in (False, True):
                with self.subTest(argv[0], via_background=via_background):
                    shell = self.shell()
                    changed = job_shell.portable(shell.cooked)
                    changed[0] &= ~termios.IXON
                    changed[6][termios.VERASE] = 8
                    job = shell.command({"run": argv, "background": False}, "the job to start")["pid"]
                    shell.wait_for_prompt()
                    shell.type(b"Fuzzy\x1a")
                    self.assertEqual(shell.command({"wait": True}, "the job to stop"), {"stopped": signal.SIGTSTP})
                    shell.command({"stty": changed}, "the settings to change")
                    self.bring_back(shell, job, via_background)
                    shell.type(PASSWORD + b"x\x08\r")
                    self.assertEqual(shell.command({"wait": True, "left": True}, "the run to end"),
                                     {"exited": 0, "left": changed})
                    shell.drain()
                    self.assertEqual(shell.output, asked_twice(expected))
                    self.assertTrue(good(self.read("out")))

    def test_shell_that_puts_back_a_stopped_jobs_settings(self):
        # As zsh does, the settings the job had when it stopped are put back when it is
        # brought to the foreground. Stopped by SIGSTOP, those are the hidden ones; after a
        # while in the background they are what the run finds on its return, and not the
        # settings to restore: echo is on at its end.
        for argv, expected, good in self.programs():
            with self.subTest(argv[0]):
                shell = self.shell()
                shell.command({"keep_job_settings": True}, "the shell to keep a job's settings")
                job = shell.command({"run": argv, "background": False}, "the job to start")["pid"]
                shell.wait_for_prompt()
                shell.command({"signal": signal.SIGSTOP}, "the signal to be sent")
                self.assertEqual(shell.command({"wait": True}, "the job to stop"), {"stopped": signal.SIGSTOP})
                self.bring_back(shell, job, True)
                shell.type(PASSWORD + b"\r")
                self.assertEqual(shell.command({"wait": True, "left": True}, "the run to end"),
                                 {"exited": 0, "left": job_shell.portable(shell.cooked)})
                shell.drain()
                self.assertEqual(shell.output, asked_twice(expected))
                self.assertTrue(good(self.read("out")))

    def test_background_run_whose_caller_ignores_sigttou(self):
        # The run cannot take the terminal, and uses it as it finds it, as the shell keeps it
        # at its own prompt (here with the signal keys off, which the hidden line keeps
        # so): its prompt comes and it waits, without spending processor time. A SIGTERM
        # then leaves the terminal as found; a line typed to the shell ends the run, which
        # cannot read it, with its own message.
        wide, high, last = harness.geometry(len(PLAIN))
        ticks = os.sysconf("SC_CLK_TCK")
        no_signal_keys = fresh_settings()
        no_signal_keys[3] &= ~termios.ISIG
        for argv, _, _ in self.programs():
            before = harness.size_lines(len(PLAIN), wide, high, last) if argv[0] == harness.DURADU else b""
            for end in ("SIGTERM", "a line typed"):
                with self.subTest(argv[0], end=end):
                    shell = self.shell(no_signal_keys)
                    found = job_shell.portable(job_shell.line_editor_state(shell.cooked))
                    job = shell.command({"run": argv, "background": True, "ignore": [signal.SIGTTOU]},
                                        "the job to start")["pid"]
                    shell.until(lambda: PROMPT_LINE in shell.output, "the prompt")
                    self.assertTrue(shell.settings()[3] & termios.ICANON, "the line hidden")
                    self.assertFalse(shell.settings()[3] & termios.ISIG, "the signal keys as found")
                    spent = cpu_ticks(job)
                    waited = time.monotonic() + 1
                    while time.monotonic() < waited:
                        shell.pump()
                    self.assertLess(cpu_ticks(job) - spent, ticks / 4, "processor time spent waiting")
                    if end == "SIGTERM":
                        shell.command({"kill": signal.SIGTERM}, "the signal to be sent")
                        ended, transcript = {"signaled": signal.SIGTERM}, before + harness.PROMPT
                    else:
                        shell.type(b"ls\r")
                        ended, transcript = {"exited": 1}, before + harness.PROMPT + NOT_FOREGROUND
                    self.assertEqual(shell.command({"wait": True, "left": True}, "the job to end"),
                                     dict(ended, left=found))
                    shell.drain()
                    self.assertEqual(shell.output, console(transcript))
                    self.assertFiles({"out": None})


class PipedConsole(harness.Case):
    """With pipes for the console, the prompt is out before the password is waited for."""

    def start_at_prompt(self, argv, preexec_fn=None):
        """The program with pipes for standard input and output, once its prompt is out."""
        proc = subprocess.Popen(argv, cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                preexec_fn=preexec_fn)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.stdin.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
        output = b""
        end = time.monotonic() + ECHO_DEADLINE
        while not output.endswith(b"Please enter your password\n"):
            self.assertLess(time.monotonic(), end, "no prompt while waiting for the password: %r" % output)
            ready, _, _ = select.select([proc.stdout], [], [], 0.05)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                self.assertTrue(chunk, "output ended before the password")
                output += chunk
        return proc, output

    def programs(self):
        self.write("plain", PLAIN)
        self.write("enc", harness.encode(PLAIN, harness.key_of(PASSWORD + b"\n"), 32, 15))
        return [[harness.DURADU, "plain", "out"], [harness.VAZAZEVA, "enc", "out"]]

    def transcript(self, argv):
        """The whole output of a run of programs() given the password."""
        if argv[0] == harness.DURADU:
            wide, high, last = harness.geometry(len(PLAIN))
            return (harness.size_lines(len(PLAIN), wide, high, last)
                    + harness.dialog(PASSWORD + b"\n", wide).text + harness.finished(1))
        return harness.dialog(PASSWORD + b"\n", 32).text + harness.finished(3)

    def test_terminating_signal_at_prompt_without_a_terminal(self):
        # Caught although no terminal setting needs restoring: a dst of the run's own is
        # removed, an existing one is left as it was, and the signal ends the process.
        for argv in self.programs():
            for signo in (signal.SIGTERM, signal.SIGINT):
                for dst in (None, b"existing dst"):
                    with self.subTest(argv[0], signal=signo, dst=dst):
                        if dst is None:
                            if self.exists("out"):
                                os.remove(self.path("out"))
                        else:
                            self.write("out", dst)
                        proc, _ = self.start_at_prompt(argv)
                        proc.send_signal(signo)
                        self.assertEqual(proc.wait(timeout=harness.RUN_TIMEOUT), -signo)
                        self.assertFiles({"out": dst})

    def test_signals_the_caller_ignores(self):
        # As under nohup, or in a background job of a script: the signals stay ignored and
        # the run goes on to its end.
        ignored = (signal.SIGHUP, signal.SIGINT)

        def ignore():
            for signo in ignored:
                signal.signal(signo, signal.SIG_IGN)

        for argv in self.programs():
            with self.subTest(argv[0]):
                if self.exists("out"):
                    os.remove(self.path("out"))
                proc, output = self.start_at_prompt(argv, preexec_fn=ignore)
                for signo in ignored:
                    proc.send_signal(signo)
                proc.stdin.write(PASSWORD + b"\n")
                proc.stdin.close()
                output += proc.stdout.read()
                self.assertEqual(proc.wait(timeout=harness.RUN_TIMEOUT), 0)
                self.assertEqual(output, self.transcript(argv))
                self.assertTrue(self.exists("out"))

    def test_other_run_finished_into_the_same_dst(self):
        # Run A created dst and waits at its prompt; run B opens that same, empty file,
        # finishes and writes its records there. A signal to A then leaves B's output.
        for argv in self.programs():
            with self.subTest(argv[0]):
                if self.exists("out"):
                    os.remove(self.path("out"))
                waiting, _ = self.start_at_prompt(argv)
                self.assertTrue(self.exists("out"), "the first run has created dst")
                other = harness.run(argv[0], argv[1:], PASSWORD + b"\n", cwd=self.dir)
                self.assertEqual(other.status, 0)
                finished = self.read("out")
                self.assertNotEqual(finished, b"")
                waiting.send_signal(signal.SIGINT)
                self.assertEqual(waiting.wait(timeout=harness.RUN_TIMEOUT), -signal.SIGINT)
                self.assertFiles({"out": finished})

    def test_no_core_dump(self):
        # Core dumps allowed by the caller: a SIGQUIT at the prompt, whose default action
        # dumps core, must still write none, or the password could be on disk.
        def allow_cores():
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

        control = subprocess.Popen(["sh", "-c", "kill -QUIT $$"], cwd=self.dir, preexec_fn=allow_cores)
        _, status, _ = os.wait4(control.pid, 0)
        control.returncode = -signal.SIGQUIT
        if not os.WCOREDUMP(status):
            self.skipTest("this machine writes no core even for a program that allows it")
        for name in self.listing():
            if name.startswith("core"):
                os.remove(self.path(name))
        for argv in self.programs():
            with self.subTest(argv[0]):
                proc, _ = self.start_at_prompt(argv, preexec_fn=allow_cores)
                proc.send_signal(signal.SIGQUIT)
                _, status, _ = os.wait4(proc.pid, 0)
                proc.returncode = -signal.SIGQUIT
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGQUIT)
                self.assertFalse(os.WCOREDUMP(status), "a core was dumped")
                self.assertEqual([n for n in self.listing() if n.startswith("core")], [])

    def test_prompt_before_password(self):
        for argv in self.programs():
            with self.subTest(argv[0]):
                proc, output = self.start_at_prompt(argv)
                proc.stdin.write(PASSWORD + b"\n")
                proc.stdin.close()
                output += proc.stdout.read()
                self.assertEqual(proc.wait(timeout=harness.RUN_TIMEOUT), 0)
                self.assertEqual(output, self.transcript(argv))

if __name__ == "__main__":
    harness.main()
