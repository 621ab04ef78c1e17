#!/usr/bin/env python3
"""Installs, updates and removes a pack with the Windows ornaway-invoke.exe under Wine.

usage: install_cycle.py ORNAWAY_INVOKE_EXE ORNAWAY_PACK_SERVER [ORNAWAY_PACK_SERVER_EXE]

The Linux ornaway-pack-server publishes the pack on 127.0.0.1, first at version 1, then at
version 2 with another set of liveries. ornaway-invoke.exe, run by `wine` in the prefix named by
WINEPREFIX, finds a DCS folder made for the run in the Wine user's `Saved Games`, reads the
manifest, installs version 1, lists it, updates it to version 2 (which removes the livery that
version 2 dropped and keeps the player's own folder beside it), updates it to version 3 through
the pack's index (range requests through WinHTTP, counted in the server's log) and uninstalls
it. Every answer is
checked, and after each step the files and the state file are checked from Linux against the
archive's entries, byte for byte. Given ORNAWAY_PACK_SERVER_EXE, that program under Wine then
publishes the same folder, and its manifest and archive (whole and a range) are compared with the
Linux server's.

Exit status 0 when everything holds; otherwise 1 with what differed. The DCS folder is removed
when the run succeeds and kept for a look when it fails.
"""

import json
import os
import pwd
import random
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipfile
from pathlib import Path

PACK_ID = 7301
STATE_FILE = ".ornaway.json"
INVOKE_TIME_LIMIT = 120
DIGEST_MISMATCH = "\u00c9chec de la v\u00e9rification SHA256 \u2014 fichier corrompu, r\u00e9essaie"


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}:\n  expected {expected!r}\n  got      {actual!r}")


def random_bytes(count, seed):
    return random.Random(seed).randbytes(count)


# Each version's entries. Version 2 keeps "Tiger One" with new bytes, drops "Tiger Two" and adds
# a livery of another aircraft whose name is not ASCII (UTF-16 paths through Wine). The texture is
# random, so DEFLATE leaves it at its size and the download crosses several progress steps.
VERSION_1 = {
    "F-16C_50/Tiger One/description.lua": b'livery = {{"F16_bl50_Main_1", 0, "tiger_one", false}}\n',
    "F-16C_50/Tiger One/tiger_one.dds": random_bytes(3 << 20, 1),
    "F-16C_50/Tiger Two/description.lua": b'livery = {{"F16_bl50_Main_1", 0, "tiger_two", false}}\n',
    "F-16C_50/Tiger Two/textures/tiger_two.dds": random_bytes(200_000, 2),
}
VERSION_2 = {
    "F-16C_50/Tiger One/description.lua": b'livery = {{"F16_bl50_Main_1", 0, "tiger_one_v2", false}}\n',
    "F-16C_50/Tiger One/tiger_one.dds": random_bytes(1 << 20, 3),
    "FA-18C_hornet/Tigre \u00e9t\u00e9/description.lua": b'name = "Tigre \xc3\xa9t\xc3\xa9"\n',
}
# Version 3 changes one small file of version 2: the update through the pack's index fetches it
# alone, with range requests through WinHTTP.
VERSION_3 = dict(VERSION_2)
VERSION_3["F-16C_50/Tiger One/description.lua"] = b'livery = {{"F16_bl50_Main_1", 0, "v3", false}}\n'
LIVERIES_1 = ["F-16C_50/Tiger One", "F-16C_50/Tiger Two"]
LIVERIES_2 = ["F-16C_50/Tiger One", "FA-18C_hornet/Tigre \u00e9t\u00e9"]

# The player's own livery beside the pack's, in the same aircraft folder.
PLAYER_FILES = {"F-16C_50/Ma livr\u00e9e/description.lua": b"-- mine\n"}


def write_archive(path, entries):
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)


