#!/usr/bin/env python3
"""The Windows setup program and the launcher it installs, under Wine on a private Xvfb server.

usage: launcher_and_setup.py SETUP_EXE SETUP_SCRIPT STAGE OUTPUT

SETUP_EXE is the setup that the build wrote, SETUP_SCRIPT the NSIS script it came from and STAGE
the folder of the files it packed; OUTPUT receives the screenshot of the launcher's dialog and,
when a check fails, the Wine prefix's files for a look.

In a fresh Wine prefix, which has no WebView2 runtime:
1. `SETUP_EXE /S` installs the launcher under the user's local programs folder, its Start-menu
   shortcut and its uninstall entry (read back with `wine reg query`).
2. The installed ornaway.exe shows the missing runtime's task dialog "Error"; a second start
   meanwhile ends with status 0 and opens no window; the setup refuses to run over it (status
   2, nothing replaced); Return on the dialog's OK ends it with status 101 and the start-up
   failure on its standard error, and no window of it is left.
3. The uninstaller, silently, removes what the setup put there and nothing else: a file of the
   player's in the installation folder, the player's Saved Games and the webview's profile stay.
4. An older setup (the same script at version 0.3.0, with another ornaway.exe) installs, and
   SETUP_EXE upgrades it in place: the new files, one uninstall entry at the new version.
5. Run by the player (not silently), the setup tells where to get the runtime, which the prefix
   lacks (a second window, kept as a screenshot); once the runtime's EdgeUpdate client key for
   the user names a version, as Microsoft's distribution notes describe, it says nothing.

Exit status 0 when everything holds; otherwise 1 with what differed.
"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

APPLICATION_ID = "fr.ornaway.ornaway"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + APPLICATION_ID
INSTALLED_FILES = ["ornaway.exe", "WebView2Loader.dll", "uninstall.exe"]
START_FAILURE = "erreur au lancement de Ornaway: "
SETUP_TITLE = "^Installation de Ornaway"
RUNTIME_CLIENT_KEY = ("HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\"
                      "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
STEP_TIME_LIMIT = 120


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}:\n  expected {expected!r}\n  got      {actual!r}")


def wait_until(condition, what, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise CheckFailed(f"gave up after {limit:.0f} s waiting for {what}")


class VirtualDisplay:
    """A private Xvfb; -displayfd picks a free display number."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        check(number.isdigit(), "Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class Wine:
    """`wine` in a prefix of its own, on the virtual display. Output goes to files: the
    wineserver that a call starts inherits its streams and outlives it."""

    def __init__(self, prefix, display, logs):
        self.prefix = prefix
        self.logs = logs
        self.environment = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                                WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d",
                                DISPLAY=display)
        self.environment.pop("WAYLAND_DISPLAY", None)
        self.count = 0

    def start(self, *arguments):
        """Starts a program; answers the process and the paths of its output and errors."""
        self.count += 1
        out = self.logs / f"{self.count:02d}.out"
        err = self.logs / f"{self.count:02d}.err"
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            process = subprocess.Popen(["wine", *map(str, arguments)], env=self.environment,
                                       stdin=subprocess.DEVNULL, stdout=out_file, stderr=err_file)
        return process, out, err

    def run(self, *arguments):
        """Runs a program to its end; answers its status, output and errors."""
        process, out, err = self.start(*arguments)
        status = process.wait(STEP_TIME_LIMIT)
        return status, out.read_bytes(), err.read_bytes()

    def settle(self):
        """Waits until every program of the prefix has ended (an uninstaller goes on as a copy
        of itself after the call returns)."""
        subprocess.run(["wineserver", "--wait"], env=self.environment, timeout=STEP_TIME_LIMIT,
                       check=True)

    def registry_values(self, key):
        """The values of a registry key, name -> (type, text); None when the key is absent."""
        status, out, _ = self.run("reg", "query", key)
        if status != 0:
            return None
        values = {}
        for line in out.decode("utf-8", "replace").splitlines():
            match = re.match(r"^\s+(\S+)\s+(REG_\w+)\s*(.*?)\s*$", line)
            if match:
                values[match.group(1)] = (match.group(2), match.group(3))
        return values


