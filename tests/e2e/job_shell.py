"""A job-control shell for the terminal tests, driven by the test instead of a user.

    python3 job_shell.py COMMAND_FD REPORT_FD

Started as the leader of a new session whose controlling terminal is its standard
input. It reads one JSON command a line from COMMAND_FD and answers each with one JSON
line on REPORT_FD:

    {"run": ARGV, "background": BOOL}  start a job in a process group of its own -> {"pid": N};
                                       with "ignore": [SIGNO, ...] the job starts with
                                       those signals ignored
    {"fg": true}                       give the job the terminal and continue it -> {}
    {"bg": true}                       continue the job in the background -> {}
    {"kill": SIGNO}                    send the job SIGNO, then SIGCONT, as a shell's kill does -> {}
    {"signal": SIGNO}                  send the job SIGNO alone -> {}
    {"wait": true}                     wait until the job stops or ends ->
                                       {"stopped": SIGNO} / {"exited": STATUS} / {"signaled": SIGNO};
                                       with "left": true, also {"left": SETTINGS}, the
                                       terminal's settings as the job left them
    {"stty": SETTINGS}                 the settings it gives its jobs from now on, as
                                       stty run at its prompt leaves them -> {}
    {"keep_job_settings": true}        from now on, as zsh does, save a stopped job's
                                       settings and put them back when it brings the
                                       job to the foreground -> {}

SETTINGS are termios settings in portable(settings) form. As an interactive shell does,
it keeps the terminal in its line editor's raw state while it waits at its own prompt
(a job in the background, or none), and in the state it found while a job is in the
foreground.
"""

import json
import os
import signal
import sys
import termios

TTY = 0


def line_editor_state(cooked):
    """Characters one at a time, no echo, carriage return passed as it is."""
    raw = list(cooked)
    raw[0] &= ~(termios.ICRNL | termios.INLCR)
    raw[3] &= ~(termios.ICANON | termios.ECHO)
    raw[6] = list(cooked[6])
    raw[6][termios.VMIN] = 1
    raw[6][termios.VTIME] = 0
    return raw


def portable(settings):
    """termios settings as JSON carries them and tcsetattr takes them: the special
    characters as numbers."""
    return settings[:6] + [[c if isinstance(c, int) else c[0] for c in settings[6]]]


def main():
    commands = os.fdopen(int(sys.argv[1]), "r")
    reports = os.fdopen(int(sys.argv[2]), "w")
    # A shell is never stopped by the terminal it controls.
    for signo in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT, signal.SIGQUIT):
        signal.signal(signo, signal.SIG_IGN)
    cooked = termios.tcgetattr(TTY)
    at_prompt = line_editor_state(cooked)
    shell_group = os.getpgrp()
    job = None
    keep_job_settings = False
    job_settings = None

    def take_terminal():
        os.tcsetpgrp(TTY, shell_group)
        termios.tcsetattr(TTY, termios.TCSANOW, cooked)
        termios.tcsetattr(TTY, termios.TCSANOW, at_prompt)

    termios.tcsetattr(TTY, termios.TCSANOW, at_prompt)
    for line in commands:
        command = json.loads(line)
        answer = {}
        if "run" in command:
            background = command["background"]
            ignored = command.get("ignore", [])
            job_settings = None
            if not background:
                termios.tcsetattr(TTY, termios.TCSANOW, cooked)
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                if not background:
                    os.tcsetpgrp(TTY, os.getpgrp())
                for signo in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT, signal.SIGQUIT):
                    signal.signal(signo, signal.SIG_DFL)
                for signo in ignored:
                    signal.signal(signo, signal.SIG_IGN)
                os.execv(command["run"][0], command["run"])
            # Made by both sides, as shells do: whichever comes first. Once the job has
            # started its program the shell may no longer, nor does it need to.
            try:
                os.setpgid(job, job)
            except PermissionError:
                pass
            if not background:
                os.tcsetpgrp(TTY, job)
            answer = {"pid": job}
        elif "fg" in command:
            termios.tcsetattr(TTY, termios.TCSANOW, cooked if job_settings is None else job_settings)
            os.tcsetpgrp(TTY, job)
            os.killpg(job, signal.SIGCONT)
        elif "bg" in command:
            os.killpg(job, signal.SIGCONT)
        elif "kill" in command:
            os.killpg(job, command["kill"])
            os.killpg(job, signal.SIGCONT)
        elif "signal" in command:
            os.killpg(job, command["signal"])
        elif "wait" in command:
            _, status = os.waitpid(job, os.WUNTRACED)
            left = termios.tcgetattr(TTY)
            if keep_job_settings and os.WIFSTOPPED(status):
                job_settings = left
            take_terminal()
            if os.WIFSTOPPED(status):
                answer = {"stopped": os.WSTOPSIG(status)}
            elif os.WIFSIGNALED(status):
                answer = {"signaled": os.WTERMSIG(status)}
            else:
                answer = {"exited": os.WEXITSTATUS(status)}
            if command.get("left"):
                answer["left"] = portable(left)
        elif "stty" in command:
            cooked = command["stty"]
            at_prompt = line_editor_state(cooked)
            termios.tcsetattr(TTY, termios.TCSANOW, at_prompt)
        elif "keep_job_settings" in command:
            keep_job_settings = True
        reports.write(json.dumps(answer) + "\n")
        reports.flush()


if __name__ == "__main__":
    main()
