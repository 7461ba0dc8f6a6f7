#!/usr/bin/python3
"""A simulated iPhone that runs the Shortcut of docs/phone.md, one function per step, against the
real program, while xclip plays the PC's user on the X clipboard (the Linux program's own, or the
one Wine bridges to the Windows program). Runs on the display in DISPLAY, which it changes.
  tests/e2e/phone.py LAUNCHER...     e.g. build/linux/tandempaste, or wine build/windows/x.exe
"""

import base64
import hashlib
import http.client
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png  # noqa: E402

PASSWORD = "pw phone"


# ---------------------------------------------------------------------------------------------
# The phone: what the Shortcut's actions work on.


class Phone:
    """The phone's clipboard, the Shortcuts folder of its iCloud Drive, the notifications it has
    shown; and the settings the user typed into the shortcut."""

    def __init__(self, name, folder, port, password=PASSWORD):
        self.name = name
        self.folder = folder
        self.host = "127.0.0.1"
        self.port = port
        self.password = password
        self.clipboard = ("text", "")  # ("text", str) or ("image", PNG bytes)
        self.notifications = []


class Run:
    """The variables of one run of the shortcut, named as in docs/phone.md, and what the test
    watches: the replies of Get Contents of URL, in order."""

    def __init__(self):
        self.server = self.password = self.device = None
        self.file = None
        self.version = 0
        self.seen = None
        self.clip = self.clip_hash = None
        self.changed = None
        self.reply = None
        self.stopped = False
        self.calls = []  # (path, HTTP status, reply dictionary)


def get_contents_of_url(run, url, method, headers, json_body=None):
    """Get Contents of URL: the reply's body as a dictionary when it is JSON, else empty. The
    shortcut never sees the HTTP status; the test keeps it to report on."""
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
    body = None if json_body is None else json.dumps(json_body).encode()
    if body is not None:
        headers = dict(headers, **{"Content-Type": "application/json"})
    connection.request(method, parts.path, body=body, headers=headers)
    response = connection.getresponse()
    raw = response.read()
    connection.close()
    try:
        value = json.loads(raw)
    except ValueError:
        value = {}
    reply = value if isinstance(value, dict) else {}
    run.calls.append((parts.path, response.status, reply))
    return reply


def generate_hash(item):
    """Generate Hash, SHA256, of a clipboard item."""
    kind, value = item
    return hashlib.sha256(value.encode() if kind == "text" else value).hexdigest()


# ---------------------------------------------------------------------------------------------
# The shortcut, step by step.


def step1_settings(phone, run):
    run.server = f"http://{phone.host}:{phone.port}"
    run.password = phone.password
    run.device = urllib.parse.quote(phone.name, safe="")


def step2_load_state(phone, run):
    path = os.path.join(phone.folder, "Tandempaste.json")
    run.file = open(path, encoding="utf-8").read() if os.path.exists(path) else None
    if run.file:
        state = json.loads(run.file)
        run.version = state.get("version")
        run.seen = state.get("seen")
    else:
        run.version = 0


def step3_read_clipboard(phone, run):
    run.clip = phone.clipboard
    run.clip_hash = generate_hash(run.clip)
    if not run.seen:
        run.seen = run.clip_hash


def step4_notice_copy(run):
    if run.clip_hash != run.seen:
        run.version = run.version + 1
        run.changed = "yes"


def step5_ask_pc(run):
    run.reply = get_contents_of_url(
        run,
        run.server + "/poll",
        "GET",
        {"X-Version": str(run.version), "X-Client-Name": run.device, "X-Password": run.password},
    )


def step6_stop_on_error(phone, run):
    error = run.reply.get("error")
    if error and error != "unknown content type":
        phone.notifications.append("Tandempaste: " + error)
        run.stopped = True


def step7_take_pc_content(phone, run):
    data = run.reply.get("data")
    if not data:
        return False
    if run.reply.get("type") == "image":
        phone.clipboard = ("image", base64.b64decode(data))  # Set Name tandempaste.png
    else:
        phone.clipboard = ("text", data)
    run.seen = generate_hash(phone.clipboard)
    run.version = run.reply.get("version")
    return True


def step8_send_phone_content(phone, run):
    if not (run.reply.get("status") == "conflict" or run.changed == "yes"):
        return
    kind, value = run.clip  # Get Type: Image, or text
    if kind == "image":
        data = base64.b64encode(value).decode()  # Convert Image to PNG: it is PNG already
    else:
        data = value
    sent = get_contents_of_url(
        run,
        run.server + "/set",
        "POST",
        {
            "X-Version": str(run.version),
            "X-Content-Type": kind,
            "X-Client-Name": run.device,
            "X-Password": run.password,
        },
        {"data": data},
    )
    if sent.get("error"):
        phone.notifications.append("Tandempaste: " + sent["error"])
    else:
        run.seen = run.clip_hash


def step9_save_state(phone, run):
    state = {"version": run.version, "seen": run.seen}
    with open(os.path.join(phone.folder, "Tandempaste.json"), "w", encoding="utf-8") as f:
        json.dump(state, f)