def x_windows(display, *arguments):
    result = subprocess.run(["xdotool", "search", *arguments], env=dict(os.environ, DISPLAY=display),
                            capture_output=True, text=True, timeout=30)
    return result.stdout.split()


def press_return(display, window):
    environment = dict(os.environ, DISPLAY=display)
    # No window manager runs: the dialog gets the focus directly, and the key goes to it.
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=environment, timeout=30,
                   check=True)
    subprocess.run(["xdotool", "key", "Return"], env=environment, timeout=30, check=True)


def screenshot(display, path):
    subprocess.run(["/usr/bin/import", "-window", "root", str(path)],
                   env=dict(os.environ, DISPLAY=display), timeout=60, check=True)


def tree(folder):
    """Every file below `folder`, relative, with its bytes."""
    if not folder.exists():
        return {}
    return {str(path.relative_to(folder)): path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.is_file()}


class Layout:
    """Where the setup and the launcher keep things in the prefix, as seen from Linux."""

    def __init__(self, prefix):
        user = prefix / "drive_c" / "users" / pwd.getpwuid(os.getuid()).pw_name
        local = user / "AppData" / "Local"
        self.installation = local / "Programs" / "Ornaway"
        self.shortcut = (user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                         "Programs" / "Ornaway.lnk")
        self.profile = local / APPLICATION_ID
        self.saved_games = user / "Saved Games"


def check_installed(wine, layout, stage, version):
    for name in INSTALLED_FILES:
        check((layout.installation / name).is_file(), f"{name} is not installed")
    for name in ["ornaway.exe", "WebView2Loader.dll"]:
        check((layout.installation / name).read_bytes() == (stage / name).read_bytes(),
              f"the installed {name} is not the one of the setup at version {version}")
    check(layout.shortcut.is_file(), f"no Start-menu shortcut at {layout.shortcut}")
    values = wine.registry_values(UNINSTALL_KEY)
    check(values is not None, f"no uninstall entry {UNINSTALL_KEY}")
    check_equal(values.get("DisplayName", (None, None))[1], "Ornaway", "DisplayName")
    check_equal(values.get("DisplayVersion", (None, None))[1], version, "DisplayVersion")
    check(values.get("Publisher", (None, ""))[1] != "", "the uninstall entry names no publisher")
    check("ornaway.exe" in values.get("DisplayIcon", (None, ""))[1],
          f"DisplayIcon names no ornaway.exe: {values.get('DisplayIcon')}")
    check("uninstall.exe" in values.get("UninstallString", (None, ""))[1],
          f"UninstallString names no uninstall.exe: {values.get('UninstallString')}")
    size_type, size_text = values.get("EstimatedSize", (None, "0"))
    check_equal(size_type, "REG_DWORD", "the type of EstimatedSize")
    size_kib = int(size_text, 0)
    files_kib = sum((layout.installation / name).stat().st_size for name in INSTALLED_FILES) / 1024
    check(0.9 * files_kib <= size_kib <= 1.1 * files_kib + 8,
          f"EstimatedSize {size_kib} KiB is not the installed files' {files_kib:.0f} KiB")


def check_uninstalled(wine, layout, player_files):
    check_equal(sorted(tree(layout.installation)), ["notes.txt"],
                "what the uninstaller left in the installation folder")
    check(not layout.shortcut.exists(), "the uninstaller left the Start-menu shortcut")
    check(wine.registry_values(UNINSTALL_KEY) is None, "the uninstaller left the uninstall entry")
    for folder, files in player_files.items():
        check_equal(tree(folder), files, f"the player's files in {folder}")


def uninstall(wine, layout):
    status, _, _ = wine.run(layout.installation / "uninstall.exe", "/S")
    check_equal(status, 0, "the silent uninstaller's exit status")
    wine.settle()