def publish(folder, version, archive_name, entries, liveries):
    write_archive(folder / archive_name, entries)
    pack = {
        "id": PACK_ID,
        "name": "Tiger Meet",
        "description": "Livr\u00e9es du Tiger Meet",
        "aircraft": sorted({reference.split("/")[0] for reference in liveries}),
        "liveries": liveries,
        "version": version,
        "archive": archive_name,
    }
    catalogue = {"squadrons": [{"tag": "ORN", "name": "Escadron Ornaway", "packs": [pack]}]}
    # Written under another name and renamed, so the server never reads half a catalogue.
    (folder / "catalogue.json.new").write_text(json.dumps(catalogue, indent=2), encoding="utf-8")
    os.replace(folder / "catalogue.json.new", folder / "catalogue.json")


def start_pack_server(command, log):
    server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=log, text=True)
    address = server.stdout.readline().strip()
    if not address.startswith("http://127.0.0.1:"):
        server.kill()
        server.wait()
        raise CheckFailed(f"{command[-2]} did not print its address (got {address!r})")
    return server, address


def download(url, first_byte=0):
    headers = {"Range": f"bytes={first_byte}-"} if first_byte else {}
    with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=30) as answer:
        return answer.status, answer.read()


def check_windows_pack_server(program, folder, linux_address, work):
    """ornaway-pack-server.exe under Wine publishes the folder as the Linux server does."""
    with open(work / "windows-pack-server.log", "w") as log:
        windows_folder = "Z:" + str(folder).replace("/", "\\")
        server, address = start_pack_server(["wine", program, windows_folder], log)
        try:
            manifest = server_manifest(address)
            expected = json.loads(json.dumps(server_manifest(linux_address)).replace(linux_address,
                                                                                     address))
            check_equal(manifest, expected, "ornaway-pack-server.exe: manifest")
            archive = (folder / "tiger-meet-3.zip").read_bytes()
            url = pack_info(manifest)["url"]
            check(download(url) == (200, archive), "ornaway-pack-server.exe: the archive differs")
            check(download(url, 1000) == (206, archive[1000:]),
                  "ornaway-pack-server.exe: the archive's range from byte 1000 differs")
            print("install-cycle: ornaway-pack-server.exe serves the Linux server's manifest and "
                  "archive", flush=True)
        finally:
            server.terminate()
            server.wait()


def server_manifest(address):
    with urllib.request.urlopen(address + "/api/manifest", timeout=30) as answer:
        return json.load(answer)


def invoke(program, command, arguments=None):
    """Runs one command; returns (events, ("ok" | "err", value))."""
    line = [program, command]
    if arguments is not None:
        # ASCII only: Wine hands the command line to the program's narrow main() in the ANSI code
        # page, so other characters travel as JSON escapes.
        line.append(json.dumps(arguments, ensure_ascii=True))
    # Files rather than pipes: the wineserver that a call may start inherits them and lingers
    # after the program ends, and a pipe would be read until it goes.
    started = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            status = subprocess.run(["wine", *line], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, timeout=INVOKE_TIME_LIMIT).returncode
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{command} did not answer within {INVOKE_TIME_LIMIT} s")
        out.seek(0)
        err.seek(0)
        output, errors = out.read().decode("utf-8"), err.read().decode("utf-8", "replace")
    print(f"install-cycle: {command}: {time.monotonic() - started:.1f} s", flush=True)
    # The C runtime writes text-mode line ends.
    lines = output.splitlines()
    check(lines, f"{command} printed nothing (status {status}); its error stream:\n{errors}")
    events = []
    for text in lines[:-1]:
        kind, name, payload = text.split(" ", 2)
        check_equal(kind, "event", f"{command}: line before the answer")
        events.append((name, json.loads(payload)))
    kind, _, value = lines[-1].partition(" ")
    check(kind in ("ok", "err"), f"{command}: the last line is no answer: {lines[-1]!r}")
    check_equal(status, 0 if kind == "ok" else 1, f"{command}: exit status")
    return events, (kind, json.loads(value))


