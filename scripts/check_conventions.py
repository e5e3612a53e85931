#!/usr/bin/env python3
"""Conventions the build checks (run by scripts/test.sh; see CONTRIBUTING.md).

1. A status-returning declaration in a public header carries [[nodiscard]].
   Public header: a tracked *.h outside tests/ and bench/ folders, not named
   *_internal.h or *_impl.h and not listed after PRIVATE_HEADERS in its
   folder's at_add_library. Status-returning declaration: a line of such a
   header that starts (at column 0 for a free function, indented for a
   member) with the return type `int` followed by the function's name and
   "(" -- optionally after a `template <...>` head, `inline`, `static`,
   `constexpr`, `virtual`, `friend` and an export macro (`GX_API`,
   `VORN_API`, ...). Every such function returns a status (0 on success) or
   a value whose loss is a fault as well; counts and ids are INT_ and other
   types, and are not checked. The attribute goes first on the line:
   `[[nodiscard]] int f(...);`.
2. No string literal outside the message funnel (meshing/ug/ug_message.cpp)
   holds an error line's head: "***, then any words (a module's name, as in
   "*** MOLV4 ERROR 2020 : ..."), then the word ERROR. Every error line is
   made by the funnel: ug_error, or ug_error_text (with its source word) for
   a site that hands the line on itself; continuation lines "*** ... ***"
   go through ug_error_message. The signal handler (ug_signal.cpp) writes
   its fixed line with write() alone, as a handler must, and is exempt.
   Comments and tests (which compare the lines) are not checked.

Every tracked source outside tests/ and bench/, new ones too, is checked in full.

Exit status 0 when the tree complies, 1 with one line per finding otherwise:
"path:line: reason".
"""
import os
import re
import subprocess
import sys

FUNNEL = {"meshing/ug/ug_message.cpp", "meshing/ug/ug_signal.cpp"}

DECL = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?"
                  r"(?:(?:inline|static|constexpr|virtual|friend|[A-Z][A-Z0-9_]*_API)\s+)*"
                  r"int\s+[A-Za-z_]\w*\s*\(")
# An error line's head inside a string literal: "***, any words, ERROR.
ERROR_HEAD = re.compile(r'"\*\*\*[^"]*?\bERROR\b')
PRIVATE = re.compile(r"PRIVATE_HEADERS\s+([^)]*)\)", re.S)


def tracked(root):
    out = subprocess.run(["git", "ls-files", "-z", "--", "*.h", "*.cpp"], cwd=root, check=True,
                         capture_output=True).stdout.decode()
    return [p for p in out.split("\0") if p]


def in_tests(path):
    parts = path.split("/")
    return "tests" in parts[:-1] or "bench" in parts[:-1]


def private_headers(root, folder, cache):
    if folder not in cache:
        names = set()
        cml = os.path.join(root, folder, "CMakeLists.txt")
        if os.path.exists(cml):
            for m in PRIVATE.finditer(open(cml, encoding="utf-8").read()):
                names.update(w for w in m.group(1).split() if w.endswith(".h"))
        cache[folder] = names
    return cache[folder]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    findings = []
    cache = {}
    for path in tracked(root):
        if in_tests(path):
            continue
        lines = open(os.path.join(root, path), encoding="utf-8", errors="replace").read().split("\n")
        name = os.path.basename(path)
        public = (path.endswith(".h") and not re.search(r"_(internal|impl)\.h$", name)
                  and name not in private_headers(root, os.path.dirname(path), cache))
        for number, line in enumerate(lines, 1):
            if public and DECL.match(line):
                findings.append(f"{path}:{number}: status-returning declaration without [[nodiscard]]")
            code = line.split("//", 1)[0] if not line.lstrip().startswith(("*", "/*")) else ""
            if path not in FUNNEL and ERROR_HEAD.search(code):
                findings.append(f"{path}:{number}: error line built outside the message funnel")
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
