#!/usr/bin/env python3
"""scripts/check_layers.py [ROOT]

Fails when an include reaches from a layer up to one above it, across to the other
library of its layer, or into the headers another library keeps to itself; and when a
build file outside tests/, fuzz/ and bench/ links a library's internals, or a build file
makes the repository's root an include folder. .ci/run and ctest run it.

An include is resolved as the build resolves it: beside the including file; in the
including library's own folder (its private include folder); in every library's
include/ folders (<lib>/include/, platform/streams/include/); and from tests/, fuzz/
and bench/ also in tests/ (test_support: "support/...") and in the folder of each
library that offers its internals (a <lib>_internals target in <lib>/CMakeLists.txt).
A header is public when it lies in an include/ folder; any other is its library's own.
"""
import os
import re
import sys

# Low to high; a layer includes only from the layers below it, and its own folder.
LAYERS = [["wipe"], ["platform"], ["cipher"], ["format"], ["run"], ["duradu", "vazazeva"], ["tests", "fuzz", "bench"]]
TOP = LAYERS[-1]
LIBRARIES = [name for layer in LAYERS[:-1] for name in layer]
LAYER_OF = {name: n for n, layer in enumerate(LAYERS) for name in layer}
SUPPORT = "tests/support"

SOURCE_EXTENSIONS = (".h", ".cpp", ".c", ".inc")
SKIP_DIRS = {".git", "build", "corpus", "data"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')
INTERNALS = re.compile(r"add_library\((\w+)_internals\s+INTERFACE")
GENERATED = re.compile(r"_BINARY_DIR\}/generated/([\w./]+)")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"}
CALL = re.compile(r"\b(target_link_libraries|target_include_directories|include_directories)\s*\(([^)]*)\)", re.S)


def files_under(root, tops, accept):
    for top in tops:
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs[:] = sorted(d for d in subdirs if d not in SKIP_DIRS)
            for name in sorted(files):
                if accept(name):
                    yield os.path.relpath(os.path.join(directory, name), root)


def top_of(path):
    return path.split(os.sep, 1)[0]


class Tree:
    def __init__(self, root):
        self.root = root
        self.cmake_files = list(files_under(root, LIBRARIES + TOP, lambda n: n == "CMakeLists.txt"))
        cmake_texts = {path: self.read(path) for path in self.cmake_files}
        self.offering = sorted({m.group(1) for path, text in cmake_texts.items() for m in INTERNALS.finditer(text)
                                if m.group(1) == top_of(path)})
        self.generated = {m.group(1) for text in cmake_texts.values() for m in GENERATED.finditer(text)}
        self.include_roots = sorted(
            os.path.relpath(os.path.join(directory, "include"), root)
            for library in LIBRARIES
            for directory, subdirs, _ in os.walk(os.path.join(root, library))
            if "include" in subdirs)

    def read(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8") as f:
            return f.read()

    def exists(self, path):
        return os.path.isfile(os.path.join(self.root, path))

    def is_public(self, path):
        return any(path.startswith(r + os.sep) for r in self.include_roots)

    def resolve(self, including, name, quoted):
        """The file an include names, and whether the build's folders reach it; None
        when nothing in the tree has that name."""
        top = top_of(including)
        folders = [os.path.dirname(including)] if quoted else []
        if top in LIBRARIES:
            folders.append(top)
        if top in TOP:
            folders += ["tests"] + self.offering
        folders += self.include_roots
        for folder in folders:
            path = os.path.normpath(os.path.join(folder, name))
            if self.exists(path):
                return path, True
        if self.exists(os.path.normpath(name)):
            return os.path.normpath(name), False
        return None, False


def check_include(tree, including, name, path):
    """What is wrong with `including` reaching `path` by `name`, or None."""
    top, owner = top_of(including), top_of(path)
    reached = name if os.path.normpath(name) == path else f"{name} ({path})"
    if owner not in LAYER_OF:
        return f"{path} is in no layer"
    if path.startswith(SUPPORT + os.sep) and top in TOP:
        return None
    if owner == top:
        if tree.is_public(including) and not tree.is_public(path):
            return f"a public header includes {reached}, which {owner}/ keeps to itself"
        return None
    if LAYER_OF[owner] > LAYER_OF[top]:
        return f"{top}/ includes {reached}, from the layer above it"
    if LAYER_OF[owner] == LAYER_OF[top]:
        return f"{top}/ includes {reached}, from {owner}/ beside it"
    if owner in LIBRARIES and not tree.is_public(path) and not (top in TOP and owner in tree.offering):
        return f"{top}/ includes {reached}, which {owner}/ keeps to itself"
    return None


def check_sources(tree):
    problems = []
    count = 0
    for including in files_under(tree.root, LIBRARIES + TOP, lambda n: n.endswith(SOURCE_EXTENSIONS)):
        for number, line in enumerate(tree.read(including).splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            path, reached = tree.resolve(including, name, quoted)
            if path is None:
                if quoted and name not in tree.generated:
                    problems.append(f"{including}:{number}: {name}: no include folder of {top_of(including)}/ holds it")
                continue
            count += 1
            problem = check_include(tree, including, name, path) or (
                None if reached else f"{name} is named from the repository's root, which is no include folder")
            if problem:
                problems.append(f"{including}:{number}: {problem}")
    return problems, count


def check_build_files(tree):
    problems = []
    root = os.path.realpath(tree.root)
    for cmake in tree.cmake_files:
        top, here = top_of(cmake), os.path.dirname(cmake)
        text = tree.read(cmake)
        for m in CALL.finditer(text):
            line = text[:m.start()].count("\n") + 1
            command, words = m.group(1), m.group(2).split()
            if command.startswith("target_"):
                words = words[1:]
            if command == "target_link_libraries" and top not in TOP:
                for word in words:
                    if word.endswith("_internals"):
                        problems.append(f"{cmake}:{line}: links {word}, which only tests/, fuzz/ and bench/ may")
            if command.endswith("include_directories"):
                for word in words:
                    if "BINARY_DIR" in word or word in KEYWORDS or word.startswith("$<"):
                        continue
                    folder = (word.replace("${PROJECT_SOURCE_DIR}", root).replace("${CMAKE_SOURCE_DIR}", root)
                              .replace("${CMAKE_CURRENT_SOURCE_DIR}", os.path.join(root, here)))
                    folder = os.path.realpath(os.path.join(root, here, folder))
                    if folder == root:
                        problems.append(f"{cmake}:{line}: makes the repository's root an include folder")
                    elif folder == os.path.join(root, "tests") and here != SUPPORT:
                        problems.append(f"{cmake}:{line}: reaches tests/ other than through test_support")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    tree = Tree(root)
    problems, count = check_sources(tree)
    problems += check_build_files(tree)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layers: {len(problems)} out of place", file=sys.stderr)
        return 1
    print(f"layers: {count} includes of the tree's own files, none out of place")
    return 0


if __name__ == "__main__":
    sys.exit(main())
