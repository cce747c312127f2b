#!/usr/bin/python3
# A program on a pseudo-terminal of its own, relayed to this process's
# standard input and output: for a terminal emulator that is no program (a
# web terminal in a page) to play a player in. Its standard error gets the
# line "pid N" once the program is started (N its process, the leader of
# its own session and process group), and "status N" (its exit status, or
# 128 + the signal that ended it) once it has ended and its output has all
# been relayed. Exit status 0, 2 for a bad command line.
#
#   pty_bridge.py COLUMNS ROWS PROGRAM [ARGUMENT...]
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios


def main():
    if len(sys.argv) < 4:
        sys.stderr.write("usage: pty_bridge.py COLUMNS ROWS PROGRAM [ARGUMENT...]\n")
        return 2
    try:
        columns, rows = int(sys.argv[1]), int(sys.argv[2])
    except ValueError:
        columns = rows = 0
    if not (1 <= columns <= 1000 and 1 <= rows <= 1000):
        sys.stderr.write("pty_bridge.py: COLUMNS and ROWS are numbers from 1 to 1000\n")
        return 2
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(sys.argv[3:], stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                             preexec_fn=controlling_terminal, close_fds=True)
    os.close(slave)
    sys.stderr.write("pid %d\n" % child.pid)
    sys.stderr.flush()
    # Signals for the program go to it, by its process group.
    for s in (signal.SIGTERM, signal.SIGINT):
        signal.signal(s, lambda number, frame: os.killpg(child.pid, number))
    stdin, stdout = sys.stdin.fileno(), sys.stdout.fileno()
    watched = [master, stdin]
    while True:
        try:
            ready, _, _ = select.select(watched, [], [], 0.1)
        except InterruptedError:
            continue
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            os.write(stdout, data)
        if stdin in ready:
            data = os.read(stdin, 65536)
            if data:
                os.write(master, data)
            else:
                watched.remove(stdin)
    status = child.wait()
    sys.stderr.write("status %d\n" % (128 - status if status < 0 else status))
    sys.stderr.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
