#!/usr/bin/env python3
"""Power cuts on file systems that keep no order among directory entries
(FAT32, exFAT, some network shares): a model.

One run of the agent records every file operation it makes (its --log). A cut
after any operation k may leave on the disk any subset of the directory
operations (create, rename, link, delete, folders) made since the last flush of
their folder, and a file's data only as of its last flush: data written since is
modelled as lost, half written (the flushed bytes, then the first half of those
written after them), written as zeros of the length the file had reached (its
size on the disk but not its data: NTFS past its valid data length; FAT may
show stale bytes there instead, which zeros stand for) or whole. Every file not
flushed since its last write, the journal too, takes each of these: with the
subsets of directory operations at the edges (at most one lost, or at most one
kept) every combination of the files' choices, with the subsets between them
one choice for all the files (every combination with every subset gave the
installer's scenarios two and a half times the states, a run too long for the
test command). The kept operations are replayed on a model of the run's
starting folder (names to files, so that hard links stay one file), and each
distinct result is built as a real folder with Linux calls.

Two views are judged. The game's: a state that a cut at or after the report of
success leaves, read as it is, before anything starts (the game never starts
the installer or Tavrel), must be the new state, whole, with at most the
program's own leftovers beside it. The next start's: the recovery (the agent's
--recover-list, under Wine) runs on every state, and each must end as the old
or the new state, whole; after the report of success, the new one.

Where more than LIMIT directory operations are unflushed at a cut, not every
subset is tried: those losing at most two, those keeping at most two, and a
fixed random sample of the rest; where more than PER_FILE files have unflushed
data, they take one choice for all even at the edges; the report says where.
"""

import hashlib
import itertools
import os
import random
import shutil
import sys
import time
from pathlib import Path

import scenarios as sc

LIMIT = 12
SAMPLE = 300
PER_FILE = 3
DATA = ("whole", "lost", "half", "zeros")
CREATES = {1, 2, 4}  # CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS
TRUNCATES = {2, 5}   # CREATE_ALWAYS, TRUNCATE_EXISTING


def unix_path(windows):
    text = windows
    for prefix in ("\\\\?\\", "\\??\\"):
        if text.startswith(prefix):
            text = text[len(prefix):]
    if not (len(text) > 2 and text[0] in "zZ" and text[1] == ":"):
        raise ValueError("not a path on drive Z: " + windows)
    return os.path.normpath(text[2:].replace("\\", "/"))


