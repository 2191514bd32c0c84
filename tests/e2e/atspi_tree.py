#!/usr/bin/python3
"""Prints the accessibility tree of the application named argv[1], as a
screen reader reaches it over AT-SPI: one JSON object a line, depth first,
with the node's depth, role, name, description and text."""
import json
import sys

import pyatspi


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return ""


def walk(node, depth):
    print(json.dumps({"depth": depth, "role": node.getRoleName(), "name": node.name or "",
                      "description": node.description or "", "text": text_of(node)},
                     ensure_ascii=False))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)


desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None and app.name == sys.argv[1]:
        walk(app, 0)
