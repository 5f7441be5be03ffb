"""What the power-cut campaigns share: the scenarios (a game folder before a
run, the agent's arguments, the folder a finished run leaves), comparing a
folder with them, and running an agent under the project's Wine prefix."""

import argparse
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

# Tavrel: a descriptor and a small configuration file with its data-path line
# in the middle; the documents choice adds the line at the end, the install
# folder choice removes it (the rule the kill campaign states).
DATA_PATH = b"datapath=$(personalpath)/Kelvara/Sarneth/"
DESCRIPTOR = b"Sarneth\r\ngame.ini\r\nMy Documents\r\n" + DATA_PATH + b"\r\n"


def _configuration(with_line):
    text = b""
    for line in range(40):
        text += b"key%d=a value of some length for line %d\r\n" % (line, line)
        if line == 20 and with_line:
            text += DATA_PATH + b"\r\n"
    return text


WITHOUT_LINE = _configuration(False)
WITH_LINE = _configuration(True)

# Ombrix: the game's markers, and the files of an earlier patch.
GAME_EXE = b"MZ the game"
GAME_VER = b"Sarneth\r\nKelvara\r\n1.0\r\n"
README_NAME = "汉化说明.txt"


class Scenario:
    def __init__(self, name, program, before, after, arguments, leftover):
        self.name = name
        self.program = program      # "savetool" or "installer"
        self.before = before        # {name: bytes}
        self.after = after
        self.arguments = arguments  # after the folder, before the pause arguments
        self.leftover = leftover    # name -> whether it is one of the program's own


# The folder in which the first installation keeps the game's former files.
BACKUP = "\u6c49\u5316\u8865\u4e01\u5907\u4efd"  # 汉化补丁备份
MANIFEST = "\u5907\u4efd\u6e05\u5355.txt"  # 备份清单.txt

# What the installer leaves beside the game's files until its clean-up has
# ended, and Tavrel beside the configuration file: never read by the game.
JOURNAL = "ombrix-install.journal"
RUN_FOLDER = "ombrix-install.files"


def installer_leftover(name):
    return name in (JOURNAL, RUN_FOLDER) or name.startswith(RUN_FOLDER + "/")


def tavrel_leftover(name):
    return name in ("game.ini.tavrel-part", "game.ini.tavrel-new", "game.ini.tavrel-old")


class Manifest:
    """Stands for a whole backup manifest, in the form the developer guide
    states: the heading, the patch's version and title, a `kept` line for each
    game file the backup keeps and an `added` one for each the patch adds, and
    `end` (a cut-off, zeroed or foreign manifest is not one). The version and
    title are the build's, not checked here."""

    def __init__(self, kept, added):
        self.kept = sorted(kept)
        self.added = sorted(added)

    def __eq__(self, other):
        if isinstance(other, Manifest):
            return (self.kept, self.added) == (other.kept, other.added)
        if not isinstance(other, bytes):
            return False
        try:
            lines = other.decode("utf-8").split("\r\n")
        except UnicodeDecodeError:
            return False
        if len(lines) < 4 or lines[-1] != "" or lines[0] != "Ombrix backup manifest 1" \
                or lines[-2] != "end":
            return False
        patch = lines[1].split("\t")
        if len(patch) != 3 or patch[0] != "patch" or not patch[1] or not patch[2]:
            return False
        kept, added = [], []
        for line in lines[2:-2]:
            kind, _, name = line.partition("\t")
            if kind not in ("kept", "added") or not name:
                return False
            (kept if kind == "kept" else added).append(name)
        return (sorted(kept), sorted(added)) == (self.kept, self.added)

    def __repr__(self):
        return "a whole manifest"


PAYLOAD_NAMES = ("ver", "patch.xp3", README_NAME)


def kept(before):
    """The backup folder an installation leaves: each game file it replaced,
    and the manifest that lists them and the files it added."""
    replaced = [name for name in PAYLOAD_NAMES if name in before]
    folder = {BACKUP: None, BACKUP + "/" + MANIFEST:
              Manifest(replaced, [name for name in PAYLOAD_NAMES if name not in before])}
    for name in replaced:
        folder[BACKUP + "/" + name] = before[name]
    return folder


