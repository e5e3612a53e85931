#!/usr/bin/env python3
"""Cases of scripts/check_conventions.py: each builds a small tracked tree in
a scratch folder, runs the check on it and compares its findings."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_conventions.py")


def findings(files):
    """Runs the check on a git tree holding files ({path: text})."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        subprocess.run(["git", "add", "-A"], cwd=root, check=True)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        lines = run.stdout.splitlines()
        assert (run.returncode != 0) == bool(lines), run
        return lines


NODISCARD = "status-returning declaration without [[nodiscard]]"
FUNNEL = "error line built outside the message funnel"


class Declarations(unittest.TestCase):
    def test_each_form(self):
        cases = [
            ("int f(int a);", [NODISCARD]),
            ("static inline int f()", [NODISCARD]),
            ("GX_API int f(void);", [NODISCARD]),
            ("[[nodiscard]] int f(int a);", []),
            ("INT_ count(int a);", []),
            ("struct S {\n  int allocate(int n);\n};", [NODISCARD]),
            ("struct S {\n  [[nodiscard]] int allocate(int n);\n};", []),
            ("struct S {\n  virtual int run() = 0;\n};", [NODISCARD]),
            ("struct S {\n  template <class T> static int at(T i);\n};", [NODISCARD]),
            ("struct S {\n  int count = 0;\n  void f(int n);\n};", []),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                got = findings({"lib/a.h": text + "\n"})
                self.assertEqual([g.split(": ", 1)[1] for g in got], want)

    def test_private_and_test_headers_are_free(self):
        member = "struct S {\n  int allocate(int n);\n};\n"
        tree = {"lib/a_internal.h": member, "lib/tests/t.h": member, "lib/b.h": member,
                "lib/CMakeLists.txt": "at_add_library(lib PRIVATE_HEADERS b.h)\n"}
        self.assertEqual(findings(tree), [])


class ErrorLines(unittest.TestCase):
    def test_heads_outside_the_funnel(self):
        cases = [
            ('  ug_error_message("*** ERROR 12 : bad ***");', [FUNNEL]),
            ('  ug_error_message("*** MOLV4 ERROR 2020 : Grid BCs are wrong ***");', [FUNNEL]),
            ('  ug_error_message(ug_sprintf("*** GEXON ERROR %d IN %s ***", s, c));', [FUNNEL]),
            ('  ug_error_message("*** NON-FATAL GEXON ERROR 3299 ***");', [FUNNEL]),
            ('  ug_error_message("*** COORDINATES FOUND THAT DEVIATE ***");', []),
            ('  // "*** MOLV4 ERROR 2020 : ..." is made by the funnel', []),
            ('  return ug_error(2020, "Grid BCs are wrong");', []),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                got = findings({"lib/a.cpp": text + "\n"})
                self.assertEqual([g.split(": ", 1)[1] for g in got], want)
                self.assertEqual(findings({"meshing/ug/ug_message.cpp": text + "\n"}), [])

    def test_tests_compare_lines_freely(self):
        self.assertEqual(findings({"lib/tests/a_test.cpp": 'auto s = "*** MOLV4 ERROR 2020 : x ***";\n'}), [])


if __name__ == "__main__":
    unittest.main()