def answer_of(program, command, arguments=None):
    _, (kind, value) = invoke(program, command, arguments)
    check(kind == "ok", f"{command} failed: {value}")
    return value


def wine_profile():
    # Wine names the user folder after the Unix account.
    prefix = Path(os.environ.get("WINEPREFIX", Path.home() / ".wine"))
    user = pwd.getpwuid(os.getuid()).pw_name
    profile = prefix / "drive_c" / "users" / user
    check((profile / "Saved Games").is_dir(), f"{profile / 'Saved Games'} does not exist: is "
          "WINEPREFIX a prefix made by wineboot?")
    return profile, rf"C:\users\{user}"


def files_under(folder):
    return {
        path.relative_to(folder).as_posix(): path.read_bytes()
        for path in folder.rglob("*")
        if path.is_file()
    }


def check_liveries(liveries, entries, absent, step):
    """The archive's files are on disk byte for byte, and nothing else is in the pack's folders."""
    for name, data in entries.items():
        path = liveries / name
        check(path.is_file(), f"{step}: {name} was not extracted")
        check(path.read_bytes() == data, f"{step}: {name} differs from the archive's entry")
    for reference in {"/".join(name.split("/")[:2]) for name in entries}:
        on_disk = set(files_under(liveries / reference))
        in_archive = {name[len(reference) + 1:] for name in entries if name.startswith(reference + "/")}
        check_equal(on_disk, in_archive, f"{step}: files of {reference}")
    for reference in absent:
        check(not (liveries / reference).exists(), f"{step}: {reference} is still there")


def check_player_files(liveries, step):
    for name, data in PLAYER_FILES.items():
        path = liveries / name
        check(path.is_file() and path.read_bytes() == data, f"{step}: the player's {name} changed")


def check_state(liveries, expected, step):
    path = liveries / STATE_FILE
    check(path.is_file(), f"{step}: {path} does not exist")
    check_equal(json.loads(path.read_text(encoding="utf-8")), expected, f"{step}: {STATE_FILE}")


def temporary_archives(profile):
    # The prefix's temporary folder (GetTempPathW), where downloads go.
    return sorted(
        path.name for folder in (profile / "AppData/Local/Temp", profile / "Temp")
        if folder.is_dir() for path in folder.glob(f"ornaway-pack-{PACK_ID}-*"))


def pack_info(manifest):
    pack = manifest["squadrons"][0]["packs"][0]
    keys = ("id", "name", "version", "sha256", "url", "liveries", "size_bytes")
    return {key: pack[key] for key in keys}


def check_indexed_update(program, manifest, liveries_dir, server_log, step):
    """An update through the pack's index: few bytes, ranges answered 206 on one connection."""
    pack = manifest["squadrons"][0]["packs"][0]
    check("index_url" in pack, f"{step}: the manifest names no index: {pack}")
    info = dict(pack_info(manifest), index_url=pack["index_url"], index_sha256=pack["index_sha256"],
                index_size_bytes=pack["index_size_bytes"])
    lines_before = len(server_log.read_text().splitlines())
    events, (kind, value) = invoke(program, "install_pack",
                                   {"pack": info, "liveriesDir": liveries_dir, "aliases": []})
    check(kind == "ok" and value is None, f"{step}: install_pack answered {kind} {value!r}")
    downloads = [payload for _, payload in events if payload["phase"] == "download"]
    check(downloads and downloads[-1]["done"] == downloads[-1]["total"],
          f"{step}: download events {downloads}")
    check(downloads[-1]["total"] < pack["size_bytes"] // 4,
          f"{step}: {downloads[-1]['total']} bytes fetched of a {pack['size_bytes']}-byte archive")
    requests = [line for line in server_log.read_text().splitlines()[lines_before:]
                if f"/packs/{PACK_ID}.zip" in line]
    check(requests and all(" range=bytes=" in line and " status=206 " in line for line in requests),
          f"{step}: the archive's requests were not all single ranges answered 206: {requests}")
    ports = {line.split("client-port=")[1] for line in requests}
    check(len(ports) == 1, f"{step}: the ranges came on {len(ports)} connections: {requests}")