class Op:
    """One logged operation: its kind, its fields as logged, its outcome, and
    its paths relative to the game folder (name())."""

    def __init__(self, index, fields, root):
        self.index = index
        self.kind = fields[0]
        self.fields = fields
        self.ok = fields[-1] == "ok"

        def name(windows):
            path = unix_path(windows)
            relative = os.path.relpath(path, root)
            if relative.startswith(".."):
                raise ValueError("an operation outside the game folder: " + path)
            return relative

        self.name = name
        self.text = self._text(root)

    def _text(self, root):
        f = self.fields
        short = lambda w: os.path.relpath(unix_path(w), root)
        if self.kind == "open":
            return "%s(%s)" % ("create" if int(f[2]) in CREATES else "open", short(f[4]))
        if self.kind == "write":
            return "write(%s bytes at %s)" % (len(f[3]) // 2, f[2])
        if self.kind in ("flush", "close", "deleteonclose"):
            return "%s(handle)" % self.kind
        if self.kind == "move":
            return "move(%s -> %s%s)" % (short(f[1]), short(f[2]), ", replace" if f[3] == "1" else "")
        if self.kind in ("replace", "link"):
            return "%s(%s, %s)" % (self.kind, short(f[1]), short(f[2]))
        if self.kind in ("delete", "mkdir", "rmdir", "flushfolder"):
            return "%s(%s)" % (self.kind, short(f[1]))
        return self.kind


def parse_log(path, root):
    """The operations, and how many of them came before the report of success
    (None if there was none)."""
    ops = []
    reported_at = None
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        fields = line.split("\t")
        if fields[0] == "note":
            if fields[1] == "reported" and reported_at is None:
                reported_at = len(ops)
            continue
        ops.append(Op(len(ops), fields, root))
    return ops, reported_at


class Inode:
    def __init__(self, data=b""):
        self.current = data
        self.durable = data


def directory_steps(op, handles):
    """The directory operations of `op` against the model, in order, as
    (kind, arguments, folders whose flush makes it durable)."""
    f = op.fields
    parent = lambda rel: os.path.dirname(rel) or "."
    if op.kind == "open" and int(f[2]) in CREATES:
        return [("create", (op.name(f[4]), int(f[2]), f[1]), {parent(op.name(f[4]))})]
    if op.kind == "move":
        a, b = op.name(f[1]), op.name(f[2])
        return [("rename", (a, b, f[3] == "1"), {parent(a), parent(b)})]
    if op.kind == "link":
        a, b = op.name(f[1]), op.name(f[2])
        return [("link", (a, b), {parent(b)})]
    if op.kind == "delete":
        a = op.name(f[1])
        return [("unlink", (a,), {parent(a)})]
    if op.kind == "close" and f[1] in handles.get("doomed", {}):
        a = handles["doomed"][f[1]]
        return [("unlink", (a,), {parent(a)})]
    if op.kind == "mkdir":
        a = op.name(f[1])
        return [("mkdir", (a,), {parent(a)})]
    if op.kind == "rmdir":
        a = op.name(f[1])
        return [("rmdir", (a,), {parent(a)})]
    if op.kind == "replace":
        # What Wine's ReplaceFile does without a backup name: a temporary file
        # in the replaced file's folder takes the replaced file, goes, and the
        # replacement is renamed in.
        replaced, replacement = op.name(f[1]), op.name(f[2])
        temp = os.path.join(parent(replaced), "rf0000.tmp")
        folder = {parent(replaced)}
        return [("create", (temp, 1, None), folder),
                ("rename", (replaced, temp, True), folder),
                ("unlink", (temp,), folder),
                ("rename", (replacement, replaced, True), {parent(replacement)} | folder)]
    return []


class Model:
    """The folder as the disk holds it after a cut: names to inodes."""

    def __init__(self, initial):
        self.names = {name: Inode(data) for name, data in initial.items()}
        self.folders = set()
        self.handles = {}

    def apply_directory(self, kind, arguments, kept):
        """Applies one directory operation; a lost one leaves the entries."""
        if kind == "create":
            name, _, handle = arguments
            if name in self.names:
                inode = self.names[name]
            else:
                inode = Inode()
                if kept:
                    self.names[name] = inode
            if handle is not None:
                self.handles[handle] = inode
            return
        if not kept:
            return
        if kind == "rename":
            source, target, replace = arguments
            if source in self.names and (replace or target not in self.names):
                self.names[target] = self.names.pop(source)
        elif kind == "link":
            existing, new = arguments
            if existing in self.names and new not in self.names:
                self.names[new] = self.names[existing]
        elif kind == "unlink":
            self.names.pop(arguments[0], None)
        elif kind == "mkdir":
            self.folders.add(arguments[0])
        elif kind == "rmdir":
            self.folders.discard(arguments[0])


def replay(ops, initial, cut, lost):
    """The model after the first `cut` operations, `lost` (a set of
    (operation, sub-step)) being the directory operations that never reached
    the disk."""
    model = Model(initial)
    doomed = {}
    for op in ops[:cut]:
        if not op.ok:
            continue
        f = op.fields
        if op.kind == "open":
            disposition = int(f[2])
            name = op.name(f[4])
            if name in model.names or disposition not in CREATES:
                inode = model.names.get(name)
                if inode is None:
                    inode = Inode()
                model.handles[f[1]] = inode
                if disposition in TRUNCATES:
                    inode.current = b""
                continue
        steps = directory_steps(op, {"doomed": doomed})
        for sub, (kind, arguments, _) in enumerate(steps):
            model.apply_directory(kind, arguments, (op.index, sub) not in lost)
        if op.kind == "write":
            inode = model.handles[f[1]]
            offset, data = int(f[2]), bytes.fromhex(f[3])
            body = inode.current.ljust(offset, b"\0")
            inode.current = body[:offset] + data + body[offset + len(data):]
        elif op.kind == "flush":
            inode = model.handles[f[1]]
            inode.durable = inode.current
        elif op.kind == "deleteonclose":
            for name, inode in model.names.items():
                if inode is model.handles.get(f[1]):
                    doomed[f[1]] = name
    return model


def pending(ops, cut):
    """The directory operations among the first `cut` not made durable by a
    later flush of their folders."""
    result = []
    doomed = {}
    # Walk forwards, keeping for each operation the folders flushed after it.
    flush_positions = {}
    for op in ops[:cut]:
        if op.ok and op.kind == "flushfolder":
            flush_positions.setdefault(op.name(op.fields[1]), []).append(op.index)
    for op in ops[:cut]:
        if not op.ok:
            continue
        if op.kind == "deleteonclose":
            doomed[op.fields[1]] = True
        for sub, (kind, arguments, folders) in enumerate(
                directory_steps(op, {"doomed": {h: "" for h in doomed}})):
            durable = all(any(position > op.index for position in flush_positions.get(folder, []))
                          for folder in folders)
            if not durable:
                result.append((op.index, sub, kind, arguments))
    return result


def flushed_after_create(ops, index, cut):
    """Whether operation `index` created a file that a flush through the same
    handle reached before the cut. FAT's drivers (Windows' and Linux's) write a
    file's own directory entry when the file is flushed; the strict model does
    not count on it, and the report says how many failures remain where it can."""
    op = ops[index]
    if op.kind != "open":
        return False
    handle = op.fields[1]
    for later in ops[index + 1:cut]:
        if later.fields[1:2] == [handle]:
            if later.kind == "flush" and later.ok:
                return True
            if later.kind == "close":
                return False
    return False


def subsets(items, rng):
    """Sets of lost operations to try; whether they are all of them."""
    n = len(items)
    if n <= LIMIT:
        for size in range(n + 1):
            yield from itertools.combinations(items, size)
        return
    seen = set()
    for size in (0, 1, 2, n - 1, n, n - 2):
        for chosen in itertools.combinations(items, size):
            seen.add(chosen)
            yield chosen
    for _ in range(SAMPLE):
        chosen = tuple(item for item in items if rng.random() < 0.5)
        if chosen not in seen:
            seen.add(chosen)
            yield chosen


def unflushed_files(model):
    """The visible files written since their last flush, each once (hard links
    are one file), in the order of their first name."""
    seen, result = set(), []
    for name in sorted(model.names):
        inode = model.names[name]
        if inode.current != inode.durable and id(inode) not in seen:
            seen.add(id(inode))
            result.append((name, inode))
    return result


def data_choices(model, every):
    """What each unflushed file's data became, as {id(inode): choice}: with
    `every`, every combination unless more than PER_FILE files are unflushed,
    else one choice for all; and whether `every` was not met."""
    files = unflushed_files(model)
    if not every or len(files) > PER_FILE:
        return ([{id(inode): choice for _, inode in files} for choice in DATA],
                every and len(files) > PER_FILE)
    return [{id(inode): choice for (_, inode), choice in zip(files, combination)}
            for combination in itertools.product(DATA, repeat=len(files))], False


def data_text(model, choice):
    """The choice in a report's words: each file whose data is not whole."""
    parts = ["%s %s" % (name, choice[id(inode)]) for name, inode in unflushed_files(model)
             if choice.get(id(inode), "whole") != "whole"]
    return ", ".join(parts) or "whole"


def contents(model, choice):
    """Each visible name's bytes for a choice of what unflushed data became."""
    files = {name: None for name in model.folders}
    for name, inode in model.names.items():
        variant = choice.get(id(inode), "whole")
        if inode.current == inode.durable or variant == "whole":
            files[name] = inode.current
        elif variant == "lost":
            files[name] = inode.durable
        else:
            # What was flushed stays; of what was written since, the first
            # half, or zeros up to the length the file had reached.
            kept = 0
            while (kept < min(len(inode.durable), len(inode.current))
                   and inode.durable[kept] == inode.current[kept]):
                kept += 1
            if variant == "half":
                files[name] = inode.current[:kept + (len(inode.current) - kept) // 2]
            else:
                files[name] = inode.current[:kept] + bytes(len(inode.current) - kept)
    return files


def state_key(model, files):
    groups = {}
    for name, inode in model.names.items():
        groups.setdefault(id(inode), []).append(name)
    links = tuple(sorted(tuple(sorted(g)) for g in groups.values() if len(g) > 1))
    body = tuple(sorted((name, hashlib.sha256(data).hexdigest()) for name, data in files.items()
                        if data is not None))
    return body, links, tuple(sorted(model.folders))


def materialise(folder, model, files):
    folder.mkdir(parents=True)
    for name in sorted(model.folders):
        (folder / name).mkdir(parents=True, exist_ok=True)
    made = {}
    for name in sorted(n for n, data in files.items() if data is not None):
        inode = model.names[name]
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        if id(inode) in made:
            os.link(made[id(inode)], folder / name)
        else:
            (folder / name).write_bytes(files[name])
            made[id(inode)] = folder / name


def check_with_program(states, failing, wine, exe, work):
    """A few states again, with the real program's start as the next start:
    the last cut's failing state that loses least, a failing one from earlier,
    and a clean one that needed a repair. Gives the disagreements."""
    chosen = []
    final = [s for s in failing if s["final"]]
    earlier = [s for s in failing if not s["final"]]
    repaired = [s for s in states if s not in failing and s["after"] == "old"
                and sc.describe(s["files"], s["scenario"]) != "old"]
    for group in (final, earlier, repaired):
        if group:
            chosen.append(min(group, key=lambda s: (len(s["lost"]), s["cut"])))
    disagreements = []
    for number, state in enumerate(chosen):
        folder = work / "real" / str(number) / "game"
        materialise(folder, state["model"], state["files"])
        sc.real_program_start(wine, exe, folder)
        by_program = sc.describe(sc.read_folder(folder), state["scenario"])
        if by_program != state["after"]:
            disagreements.append("cut after op %d: %s left %s, the agent %s"
                                 % (state["cut"], Path(exe).name, by_program, state["after"]))
    print("  the real %s started on %d of these states: %s"
          % (Path(exe).name, len(chosen), "same result as the agent's recovery" if not disagreements
             else "DIFFERENT: " + "; ".join(disagreements)))
    return disagreements


def kind_of_failure(state, scenario):
    content = sc.read_folder(state["folder"])
    core = set(scenario.before) | set(scenario.after)
    game = sc.describe({n: d for n, d in content.items() if n in core}, scenario)
    if state["final"] and game != "new":
        return "undo" if game == "old" else "wrong"
    return "wrong" if game not in ("old", "new") else "leftover"


def campaign(scenario, wine, work, rng, details, programs):
    for attempt in range(3):
        # Wine under load now and then fails to start a program: a fresh folder
        # and another try before it counts.
        run_folder = work / ("run%d" % attempt) / "game"
        sc.write_folder(run_folder, scenario.before)
        log = run_folder.parent / "ops.log"
        code, output = wine.run(scenario.program,
                                [sc.windows_path(run_folder, folder=True)] + scenario.arguments
                                + ["0", "powercut-none", sc.windows_path(log.parent / "step.txt"),
                                   "--log", sc.windows_path(log)])
        if code == 0:
            break
    finished = sc.describe(sc.read_folder(run_folder), scenario)
    if code != 0 or finished != "new":
        raise RuntimeError("the recorded run ended with %s, folder %s: %s" % (code, finished, output))
    ops, reported_at = parse_log(log, str(run_folder))
    if reported_at is None:
        raise RuntimeError("the recorded run did not report success")
    # The model replayed whole must give what the run gave.
    whole = replay(ops, scenario.before, len(ops), set())
    if contents(whole, {}) != sc.read_folder(run_folder):
        raise RuntimeError("the model's replay of the log differs from the run's folder")

    states = {}
    sampled = []
    shared_data = []
    for cut in range(len(ops) + 1):
        unflushed = pending(ops, cut)
        if len(unflushed) > LIMIT:
            sampled.append((cut, len(unflushed)))
        final = cut >= reported_at
        for lost in subsets(unflushed, rng):
            lost_ids = {(index, sub) for index, sub, _, _ in lost}
            model = replay(ops, scenario.before, cut, lost_ids)
            lax = not any(flushed_after_create(ops, index, cut) for index, _, _, _ in lost)
            choices, shared = data_choices(
                model, min(len(lost), len(unflushed) - len(lost)) <= 1)
            if shared and (not shared_data or shared_data[-1] != cut):
                shared_data.append(cut)
            for choice in choices:
                files = contents(model, choice)
                key = state_key(model, files)
                known = states.get(key)
                # A state that a cut after success can leave is shown as that.
                if known is None or (final and not known["final"]):
                    states[key] = {"model": model, "files": files, "final": final,
                                   "scenario": scenario, "lax": lax or (known or {}).get("lax"),
                                   "cut": cut, "lost": lost, "data": data_text(model, choice)}
                elif lax:
                    known["lax"] = True

    folders = []
    for number, state in enumerate(states.values()):
        folder = work / "states" / str(number) / "game"
        materialise(folder, state["model"], state["files"])
        state["folder"] = folder
        folders.append(folder)
        if state["final"]:
            # As the game finds it: before the next start touches anything.
            state["game"] = sc.game_view(sc.read_folder(folder), scenario)
    outcomes = wine.recover(scenario.program, folders, work / "recover")
    failing = []
    for state, outcome in zip(states.values(), outcomes):
        state["after"] = sc.describe(sc.read_folder(state["folder"]), scenario)
        state["outcome"] = outcome
        expected = ("new",) if state["final"] else ("old", "new")
        if state["after"] not in expected:
            failing.append(state)
    final_states = [state for state in states.values() if state["final"]]
    game_failing = [state for state in final_states if state["game"] != "new"]

    print("\n%s: %d operations, %d distinct crash states" % (scenario.name, len(ops), len(states)))
    print("  the game's view, from the report of success on: %d states, %d new and whole, "
          "%d failing" % (len(final_states), len(final_states) - len(game_failing),
                          len(game_failing)))
    print("  after the next start: %d states, %d clean, %d failing"
          % (len(states), len(states) - len(failing), len(failing)))
    if failing:
        kinds = {"undo": 0, "wrong": 0, "leftover": 0}
        for state in failing:
            kinds[kind_of_failure(state, scenario)] += 1
        print("  of which %d undo a reported success, %d leave the game's files mixed, missing "
              "or torn, %d leave them whole but files of the program's own beside them"
              % (kinds["undo"], kinds["wrong"], kinds["leftover"]))
    if failing or game_failing:
        print("  failing where a file's flush also writes its own directory entry (FAT): %d"
              % sum(1 for state in failing + game_failing if state["lax"]))
    if sampled:
        print("  sampled (more than %d unflushed directory operations): %s"
              % (LIMIT, ", ".join("after op %d (%d)" % s for s in sampled)))
    if shared_data:
        print("  one data choice for all files even at the edges (more than %d unflushed) "
              "after op %s"
              % (PER_FILE, ", ".join(str(cut) for cut in shared_data)))
    for index, op in enumerate(ops):
        details.write("%s op %d: %s\n" % (scenario.name, index + 1, op.text))

    def lost_text(state, short):
        if short:
            return ", ".join(ops[i].text if k == "create" or len(directory_steps(ops[i], {})) == 1
                             else "%s step %d" % (ops[i].text, s + 1)
                             for i, s, k, _ in state["lost"]) or "nothing"
        return "; ".join("op %d %s (%s)" % (i + 1, "step %d" % (sub + 1)
                                            if ops[i].kind == "replace" else ops[i].kind, k)
                         for i, sub, k, _ in state["lost"])

    for view, group_of, result in (("the game's view", game_failing, "game"),
                                   ("after the next start", failing, "after")):
        if not group_of:
            continue
        by_cut = {}
        for state in group_of:
            by_cut.setdefault(state["cut"], []).append(state)
        print("  failing, %s:" % view)
        print("  %-22s %-6s %s" % ("cut after op", "states",
                                   "e.g. lost; unflushed data; " + view))
        for cut in sorted(by_cut):
            group = by_cut[cut]
            example = min(group, key=lambda s: (len(s["lost"]), s["data"].count(",")))
            where = "%d %s" % (cut, ops[cut - 1].kind if cut else "(start)")
            if cut >= reported_at:
                where += " (success)"
            print("  %-22s %-6d lost: %s; data %s -> %s"
                  % (where, len(group), lost_text(example, True), example["data"],
                     example[result]))
            for state in group:
                details.write("%s, %s: cut after op %d, lost [%s], data %s: %s%s\n" % (
                    scenario.name, view, cut, lost_text(state, False), state["data"],
                    state[result], " (%s)" % state["outcome"] if result == "after" else ""))
    if programs.get(scenario.program):
        failing += check_with_program(list(states.values()), failing, wine,
                                      programs[scenario.program], work)
    return len(states), failing + game_failing


def main():
    args = sc.parse_arguments()
    work = Path(args.work).absolute()
    shutil.rmtree(work, ignore_errors=True)
    wine = sc.Wine(args.wine_run, args.state,
                   {"savetool": args.savetool_agent, "installer": args.installer_agent})
    started = time.monotonic()
    rng = random.Random(20261216)
    total_failing = 0
    work.mkdir(parents=True)
    with open(work / "failing-states.txt", "w", encoding="utf-8") as details:
        for scenario in sc.scenarios(args.payload):
            if args.only and args.only not in scenario.name:
                continue
            slug = scenario.name.replace(" ", "-")
            _, failing = campaign(scenario, wine, work / slug, rng, details,
                                  {"installer": args.ombrix, "savetool": args.tavrel})
            total_failing += len(failing)
    print("\npowercut.unordered: %.0f s; every failing state: %s"
          % (time.monotonic() - started, work / "failing-states.txt"))
    if total_failing:
        print("FAILED: on a file system that keeps no order among directory entries, "
              "%d crash states did not come back to the old or the new state "
              "(or undid a reported success), or after a reported success the game "
              "reads other than the new state" % total_failing)
        return 1
    print("every modelled crash state came back to the old or the new state, and after a "
          "reported success the game read the new one without any start")
    return 0


if __name__ == "__main__":
    sys.exit(main())
