#!/usr/bin/env python3
"""tools/function-sizes.py counts the bodies of functions, and only those: braces in comments and
literals, namespaces, classes, initialisers and the lambdas inside a function do not fool it."""
import os
import runpy
import sys
import types
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
# The tool's file name has a hyphen, so it is run for its definitions rather than imported.
sizes = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "..", "tools", "function-sizes.py")))

SOURCE = r'''namespace a { namespace {
constexpr int kTable[] = {1, 2, 3};
struct S {
    int get() const { return 1; }
};
}  // namespace
int f(int x) {
    // } a closing brace in a comment
    const char* s = "}{";
    const char c = '}';
    auto g = [](int y) {
        return y;
    };
    /* { */ return x + 1'000 + g(c);
}
S::S() : v_{0} {
    const char* r = R"x(})x";
}
template <class T>
auto h(T t) -> decltype(t) {
    return t;
}
}  // namespace a
'''

# (body lines, name) of each function, in the order of the file.
EXPECTED = [(0, "get"), (8, "f"), (2, "S::S"), (2, "h")]

failures = 0
with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "sample.cpp")
    with open(path, "w") as f:
        f.write(SOURCE)
    found = [(size, name) for size, _, name in sizes.functions(path)]
    if found != EXPECTED:
        print("found %s, expected %s" % (found, EXPECTED))
        failures += 1
sys.exit(1 if failures else 0)
