#!/usr/bin/env python3
"""Writes resources/Tree.txt (GBK, CR LF, no BOM) from categories.txt.

Ids are stable: pinned ones are kept, the others come from a hash of the
category's path, so adding a category does not renumber the rest."""

import pathlib
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE / "categories.txt"
TARGET = HERE.parent.parent / "resources" / "Tree.txt"
NAME_CAPACITY = 30  # GBK bytes


class Node:
    def __init__(self, name, pinned=None):
        self.name = name
        self.pinned = pinned
        self.children = []
        self.id = None

    def child(self, name, pinned):
        # A name repeated among siblings is the same category: a later line
        # may give an earlier leaf its own categories.
        for c in self.children:
            if c.name == name:
                if pinned is not None:
                    c.pinned = pinned
                return c
        c = Node(name, pinned)
        self.children.append(c)
        return c


def fail(line_no, message):
    sys.exit(f"{SOURCE.name}:{line_no}: {message}")


def parse():
    groups = []
    stack = []  # stack[d] = last node at depth d (0 = group)
    for line_no, raw in enumerate(SOURCE.read_text(encoding="utf-8").splitlines(), 1):
        if not raw.strip() or raw.startswith("#"):
            continue
        if raw.startswith("@"):
            gid, name = raw[1:].split(" ", 1)
            group = next((g for g in groups if g.pinned == gid), None)
            if group is None:
                group = Node(name.strip(), gid)
                groups.append(group)
            stack = [group]
            continue
        indent = len(raw) - len(raw.lstrip(" "))
        if indent % 2:
            fail(line_no, "odd indentation")
        depth = indent // 2 + 1
        if depth > len(stack):
            fail(line_no, "indented below nothing")
        parent = stack[depth - 1]
        node = None
        for entry in raw.strip().split("|"):
            name, _, pin = entry.partition(" =")
            node = parent.child(name.strip(), int(pin) if pin else None)
        del stack[depth:]
        stack.append(node)
    return groups


def walk(node, path, depth):
    for c in node.children:
        yield c, path + [c.name], depth + 1
        yield from walk(c, path + [c.name], depth + 1)


def main():
    groups = parse()
    if [g.pinned for g in groups] != [f"{i}x" for i in range(1, 10)]:
        sys.exit("the groups must be 1x to 9x in order")

    taken = set()
    for g in groups:
        for node, _, _ in walk(g, [], 0):
            if node.pinned is not None:
                if node.pinned in taken:
                    sys.exit(f"pinned id {node.pinned} used twice")
                node.id = node.pinned
                taken.add(node.pinned)
    for g in groups:
        for node, path, _ in walk(g, [g.pinned], 0):
            if node.id is None:
                key = "\x1f".join(path).encode("utf-8")
                cid = 50000000 + zlib.crc32(key) % 9000000
                while cid in taken:
                    cid += 1
                node.id = cid
                taken.add(cid)

    lines = [f"{g.pinned},0,{g.name}" for g in groups]
    levels = {}
    for g in groups:
        for node, _, depth in walk(g, [], 0):
            parent = g.pinned if depth == 1 else None
            levels[depth] = levels.get(depth, 0) + 1
            lines.append((node, parent))
    out = []
    parent_of = {}
    for g in groups:
        def mark(n, pid):
            for c in n.children:
                parent_of[id(c)] = pid
                mark(c, c.id)
        mark(g, g.pinned)
    for item in lines:
        if isinstance(item, str):
            out.append(item)
            continue
        node, _ = item
        name = node.name
        if "," in name or len(name.encode("gbk")) > NAME_CAPACITY:
            sys.exit(f"bad name: {name}")
        if not 0 < node.id < 10**8:
            sys.exit(f"bad id for {name}: {node.id}")
        out.append(f"{node.id},{parent_of[id(node)]},{name}")

    data = ("\r\n".join(out) + "\r\n").encode("gbk")
    TARGET.write_bytes(data)
    print(f"{TARGET}: {len(out)} lines, {len(data)} bytes; categories per level below a group:",
          dict(sorted(levels.items())))


if __name__ == "__main__":
    main()
