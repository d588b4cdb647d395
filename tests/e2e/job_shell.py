"""A job-control shell for the terminal tests, driven by the test instead of a user.

    python3 job_shell.py COMMAND_FD REPORT_FD

Started as the leader of a new session whose controlling terminal is its standard
input. It reads one JSON command a line from COMMAND_FD and answers each with one JSON
line on REPORT_FD:

    {"run": ARGV, "background": BOOL}  start a job in a process group of its own -> {"pid": N}
    {"fg": true}                       give the job the terminal and continue it -> {}
    {"kill": SIGNO}                    send the job SIGNO, then SIGCONT, as a shell's kill does -> {}
    {"wait": true}                     wait until the job stops or ends ->
                                       {"stopped": SIGNO} / {"exited": STATUS} / {"signaled": SIGNO}

As an interactive shell does, it keeps the terminal in its line editor's raw state
while it waits at its own prompt (a job in the background, or none), and in the state
it found while a job is in the foreground.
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
            if not background:
                termios.tcsetattr(TTY, termios.TCSANOW, cooked)
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                if not background:
                    os.tcsetpgrp(TTY, os.getpgrp())
                for signo in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT, signal.SIGQUIT):
                    signal.signal(signo, signal.SIG_DFL)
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
            termios.tcsetattr(TTY, termios.TCSANOW, cooked)
            os.tcsetpgrp(TTY, job)
            os.killpg(job, signal.SIGCONT)
        elif "kill" in command:
            os.killpg(job, command["kill"])
            os.killpg(job, signal.SIGCONT)
        elif "wait" in command:
            _, status = os.waitpid(job, os.WUNTRACED)
            take_terminal()
            if os.WIFSTOPPED(status):
                answer = {"stopped": os.WSTOPSIG(status)}
            elif os.WIFSIGNALED(status):
                answer = {"signaled": os.WTERMSIG(status)}
            else:
                answer = {"exited": os.WEXITSTATUS(status)}
        reports.write(json.dumps(answer) + "\n")
        reports.flush()


if __name__ == "__main__":
    main()