def launcher_without_runtime(wine, display, layout, setup, output):
    before = tree(layout.installation)
    launcher, _, errors = wine.start(layout.installation / "ornaway.exe")
    try:
        dialogs = wait_until(lambda: x_windows(display, "--onlyvisible", "--name", "^Error$"),
                             "the task dialog titled Error", limit=60)
        check_equal(len(dialogs), 1, "dialogs titled Error")
        time.sleep(1)  # let it paint before the picture
        screenshot(display, output / "missing-runtime-dialog.png")

        # While the first start holds the one-launcher claim.
        status, _, second_errors = wine.run(layout.installation / "ornaway.exe")
        check_equal(status, 0, "a second start's exit status")
        check_equal(second_errors.decode("utf-8", "replace"), "", "a second start's errors")
        check_equal(x_windows(display, "--onlyvisible", "--name", "."), dialogs,
                    "the visible windows after a second start")

        status, _, _ = wine.run(setup, "/S")
        check_equal(status, 2, "the silent setup's exit status while the launcher runs")
        check(tree(layout.installation) == before, "the setup replaced files of a running launcher")

        press_return(display, dialogs[0])
        status = launcher.wait(60)
    finally:
        if launcher.poll() is None:
            launcher.kill()
    check_equal(status, 101, "the launcher's exit status after the dialog")
    text = errors.read_bytes().decode("utf-8", "replace")
    check(text.startswith(START_FAILURE) and "WebView2" in text,
          f"the launcher's standard error: {text!r}")
    wait_until(lambda: not x_windows(display, "--onlyvisible", "--name", "."),
               "the launcher's windows to go", limit=20)


def setup_as_the_player_runs_it(wine, display, layout, setup, output, expect_notice):
    """Starts the setup with its pages and installs into the proposed folder; answers whether the
    runtime's notice came up (then it is kept as a picture and answered No)."""
    uninstaller = layout.installation / "uninstall.exe"
    before = uninstaller.stat().st_mtime_ns if uninstaller.exists() else 0
    process, _, _ = wine.start(setup)
    try:
        pages = wait_until(lambda: x_windows(display, "--onlyvisible", "--name", SETUP_TITLE),
                           "the setup's window", limit=60)
        press_return(display, pages[0])  # "Installer", the directory page's default button
        wait_until(lambda: uninstaller.exists() and uninstaller.stat().st_mtime_ns != before,
                   "the setup to write its files")
        notice = None
        deadline = time.monotonic() + (60 if expect_notice else 5)
        while notice is None and time.monotonic() < deadline:
            windows = x_windows(display, "--onlyvisible", "--name", SETUP_TITLE)
            notice = next((window for window in windows if window not in pages), None)
            time.sleep(0.2)
        if notice is not None:
            time.sleep(1)
            screenshot(display, output / "setup-missing-runtime-notice.png")
            subprocess.run(["xdotool", "windowfocus", "--sync", notice], timeout=30, check=True,
                           env=dict(os.environ, DISPLAY=display))
            subprocess.run(["xdotool", "key", "Tab", "Return"], timeout=30, check=True,
                           env=dict(os.environ, DISPLAY=display))  # "No": no browser here
        return notice is not None
    finally:
        subprocess.run(["wineserver", "--kill"], env=wine.environment, timeout=60)
        process.wait(60)


