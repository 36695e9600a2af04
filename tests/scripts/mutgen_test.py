"""Tests of the fault generator behind scripts/mutate --generate: its
operators on small C++ texts, the diff reader, the commit range and the
seeded order."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                "lib"))
import mutgen  # noqa: E402


def changes(source, operator, lines=None):
    """The mutants of one operator as (original, replacement) pairs."""
    return [(m.original, m.replacement)
            for m in mutgen.mutants_of_text("f.cpp", source, lines, [operator])]


def mutated_lines(source, operator):
    """Each mutant applied, the changed line of the result."""
    result = []
    for mutant in mutgen.mutants_of_text("f.cpp", source, None, [operator]):
        text = mutant.apply(source)
        result.append(text.split("\n")[mutant.line - 1].strip())
    return result


class Operators(unittest.TestCase):
    def test_each_operator_makes_the_faults_of_its_rule(self):
        cases = [
            ("relational", "int f(int a, int b) {\n    return a < b;\n}",
             ["return a <= b;"]),
            ("relational", "bool f(int a, int b) {\n    return a >= b || a != b;\n}",
             ["return a > b || a != b;", "return a >= b || a == b;"]),
            ("logical", "bool f(bool a, bool b, bool c) {\n    return a && b || c;\n}",
             ["return a || c;", "return b || c;", "return a && b;", "return c;"]),
            ("logical", "bool f(int* p, int n) {\n    return p != nullptr && (n > 0 && p[n - 1]);\n}",
             ["return p != nullptr;", "return (n > 0 && p[n - 1]);",
              "return p != nullptr && (n > 0);", "return p != nullptr && (p[n - 1]);"]),
            ("constant", "int f() {\n    return 0x1F + 10u;\n}",
             ["return 0x20 + 10u;", "return 0x1E + 10u;", "return 0x1F + 11u;",
              "return 0x1F + 9u;"]),
            ("constant", "double f() {\n    return 0 + 1.5;\n}", ["return 1 + 1.5;"]),
            ("arithmetic", "int f(int a, int b) {\n    a += -b;\n    return a - b;\n}",
             ["a -= -b;", "return a + b;"]),
            ("arithmetic", "int f(std::string a, int b) {\n    g(a + \"x\" + h(b - 1), b + 2);\n}",
             ["g(a + \"x\" + h(b + 1), b + 2);", "g(a + \"x\" + h(b - 1), b - 2);"]),
            ("statement", "void f(int& a, int* p) {\n    int b = a;\n    a = b + 1;\n    g(a);\n"
             "    ++a;\n    *p = 2;\n    return;\n}",
             ["{}", "{}", "{}", "{}"]),
            ("argument", "void f(int count, int size) {\n    int total = count;\n"
             "    g(size);\n}",
             ["g(count);", "g(total);"]),
        ]
        for operator, source, expected in cases:
            with self.subTest(operator=operator, source=source):
                self.assertEqual(sorted(mutated_lines(source, operator)), sorted(expected))

    def test_the_statement_deleted_is_the_whole_expression_statement(self):
        source = "void f(int& a, int* p) {\n    int b = a;\n    a = b + 1;\n    g(a);\n" \
                 "    ++a;\n    *p = 2;\n    if (a) h(a);\n    return;\n}"
        self.assertEqual(changes(source, "statement"),
                         [("a = b + 1;", "{}"), ("g(a);", "{}"), ("++a;", "{}"), ("*p = 2;", "{}"),
                          ("h(a);", "{}")])

    def test_what_is_not_code_is_left_alone(self):
        source = "\n".join([
            "#include <vector>",
            "#define LIMIT (1 + 2)",
            "// a < b && c",
            "/* x = y - 1;",
            "   z < 3 */",
            "#ifdef _WIN32",
            "int w(int a) { return a + 1; }",
            "#else",
            "int v(int a) { return a < 2; }",
            "#endif",
            'const char* s = "a < b && 1 + 2";',
            'const char* r = R"(x - 1 == y)";',
            "char c = '-';",
        ])
        found = mutgen.mutants_of_text("f.cpp", source, None)
        self.assertEqual(sorted((m.line, m.original, m.replacement) for m in found),
                         [(9, "2", "1"), (9, "2", "3"), (9, "<", "<=")])

    def test_template_brackets_and_declarations_are_no_comparisons(self):
        source = "std::vector<int> f(std::array<float, 4> a) {\n" \
                 "    auto n = static_cast<int>(a.size());\n" \
                 "    bool ok = std::is_same_v<T, float> && n > 0;\n" \
                 "    std::vector<int> v;\n" \
                 "    return v;\n}"
        self.assertEqual(changes(source, "relational"), [(">", ">=")])
        self.assertEqual(changes(source, "logical"),
                         [("std::is_same_v<T, float> && ", ""), (" && n > 0", "")])
        self.assertEqual(changes(source, "statement"), [])

    def test_only_the_lines_given_are_mutated(self):
        source = "int f(int a) {\n    a = a + 1;\n    return a - 1;\n}"
        self.assertEqual([m.line for m in mutgen.mutants_of_text("f.cpp", source, {3})],
                         [3, 3, 3])

    def test_a_mutant_applies_only_to_the_text_it_was_made_from(self):
        mutant = mutgen.mutants_of_text("f.cpp", "int f(int a) {\n    return a < 1;\n}", None,
                                        ["relational"])[0]
        with self.assertRaises(ValueError):
            mutant.apply("int f(int value) {\n    return value < 1;\n}")


DIFF = """\
diff --git a/host/cli/NewCommand.cpp b/host/cli/NewCommand.cpp
index 1111111..2222222 100644
--- a/host/cli/NewCommand.cpp
+++ b/host/cli/NewCommand.cpp
@@ -10,0 +11,3 @@ namespace {
+int a;
+int b;
+int c;
@@ -40,2 +43 @@ int f() {
-    x;
-    y;
+    z;
@@ -60 +61,0 @@ int g() {
-    gone;
diff --git a/framework/Old.h b/framework/Old.h
deleted file mode 100644
--- a/framework/Old.h
+++ /dev/null
@@ -1,2 +0,0 @@
-a
-b
diff --git a/host/a.cpp b/host/b.cpp
similarity index 90%
rename from host/a.cpp
rename to host/b.cpp
--- a/host/a.cpp
+++ b/host/b.cpp
@@ -5 +5 @@
-old
+new
"""


class CommitRange(unittest.TestCase):
    def test_the_diff_gives_the_changed_lines_of_the_new_files(self):
        self.assertEqual(mutgen.parse_diff(DIFF),
                         {"host/cli/NewCommand.cpp": {11, 12, 13, 43}, "host/b.cpp": {5}})

    def test_only_the_sources_of_the_three_folders_count(self):
        cases = [("framework/MpPin.h", True), ("framework/lv2/MpLv2Adapter.cpp", True),
                 ("module/Quorvale.cpp", True), ("host/validate/lv2/Bundle.cpp", True),
                 ("tests/framework/PinTest.cpp", False), ("bench/Bench.cpp", False),
                 ("fuzz/FuzzLv2.cpp", False), ("host/fuzz/X.cpp", False),
                 ("framework/cmake/MpModuleLibrary.cmake", False), ("docs/robustness.md", False),
                 ("examples/panner/Panner.cpp", False)]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(mutgen.is_source(path), expected)

    def test_a_range_of_a_repository_gives_its_mutants(self):
        with tempfile.TemporaryDirectory() as root:
            def git(*arguments):
                subprocess.run(["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t",
                                *arguments], check=True, stdout=subprocess.DEVNULL)
            os.makedirs(os.path.join(root, "host"))
            os.makedirs(os.path.join(root, "tests"))
            source = os.path.join(root, "host", "f.cpp")
            with open(source, "w") as out:
                out.write("int f(int a) {\n    return a < 1;\n}\n")
            git("init", "-q")
            git("add", ".")
            git("commit", "-qm", "one")
            with open(source, "a") as out:
                out.write("int g(int a) {\n    return a - 2;\n}\n")
            with open(os.path.join(root, "tests", "t.cpp"), "w") as out:
                out.write("int t(int a) {\n    return a - 2;\n}\n")
            git("add", ".")
            git("commit", "-qm", "two")
            found = mutgen.generate(root, "HEAD~1..HEAD")
            self.assertEqual(sorted((m.file, m.line, m.original, m.replacement) for m in found),
                             [("host/f.cpp", 5, "-", "+"), ("host/f.cpp", 5, "2", "1"),
                              ("host/f.cpp", 5, "2", "3")])
            self.assertEqual(mutgen.generate(root, "HEAD~1..HEAD", compiled={"host/g.cpp"}), [])
            with self.assertRaises(ValueError):
                mutgen.generate(root, "nothing..HEAD")


class Sample(unittest.TestCase):
    SOURCE = "int f(int a, int b) {\n" + "".join(
        f"    a = a + {n} < b - {n};\n" for n in range(1, 20)) + "    return a;\n}"

    def test_a_seed_gives_the_same_order_every_time(self):
        mutants = mutgen.mutants_of_text("f.cpp", self.SOURCE, None)
        again = mutgen.mutants_of_text("f.cpp", self.SOURCE, None)
        first = mutgen.shuffled(mutants, 5)
        self.assertEqual(first, mutgen.shuffled(again, 5))
        self.assertEqual(sorted(first, key=mutgen.Mutant.key), mutants)
        self.assertNotEqual(first[:10], mutgen.shuffled(mutants, 6)[:10])
        self.assertNotEqual(first[:10], mutants[:10])


if __name__ == "__main__":
    unittest.main()
