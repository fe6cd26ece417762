#!/usr/bin/python3
# The reader as a user meets it, driven by keys only: on a private X server against the private
# INN, subscribe to a group by a part of its name, read a thread, leave by File > Exit, and find
# the subscription and the read marks in NEWS.INI. The accessibility tree says what is on screen.
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_desktop import Desktop, need_tools, skip  # noqa: E402

DEADLINE = 60  # seconds for any one state to come; a busy machine is slow, never this slow
FRAME_TITLE = "Norvane News Reader - [News]"
SUBSCRIBE_TITLE = "Subscribe to News Groups"
# The thread of nv.threads in the order the reader lists it, each with a line of its body.
THREAD = [("a01", "The first article about gears."), ("a02", "A reply."),
          ("a04", "A second reply."), ("a05", "Lower case reply.")]
OUTSIDE_THREAD = ["a03", "a06"]


class Failure(Exception):
    pass


def server_info(name):
    root = os.environ.get("NORVANE_SERVERS_DIR")
    info = {}
    if root is None:
        return info
    try:
        with open(os.path.join(root, name, "info")) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                if key:
                    info[key] = value
    except OSError:
        pass
    return info


def article_numbers(host, port, group):
    """The numbers the server gives the seeded articles of group, by the name in their id."""
    numbers = {}
    with socket.create_connection((host, int(port)), timeout=30) as s:
        f = s.makefile("rwb")

        def command(line):
            f.write(line.encode() + b"\r\n")
            f.flush()
            return f.readline().decode(errors="replace")

        f.readline()
        if not command("GROUP " + group).startswith("211"):
            raise Failure("the server has no group " + group)
        if not command("XHDR Message-ID 1-").startswith("221"):
            raise Failure("the server lists no Message-IDs")
        for line in iter(f.readline, b""):
            text = line.decode(errors="replace").rstrip("\r\n")
            if text == ".":
                break
            number, _, mid = text.partition(" ")
            found = re.match(r"<(\w+)@seed\.example\.test>", mid)
            if found:
                numbers[found.group(1)] = int(number)
        command("QUIT")
    return numbers


def read_marks(line):
    """NEWS.INI's group line: (subscribed, high-water mark, the set of unread numbers)."""
    words = line.split()
    unread = set()
    for run in words[3:]:
        first, _, last = run.partition("-")
        unread.update(range(int(first), int(last or first) + 1))
    return words[1] == "Y", int(words[2]), unread


def wait_for(what, probe):
    """Polls probe until it gives something true; a Failure naming what when it never does."""
    deadline = time.monotonic() + DEADLINE
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("waited in vain for " + what)
        time.sleep(0.1)


class Screen:
    """What the user sees and does: the X server through xdotool, the windows' contents
    through the accessibility tree."""

    def __init__(self, env, pid):
        import pyatspi
        self.pyatspi = pyatspi
        self.env = env
        self.pid = pid
        self.app = None

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else None

    def keys(self, *names):
        self.xdotool("key", "--clearmodifiers", *names)

    def type(self, text):
        self.xdotool("type", "--delay", "50", text)

    def focused_title(self):
        return self.xdotool("getwindowfocus", "getwindowname")

    def wait_title(self, title):
        wait_for("the window " + repr(title) + " to have the focus",
                 lambda: self.focused_title() == title)

    def application(self):
        if self.app is None:
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                try:
                    if child is not None and child.get_process_id() == self.pid:
                        self.app = child
                except Exception:  # an application that went away meanwhile
                    pass
        return self.app

    def nodes(self, root=None):
        stack = [root or self.application()]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            try:
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:
                pass

    def named(self, name, root=None):
        for node in self.nodes(root):
            if node.name == name:
                return node
        return None

    def news(self):
        """The News window's part of the tree (the Mail window has an Article of its own)."""
        return self.named("News") if self.application() is not None else None

    def in_news(self, probe):
        def attempt():
            news = self.news()
            try:
                return probe(news) if news is not None else None
            except Exception:  # the tree changes under the walk: ask again
                return None
        return attempt

    def labels(self, news):
        return [n.name for n in self.nodes(news) if n.getRoleName() == "label"]

    def article_text(self, news):
        article = self.named("Article", news)
        if article is None or not article.getState().contains(self.pyatspi.STATE_SHOWING):
            return None
        return article.queryText().getText(0, -1)

    def focused_in(self, news, name):
        """Whether the widget called name, or a line of it, has the keyboard focus."""
        for node in self.nodes(news):
            if node.getState().contains(self.pyatspi.STATE_FOCUSED):
                parent = node.parent
                if node.name == name or (parent is not None and parent.name == name):
                    return True
        return False