def older_setup(setup_script, stage, folder):
    """The same script at version 0.3.0, packing another ornaway.exe."""
    old_stage = folder / "old-stage"
    old_stage.mkdir()
    shutil.copy(stage / "WebView2Loader.dll", old_stage)
    (old_stage / "ornaway.exe").write_bytes((stage / "ornaway.exe").read_bytes() + b"0.3.0")
    out_file = folder / "OrnawaySetup-0.3.0.exe"
    subprocess.run(["makensis", "-V2", "-DVERSION=0.3.0", f"-DSTAGE={old_stage}",
                    f"-DOUT_FILE={out_file}", str(setup_script)], check=True, timeout=120,
                   stdout=subprocess.DEVNULL)
    return out_file, old_stage


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    setup, setup_script, stage, output = (Path(argument).resolve() for argument in sys.argv[1:])
    output.mkdir(parents=True, exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="ornaway-setup-check-"))
    display = VirtualDisplay()
    succeeded = False
    try:
        logs = work / "logs"
        logs.mkdir()
        wine = Wine(work / "prefix", display.name, logs)
        status, _, _ = wine.run("wineboot", "--init")
        check_equal(status, 0, "wineboot's exit status")
        wine.settle()
        layout = Layout(wine.prefix)

        # The player's own: a livery in Saved Games and the launcher's settings from an earlier
        # installation.
        livery = layout.saved_games / "DCS" / "Liveries" / "F-16C_50" / "Ma livrée"
        livery.mkdir(parents=True)
        (livery / "description.lua").write_bytes(b"-- mine\n")
        (layout.profile / "EBWebView" / "Default").mkdir(parents=True)
        (layout.profile / "EBWebView" / "Default" / "Preferences").write_bytes(b"{}")
        player_files = {layout.saved_games: tree(layout.saved_games),
                        layout.profile: tree(layout.profile)}

        status, _, _ = wine.run(setup, "/S")
        check_equal(status, 0, "the silent setup's exit status")
        check_installed(wine, layout, stage, "0.3.1")
        print("launcher_and_setup: installed into a fresh prefix")

        launcher_without_runtime(wine, display.name, layout, setup, output)
        print("launcher_and_setup: the installed launcher showed the runtime dialog and ended "
              "with 101; a second start ended with 0")

        (layout.installation / "notes.txt").write_bytes(b"the player's\n")
        uninstall(wine, layout)
        check_uninstalled(wine, layout, player_files)
        print("launcher_and_setup: the uninstaller removed what the setup installed, only that")

        old_setup, old_stage = older_setup(setup_script, stage, work)
        status, _, _ = wine.run(old_setup, "/S")
        check_equal(status, 0, "the older setup's exit status")
        check_installed(wine, layout, old_stage, "0.3.0")
        status, _, _ = wine.run(setup, "/S")
        check_equal(status, 0, "the upgrade's exit status")
        check_installed(wine, layout, stage, "0.3.1")
        status, out, _ = wine.run("reg", "query",
                                  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                  "/s")
        check_equal(out.decode("utf-8", "replace").count("DisplayName"), 1,
                    "uninstall entries after the upgrade")
        uninstall(wine, layout)
        check_uninstalled(wine, layout, player_files)
        print("launcher_and_setup: 0.3.0 upgraded in place to 0.3.1, then uninstalled")

        check(setup_as_the_player_runs_it(wine, display.name, layout, setup, output, True),
              "the setup said nothing of the missing WebView2 runtime")
        status, _, _ = wine.run("reg", "add", RUNTIME_CLIENT_KEY, "/v", "pv", "/t", "REG_SZ",
                                "/d", "131.0.2903.112", "/f")
        check_equal(status, 0, "reg add's exit status")
        check(not setup_as_the_player_runs_it(wine, display.name, layout, setup, output, False),
              "the setup called the WebView2 runtime missing while its client key names it")
        print("launcher_and_setup: the setup tells where to get a missing runtime, and only then")
        succeeded = True
    except CheckFailed as failure:
        print(f"launcher_and_setup: FAILED: {failure}", file=sys.stderr)
    finally:
        display.close()
        if succeeded:
            shutil.rmtree(work, ignore_errors=True)
        else:
            kept = output / "failed-run"
            shutil.rmtree(kept, ignore_errors=True)
            shutil.move(str(work), kept)
            print(f"launcher_and_setup: the run's prefix and logs are kept in {kept}",
                  file=sys.stderr)
    return 0 if succeeded else 1


if __name__ == "__main__":
    sys.exit(main())
