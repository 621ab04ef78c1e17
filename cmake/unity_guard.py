#!/usr/bin/env python3
"""Refuses a unity build that could change what a source file means.

A unity build compiles the sources of a target as one file. A clash of two definitions is then a
compiler error, but three things change meaning without one: a file-local function of one file
that another file names (an overload it now sees, or a name that hides the one it meant), a macro
that one file defines for the files after it, and a using-directive that one file puts into a
namespace that the others share. This script reads the sources of each target and reports each
such case, so that it is renamed or the file compiled alone (SKIP_UNITY_BUILD_INCLUSION). It reads
words, not C++: when in doubt it refuses, so a local variable or a member named like another
file's file-local function counts as a use.

usage: unity_guard.py STAMP LIST...  (each LIST names a target, then its sources, one per line)
"""

import re
import sys

TOKEN = re.compile(
    r"""(?P<skip>//[^\n]*|/\*.*?\*/)"""
    r"""|(?P<raw>R"(?P<delim>[^(\s]{0,16})\((?:.|\n)*?\)(?P=delim)")"""
    r"""|(?P<string>"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')"""
    r"""|(?P<directive>^[ \t]*\#[^\n]*(?:\\\n[^\n]*)*)"""
    r"""|(?P<word>[A-Za-z_]\w*)"""
    r"""|(?P<punct>::|->|\S)""",
    re.DOTALL | re.MULTILINE,
)


def tokens(text):
    """The words, punctuation and directives of a source, without comments or literals."""
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        if kind in ("skip", "delim"):
            continue
        if kind in ("raw", "string"):
            yield "literal", '""'
        else:
            yield kind, match.group(kind)


class Source:
    def __init__(self, path):
        self.path = path
        self.local_names = {}  # name -> 'function', 'variable' or 'type'
        self.unqualified = set()  # every word used other than after '.', '->' or '::'
        self.leaks = []  # what the file hands on to the files after it
        with open(path, encoding="utf-8") as file:
            text = file.read()
        self.read(text)

    def read(self, text):
        # A stack of scopes: 'namespace', 'anonymous' or 'block'.
        scopes = []
        statement = []  # the words and punctuation of the declaration being read
        previous = None
        for kind, value in tokens(text):
            if kind == "directive":
                self.read_directive(value)
                continue
            if kind == "word" and previous not in (".", "->", "::"):
                self.unqualified.add(value)
            previous = value
            at_namespace_scope = all(scope != "block" for scope in scopes)
            if value == "{":
                if at_namespace_scope:
                    self.declaration(statement, scopes)
                if statement[:1] == ["namespace"] or statement[-2:-1] == ["namespace"]:
                    named = len(statement) > 1 and statement[-1] != "namespace"
                    scopes.append("namespace" if named else "anonymous")
                elif statement[:2] == ["extern", '""']:
                    scopes.append("namespace")
                else:
                    scopes.append("block")
                statement = []
            elif value == "}":
                if scopes:
                    scopes.pop()
                statement = []
            elif value == ";":
                if at_namespace_scope:
                    self.declaration(statement + [";"], scopes)
                statement = []
            else:
                statement.append(value)

    def read_directive(self, directive):
        words = directive.lstrip()[1:].split()
        if len(words) >= 2 and words[0] == "define":
            self.leaks.append(("define", re.match(r"\w+", words[1]).group(0)))
        elif len(words) >= 2 and words[0] == "undef":
            self.leaks = [leak for leak in self.leaks if leak != ("define", words[1])]

    def declaration(self, statement, scopes):
        if statement[:2] == ["using", "namespace"]:
            name = "".join(statement[2:-1])
            if not name.endswith("_literals"):
                self.leaks.append(("using namespace", name))
            return
        if statement[:1] == ["template"]:
            statement = statement[closing_angle(statement, 1) + 1 :]
        file_local = "anonymous" in scopes or "static" in statement[:3]
        if not file_local or not statement:
            return
        name = declared_name(statement)
        # Macros such as TEST(...) expand to definitions the compiler tells apart itself.
        if name and not name.isupper():
            self.local_names.setdefault(name, declared_kind(statement))


def closing_angle(statement, start):
    depth = 0
    for index in range(start, len(statement)):
        if statement[index] == "<":
            depth += 1
        elif statement[index] == ">":
            depth -= 1
            if depth == 0:
                return index
    return len(statement) - 1


def declared_name(statement):
    """The name that a namespace-scope declaration declares, or None."""
    if statement[0] in ("struct", "class", "union", "enum"):
        words = [word for word in statement[1:] if re.fullmatch(r"[A-Za-z_]\w*", word)]
        words = [word for word in words if word not in ("class", "struct", "final")]
        return words[0] if words else None
    if statement[0] == "using":
        # using Name = ...; or using a::b::Name;
        if "=" in statement:
            return statement[1]
        return statement[-2] if statement[-1] == ";" else statement[-1]
    if statement[0] == "namespace":
        return statement[1] if len(statement) > 2 and statement[2] == "=" else None
    if statement[0] == "typedef":
        return statement[-2] if statement[-1] == ";" else statement[-1]
    ends = [index for index, value in enumerate(statement) if value in ("(", "=", "{", "[", ";")]
    if not ends or ends[0] == 0:
        return None
    name = statement[ends[0] - 1]
    if name == "operator" or statement[ends[0] - 2 : ends[0] - 1] == ["operator"]:
        return None
    if name in KEYWORDS or not re.fullmatch(r"[A-Za-z_]\w*", name):
        return None
    return name


# Words that look like a declared name before '(' but declare nothing.
KEYWORDS = {"static_assert", "decltype", "alignas", "sizeof", "noexcept", "requires", "asm",
            "__attribute__", "__declspec", "extern", "const", "constexpr", "auto", "void"}


def declared_kind(statement):
    if statement[0] in ("struct", "class", "union", "enum", "using", "typedef", "namespace"):
        return "type"
    ends = [index for index, value in enumerate(statement) if value in ("(", "=", "{", "[", ";")]
    return "function" if statement[ends[0]] == "(" else "variable"


def check(target, paths):
    sources = [Source(path) for path in paths]
    problems = []
    for source in sources:
        for kind, name in source.leaks:
            problems.append(f"{source.path}: '{kind} {name}' reaches every file compiled after it")
        for name, kind in source.local_names.items():
            for other in sources:
                if other is source or name not in other.unqualified:
                    continue
                # A type or alias of the same name as one the other file sees is a compiler error
                # unless both are the same. Two functions of one name are overloads, which the
                # compiler accepts; two variables are a redefinition, said here with the rest.
                if kind == "type":
                    continue
                problems.append(
                    f"{source.path}: its file-local '{name}' would be seen by {other.path}, "
                    f"which names '{name}' too")
    return [f"unity build of {target}: {problem}" for problem in problems]


def main():
    stamp, lists = sys.argv[1], sys.argv[2:]
    problems = []
    for list_file in lists:
        with open(list_file, encoding="utf-8") as file:
            lines = [line for line in file.read().splitlines() if line]
        problems += check(lines[0], lines[1:])
    if problems:
        for problem in problems:
            print(problem, file=sys.stderr)
        print("Rename one of the two, or compile the file alone: set its source property "
              "SKIP_UNITY_BUILD_INCLUSION (or configure with -DORNAWAY_UNITY_BUILD=OFF).",
              file=sys.stderr)
        return 1
    with open(stamp, "w", encoding="utf-8") as file:
        file.write("checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
