#!/usr/bin/env python3
"""run-limits.py [--limit S] [--stall S] [--name TEXT] -- COMMAND...

Runs COMMAND in a process group of its own, passes its standard output and
error through, and ends the whole group (TERM, then KILL five seconds later)
when it hangs:
  --limit S  it has run S seconds (0: no limit);
  --stall S  neither stream has said anything for S seconds (0: no such
             limit): a test that reports progress fails only when it stops.
Either prints one line saying which limit ended it and exits 124, as timeout(1)
does; otherwise the exit status is COMMAND's. With WINE_RUN_TIMES set to a
file, a line "NAME SECONDS LONGEST-SILENCE" is added to it at the end: how the
limits of a test are measured (docs/developer-guide.md, time limits).

The group reaches every process the command starts that does not leave it,
Windows programs that a Wine program starts included, and those inside a
namespace entered by nsenter.
"""

import argparse
import os
import selectors
import signal
import subprocess
import sys
import time

# After the command has ended, a program it left behind may still hold its
# output open: the rest is read for this long at most.
DRAIN_SECONDS = 5
GRACE_SECONDS = 5


def end_group(process):
    for sig, wait in ((signal.SIGTERM, GRACE_SECONDS), (signal.SIGKILL, None)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        if wait is None:
            break
        try:
            process.wait(timeout=wait)
            # The leader is gone; the rest of the group goes too.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            return
        except subprocess.TimeoutExpired:
            continue
    process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit", type=float, default=0)
    parser.add_argument("--stall", type=float, default=0)
    parser.add_argument("--name", default="")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    name = args.name or os.path.basename(command[0])

    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)

    # Whoever ends this runner (ctest at its own limit) ends the group too.
    def forward(signum, _frame):
        end_group(process)
        sys.exit(128 + signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)
    outputs = {process.stdout.fileno(): sys.stdout.buffer, process.stderr.fileno(): sys.stderr.buffer}
    selector = selectors.DefaultSelector()
    for stream in (process.stdout, process.stderr):
        os.set_blocking(stream.fileno(), False)
        selector.register(stream, selectors.EVENT_READ)

    start = last_output = time.monotonic()
    longest_silence = 0.0
    ended_by = None
    exit_seen = None
    while selector.get_map():
        now = time.monotonic()
        deadlines = []
        if exit_seen is not None:
            deadlines.append(exit_seen + DRAIN_SECONDS)
        else:
            if args.limit > 0:
                deadlines.append(start + args.limit)
            if args.stall > 0:
                deadlines.append(last_output + args.stall)
        if process.poll() is not None and exit_seen is None:
            exit_seen = now
            continue
        wait = min(deadlines) - now if deadlines else None
        # The command's end is noticed within a second even while its output
        # stays open.
        wait = 1.0 if wait is None else max(0.0, min(wait, 1.0))
        events = selector.select(wait)
        now = time.monotonic()
        for key, _ in events:
            data = os.read(key.fd, 65536)
            if not data:
                selector.unregister(key.fileobj)
                continue
            longest_silence = max(longest_silence, now - last_output)
            last_output = now
            out = outputs[key.fd]
            out.write(data)
            out.flush()
        if exit_seen is not None:
            if now >= exit_seen + DRAIN_SECONDS:
                break
            continue
        if args.limit > 0 and now - start >= args.limit:
            ended_by = f"{name}: still running after its limit of {args.limit:.0f} s: ended"
        elif args.stall > 0 and now - last_output >= args.stall:
            ended_by = (f"{name}: no output for {args.stall:.0f} s (a stall; it had run "
                        f"{now - start:.0f} s): ended")
        if ended_by:
            sys.stdout.flush()
            print(f"wine-run: {ended_by}", file=sys.stderr, flush=True)
            end_group(process)
            break
    for stream in (process.stdout, process.stderr):
        stream.close()
    status = 124 if ended_by else process.wait()
    now = time.monotonic()
    longest_silence = max(longest_silence, min(now, exit_seen or now) - last_output)
    times = os.environ.get("WINE_RUN_TIMES")
    if times:
        with open(times, "a", encoding="utf-8") as f:
            f.write(f"{name} {now - start:.1f} {longest_silence:.1f}\n")
    if status < 0:
        # Killed by a signal: as a shell reports it.
        status = 128 - status
    return status


if __name__ == "__main__":
    sys.exit(main())
