#!/usr/bin/env python3
"""tools/check_layers.py against small fixtures: two libraries, with and without a
call planted from the lower into the higher one, and source trees with and without
an include of a higher folder.

  check_layers_test.py CHECKER LOWER.a PLANTED.a HIGHER.a
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER, LOWER, PLANTED, HIGHER = sys.argv[1:5]


def run(*args):
    out = subprocess.run([sys.executable, CHECKER, *args], capture_output=True, text=True)
    return out.returncode, out.stdout + out.stderr


def tree(files):
    root = tempfile.mkdtemp(prefix="layers-")
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    return root


class SymbolCheck(unittest.TestCase):
    def test_libraries_in_order_pass(self):
        code, text = run("--archives", f"lower={LOWER}", f"higher={HIGHER}")
        self.assertEqual(code, 0, text)
        self.assertIn("the layers hold", text)

    def test_planted_upward_call_fails_and_is_named(self):
        code, text = run("--archives", f"lower={PLANTED}", f"higher={HIGHER}")
        self.assertEqual(code, 1, text)
        self.assertIn("upward call: lower -> higher: HigherAnswer()", text)
        self.assertIn("Lower.cc", text)
        # The higher library's call down is no fault.
        self.assertNotIn("LowerAnswer", text)

    def test_order_is_what_the_check_reads(self):
        # The same libraries named the other way round: the call down is now upward.
        code, text = run("--archives", f"higher={HIGHER}", f"lower={LOWER}")
        self.assertEqual(code, 1, text)
        self.assertIn("upward call: higher -> lower: LowerAnswer()", text)

    def test_missing_archive_is_an_error_not_a_pass(self):
        code, text = run("--archives", "lower=/nonexistent/liblower.a", f"higher={HIGHER}")
        self.assertNotEqual(code, 0, text)
        self.assertIn("nm failed", text)


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (files, upward includes expected)
            ({"core/A.h": '#include "platform/korvath/Memory.h"\n', "app/B.cpp": '#include "core/A.h"\n'}, []),
            ({"anim/A.cpp": '#include "interchange/MovieOutput.h"\n'}, ["anim/A.cpp:1: interchange/MovieOutput.h"]),
            ({"app/A.cpp": '// x\n#  include "ui/EControl.h"\n'}, ["app/A.cpp:2: ui/EControl.h"]),
            # A subfolder that is a room of its own sits above its parent folder.
            ({"netrender/A.h": '#include "netrender/front/B.h"\n', "netrender/front/B.h": '#include "netrender/A.h"\n'},
             ["netrender/A.h:1: netrender/front/B.h"]),
            # Subfolders of a room belong to it; the check reads them too.
            ({"model/editing/A.cpp": '#include "model/objects/B.h"\n#include "curves/C.h"\n'},
             ["model/editing/A.cpp:2: curves/C.h"]),
            # Includes outside the rooms (the standard library, tests) are no concern.
            ({"core/A.cpp": '#include <vector>\n#include "tests/core/Support.h"\n'}, []),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                code, text = run("--source", tree(files))
                found = [line[len("upward include: "):] for line in text.splitlines() if line.startswith("upward include")]
                self.assertEqual(found, expected, text)
                self.assertEqual(code, 1 if expected else 0, text)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
