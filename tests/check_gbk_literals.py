#!/usr/bin/python3
"""Compiles small sources through the clang launcher (cmake/gbk-literals) as the LLVM
build does, and checks what it makes GBK, what it lets through and what it refuses: a
header of ours with non-ASCII text outside its comments, and a character whose GBK form
ends in 0x5C, a backslash to the compiler.
Usage: check_gbk_literals.py LAUNCHER CLANG++"""
import pathlib
import re
import subprocess
import sys
import tempfile

OWN_COMMENTS = ('// 注释 "\n/* 说明，"http://" */\n'
                'const char* const url = "http://example.invalid/"; // 网址\n')
# (what, files, the launcher's complaint or None, bytes the object must hold)
CASES = [
    ("a Chinese literal with an escape right after it; Chinese in our header's comments only",
     {"main.cpp": '#include "own.h"\nextern const char text[] = "对时\\n";\n', "own.h": OWN_COMMENTS},
     None, "对时\n".encode("gbk") + b"\0"),
    ("a system header's Chinese literal: not ours",
     {"main.cpp": '#include <vendor.h>\nextern const char text[] = "对时";\n',
      "system/vendor.h": 'inline const char* vendor() { return "厂商"; }\n'},
     None, "对时".encode("gbk") + b"\0"),
    ("a literal in our header",
     {"main.cpp": '#include "own.h"\n', "own.h": OWN_COMMENTS + 'inline const char* hello() { return "你好"; }\n'},
     r"own\.h:4: non-ASCII text in a header", None),
    ("a macro's literal in our header",
     {"main.cpp": '#include "own.h"\n', "own.h": '#pragma once\n#define HELLO "你好"\n'},
     r"own\.h:2: non-ASCII text in a header", None),
    ("a literal between a string's /* and a comment's */ in our header",
     {"main.cpp": '#include "own.h"\n',
      "own.h": 'const char* const open = "/*"; const char* const word = "中"; // */\n'},
     r"own\.h:1: non-ASCII text in a header", None),
    ("a header that our header includes",
     {"main.cpp": '#include "own.h"\n', "own.h": '#include "inner.h"\n', "inner.h": 'auto inner = "内";\n'},
     r"inner\.h:1: non-ASCII text in a header", None),
    ("a literal whose GBK form ends in 0x5C",
     {"main.cpp": 'extern const char text[] = "时乗";\n'},
     r"main\.cpp:1: '乗' is 815C in GBK", None),
    ("such a character at the end of a line comment, which would join the next line to it",
     {"main.cpp": '// 嘰\nint joined = 1;\n'},
     r"main\.cpp:1: '嘰' is 875C in GBK", None),
]


def main(launcher, clang):
    failures = []
    for what, files, complaint, holds in CASES:
        with tempfile.TemporaryDirectory(prefix="tiqora-gbk-") as scratch:
            scratch = pathlib.Path(scratch)
            for name, text in files.items():
                (scratch / name).parent.mkdir(parents=True, exist_ok=True)
                (scratch / name).write_text(text, encoding="utf-8")
            obj = scratch / "main.o"
            # The command as CMake gives it, with its own dependency file.
            done = subprocess.run([launcher, clang, "--target=i686-w64-mingw32", "-DTIQORA_GBK_LITERALS",
                                   "-isystem", str(scratch / "system"), "-std=c++20",
                                   "-MD", "-MT", "main.o", "-MF", str(scratch / "main.o.d"),
                                   "-o", str(obj), "-c", str(scratch / "main.cpp")],
                                  capture_output=True, text=True)
            said = done.stdout + done.stderr
            if complaint is None:
                if done.returncode != 0:
                    failures.append(f"{what}: refused:\n{said}")
                elif holds not in obj.read_bytes():
                    failures.append(f"{what}: the object does not hold {holds!r}")
            elif done.returncode == 0 or not re.search(complaint, said):
                failures.append(f"{what}: exit code {done.returncode}, not the complaint /{complaint}/:\n{said}")
            elif obj.exists():
                failures.append(f"{what}: refused, yet an object was made")
    for failure in failures:
        print(f"FAILED: {failure}")
    if failures:
        sys.exit(1)
    print("gbk-literals: passed")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
