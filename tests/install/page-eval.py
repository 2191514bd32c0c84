#!/usr/bin/python3
"""Evaluates a JavaScript expression in the page of a running Vendrix through
the engine's remote-debugging port and prints its value.

usage: page-eval.py PORT EXPRESSION"""
import json
import sys
import urllib.request

import websocket


def main():
    port, expression = sys.argv[1], sys.argv[2]
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=2) as answer:
        pages = [t for t in json.load(answer) if t.get("type") == "page"]
    if not pages:
        sys.exit("no page yet")
    ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=5)
    try:
        ws.send(json.dumps({"id": 1, "method": "Runtime.evaluate",
                            "params": {"expression": expression, "returnByValue": True}}))
        while True:
            message = json.loads(ws.recv())
            if message.get("id") == 1:
                break
    finally:
        ws.close()
    result = message.get("result", {}).get("result", {})
    if "value" not in result:
        sys.exit(f"no value: {message}")
    print(result["value"])


if __name__ == "__main__":
    main()
