#!/usr/bin/python3
"""Runs a copy of the program in a folder where DLLs lie in wait under the name of every
DLL that a session of it loads, as they may in a Downloads folder, and checks that none
of them is loaded. Windows prefers a DLL in the program's own folder to the system's,
unless it is a known DLL: Wine is told to do the same for each planted name
(WINEDLLOVERRIDES=NAME=n,b), since it takes its own DLLs otherwise.

The names come from Wine's loaddll trace of a session without planted DLLs (a query, a
sync, the help box and, under a limited token, the restart with the full one), for the
whole life of each process, its start-up before the program's first line included: the
runtime's constructors load DLLs too (the stack protector's seed loads the crypto
provider, whose imports are looked up by name). Left out are the known DLLs and Wine's
own drivers (winex11.drv and its kind), which no Windows has.

Wine's trace tells how each DLL was asked for. Where Wine resolves an import or a delay
import of one of its own DLLs, it looks beside the program whatever the program asked
for; Windows, for a process that has limited its search to the system's folder, does not.
Such loads are reported, and not counted.

Each program of the build in turn: tiqora.exe, and tiqora-ntp.exe against the tests' NTP
server.

Then a DLL of the import table's own (ws2_32.dll) planted beside a copy of each program and
preferred: the program's load configuration asks Windows 10 1607 and later to resolve the
import table from the system's folder alone (DependentLoadFlags). The same copy with the
flags cleared is the row's control, and must take the planted DLL; whether Wine takes the
flags is reported, not counted (Windows takes ws2_32, a known DLL, from its own folder
whatever the flags). Where Wine takes them, the program must start as it always does.

Usage: check_dll_search.py WINE_RUN SESSION_EXE PLANTED_DLL PROGRAM_EXE NTP_PROGRAM_EXE"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pefile

# The known DLLs of every Windows from 7 to 11, as their KnownDLLs keys list them for
# 32-bit programs, with ntdll, which is always the system's; combase is one on 8 to 11 and
# coml2 on 10 and 11, and the Windows before them have no DLL of either name. Their own
# dependencies come from the system's folder too.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}
# What tools/wine-run asks of Wine for every run, with each process's id on its lines,
# every DLL it loads, and how each was asked for.
TRACE = "-all,err+all,err-winediag,err-vulkan,err-ntoskrnl,+loaddll,+module,+pid"

LINE = re.compile(r"^([0-9a-f]{4}):[0-9a-f]{4}:trace:(\w+):(\w+) (.*)$")
LOADED = re.compile(r'Loaded L"(.*?)" at ([0-9A-Fa-f]+): (native|builtin)')
LOOKING = re.compile(r'looking for L"(.*?)" in (\(null\)|L".*")')
DELAY = re.compile(r"\(([0-9A-Fa-f]+),")
MAPPING = re.compile(r'mapping PE file L"(?:\\\\\?\?\\\\)?(.*?)"')
STATIC_ATTACH_END = re.compile(r'\(L".*?",([0-9A-Fa-f]+)\) - END')
MAPPED = re.compile(r'Loaded module L"(?:\\\\\?\?\\\\)?(.*?)"')


def unescape(path):
    return path.replace("\\\\", "\\").lower()


class Trace:
    """What Wine's trace shows of each process: the modules loaded, with the request
    that led to each (the name looked for, the path searched or None for an import,
    and the module whose delay import it was), and the modules that import each name."""

    def __init__(self, text):
        self.loads = {}  # pid: [(path, kind, path searched or None, delay importer's base)]
        self.bases = {}  # pid: {base: path}
        self.first_asker = {}  # pid: {name: the module whose import first asked for it, or None}
        self.first_request = {}  # pid: {name: ("import", importer or None for the program's), or ("search", None)}
        self.first_line = {}  # pid: {name: the line of the trace where it was first loaded}
        # pid: the line of the last start-up initialisation of a DLL (a non-null reserved
        # argument: a DLL that the program's imports brought): the program's own entry
        # point runs after it, the runtime's constructors first.
        self.entry_line = {}
        asked = {}
        mapping = {}  # pid: the modules whose imports are being resolved, innermost last
        # Only a module that the loader finishes has its imports resolved: the program and
        # ntdll are mapped before the trace begins, a resource DLL (tzres) is only mapped.
        finished = {(m.group(1), unescape(n.group(1)).rsplit("\\", 1)[-1])
                    for m, n in ((LINE.match(l), MAPPED.search(l)) for l in text.splitlines()
                                 if "Loaded module" in l) if m and n}
        for number, line in enumerate(text.splitlines()):
            m = LINE.match(line)
            if not m:
                continue
            pid, channel, function, rest = m.groups()
            if channel == "module" and function == "process_attach":
                end = STATIC_ATTACH_END.search(rest)
                if end and int(end.group(1), 16) != 0:
                    self.entry_line[pid] = number
            state = asked.setdefault(pid, {"delay": None, "looking": {}})
            stack = mapping.setdefault(pid, [])
            if channel == "module" and function == "map_image_into_view":
                m = MAPPING.search(rest)
                name = unescape(m.group(1)).rsplit("\\", 1)[-1] if m else None
                if (pid, name) in finished:
                    stack.append(name)
            elif channel == "module" and function == "load_dll" and rest.startswith("Loaded module"):
                m = MAPPED.search(rest)
                name = unescape(m.group(1)).rsplit("\\", 1)[-1] if m else None
                if name in stack:
                    del stack[stack.index(name):]
            if channel == "module" and function == "LdrResolveDelayLoadedAPI":
                d = DELAY.match(rest)
                state["delay"] = d.group(1).lower().lstrip("0") if d else None
            elif channel == "module" and function == "load_dll" and rest.startswith("looking for"):
                looking = LOOKING.match(rest)
                if looking:
                    name = unescape(looking.group(1)).rsplit("\\", 1)[-1]
                    searched = None if looking.group(2) == "(null)" else unescape(looking.group(2))
                    self.first_asker.setdefault(pid, {}).setdefault(name, stack[-1] if searched is None and stack else None)
                    self.first_request.setdefault(pid, {}).setdefault(
                        name, ("import", stack[-1] if stack else None) if searched is None else ("search", None))
                    state["looking"][name] = (searched, state["delay"])
                state["delay"] = None
            elif channel == "loaddll" and function == "build_module":
                loaded = LOADED.search(rest)
                if loaded:
                    path, base, kind = unescape(loaded.group(1)), loaded.group(2).lower().lstrip("0"), loaded.group(3)
                    name = path.rsplit("\\", 1)[-1]
                    searched, delay = state["looking"].pop(name, (None, None))
                    self.loads.setdefault(pid, []).append((path, kind, searched, delay))
                    self.first_line.setdefault(pid, {}).setdefault(name, number)
                    self.bases.setdefault(pid, {})[base] = path

    def names(self, pids):
        return {path.rsplit("\\", 1)[-1] for pid in pids for path, _, _, _ in self.loads.get(pid, [])
                if not path.endswith(".exe")}

    def first_asked_for_by(self, pids, name, modules):
        """Whether the name was first asked for, in each process that loads it, as an
        import of one of the modules of that set. Once loaded, a DLL is found by its name
        in the loaded-module list, before any folder is searched."""
        askers = [self.first_asker.get(pid, {}).get(name, None) for pid in pids
                  if name in self.first_asker.get(pid, {})]
        return bool(askers) and all(asker in modules for asker in askers)


    def loaded_by_wine_before_the_entry(self, pids, name):
        """Whether the name was first loaded, in each process that loads it, before the
        program's entry point and not as an import of the program's own: by the start-up
        of Wine's own DLLs (its user32 loads imm32, its comctl32 uxtheme), before any
        instruction of the program has run."""
        seen = [pid for pid in pids if name in self.first_line.get(pid, {})]
        return bool(seen) and all(
            self.first_line[pid][name] < self.entry_line.get(pid, -1)
            and self.first_request[pid].get(name) != ("import", None)
            for pid in seen)


def run(wine_run, args, extra_env, cwd):
    env = dict(os.environ, WINEDEBUG=TRACE, **extra_env)
    try:
        done = subprocess.run([wine_run] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, errors="replace", timeout=300)
    except subprocess.TimeoutExpired as e:
        return -1, (e.stdout or b"").decode(errors="replace") + "\ndll search: the run did not end in 300 s\n", ""
    return done.returncode, done.stdout, done.stderr


def session(wine_run, session_exe, program, extra_env, cwd):
    code, out, err = run(wine_run, [session_exe] + program, extra_env, cwd)
    pids = set()
    for line in out.splitlines():
        if line.startswith("session pids:"):
            pids = set(line.split(":", 1)[1].split())
    ok = code == 0 and "session: passed" in out
    if not ok:
        sys.stderr.write(out + "\n".join(l for l in err.splitlines() if ":trace:" not in l) + "\n")
    return ok, pids, Trace(err)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def check(wine_run, session_exe, planted_dll, program_exe, session_args):
    """The failures of one program among the planted DLLs."""
    failures = []
    build = pathlib.Path(program_exe).parent
    with tempfile.TemporaryDirectory(prefix="dll-search-", dir=build) as tmp:
        folder = pathlib.Path(tmp)
        exe_name = pathlib.Path(program_exe).name
        shutil.copy(program_exe, folder / exe_name)
        program = session_args + [windows_path(folder / exe_name)]
        beside = windows_path(folder).lower() + "\\"

        ok, pids, trace = session(wine_run, session_exe, program, {}, build)
        if not ok:
            sys.exit(f"dll search: FAILED: {exe_name}: the session without planted DLLs failed")
        loaded = trace.names(pids)
        if "ws2_32.dll" not in loaded:
            sys.exit(f"dll search: FAILED: {exe_name}: no socket library in the session's trace")
        # A known DLL's own imports come from the system's folder on Windows (kernel32's
        # kernelbase, say), and Wine's known DLLs import some that Windows' do not (its
        # user32 imports zlib1 and version).
        systems = KNOWN_DLLS | {name for name in loaded if name.endswith(".drv")}
        names = sorted(name for name in loaded - systems if not trace.first_asked_for_by(pids, name, systems)
                       and not trace.loaded_by_wine_before_the_entry(pids, name))
        print(f"dll search: {exe_name}: first imported by a known DLL, or loaded by Wine's own DLLs before the "
              "program's entry point, not planted:",
              ", ".join(sorted(name for name in loaded - systems if name not in names)) or "none")
        print(f"dll search: {exe_name}: planted beside the program:", ", ".join(names) or "none")
        for name in names:
            shutil.copy(planted_dll, folder / name)
        modules = ",".join(n[:-4] if n.endswith(".dll") else n for n in names)
        # No debugger for a program that a planted DLL brings down: it would wait for one.
        overrides = os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";winedbg.exe="
        if modules:
            overrides += ";" + modules + "=n,b"

        ok, pids, trace = session(wine_run, session_exe, program, {"WINEDLLOVERRIDES": overrides}, build)
        if not ok:
            failures.append(f"{exe_name}: the session among the planted DLLs failed")
        for pid in pids:
            for path, kind, searched, delay in trace.loads.get(pid, []):
                if kind != "native" or not path.startswith(beside) or path.endswith(".exe"):
                    continue
                name = path.rsplit("\\", 1)[-1]
                importer = trace.bases.get(pid, {}).get(delay, "") if delay else ""
                if searched is None and importer.startswith("c:\\windows\\"):
                    print(f"dll search: Wine's own delay import of {name} for {importer} took the planted one "
                          f"(Windows looks in the system's folder once the program has limited its search)")
                    continue
                how = f"searched for in {searched}" if searched else "as an import"
                failures.append(f"{name} was loaded from beside {exe_name}, {how}")
        marks = sorted(p.name.lower() for p in folder.glob("*.loaded"))
        reported = {f.split(" ", 1)[0] for f in failures}
        for mark in marks:
            name = mark[:-len(".loaded")]
            if name not in reported and not wine_own(trace, pids, beside, name):
                failures.append(f"{name} left its mark beside {exe_name}: it was loaded")
    return failures


# The import that the last row plants, and where DependentLoadFlags lies in the load
# configuration (IMAGE_LOAD_CONFIG_DIRECTORY32).
PLANTED_IMPORT = "ws2_32.dll"
LOAD_CONFIG = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]
DEPENDENT_LOAD_FLAGS_AT = 54


def clear_dependent_load_flags(exe):
    pe = pefile.PE(str(exe))
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[LOAD_CONFIG]
    if not entry.VirtualAddress:
        sys.exit(f"dll search: FAILED: {exe.name}: no load configuration")
    at = pe.get_offset_from_rva(entry.VirtualAddress) + DEPENDENT_LOAD_FLAGS_AT
    pe.close()
    data = bytearray(exe.read_bytes())
    data[at:at + 2] = b"\0\0"
    exe.write_bytes(data)


def check_import_table(wine_run, session_exe, planted_dll, program_exe):
    """The failures of the planted import's row for one program."""
    failures = []
    build = pathlib.Path(program_exe).parent
    exe_name = pathlib.Path(program_exe).name
    taken, started = {}, {}
    with tempfile.TemporaryDirectory(prefix="dll-imports-", dir=build) as tmp:
        for case in ("with the flags", "without them"):
            folder = pathlib.Path(tmp) / case.replace(" ", "-")
            folder.mkdir()
            exe = folder / exe_name
            shutil.copy(program_exe, exe)
            if case == "without them":
                clear_dependent_load_flags(exe)
            shutil.copy(planted_dll, folder / PLANTED_IMPORT)
            overrides = (os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";winedbg.exe=;"
                         + PLANTED_IMPORT[:-4] + "=n,b")
            code, out, err = run(wine_run, [session_exe, "--start", windows_path(exe)],
                                 {"WINEDLLOVERRIDES": overrides}, build)
            if code != 0 or "session: passed" not in out:
                sys.stderr.write(out + "\n".join(l for l in err.splitlines() if ":trace:" not in l) + "\n")
                failures.append(f"{exe_name} {case}, beside a planted {PLANTED_IMPORT}: the start could not be run")
            taken[case] = any(p.name.lower() == PLANTED_IMPORT + ".loaded" for p in folder.glob("*.loaded"))
            started[case] = "session: the dialog showed" in out
    if not taken["without them"]:
        failures.append(f"{exe_name} without DependentLoadFlags did not take the {PLANTED_IMPORT} planted beside "
                        "it: the row tells nothing")
    elif taken["with the flags"]:
        print(f"dll search: {exe_name}: the {PLANTED_IMPORT} planted beside it was loaded for its import table "
              "in spite of DependentLoadFlags: this Wine does not take them (Windows 10 1607 and later do)")
    else:
        print(f"dll search: {exe_name}: the {PLANTED_IMPORT} planted beside it was not loaded: this Wine takes "
              "DependentLoadFlags")
        if not started["with the flags"]:
            failures.append(f"{exe_name} with DependentLoadFlags did not start beside a planted {PLANTED_IMPORT}")
    return failures


def main(wine_run, session_exe, planted_dll, program_exe, ntp_program_exe):
    failures = check(wine_run, session_exe, planted_dll, program_exe, [])
    failures += check(wine_run, session_exe, planted_dll, ntp_program_exe, ["--ntp"])
    for exe in (program_exe, ntp_program_exe):
        failures += check_import_table(wine_run, session_exe, planted_dll, exe)
    for failure in failures:
        print("dll search:", failure)
    print("dll search: FAILED" if failures else "dll search: passed")
    return 1 if failures else 0


def wine_own(trace, pids, beside, name):
    """Whether the planted DLL of that name was loaded only by Wine's own delay imports."""
    seen = False
    for pid in pids:
        for path, kind, searched, delay in trace.loads.get(pid, []):
            if path == beside + name and kind == "native":
                importer = trace.bases.get(pid, {}).get(delay, "") if delay else ""
                if searched is not None or not importer.startswith("c:\\windows\\"):
                    return False
                seen = True
    return seen


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