def check_install(program, manifest, liveries_dir, step):
    pack = pack_info(manifest)
    events, (kind, value) = invoke(program, "install_pack",
                                   {"pack": pack, "liveriesDir": liveries_dir, "aliases": []})
    check(kind == "ok" and value is None, f"{step}: install_pack answered {kind} {value!r}")
    check(all(name == "pack-progress" for name, _ in events), f"{step}: unexpected events {events}")
    payloads = [payload for _, payload in events]
    downloads = [payload for payload in payloads if payload["phase"] == "download"]
    check(len(downloads) >= 2, f"{step}: {len(downloads)} download events for {pack['size_bytes']} bytes")
    check_equal(downloads[-1], {"done": pack["size_bytes"], "pack_id": PACK_ID, "phase": "download",
                                "total": pack["size_bytes"]}, f"{step}: last download event")
    check([payload["done"] for payload in downloads] == sorted(payload["done"] for payload in downloads),
          f"{step}: download progress went back: {downloads}")
    check_equal(payloads[len(downloads):], [
        {"done": 0, "pack_id": PACK_ID, "phase": "extract", "total": 1},
        {"done": 1, "pack_id": PACK_ID, "phase": "done", "total": 1},
    ], f"{step}: events after the download")


def run(invoke_program, pack_server_program, windows_pack_server_program, work):
    profile, windows_profile = wine_profile()
    # A DCS folder of the run's own: nothing that was in the prefix before is touched.
    dcs_name = f"DCS.ornaway-check-{os.getpid()}"
    dcs = profile / "Saved Games" / dcs_name
    check(not dcs.exists(), f"{dcs} exists already")
    (dcs / "Config").mkdir(parents=True)
    print(f"install-cycle: the DCS folder of this run is {dcs}", flush=True)
    liveries = dcs / "Liveries"
    liveries_dir = rf"{windows_profile}\Saved Games\{dcs_name}\Liveries"
    temporary_before = temporary_archives(profile)

    found = answer_of(invoke_program, "detect_dcs_dirs")
    check({"name": dcs_name, "liveries_dir": liveries_dir} in found,
          f"detect_dcs_dirs did not answer the Saved Games folder's {dcs_name}: {found}")
    check_equal([install["name"] for install in found], sorted(install["name"] for install in found),
                "detect_dcs_dirs: order of the names")

    packs = work / "packs"
    packs.mkdir()
    publish(packs, 1, "tiger-meet-1.zip", VERSION_1, LIVERIES_1)
    with open(work / "pack-server.log", "w") as server_log:
        server, address = start_pack_server([pack_server_program, str(packs), "--log-requests"],
                                            server_log)
        try:
            manifest = answer_of(invoke_program, "fetch_manifest", {"baseUrl": address})
            check_equal(manifest, server_manifest(address), "fetch_manifest")

            check_install(invoke_program, manifest, liveries_dir, "install of version 1")
            check_liveries(liveries, VERSION_1, [], "install of version 1")
            record_1 = {"name": "Tiger Meet", "version": 1, "liveries": LIVERIES_1}
            check_state(liveries, {str(PACK_ID): record_1}, "install of version 1")
            check_equal(answer_of(invoke_program, "get_installed", {"liveriesDir": liveries_dir}),
                        {str(PACK_ID): record_1}, "get_installed after version 1")

            for name, data in PLAYER_FILES.items():
                (liveries / name).parent.mkdir(parents=True, exist_ok=True)
                (liveries / name).write_bytes(data)

            publish(packs, 2, "tiger-meet-2.zip", VERSION_2, LIVERIES_2)
            manifest = answer_of(invoke_program, "fetch_manifest", {"baseUrl": address})
            check_equal(pack_info(manifest)["version"], 2, "fetch_manifest after publishing version 2")
            check_install(invoke_program, manifest, liveries_dir, "update to version 2")
            check_liveries(liveries, VERSION_2, ["F-16C_50/Tiger Two"], "update to version 2")
            check_player_files(liveries, "update to version 2")
            record_2 = {"name": "Tiger Meet", "version": 2, "liveries": LIVERIES_2}
            check_state(liveries, {str(PACK_ID): record_2}, "update to version 2")
            check_equal(answer_of(invoke_program, "get_installed", {"liveriesDir": liveries_dir}),
                        {str(PACK_ID): record_2}, "get_installed after version 2")

            publish(packs, 3, "tiger-meet-3.zip", VERSION_3, LIVERIES_2)
            manifest = answer_of(invoke_program, "fetch_manifest", {"baseUrl": address})
            check_equal(pack_info(manifest)["version"], 3, "fetch_manifest after publishing version 3")
            check_indexed_update(invoke_program, manifest, liveries_dir, work / "pack-server.log",
                                 "update to version 3 through the index")
            check_liveries(liveries, VERSION_3, ["F-16C_50/Tiger Two"], "update to version 3")
            check_player_files(liveries, "update to version 3")
            record_3 = {"name": "Tiger Meet", "version": 3, "liveries": LIVERIES_2}
            check_state(liveries, {str(PACK_ID): record_3}, "update to version 3")

            # A digest that is not the archive's: the error text, and nothing changes on disk.
            wrong_digest = dict(pack_info(manifest), sha256="0" * 64)
            before = files_under(liveries)
            _, (kind, value) = invoke(invoke_program, "install_pack",
                                      {"pack": wrong_digest, "liveriesDir": liveries_dir,
                                       "aliases": []})
            check_equal((kind, value), ("err", DIGEST_MISMATCH), "install with a wrong digest")
            check(files_under(liveries) == before, "install with a wrong digest changed the folder")

            if windows_pack_server_program:
                check_windows_pack_server(windows_pack_server_program, packs, address, work)
        finally:
            server.terminate()
            server.wait()

    # The server is gone: WinHTTP's failure reaches the page in the launcher's words.
    _, (kind, value) = invoke(invoke_program, "fetch_manifest", {"baseUrl": address})
    check(kind == "err" and value.startswith("Serveur injoignable : "),
          f"fetch_manifest from a closed port answered {kind} {value!r}")

    check_equal(answer_of(invoke_program, "uninstall_pack",
                          {"packId": PACK_ID, "liveriesDir": liveries_dir}), None, "uninstall_pack")
    check_liveries(liveries, {}, LIVERIES_1 + LIVERIES_2 + ["FA-18C_hornet"], "uninstall")
    check_player_files(liveries, "uninstall")
    check_equal((liveries / STATE_FILE).read_text(encoding="utf-8"), "{}", f"uninstall: {STATE_FILE}")
    check_equal(answer_of(invoke_program, "get_installed", {"liveriesDir": liveries_dir}), {},
                "get_installed after uninstall_pack")
    check_equal(temporary_archives(profile), temporary_before,
                "temporary archives of the pack left in the Wine temporary folder")
    return dcs


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    invoke_program, pack_server_program = sys.argv[1], sys.argv[2]
    windows_pack_server_program = sys.argv[3] if len(sys.argv) == 4 else None
    with tempfile.TemporaryDirectory(prefix="ornaway-wine-install-") as work:
        try:
            dcs = run(invoke_program, pack_server_program, windows_pack_server_program, Path(work))
        except CheckFailed as failure:
            print(f"install-cycle: FAILED: {failure}", file=sys.stderr)
            print("install-cycle: the DCS folder is kept as it was", file=sys.stderr)
            for log in sorted(Path(work).glob("*.log")):
                print(f"install-cycle: {log.name}:\n{log.read_text()}", file=sys.stderr)
            return 1
    shutil.rmtree(dcs)
    print("install-cycle: detect, fetch, install, update with purge, update through the index, "
          "wrong digest, uninstall: all checked under Wine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