def scenarios(payload_dir):
    payload = Path(payload_dir)
    new_files = {
        README_NAME: (payload / "readme.txt").read_bytes(),
        "patch.xp3": (payload / "patch.xp3").read_bytes(),
        "ver": (payload / "ver.txt").read_bytes(),
    }
    fresh = {"brevanto.exe": GAME_EXE, "ver": GAME_VER}
    earlier = dict(fresh, **{"patch.xp3": b"older archive", README_NAME: b"older readme"})
    return [
        Scenario("Tavrel line added", "savetool",
                 {"Tavrel": DESCRIPTOR, "game.ini": WITHOUT_LINE},
                 {"Tavrel": DESCRIPTOR, "game.ini": WITHOUT_LINE + DATA_PATH + b"\r\n"},
                 ["documents"], tavrel_leftover),
        Scenario("Tavrel line removed", "savetool",
                 {"Tavrel": DESCRIPTOR, "game.ini": WITH_LINE},
                 {"Tavrel": DESCRIPTOR, "game.ini": WITHOUT_LINE},
                 ["install"], tavrel_leftover),
        # An installation also leaves the folder that keeps every game file it
        # replaced, with its manifest (whose exact text the installer tests
        # hold it to; here it must be there and whole).
        Scenario("Ombrix fresh", "installer", fresh,
                 dict(fresh, **new_files, **kept(fresh)), [], installer_leftover),
        Scenario("Ombrix earlier patch", "installer", earlier,
                 dict(earlier, **new_files, **kept(earlier)), [], installer_leftover),
    ]


def parse_arguments():
    """The arguments both campaigns take (tests/powercut/CMakeLists.txt)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--savetool-agent", required=True)
    parser.add_argument("--installer-agent", required=True)
    parser.add_argument("--payload", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--ombrix", help="Ombrix.exe, given a few of the states as well")
    parser.add_argument("--tavrel", help="Tavrel.exe, given a few of the states as well")
    parser.add_argument("--only", help="run the scenarios whose name contains this")
    return parser.parse_args()


def write_folder(folder, files):
    folder = Path(folder)
    folder.mkdir(parents=True)
    for name, data in files.items():
        (folder / name).write_bytes(data)


def read_folder(folder):
    """Every entry inside `folder`, sub-folders' too as "sub/name": bytes for a
    file, None for a folder or anything else."""
    content = {}
    for current, folders, files in os.walk(folder):
        relative = os.path.relpath(current, folder)
        prefix = "" if relative == "." else relative + "/"
        for entry in sorted(folders):
            content[prefix + entry] = None
        for entry in sorted(files):
            path = os.path.join(current, entry)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content[prefix + entry] = f.read()
            else:
                content[prefix + entry] = None
    return content


def describe(content, scenario):
    """"old", "new", or what differs from both, shortly."""
    if content == scenario.before:
        return "old"
    if content == scenario.after:
        return "new"
    parts = []
    for name in sorted(set(content) | set(scenario.before) | set(scenario.after)):
        have = content.get(name, "absent")
        old = scenario.before.get(name, "absent")
        new = scenario.after.get(name, "absent")
        if have == old == new:
            continue
        if have == "absent":
            parts.append("-" + name + ("(old)" if old == "absent" else "(new)" if new == "absent"
                                       else "(MISSING)"))
        elif name not in scenario.before and name not in scenario.after:
            parts.append("+" + name)
        elif have == old:
            parts.append(name + ":old")
        elif have == new:
            parts.append(name + ":new")
        elif have is not None and len(have) == 0:
            parts.append(name + ":EMPTY")
        elif have is not None and have.count(0) == len(have):
            parts.append(name + ":ZEROS")
        else:
            parts.append(name + ":TORN")
    return " ".join(parts)


def summary(content, scenario):
    """Shorter than describe(): the game's files, and how many others there are."""
    core = set(scenario.before) | set(scenario.after)
    files = {name: data for name, data in content.items() if name in core}
    extras = sorted(name for name in content if name not in core)
    text = describe(files, scenario)
    if extras:
        text += " +%d (%s)" % (len(extras), ", ".join(extras)) if len(extras) <= 2 else \
            " +%d others" % len(extras)
    return text


def game_view(content, scenario):
    """The folder as the game finds it, which never starts the installer or
    Tavrel: describe() of everything but the program's own leftovers. After a
    reported success it must be "new"."""
    return describe({name: data for name, data in content.items()
                     if not scenario.leftover(name)}, scenario)


