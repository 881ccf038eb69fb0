#!/usr/bin/env python3
"""The longest functions of C++ sources, by the lines of their bodies (from "{" to "}", blank lines and
comments included, as clang-tidy's readability-function-size counts them).

    tools/function-sizes.py [--limit N] [--top K] PATH...

PATH is a source file or a folder (its .cpp and .h files, not below it). Prints the K longest
functions (default 5), longest first; with --limit, exits 1 when any function is longer than N lines.
A lambda counts in the function that holds it. No compiler is needed: comments, string and character
literals are skipped, and a brace opens a function body when it follows a ")" (with qualifiers,
a trailing return type or a constructor's initialisers between) at namespace or class scope.
"""
import argparse
import os
import re
import sys

SCOPE = re.compile(r"\b(namespace|class|struct|union|enum)\b[^()]*$")
# A constructor's initialiser list up to a member initialised with braces: "S::S() : v_{".
MEMBER_INIT = re.compile(r"\)[\w\s]*:(?!:)[^{;]*[\w>]\s*$")


def strip(text):
    """The text with comments and literals blanked (newlines kept, so that line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i + 2)
            delimiter = ")" + text[i + 2:k] + '"'
            j = text.find(delimiter, k)
            j = n if j < 0 else j + len(delimiter)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    """(body lines, first line, name) of every function defined in the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip(f.read())
    found = []
    stack = []  # per open brace: "scope", "function", "init" (a member initialiser) or "other"
    head_start = 0  # where the declaration in front of the next brace begins
    line = 1
    body_start = None
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c in ";":
            if all(kind == "scope" for kind in stack):
                head_start = i + 1
        elif c == "{":
            head = text[head_start:i]
            at_scope = all(kind == "scope" for kind in stack)
            if at_scope and SCOPE.search(head):
                stack.append("scope")
            elif at_scope and MEMBER_INIT.search(head):
                stack.append("init")  # the declaration goes on after it
                continue
            elif at_scope and ")" in head and not head.rstrip().endswith("="):
                stack.append("function")
                name = re.findall(r"([~\w:]+)\s*\(", head)
                body_start = (line, name[0] if name else "?")
            else:
                stack.append("other")
            head_start = i + 1
        elif c == "}":
            kind = stack.pop() if stack else "scope"
            if kind == "init":
                continue
            if kind == "function" and body_start:
                found.append((line - body_start[0], body_start[0], body_start[1]))
                body_start = None
            if all(k == "scope" for k in stack):
                head_start = i + 1
    return found


def sources(paths):
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(p, name)
        else:
            yield p


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=int)
    parser.add_argument("--top", type=int, default=5)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    rows = []
    for path in sources(args.paths):
        rows += [(size, path, first, name) for size, first, name in functions(path)]
    if not rows:
        print("no functions found", file=sys.stderr)
        return 2
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    for size, path, first, name in rows[: args.top]:
        print(f"{size:5} lines  {path}:{first}  {name}")
    if args.limit is not None:
        over = [r for r in rows if r[0] > args.limit]
        for size, path, first, name in over:
            print(f"over {args.limit} lines: {path}:{first} {name} ({size})", file=sys.stderr)
        return 1 if over else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