def walk(screen, maildir, numbers, reader):
    # The About box comes first, then the connection: its greeting is in the status line.
    screen.wait_title("Norvane")
    screen.keys("Return")
    screen.wait_title(FRAME_TITLE)
    wait_for("the greeting of the news server in the status line",
             screen.in_news(lambda news: any(t.startswith("200 ") for t in screen.labels(news))))
    screen.wait_title(FRAME_TITLE)

    # Group > Subscribe; the search over the unsubscribed groups is the second field, after
    # the subscribed side's search and list. A part from the middle of the name finds it.
    screen.keys("alt+g")
    screen.keys("s")
    screen.wait_title(SUBSCRIBE_TITLE)
    screen.keys("Tab", "Tab")
    screen.type("hread")
    dialog = lambda: screen.named(SUBSCRIBE_TITLE)  # noqa: E731

    def shown_in_dialog(name):
        def probe():
            top = dialog()
            return top is not None and any(
                n.name == name and n.getRoleName() == "list item" for n in screen.nodes(top))
        return probe

    def search_text():
        node = screen.named(SUBSCRIBE_TITLE)
        for n in screen.nodes(node):
            if n.getRoleName() == "text" and n.getState().contains(screen.pyatspi.STATE_FOCUSED):
                return n.queryText().getText(0, -1)
        return None

    wait_for("the typed search text", lambda: search_text() == "hread")
    wait_for("nv.threads among the unsubscribed groups", shown_in_dialog("nv.threads"))
    screen.keys("Return")
    wait_for("nv.threads in the News window's group list", screen.in_news(
        lambda news: any(n.name.startswith("nv.threads") for n in screen.nodes(
            screen.named("Groups", news)))))
    screen.keys("Escape")
    screen.wait_title(FRAME_TITLE)

    # The new group is selected in the group list: Enter opens it, Enter shows its first
    # article, then Space, Page Down and Space read on through the thread.
    wait_for("the group list to have the focus",
             screen.in_news(lambda news: screen.focused_in(news, "Groups")))
    screen.keys("Return")
    wait_for("the articles of nv.threads, the first selected",
             screen.in_news(lambda news: "1 of 6" in screen.labels(news)))
    screen.wait_title(FRAME_TITLE)
    screen.keys("Return")
    for number, (key, (_, body)) in enumerate(zip(["Return", "space", "Next", "space"], THREAD)):
        if number > 0:
            screen.keys(key)
        wait_for("%s to show %r" % (key, body), screen.in_news(
            lambda news, body=body: body in (screen.article_text(news) or "")))
        position = "%d of 6" % (number + 1)
        wait_for("the position line to say " + position,
                 screen.in_news(lambda news, p=position: p in screen.labels(news)))
        # The busy dialog of the fetch has gone and handed the keys back.
        screen.wait_title(FRAME_TITLE)

    # Esc goes back to the lists; File > Exit ends the program, which writes NEWS.INI.
    screen.keys("Escape")
    wait_for("the article list to have the focus again",
             screen.in_news(lambda news: screen.focused_in(news, "Articles")))
    screen.keys("alt+f")
    screen.keys("x")
    wait_for("the reader to exit", lambda: reader.poll() is not None)
    if reader.returncode != 0:
        raise Failure("the reader exited with %d" % reader.returncode)

    with open(os.path.join(maildir, "NEWS.INI"), newline="") as f:
        ini = f.read()
    lines = {line.split(" ", 1)[0]: line for line in ini.split("\r\n") if line}
    failures = []
    if lines.get("nv.many") != "nv.many Y 0":
        failures.append("nv.many changed: %r" % lines.get("nv.many"))
    if "nv.threads" not in lines:
        raise Failure("NEWS.INI has no nv.threads: %r" % ini)
    subscribed, high, unread = read_marks(lines["nv.threads"])
    if not subscribed:
        failures.append("nv.threads is not subscribed: " + lines["nv.threads"])
    for name, _ in THREAD:
        if numbers[name] in unread or numbers[name] > high:
            failures.append("%s (number %d) of the thread is not marked read: %s"
                            % (name, numbers[name], lines["nv.threads"]))
    for name in OUTSIDE_THREAD:
        if numbers[name] not in unread:
            failures.append("%s (number %d), never shown, is marked read: %s"
                            % (name, numbers[name], lines["nv.threads"]))
    if failures:
        raise Failure("\n".join(failures))


def main():
    if len(sys.argv) < 2:
        print("usage: keyboard_walk_test.py READER-PROGRAM")
        return 2
    program = os.path.abspath(sys.argv[1])
    need_tools("xdotool")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("no python3-pyatspi")
    inn = server_info("inn")
    if not inn:
        skip("INN server not started (no info under NORVANE_SERVERS_DIR)")
    for key, value in inn.items():
        if key.endswith("SKIP"):
            skip("INN: " + value)

    numbers = article_numbers(inn["NNTP_HOST"], inn["NNTP_PORT"], "nv.threads")
    missing = [name for name, _ in THREAD if name not in numbers]
    missing += [name for name in OUTSIDE_THREAD if name not in numbers]
    if missing:
        print("the server lacks the seeded articles %s" % missing)
        return 1

    desktop = Desktop()
    work = tempfile.mkdtemp(prefix="norvane-keys.")
    try:
        maildir = os.path.join(work, "mail")
        home = os.path.join(work, "home")
        os.makedirs(maildir)
        os.makedirs(home)
        with open(os.path.join(maildir, "NEWS.PRM"), "w", newline="") as f:
            f.write("nntp-host = %s:%s\r\nuser = reader\r\nsite = example.test\r\n"
                    "fullname = Key Reader\r\n" % (inn["NNTP_HOST"], inn["NNTP_PORT"]))
        with open(os.path.join(maildir, "NEWS.INI"), "w", newline="") as f:
            f.write("nv.many Y 0\r\n")

        # The reader's own settings and caches stay in the scratch directory.
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "XDG_", "DBUS_", "NNTP"))}
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                    "XDG_RUNTIME_DIR": work})
        env = desktop.start("1366x768", env)
        reader = desktop.run([program, "-maildir=" + maildir + "/"], env, cwd=work,
                             stdout=subprocess.DEVNULL)
        try:
            walk(Screen(env, reader.pid), maildir, numbers, reader)
        except Failure as failure:
            shot = os.path.join(tempfile.gettempdir(), "norvane-keys-failure.png")
            if shutil.which("import") is not None:
                subprocess.run(["import", "-window", "root", shot], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                print("the screen at the failure: " + shot)
            print(failure)
            return 1
        print("subscribed by a part of the name and read the thread with keys only")
        return 0
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