def windows_path(path, folder=False):
    """The path as Wine's programs see it (drive Z: is /)."""
    text = "Z:" + os.path.abspath(path).replace("/", "\\")
    return text + "\\" if folder and not text.endswith("\\") else text


class Wine:
    """Runs the agents in the prefix that the wine fixture started."""

    def __init__(self, wine_run, state, agents):
        self.wine_run = wine_run
        self.state = state
        self.agents = agents  # program -> path of the agent's .exe

    def start(self, program, arguments):
        # Output into a file, not a pipe: Wine's console host keeps a pipe open
        # for seconds after the program has ended.
        output = tempfile.TemporaryFile()
        exe = self.agents.get(program, program)
        process = subprocess.Popen([self.wine_run, self.state, exe] + arguments,
                                   stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT)
        process.output = output
        return process

    def run(self, program, arguments):
        process = self.start(program, arguments)
        process.wait()
        process.output.seek(0)
        return process.returncode, process.output.read().decode(errors="replace")

    # Folders a recovery run takes at most: thousands in one run outlast the
    # time limit that wine-run.sh puts on it on a loaded machine.
    RECOVER_BATCH = 1000

    def recover(self, program, folders, work):
        """The next start's recovery in each folder; its outcome by folder."""
        outcomes = []
        for first in range(0, len(folders), self.RECOVER_BATCH):
            outcomes += self._recover(program, folders[first:first + self.RECOVER_BATCH], work)
        return outcomes

    def _recover(self, program, folders, work):
        work = Path(work)
        work.mkdir(parents=True, exist_ok=True)
        listing, results = work / "recover-list.txt", work / "recover-results.txt"
        listing.write_text("".join(windows_path(f, folder=True) + "\n" for f in folders),
                           encoding="utf-8")
        if results.exists():
            results.unlink()
        for _ in range(3):
            # Wine under load now and then fails to start a program.
            code, output = self.run(program, ["--recover-list", windows_path(listing),
                                              windows_path(results)])
            if code == 0 and results.exists():
                break
        if code != 0 or not results.exists():
            raise RuntimeError("the recovery run failed (%s): %s" % (code, output))
        lines = results.read_text(encoding="utf-8", errors="replace").splitlines()
        if len(lines) != len(folders):
            raise RuntimeError("the recovery run answered for %d of %d folders"
                               % (len(lines), len(folders)))
        return [line.split("\t", 1)[1] for line in lines]


def windows_process(process):
    """The Windows program's process under the time-limit wrapper: its id, as
    a list (empty until it has started)."""
    try:
        with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
            return [int(pid) for pid in f.read().split()]
    except FileNotFoundError:
        return []


def end_process(process):
    """Kills the Windows process under the time-limit wrapper (by its id), and
    waits for the wrapper."""
    children = windows_process(process)
    for pid in children:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
    if not children:
        process.kill()
    process.wait()


def real_program_start(wine, exe, folder):
    """The real program (Ombrix.exe or Tavrel.exe) copied into `folder` and
    started there: its start puts right what a cut-off run left (Ombrix before
    its notice box, Tavrel before its window), then shows a window. Once one
    shows, the program is ended and its copy taken away again. What the window
    says is not read: the folder tells."""
    copy = Path(folder) / Path(exe).name
    shutil.copyfile(exe, copy)
    display = None
    for line in (Path(wine.state) / "env").read_text().splitlines():
        if line.startswith("export DISPLAY="):
            display = line.split("=", 1)[1].strip("'")
    process = wine.start(str(copy), [])
    try:
        # A window of this process, not one that another has left behind.
        deadline = time.monotonic() + 120
        while not windows_process(process):
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("%s did not start" % copy)
            time.sleep(0.01)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                        str(windows_process(process)[0])],
                       env=dict(os.environ, DISPLAY=display), timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    finally:
        end_process(process)
    copy.unlink()


def wait_for_pause(process, step_file, limit):
    """Waits until the agent has written the name of the step it pauses before,
    or has ended. The name, or None when it ended by itself."""
    deadline = time.monotonic() + limit
    pause = 0.005
    while time.monotonic() < deadline:
        try:
            name = Path(step_file).read_bytes()
        except FileNotFoundError:
            name = b""
        if name:
            return name.decode(errors="replace")
        if process.poll() is not None:
            return None
        time.sleep(pause)
        pause = min(pause * 2, 0.1)
    raise RuntimeError("the agent neither paused nor ended within %d s" % limit)
