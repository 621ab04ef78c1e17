#!/usr/bin/env python3
"""cmake/unity_guard.py on pairs of small sources: what must stop a unity build, what must not."""

import os
import subprocess
import sys
import tempfile
import unittest

GUARD = os.path.join(os.path.dirname(__file__), "..", "..", "cmake", "unity_guard.py")

# (what the pair shows, first file, second file, whether the guard must refuse the batch)
CASES = [
    ("an overload from another file's anonymous namespace",
     "namespace a { namespace { int helper(int v) { return v; } } }",
     "namespace a { namespace { long helper(long v) { return v; } } }", True),
    ("a call that another file's file-local function would take",
     "namespace a { namespace { int size(int v) { return v; } } }",
     "namespace a { int total() { return size(3); } }", True),
    ("a static function at namespace scope",
     "static int helper() { return 1; }",
     "int other() { return helper(); }", True),
    ("a file-local constant that another file reads unqualified",
     "namespace { constexpr int limit = 1; }",
     "int twice() { return 2 * limit; }", True),
    ("a macro left defined",
     "#define ORNAWAY_FAST 1\nint a() { return ORNAWAY_FAST; }",
     "int b() { return 0; }", True),
    ("a using-directive at namespace scope",
     "namespace a { using namespace std; }",
     "namespace a { int b(); }", True),
    ("a function template with a default argument",
     "namespace { template <typename T, int N = 2> T scaled(T v) { return v * N; } }",
     "int f() { return scaled(3); }", True),
    ("member and qualified calls of the same name",
     "namespace { int helper() { return 1; } }",
     "int f(S s, S* p) { return s.helper() + p->helper() + other::helper(); }", False),
    ("a macro undefined at the end",
     "#define LOCAL 1\nint a() { return LOCAL; }\n#undef LOCAL",
     "int b() { return 0; }", False),
    ("literal operators",
     "using namespace std::chrono_literals;",
     "int b() { return 0; }", False),
    ("types and aliases of one name, which the compiler checks itself",
     "namespace { struct Path {}; using Json = int; }",
     "namespace { struct Path {}; using Json = int; } Path p; Json j;", False),
    ("two file-local constants of one name, all such redefinitions said at once",
     "namespace { constexpr int limit = 1; }",
     "namespace { constexpr int limit = 2; } int f() { return limit; }", True),
    ("test macros and assertions",
     "namespace { TEST(Suite, One) { EXPECT_EQ(1, 1); } static_assert(true); }",
     "namespace { TEST(Suite, Two) { EXPECT_EQ(2, 2); } static_assert(true); }", False),
    ("names in comments, strings and raw strings only",
     'namespace { int helper() { return 1; } }',
     'const char* a = "helper()"; // helper()\nconst char* b = R"x({ helper( })x";', False),
]


class UnityGuard(unittest.TestCase):
    def test_refuses_what_a_batch_would_change_and_accepts_the_rest(self):
        for what, first, second, refused in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                paths = []
                for index, text in enumerate((first, second)):
                    paths.append(os.path.join(folder, f"file_{index}.cpp"))
                    with open(paths[-1], "w", encoding="utf-8") as file:
                        file.write(text + "\n")
                sources = os.path.join(folder, "target.sources")
                with open(sources, "w", encoding="utf-8") as file:
                    file.write("\n".join(["target"] + paths) + "\n")
                stamp = os.path.join(folder, "checked")
                run = subprocess.run([sys.executable, GUARD, stamp, sources],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode != 0, refused, run.stderr)
                self.assertEqual(os.path.exists(stamp), not refused)
                if refused:
                    self.assertIn("unity build of target: ", run.stderr)


if __name__ == "__main__":
    unittest.main()
