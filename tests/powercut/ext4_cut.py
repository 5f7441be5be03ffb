#!/usr/bin/env python3
"""Power cuts on a real file system: ext4 on a loop device, mounted with a long
commit interval so that what a program has not flushed stays in memory.

For each scenario and each file step N of the agent (the real file code, paused
before its Nth step), and once more where it reports success: a fresh game
folder on the mounted image, synced; the agent started and waited for until it
pauses; then the image file copied as it is, without a sync, which is the disk
as a power cut at that instant leaves it. The copy is mounted (its journal
replays). From the report of success on (the instant it is posted included),
the folder as the game reads it, before anything is started, must be the new
state, whole: the game never starts the installer or Tavrel, so nothing would
repair it; only the program's own leftovers may be beside it. Then the next
start's recovery runs there, and the folder must be the old or the new state,
whole; from the report of success on, the new one.

Needs root and a loop device; exits with 77 (skipped) where it cannot mount.
"""

import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import scenarios as sc

SKIPPED = 77


def run(*command):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def why_no_mount():
    if os.geteuid() != 0:
        return "not root: mounting a loop device needs root"
    if not os.path.exists("/dev/loop-control"):
        return "no loop device (/dev/loop-control is missing)"
    for tool in ("mkfs.ext4", "mount", "umount"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    return None


def unmount_if_mounted(point):
    point = os.path.abspath(point)
    with open("/proc/mounts") as mounts:
        if any(line.split()[1] == point for line in mounts):
            run("umount", point)


def main():
    args = sc.parse_arguments()

    reason = why_no_mount()
    work = Path(args.work).absolute()
    disk, after = work / "disk", work / "after"
    image, cut = work / "disk.img", work / "cut.img"
    if reason is None:
        for point in (after, disk):
            if point.exists():
                unmount_if_mounted(point)
        shutil.rmtree(work, ignore_errors=True)
        disk.mkdir(parents=True)
        after.mkdir()
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        run("mkfs.ext4", "-q", "-F", str(image))
        try:
            run("mount", "-o", "loop,commit=30", str(image), str(disk))
        except subprocess.CalledProcessError as error:
            reason = "cannot mount a loop device: " + error.stderr.decode(errors="replace").strip()
    if reason is not None:
        print("powercut.ext4: SKIPPED, " + reason)
        return SKIPPED

    wine = sc.Wine(args.wine_run, args.state,
                   {"savetool": args.savetool_agent, "installer": args.installer_agent})
    step_file = work / "step.txt"
    failures = []
    started = time.monotonic()
    try:
        for scenario in sc.scenarios(args.payload):
            if args.only and args.only not in scenario.name:
                continue
            print("\n%s (ext4, commit=30)" % scenario.name)
            # "after the cut" is the folder as the game reads it, the program's
            # own leftovers counted after it; "game" in the verdict is its check.
            print("%-5s %-24s %-40s %-24s %s" % ("step", "cut before", "after the cut",
                                                 "after the next start", "verdict"))
            slug = scenario.name.replace(" ", "-")
            real_seen = set()
            real_exe = args.ombrix if scenario.program == "installer" else args.tavrel
            reported = False
            attempt = 0
            step = 0
            while step < 1000:
                step += 1
                attempt += 1
                relative = Path("cuts") / ("%s-%d-%d" % (slug, step, attempt)) / "game"
                folder = disk / relative
                sc.write_folder(folder, scenario.before)
                # The starting state on the disk, once: what follows is the agent's.
                run("sync", "-f", str(disk))
                if step_file.exists():
                    step_file.unlink()
                process = wine.start(scenario.program,
                                     [sc.windows_path(folder, folder=True)] + scenario.arguments
                                     + [str(step), "powercut-paused", sc.windows_path(step_file),
                                        "--reported"])
                try:
                    name = sc.wait_for_pause(process, step_file, 120)
                    if name is not None:
                        # The disk as it is at this instant, not a byte flushed more.
                        run("cp", "--sparse=always", str(image), str(cut))
                finally:
                    sc.end_process(process)
                if name is None and process.returncode != 0 and attempt < 3:
                    # Wine under load now and then fails to start a program: the
                    # same step again, in a fresh folder, before it counts.
                    process.output.seek(0)
                    print("(step %d: the agent ended with %s before any pause; again: %s)"
                          % (step, process.returncode,
                             process.output.read().decode(errors="replace").strip()[-200:]))
                    step -= 1
                    continue
                attempt = 0
                if name is None:
                    done = sc.describe(sc.read_folder(folder), scenario)
                    if process.returncode != 0 or done != "new":
                        failures.append("%s: the run without a cut ended with %s, folder %s"
                                        % (scenario.name, process.returncode, done))
                    if not reported:
                        failures.append("%s: the agent never paused where it reports success"
                                        % scenario.name)
                    break
                run("mount", "-o", "loop", str(cut), str(after))
                try:
                    copy = after / relative
                    content = sc.read_folder(copy)
                    at_cut = sc.summary(content, scenario)
                    game = sc.game_view(content, scenario)
                    real = None
                    if (real_exe and name in ("reported", "rename over", "replace")
                            and name not in real_seen):
                        real_seen.add(name)
                        real = work / "real" / slug / str(step)
                        real.parent.mkdir(parents=True, exist_ok=True)
                        run("cp", "-a", str(copy), str(real))
                    outcome = wine.recover(scenario.program, [copy], work / "recover")[0]
                    next_start = sc.describe(sc.read_folder(copy), scenario)
                finally:
                    run("umount", str(after))
                    cut.unlink()
                # From the report of success on, only the new state will do: as
                # the game reads the folder, and after the next start.
                reported = reported or name == "reported"
                expected = ("new",) if reported else ("old", "new")
                verdict = "ok" if next_start in expected else "FAIL"
                if verdict != "ok":
                    failures.append("%s, cut before step %d (%s): %s after the next start"
                                    % (scenario.name, step, name, next_start))
                if reported:
                    verdict += ", game ok" if game == "new" else ", GAME FAIL"
                    if game != "new":
                        failures.append("%s, cut before step %d (%s): the game reads %s"
                                        % (scenario.name, step, name, game))
                if real is not None:
                    # The real program's start on the same cut agrees with the agent's.
                    sc.real_program_start(wine, real_exe, real)
                    by_program = sc.describe(sc.read_folder(real), scenario)
                    program = Path(real_exe).name
                    verdict += ", %s too" % program if by_program == next_start else \
                        ", %s DIFFERS: %s" % (program, by_program)
                    if by_program != next_start:
                        failures.append("%s, cut before step %d: %s's start left %s, "
                                        "the agent's %s" % (scenario.name, step, program,
                                                            by_program, next_start))
                if outcome != "ok":
                    next_start += " (recovery: %s)" % outcome
                print("%-5d %-24s %-40s %-24s %s" % (step, name, at_cut, next_start, verdict),
                      flush=True)
    finally:
        unmount_if_mounted(after)
        unmount_if_mounted(disk)
        shutil.rmtree(work, ignore_errors=True)
    print("\npowercut.ext4: %.0f s" % (time.monotonic() - started))
    if failures:
        print("FAILED: a cut left a state that the next start did not make old or new, "
              "or undid a reported success, or after a reported success the game reads "
              "other than the new state:")
        for failure in failures:
            print("  " + failure)
        return 1
    print("every cut: the next start gave the old or the new state, and the new one after "
          "success; after success the game read the new state without any start")
    return 0


if __name__ == "__main__":
    sys.exit(main())