def run_shortcut(phone):
    """One run of the shortcut (steps 1 to 9); gives its variables."""
    run = Run()
    step1_settings(phone, run)
    step2_load_state(phone, run)
    step3_read_clipboard(phone, run)
    step4_notice_copy(run)
    step5_ask_pc(run)
    step6_stop_on_error(phone, run)
    if run.stopped:
        return run
    if not step7_take_pc_content(phone, run):
        step8_send_phone_content(phone, run)
    step9_save_state(phone, run)
    return run


def repeat_until(phone, done, times=60, wait=0.5):
    """Step 10: Repeat with a Wait, here until the test's condition holds (a generous bound)."""
    runs = []
    for _ in range(times):
        runs.append(run_shortcut(phone))
        if done():
            break
        time.sleep(wait)
    return runs


def stored_version(phone):
    with open(os.path.join(phone.folder, "Tandempaste.json"), encoding="utf-8") as f:
        return json.load(f)["version"]


# ---------------------------------------------------------------------------------------------
# The PC's side: its user copies and pastes with xclip; the program's log tells what it captured.


class Pc:
    def __init__(self, work):
        self.work = work
        self.owners = []  # xclip processes that hold the clipboard

    def copy(self, kind, value):
        path = os.path.join(self.work, "pc-copy")
        with open(path, "wb") as f:
            f.write(value.encode() if kind == "text" else value)
        target = ["-t", "image/png"] if kind == "image" else []
        # -quiet keeps xclip in the foreground, so it can be ended by its id.
        self.owners.append(
            subprocess.Popen(
                ["xclip", "-quiet", "-selection", "clipboard", *target, "-i", path],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
        )

    def paste(self, kind):
        target = ["-t", "image/png"] if kind == "image" else []
        try:
            out = subprocess.run(
                ["xclip", "-selection", "clipboard", *target, "-o"],
                capture_output=True,
                timeout=10,
            ).stdout
        except subprocess.TimeoutExpired:
            return None
        return out.decode(errors="replace") if kind == "text" else out

    def end(self):
        for owner in self.owners:
            if owner.poll() is None:
                owner.terminate()
            owner.wait()


def same_pixels(a, b):
    try:
        return png.pixels(a) == png.pixels(b)
    except (AssertionError, ValueError, UnboundLocalError, struct.error, zlib.error):
        return False  # not a PNG, or one of another layout


# ---------------------------------------------------------------------------------------------
# The checks.


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {what}" + (f" ({detail})" if detail else ""), flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_log(path, text, count=1, tries=600):
    for _ in range(tries):
        if log_count(path, text) >= count:
            return True
        time.sleep(0.1)
    return False


def log_count(path, text):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().count(text)


def wait_past_second(version):
    """Versions count in whole seconds: the PC's next copy must come in a later second than the
    version the phone sent, or the two would compare equal. Waits on the clock, as a person
    would take that long between copies."""
    while time.time() < version + 1:
        time.sleep(0.1)


def calls_of(runs):
    return [(path, status, reply.get("status")) for run in runs for path, status, reply in run.calls]


def main():
    launcher = sys.argv[1:]
    if not launcher:
        print(__doc__, file=sys.stderr)
        return 2
    checks = Checks()
    check = checks.check
    work = tempfile.mkdtemp(prefix="tandempaste-phone-")
    port = free_port()
    log_path = os.path.join(work, "program.err")
    with open(log_path, "wb") as log:
        program = subprocess.Popen(
            [*launcher, "-port", str(port), "-password", PASSWORD, "-notify", "0"],
            stdout=subprocess.DEVNULL,
            stderr=log,
        )
    pc = Pc(work)
    try:
        if not wait_for_log(log_path, f"Server starting on http://localhost:{port}"):
            print("FAILED: the program did not start", flush=True)
            return 1
        iphone_folder = os.path.join(work, "iphone")
        os.mkdir(iphone_folder)
        iphone = Phone("Test iPhone", iphone_folder, port)

        # The first run on a fresh PC: the phone's own content counts as known, nothing moves.
        iphone.clipboard = ("text", "on the phone before the first run")
        first = run_shortcut(iphone)
        check("first run: asks the PC once", calls_of([first]) == [("/poll", 200, "ok")],
              calls_of([first]))
        check("first run: keeps the phone's clipboard",
              iphone.clipboard == ("text", "on the phone before the first run"))
        check("first run: stores version 0", stored_version(iphone) == 0)
        check("first run: sends nothing to the PC", log_count(log_path, "set clipboard") == 0)

        # A copy on the PC reaches the phone.
        text = "hello from the PC, é 中 <b>&"
        before = int(time.time())
        pc.copy("text", text)
        runs = repeat_until(iphone, lambda: iphone.clipboard == ("text", text))
        check("PC text reaches the phone", iphone.clipboard == ("text", text), iphone.clipboard)
        version = stored_version(iphone)
        check("the phone stores the PC's version", version >= before, version)
        check("taking the PC's text sends nothing back",
              all(path == "/poll" for path, _, _ in calls_of(runs)), calls_of(runs))
        again = repeat_until(iphone, lambda: False, times=3, wait=0.2)
        check("in step afterwards: only polls answered ok",
              calls_of(again) == [("/poll", 200, "ok")] * 3, calls_of(again))
        check("in step afterwards: the phone keeps the text", iphone.clipboard == ("text", text))

        # A copy on the phone reaches the PC: the phone claims a newer version, the PC calls it a
        # conflict, and the phone sends its content, as the recipe says.
        captured = log_count(log_path, "Text data:")
        phone_text = "from the phone ✓ 日本"
        iphone.clipboard = ("text", phone_text)
        push = run_shortcut(iphone)
        check("phone copy: conflict, then sent",
              calls_of([push]) == [("/poll", 200, "conflict"), ("/set", 200, None)],
              calls_of([push]))
        check("phone copy: the version is one above", stored_version(iphone) == version + 1)
        check("phone text reaches the PC", pc.paste("text") == phone_text, pc.paste("text"))
        # A few seconds for the PC's watcher to (wrongly) take its own write for a copy.
        again = repeat_until(iphone, lambda: False, times=4, wait=1)
        check("phone text is not sent back",
              calls_of(again) == [("/poll", 200, "ok")] * 4, calls_of(again))
        check("the PC does not take its own write for a copy",
              log_count(log_path, "Text data:") == captured)
        check("the PC keeps the phone's text", pc.paste("text") == phone_text)

        # Images both ways.
        wait_past_second(stored_version(iphone))
        pc_image = png.make(1)
        pc.copy("image", pc_image)
        runs = repeat_until(iphone, lambda: iphone.clipboard[0] == "image")
        check("PC image reaches the phone", iphone.clipboard[0] == "image", calls_of(runs))
        check("the phone's image has the PC's pixels",
              iphone.clipboard[0] == "image" and same_pixels(iphone.clipboard[1], pc_image))
        again = repeat_until(iphone, lambda: False, times=2, wait=0.2)
        check("the PC's image is not sent back",
              calls_of(again) == [("/poll", 200, "ok")] * 2, calls_of(again))

        images = log_count(log_path, "Image data:")
        phone_image = png.make(4)
        iphone.clipboard = ("image", phone_image)
        push = run_shortcut(iphone)
        check("phone image: conflict, then sent",
              calls_of([push]) == [("/poll", 200, "conflict"), ("/set", 200, None)],
              calls_of([push]))
        pasted = pc.paste("image")
        check("phone image reaches the PC with its pixels",
              pasted is not None and same_pixels(pasted, phone_image))
        again = repeat_until(iphone, lambda: False, times=4, wait=1)
        check("phone image is not sent back",
              calls_of(again) == [("/poll", 200, "ok")] * 4, calls_of(again))
        check("the PC does not take its own image for a copy",
              log_count(log_path, "Image data:") == images)

        # A phone back after more than two minutes: the PC takes its newer version number without
        # a conflict, and the recipe sends the content all the same. A name the PC has not heard
        # from stands for it; its state is that of a phone in step when it went away.
        ipad_folder = os.path.join(work, "ipad")
        os.mkdir(ipad_folder)
        ipad = Phone("Test iPad", ipad_folder, port)
        ipad.clipboard = ("image", phone_image)
        with open(os.path.join(ipad_folder, "Tandempaste.json"), "w", encoding="utf-8") as f:
            json.dump({"version": stored_version(iphone),
                       "seen": generate_hash(ipad.clipboard)}, f)
        away_text = "copied on the iPad while away"
        ipad.clipboard = ("text", away_text)
        back = run_shortcut(ipad)
        check("back after a pause: ok, then sent",
              calls_of([back]) == [("/poll", 200, "ok"), ("/set", 200, None)], calls_of([back]))
        check("back after a pause: its text reaches the PC", pc.paste("text") == away_text,
              pc.paste("text"))

        # A wrong password is reported, and nothing changes on the phone.
        wrong_folder = os.path.join(work, "wrong")
        os.mkdir(wrong_folder)
        wrong = Phone("Test iPhone", wrong_folder, port, password="not it")
        wrong.clipboard = ("text", "kept")
        refused = run_shortcut(wrong)
        check("wrong password: stopped after the poll",
              refused.stopped and calls_of([refused]) == [("/poll", 403, None)],
              calls_of([refused]))
        check("wrong password: reported", wrong.notifications == ["Tandempaste: wrong password"],
              wrong.notifications)
        check("wrong password: no state saved",
              not os.path.exists(os.path.join(wrong_folder, "Tandempaste.json")))
        check("wrong password: the clipboard is kept", wrong.clipboard == ("text", "kept"))
        check("no notification on the phones that sync",
              iphone.notifications == [] and ipad.notifications == [],
              iphone.notifications + ipad.notifications)
    finally:
        if program.poll() is None:
            program.terminate()
        try:
            program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        pc.end()
        subprocess.run(["rm", "-rf", work])
    print(f"{checks.passed} passed, {checks.failed} failed", flush=True)
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
