#!/usr/bin/python3
# Reads the shown article, its caret and the lists' names from the accessibility tree, as a
# screen reader would: a private X server, session bus and AT-SPI bus, then the host program.
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_desktop import Desktop, need_tools, skip  # noqa: E402

EXPECTED_TEXT = ("From: Fred <fred@example.org>\nSubject: Hello from the test\n\n"
                 "Grüße aus Köln, a line to read aloud.")


def main():
    if len(sys.argv) < 2:
        print("usage: viewer_accessibility_test.py HOST-PROGRAM")
        return 2
    host = sys.argv[1]
    need_tools()
    try:
        import gi  # noqa: F401  (pyatspi needs it; imported for the check only)
    except ImportError:
        skip("no python3-gi")

    private = Desktop()
    try:
        env = private.start("1024x768", os.environ)
        program = private.run([host], env, stdout=subprocess.PIPE, text=True)
        if program.stdout.readline().strip() != "ready":
            print("the host program did not start")
            return 1

        try:
            import pyatspi
        except ImportError:
            skip("no python3-pyatspi")

        def walk(node, depth=0):
            if node is None or depth > 40:
                return
            yield node
            for i in range(node.childCount):
                yield from walk(node.getChildAtIndex(i), depth + 1)

        # The application registers with the AT-SPI registry a little after it is on screen.
        app = None
        deadline = time.monotonic() + 60
        while app is None and time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name == "viewer-accessibility-host":
                    app = child
            if app is None:
                time.sleep(0.2)
        if app is None:
            print("the host program never appeared in the accessibility tree")
            return 1

        article = None
        names = set()
        while time.monotonic() < deadline:
            names = set()
            for node in walk(app):
                names.add(node.name)
                if node.name == "Article":
                    article = node
            if article is not None:
                break
            time.sleep(0.2)
        failures = []
        if article is None:
            print("no accessible named Article; names seen: %s" % sorted(names))
            return 1
        try:
            text = article.queryText()
        except NotImplementedError:
            print("the article offers no text to read")
            return 1
        shown = text.getText(0, -1)
        if shown != EXPECTED_TEXT:
            failures.append("the article reads %r" % shown)
        if text.caretOffset != 0:
            failures.append("the caret is at %d, not at the start" % text.caretOffset)
        # Focus arrives with the activation, which the X server gives in its own time.
        state = article.getState()
        while not state.contains(pyatspi.STATE_FOCUSED) and time.monotonic() < deadline:
            time.sleep(0.2)
            state = article.getState()
        if not state.contains(pyatspi.STATE_FOCUSED):
            failures.append("the viewer does not have the focus")
        if state.contains(pyatspi.STATE_EDITABLE):
            failures.append("the article says it can be edited")
        for name in ("Groups", "Articles"):
            if name not in names:
                failures.append("no list named %s; names seen: %s" % (name, sorted(names)))
        for failure in failures:
            print(failure)
        if not failures:
            print("read %d characters of the article" % len(shown))
        return 1 if failures else 0
    finally:
        private.stop()


if __name__ == "__main__":
    sys.exit(main())
