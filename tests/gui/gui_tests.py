#!/usr/bin/python3
"""GUI tests of the window program, run under Wine on a private X display.

    scripts/gui-run.sh /usr/bin/python3 tests/gui/gui_tests.py GROUP \\
        --downloader EXE --probe EXE --fixture EXE --shots DIR [--report XML]

GROUP is one of GROUPS below (window_pair, dialog_run, ...); each runs its cases
in one Wine session. The probe program reads and drives the windows;
xdotool gives real mouse input. Screenshots go to --shots, named for what
they show; --report gets a JUnit-style summary.
"""
import argparse
import os
import re
import subprocess
import sys
import threading
import time
import traceback
from xml.sax.saxutils import quoteattr

from PIL import Image

TITLE = "Tarvo下载器"
PROMPT = "提示"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BACK_PICTURE = os.path.join(REPO, "res", "art", "back.png")
WINE = os.environ.get("TARVO_WINE", "wine")

WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000
WS_POPUP = 0x80000000
WS_EX_LAYERED = 0x00080000
IDOK = 1
IDCANCEL = 2
IDYES = 6
IDNO = 7


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=20.0, step=0.2):
    """Calls probe until it returns something true; that value, or a failure."""
    deadline = time.time() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.time() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ------------------------------------------------------------------ probe --

FIELD = re.compile(r'(\w+)=("(?:[^"\\]|\\.)*"|\S*)')


def parse_fields(line):
    fields = {}
    for key, value in FIELD.findall(line):
        if value.startswith('"'):
            value = re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), value[1:-1])
        fields[key] = value
    if "rect" in fields:
        fields["rect"] = tuple(int(v) for v in fields["rect"].split(","))
    for key in ("style", "exstyle"):
        if key in fields:
            fields[key] = int(fields[key], 16)
    return fields


class Probe:
    """One long-running probe process: commands in, answers out."""

    def __init__(self, exe):
        self.process = subprocess.Popen([WINE, exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(self, *words):
        line = " ".join('"%s"' % str(w).replace("\\", "\\\\").replace('"', '\\"') for w in words)
        self.process.stdin.write((line + "\n").encode("utf-8"))
        self.process.stdin.flush()
        answer = []
        while True:
            out = self.process.stdout.readline()
            if not out:
                raise Failure("the probe ended")
            out = out.decode("utf-8").rstrip("\r\n")
            if out == ".":
                return answer
            answer.append(out)

    def windows(self, title):
        return [parse_fields(line) for line in self.ask("windows", title) if line.startswith("hwnd=")]

    def visible(self, title, cls="#32770"):
        return [w for w in self.windows(title) if w["visible"] == "1" and w["class"] == cls]

    def controls(self, hwnd):
        return {int(c["id"]): c for c in (parse_fields(line) for line in self.ask("controls", hwnd)) if "id" in c}

    def shot(self, path, hwnd=None):
        answer = self.ask("shot", windows_path(path), *([hwnd] if hwnd else []))
        check(answer and answer[0].startswith("ok"), "screenshot failed: %s" % answer)
        return Image.open(path).convert("RGB")

    def close(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


DEPLOYMENT = ("TARVO_SERVER_URL", "TARVO_PACKAGE_URL", "TARVO_STATS_URL", "TARVO_REPORT_HOST", "TARVO_UPDATER_URL")
LOCAL = re.compile(r"^(https?://)?127\.0\.0\.1(:\d+)?(/|$)")


def check_local_only():
    """Every address a started program may use is on this machine (scripts/gui-run.sh sets them)."""
    for name in DEPLOYMENT:
        check(LOCAL.match(os.environ.get(name, "")), "%s=%r is not on 127.0.0.1" % (name, os.environ.get(name)))
    check(not os.environ.get("TARVO_ACCELERATOR_MIRROR"), "an accelerator mirror is set")


class Session:
    def __init__(self, options):
        self.options = options
        self.probe = Probe(options.probe)
        self.started = []
        os.makedirs(options.shots, exist_ok=True)

    def start(self, exe, *args, log=None):
        """The program under Wine; with log, Wine's notes of the taskbar interface's calls go to that file."""
        check_local_only()
        env = dict(os.environ, WINEDEBUG="-all,fixme+explorerframe") if log else None
        errors = open(log, "wb") if log else subprocess.DEVNULL
        process = subprocess.Popen([WINE, exe] + list(args), stdout=subprocess.DEVNULL, stderr=errors, env=env)
        if log:
            errors.close()
        self.started.append(process)
        return process

    def shot(self, name, hwnd=None):
        return self.probe.shot(os.path.join(self.options.shots, name), hwnd)

    def window_pair(self, exclude=()):
        """The back window and the front dialog of one running downloader."""
        def find():
            found = [w for w in self.probe.visible(TITLE) if w["hwnd"] not in exclude]
            backs = [w for w in found if w["owner"] == "0x0"]
            for back in backs:
                fronts = [w for w in found if w["owner"] == back["hwnd"]]
                if fronts:
                    return back, fronts[0]
            return None
        return wait_for("the window pair", find)

    def box(self, title):
        """A visible message box or dialog with that title."""
        return wait_for("a window titled " + title, lambda: (self.probe.visible(title) or [None])[0])

    def gone(self, title):
        wait_for("%s to close" % title, lambda: not self.probe.visible(title))

    def texts(self, window):
        return [c["title"] for c in self.probe.controls(window["hwnd"]).values()]

    def prompt(self, pid=None):
        def find():
            for w in self.probe.visible(PROMPT):
                if pid is None or w["pid"] != pid:
                    return w
            return None
        return wait_for("a prompt", find)

    def finish(self):
        for helper in ("nginx", "collector"):
            if getattr(self, helper, None):
                try:
                    getattr(self, helper).stop()
                except Exception:
                    pass
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.probe.close()


def ended_with(process, timeout=15):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end")


def client_point(window, x, y):
    return window["rect"][0] + x, window["rect"][1] + y


def mean_luminance(image):
    pixels = list(image.convert("L").getdata())
    return sum(pixels) / len(pixels)


# ------------------------------------------------------------ window pair --

def test_window_pair(s):
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    for w in (back, front):
        left, top, right, bottom = w["rect"]
        check((right - left, bottom - top) == (804, 346), "%s is %dx%d" % (w["hwnd"], right - left, bottom - top))
    check(back["rect"] == front["rect"], "front %s, back %s" % (front["rect"], back["rect"]))
    # Centred on the work area (the whole 1280 x 800 screen here), less half
    # the caption frame the back window had when it placed itself.
    left, top = back["rect"][:2]
    check(abs(left + 402 - 640) <= 8 and abs(top + 173 - 400) <= 20, "not centred: %s" % (back["rect"],))
    check(front["exstyle"] & WS_EX_LAYERED and front.get("layered") == "0x1" and front.get("colorkey") == "00ff00",
          "front dialog not colour-keyed: %s" % front)
    check(back["exstyle"] & WS_EX_LAYERED and back.get("layered") == "none",
          "back window not a per-pixel-alpha layered window: %s" % back)
    check(back["style"] & WS_POPUP and not back["style"] & WS_CAPTION, "back window keeps its caption")

    # Laid out at 239 x 158, the start button takes the size of its face:
    # 90 x 69 for "start download" (90 x 70 for its bright face, below).
    # The window may show between the layout and the buttons' bitmaps.
    sizes = {1037: (692, 110, 90, 69), 1032: (670, 198, 40, 31), 1031: (658, 238, 40, 31), 1030: (646, 278, 40, 31),
             1008: (650, 105, 26, 26)}

    def placed():
        controls = s.probe.controls(front["hwnd"])
        wrong = []
        for cid, want in sizes.items():
            r = controls[cid]["rect"]
            got = (r[0] - left, r[1] - top, r[2] - r[0], r[3] - r[1])
            if got != want:
                wrong.append("button %d at %s, wants %s" % (cid, got, want))
        placed.wrong = wrong
        return controls if not wrong else None
    try:
        controls = wait_for("the buttons' places", placed, timeout=10)
    except Failure:
        raise Failure("; ".join(placed.wrong))
    check(controls[1000]["visible"] == "0", "the progress bar shows before a download")

    shot = s.shot("window-pair.png")
    check_front_dialog_shows(shot, back)
    check_transparent_area(shot, left, top, controls)
    s.pair = (downloader, back, front, controls)


def check_transparent_area(shot, left, top, controls):
    picture = Image.open(BACK_PICTURE).convert("RGBA")
    under_controls = [c["rect"] for c in controls.values() if c["visible"] == "1"]

    def free(x, y):
        return not any(r[0] - 4 <= left + x < r[2] + 4 and r[1] - 4 <= top + y < r[3] + 4 for r in under_controls)

    compared = 0
    for y in range(20, 340, 7):
        for x in range(10, 800, 7):
            if picture.getpixel((x, y))[3] != 255 or not free(x, y):
                continue
            want = picture.getpixel((x, y))[:3]
            got = shot.getpixel((left + x, top + y))
            check(max(abs(a - b) for a, b in zip(want, got)) <= 8,
                  "at %d,%d the screen shows %s, the picture %s" % (x, y, got, want))
            compared += 1
    check(compared > 1000, "too few points compared")
    check_no_key_green(shot, left, top)


def check_front_dialog_shows(shot, back):
    """The start button's face (orange) is on the screen, not just the back picture's empty ring."""
    x, y = back["rect"][0] + 692 + 45, back["rect"][1] + 110 + 12
    p = shot.getpixel((x, y))
    check(p[0] > 180 and 60 < p[1] < 220 and p[2] < 140, "no start button on the screen at %d,%d: %s" % (x, y, p))


def check_no_key_green(shot, left, top):
    """No pixel of the window shows the key colour or a glyph edge blended with it."""
    green = sum(1 for y in range(346) for x in range(804)
                if (lambda p: p[1] > 150 and p[1] > p[0] + 60 and p[1] > p[2] + 60)(shot.getpixel((left + x, top + y))))
    check(green == 0, "%d key-green pixels on the screen" % green)


def test_texts_on_the_key_colour(s):
    downloader, back, front, controls = s.pair
    s.probe.ask("settext", front["hwnd"], 1003, "D:\\Quorvex\\Tarvo")
    s.probe.ask("settext", front["hwnd"], 1002, "可用空间：120.5GB   需要空间：35GB ")
    time.sleep(0.5)
    shot = s.shot("window-pair-with-texts.png")
    check_no_key_green(shot, *back["rect"][:2])
    s.probe.ask("settext", front["hwnd"], 1003, "")


def test_real_click_reaches_start_button(s):
    downloader, back, front, controls = s.pair
    r = controls[1037]["rect"]
    cx, cy = (r[0] + r[2]) // 2, (r[1] + r[3]) // 2
    xdotool("mousemove", cx - 70, cy)
    time.sleep(0.5)
    normal = s.shot("start-button-normal.png", front["hwnd"])
    xdotool("mousemove", cx, cy)

    # The bright face is 90 x 70: the button has drawn it once it has that size.
    def bright_face():
        rect = s.probe.controls(front["hwnd"])[1037]["rect"]
        return (rect[2] - rect[0], rect[3] - rect[1]) == (90, 70)
    wait_for("the bright face of the start button", bright_face, timeout=10)
    hover = s.shot("start-button-hover.png", front["hwnd"])
    face = (r[0] - back["rect"][0], r[1] - back["rect"][1], r[0] - back["rect"][0] + 90, r[1] - back["rect"][1] + 69)
    check(mean_luminance(hover.crop(face)) > mean_luminance(normal.crop(face)) + 8,
          "the start button shows no bright face under the mouse")
    xdotool("click", 1)
    box = s.prompt()
    texts = [c["title"] for c in s.probe.controls(box["hwnd"]).values()]
    check("请选择保存路径" in texts, "prompt says %s" % texts)
    s.shot("start-without-folder-prompt.png")
    s.probe.ask("command", box["hwnd"], IDOK)
    wait_for("the prompt to close", lambda: not s.probe.visible(PROMPT))


def test_drag_moves_the_pair(s):
    downloader, back, front, controls = s.pair
    x0, y0 = client_point(back, 470, 230)  # dark scenery, no control: the key colour lets the click through
    xdotool("mousemove", x0, y0)
    xdotool("mousedown", 1)
    for step in range(1, 7):
        xdotool("mousemove", x0 + 10 * step, y0 - 6 * step)
        time.sleep(0.1)
    xdotool("mouseup", 1)

    def moved():
        now = {w["hwnd"]: w for w in s.probe.visible(TITLE)}
        b, f = now.get(back["hwnd"]), now.get(front["hwnd"])
        if b and f and b["rect"] != back["rect"]:
            return b, f
        return None
    b, f = wait_for("the back window to move", moved, timeout=10)
    check((b["rect"][0] - back["rect"][0], b["rect"][1] - back["rect"][1]) == (60, -36),
          "moved from %s to %s" % (back["rect"], b["rect"]))
    check(f["rect"] == b["rect"], "front dialog at %s, back window at %s" % (f["rect"], b["rect"]))
    time.sleep(0.5)
    check_front_dialog_shows(s.shot("window-pair-dragged.png"), b)


def test_enter_and_esc_on_the_back_window(s):
    downloader, _, front, controls = s.pair
    back = next(w for w in s.probe.visible(TITLE) if w["owner"] == "0x0")
    # A click on the picture gives the back window the focus; the keys then
    # reach it, not the front dialog.
    xdotool("mousemove", *client_point(back, 470, 230))
    xdotool("click", 1)
    wait_for("the back window to be active", lambda: s.probe.ask("active", back["hwnd"]) == [back["hwnd"]], timeout=5)
    for key in ("Escape", "Return", "KP_Enter"):
        xdotool("key", key)
        time.sleep(1)
        check(downloader.poll() is None, "%s on the back window ended the program" % key)
    check(len(s.probe.visible(TITLE)) == 2, "the window pair is gone")


def test_close_button_ends_program(s):
    downloader, back, front, controls = s.pair
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")


# -------------------------------------------------------- single instance --

def test_second_normal_start_is_refused(s):
    first = s.start(s.options.downloader)
    back, front = s.window_pair()
    s.first = (first, back, front)
    for args in ([], ["AUTORUN"], ["autorun", "x"]):
        second = s.start(s.options.downloader, *args)
        box = s.prompt(pid=back["pid"])
        texts = [c["title"] for c in s.probe.controls(box["hwnd"]).values()]
        check("Tarvo下载器已经在运行了" in texts, "%s: prompt says %s" % (args, texts))
        check(box["owner"] == "0x0", "the prompt has an owner")
        if not args:
            s.shot("second-start-refused.png")
        s.probe.ask("command", box["hwnd"], IDOK)
        check(ended_with(second) == 0, "%s: exit code" % args)
        check(len(s.probe.visible(TITLE)) == 2, "%s: another window pair appeared" % args)


def check_running_layout(s, front):
    controls = s.probe.controls(front["hwnd"])
    shown = {cid: controls[cid]["visible"] for cid in (1000, 1003, 1008)}
    check(shown == {1000: "1", 1003: "0", 1008: "0"}, "not the running layout: %s" % shown)


def answer_close(s, front, answer):
    """Closes the dialog as a player would while it runs: the confirmation comes, and gets the answer."""
    s.probe.ask("close", front["hwnd"])
    box = s.box("取消确认")
    check(box["pid"] == front["pid"], "the confirmation came from another program")
    s.probe.ask("command", box["hwnd"], answer)


def test_autorun_start_runs_beside_a_normal_one(s):
    first, back, front = s.first
    os.environ["TARVO_REQUIRED_SPACE_GB"] = "0"  # the updater's folder check passes on any machine
    # A folder of its own: the default one is proposed only on a volume with
    # the full 35 GB free, which a test machine may not have.
    work = os.path.join(os.path.dirname(os.path.abspath(s.options.shots)), "gui-work", "autorun-beside")
    preset_settings(os.path.join(work, "Tarvo"))
    automatic = s.start(s.options.downloader, "autorun")
    other_back, other_front = s.window_pair(exclude=(back["hwnd"], front["hwnd"]))
    check(not s.probe.visible(PROMPT) and not s.probe.visible("错误"), "the automatic start was refused")
    check(automatic.poll() is None, "the automatic start ended")
    # The updater has the download (of the closed local address here): the
    # window shows a run. The updater gives up and ends; then nothing runs,
    # and a close asks nothing (the first window covers this one's button).
    check_running_layout(s, other_front)
    s.shot("autorun-beside-normal.png")
    watch_status(s, other_front, lambda line: line == "后台更新已结束", 60)
    s.probe.ask("close", other_front["hwnd"])
    check(ended_with(automatic) == 0, "exit code of the automatic start")
    check(not s.probe.visible("取消确认"), "the close of a window at rest asked")
    s.probe.ask("close", back["hwnd"])  # the back window hands the close to the front dialog
    check(ended_with(first) == 0, "exit code of the first start")


# ---------------------------------------------------------- skin controls --

def is_fill(p):
    return p[0] > 180 and 60 < p[1] < 230 and p[2] < 140


def test_progress_bar_fill(s):
    fixture = s.start(s.options.fixture, "progress", "5000")
    host = wait_for("the progress fixture", lambda: s.probe.visible("progress fixture"))[0]
    bar = s.probe.controls(host["hwnd"])[1000]
    x0, y0, x1, y1 = bar["rect"]
    check((x1 - x0, y1 - y0) == (305, 27), "progress bar is %dx%d" % (x1 - x0, y1 - y0))
    shot = s.shot("progress-half.png")
    s.shot("progress-half-close-up.png", bar["hwnd"])
    for y in range(4, 23):
        for x in range(3, 152):
            check(is_fill(shot.getpixel((x0 + x, y0 + y))), "no fill at %d,%d: %s" % (x, y, shot.getpixel((x0 + x, y0 + y))))
    for x, y in [(2, 10), (152, 10), (153, 10), (200, 12), (80, 3), (80, 23), (3, 2), (151, 24)]:
        check(not is_fill(shot.getpixel((x0 + x, y0 + y))), "fill at %d,%d" % (x, y))
    s.probe.ask("close", host["hwnd"])
    check(ended_with(fixture) == 0, "exit code")


def test_plain_message_box(s):
    fixture = s.start(s.options.fixture, "message-box")
    box = s.prompt()
    check(not box["style"] & WS_SYSMENU, "the box has a close box")
    controls = s.probe.controls(box["hwnd"])
    texts = {c["class"]: c["title"] for c in controls.values()}
    check(texts.get("RichEdit20W") == "该文件夹为只读，请重新选择！", "text %s" % texts)
    check(controls[114]["title"] == "我知道了", "button %s" % controls[114]["title"])
    text = next(c for c in controls.values() if c["class"] == "RichEdit20W")["rect"]
    button = controls[114]["rect"]
    check(text[3] <= button[1], "the text runs into the button")
    check(text[3] - text[1] < 40, "a one-line text laid out %d pixels tall" % (text[3] - text[1]))
    s.shot("message-box-read-only.png", box["hwnd"])
    s.probe.ask("key", box["hwnd"], "esc")
    s.probe.ask("close", box["hwnd"])
    time.sleep(1.0)
    check(fixture.poll() is None, "Esc or WM_CLOSE ended a box without a cancel button")
    s.probe.ask("key", box["hwnd"], "enter")
    check(ended_with(fixture) == 114, "Enter did not end the box with its button's id")


# ------------------------------------------------------------ whole run --

STATS_PATH = "/topics/aerqueue_k77_download_statistics"


class Collector:
    """The statistics service and the report service on 127.0.0.1: every POST kept."""

    def __init__(self):
        import http.server
        import threading
        self.posts = []
        # An event that holds back the answer to an install report until it
        # is set (10 s at most): the window shows its finished state until the
        # report is answered or its own wait runs out.
        self.hold_report = None
        collector = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length).decode("utf-8", "replace")
                collector.posts.append((self.path, body))
                if self.path == "/" and collector.hold_report is not None:
                    collector.hold_report.wait(10)
                try:
                    self.send_response(200)
                    self.send_header("Content-Length", "2")
                    self.end_headers()
                    self.wfile.write(b"{}")
                except OSError:  # the program stopped waiting and ended
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def events(self):
        found = []
        for path, body in self.posts:
            if path == STATS_PATH:
                m = re.search(r'\b(begin|resume|pause_dl|pause_uz|fail|close|succeed)\b', body)
                found.append(m.group(1) if m else body)
        return found

    def reports(self):
        return [body for path, body in self.posts if path == "/"]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def free_port():
    import socket
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Nginx:
    """A private nginx serving one folder on 127.0.0.1, slowed to a rate so a run can be watched."""

    def __init__(self, root, state, rate="4m", port=None):
        self.log = os.path.join(state, "access.log")
        os.makedirs(os.path.join(state, "tmp"), exist_ok=True)
        self.root, self.state, self.rate = root, state, rate
        self.port = free_port() if port is None else port
        conf = os.path.join(state, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""daemon off; master_process on; worker_processes 1;
pid %(s)s/nginx.pid; error_log %(s)s/error.log warn;
events { worker_connections 64; }
http { default_type application/octet-stream;
  log_format sent '$msec $request_time $status $body_bytes_sent "$http_range" $uri';
  access_log %(s)s/access.log sent;
  client_body_temp_path %(s)s/tmp/body; proxy_temp_path %(s)s/tmp/proxy; fastcgi_temp_path %(s)s/tmp/fastcgi;
  uwsgi_temp_path %(s)s/tmp/uwsgi; scgi_temp_path %(s)s/tmp/scgi;
  server { listen 127.0.0.1:%(p)d; root %(r)s; limit_rate %(rate)s; location / { } } }
""" % {"s": state, "p": self.port, "r": root, "rate": rate})
        binary = "/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else "nginx"
        self.process = subprocess.Popen([binary, "-p", state, "-e", os.path.join(state, "error.log"), "-c", conf])
        import socket as s2
        wait_for("nginx", lambda: s2.socket().connect_ex(("127.0.0.1", self.port)) == 0, timeout=10)
        self.url = "http://127.0.0.1:%d" % self.port

    def requests(self):
        """Every answered request: (end time, seconds, status, body bytes, range, path)."""
        found = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = re.match(r'(\S+) (\S+) (\d+) (\d+) "([^"]*)" (.*)', line.rstrip("\n"))
                    if m:
                        found.append((float(m.group(1)), float(m.group(2)), int(m.group(3)), int(m.group(4)),
                                      m.group(5), m.group(6)))
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def sample_client():
    import random
    rng = random.Random(13)
    return {"地图资源/北方大陆/冰雪高原/世界地图数据_world.pak": bytes(rng.getrandbits(8) for _ in range(3 * 1048576)),
            "资源/界面/按钮.png": bytes(rng.getrandbits(8) for _ in range(300000)),
            "readme.txt": "Tarvo 客户端\n".encode()}


def sample_packages():
    return {"qzrt-package-1.zip": {"patch/version.txt": b"1.0.1\n", "language/中文/字符串.txt": "文本\n".encode() * 100}}


def make_release(s, work, files=None, rate="4m", launcher=True, packages=None, sign=()):
    """A client (the sample one unless given) with its package archives (the one sample archive unless
    given: archive name to its items) and the stub launcher (or, without launcher, a Launcher.exe that is
    no program), published for nginx."""
    import shutil
    import zipfile
    game = os.path.join(work, "game")
    shutil.rmtree(work, ignore_errors=True)
    files = sample_client() if files is None else files
    for name, data in files.items():
        path = os.path.join(game, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    packages = sample_packages() if packages is None else packages
    packed = {}
    for archive, items in packages.items():
        with zipfile.ZipFile(os.path.join(game, archive), "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in items.items():
                z.writestr(name, data)
        packed.update(items)
    if launcher:
        shutil.copy(s.options.launcher, os.path.join(game, "Launcher.exe"))
    else:
        with open(os.path.join(game, "Launcher.exe"), "wb") as f:
            f.write(b"not a program\n")
    release = os.path.join(work, "release")
    os.makedirs(release)
    s.nginx = Nginx(release, os.path.join(work, "nginx"), rate)
    subprocess.run([WINE, s.options.publish, windows_path(game), windows_path(release), "--base", s.nginx.url,
                    "--copy", "--quiet"] + list(sign), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    expected = dict(files)
    expected.update(packed)
    with open(os.path.join(game, "Launcher.exe"), "rb") as f:
        expected["Launcher.exe"] = f.read()
    return expected


def user_folder(*parts):
    prefix = os.environ["WINEPREFIX"]
    users = os.path.join(prefix, "drive_c", "users")
    for user in sorted(os.listdir(users)):
        if user != "Public":
            return os.path.join(users, user, *parts)
    raise Failure("no Wine user folder")


def preset_settings(target, *lines):
    folder = user_folder("AppData", "Roaming", "Quorvex", "vorsek", "r2uziridaz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tarvo_full"), "w", encoding="utf-8") as f:
        f.write("".join("%s\r\n" % line for line in ["[Setting]", "TargetDir=" + windows_path(target)] + list(lines)))
    return os.path.join(folder, "tarvo_full")


def reg_query(key, value=None):
    return subprocess.run([WINE, "reg.exe", "query", key] + (["/v", value] if value else []), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def status_line(s, front):
    controls = s.probe.controls(front["hwnd"])
    return controls[1015]["title"] if 1015 in controls else ""


class Run:
    """One release on a private nginx, the collectors, the settings pre-set with the target folder."""

    def __init__(self, s, name, files=None, rate="4m", settings=(), launcher=True, packages=None, sign=()):
        for helper in ("nginx", "collector"):
            if getattr(s, helper, None):
                getattr(s, helper).stop()
        self.work = os.path.join(os.path.dirname(os.path.abspath(s.options.shots)), "gui-work", name)
        self.packages = sorted(sample_packages() if packages is None else packages)
        self.expected = make_release(s, self.work, files, rate, launcher, packages, sign)
        self.nginx = s.nginx
        self.collector = s.collector = Collector()
        self.target = os.path.join(self.work, "Tarvo")
        self.settings = preset_settings(self.target, *settings)
        os.environ.update({"TARVO_SERVER_URL": s.nginx.url,
                           "TARVO_STATS_URL": "http://127.0.0.1:%d%s" % (self.collector.port, STATS_PATH),
                           "TARVO_REPORT_HOST": "127.0.0.1:%d" % self.collector.port,
                           "TARVO_REQUIRED_SPACE_GB": "0"})

    def start(self, s):
        """The downloader shown, start pressed; its process, back window and front dialog."""
        process = s.start(s.options.downloader)
        back, front = s.window_pair()
        s.probe.ask("click", front["hwnd"], 1037)
        return process, back, front

    def check_installed(self):
        launched = os.path.join(self.target, "launched.txt")
        # The launcher may still be writing when the downloader has ended.
        wait_for("the launcher's record", lambda: os.path.exists(launched) and os.path.getsize(launched), timeout=15)
        with open(launched, encoding="utf-8-sig") as f:
            check(("cwd=%s\n" % windows_path(self.target)).lower() in f.read().lower(), "the launcher's working folder")
        for name, data in self.expected.items():
            with open(os.path.join(self.target, name), "rb") as f:
                check(f.read() == data, "%s differs" % name)
        for archive in self.packages:
            check(not os.path.exists(os.path.join(self.target, archive)), "%s is still there" % archive)

    def stop(self):
        self.nginx.stop()
        self.collector.stop()


# The panel under the bar while downloading, and paused.
PANEL = re.compile(r"^[\d.]+ [KMG]B / [\d.]+ [KMG]B(    剩余(约 .+|不到 1 分钟))?\n已完成 \d+ / \d+ 个文件$")
PANEL_PAUSED = re.compile(r"^[\d.]+ [KMG]B / [\d.]+ [KMG]B\n已完成 \d+ / \d+ 个文件$")


def details(s, front):
    """The panel under the progress bar; "" while hidden."""
    panel = s.probe.controls(front["hwnd"]).get(1047)
    return panel["title"] if panel and panel["visible"] == "1" else ""


def display_width(text):
    import unicodedata
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def line_speed(line):
    """The KB/s of a download line."""
    m = re.match(r"\[\d+/\d+\|[\d.]+%\|([\d.]+)KB/s\]", line)
    return float(m.group(1)) if m else None


TASKBAR_FLAGS = {"none": 0, "moving": 1, "normal": 2, "error": 4, "paused": 8}


def taskbar_calls(log):
    """The taskbar interface's calls as Wine notes them: (state flags, position, range) of the first state and
    value calls, or None before both were made. The interface has nothing to read back, and Wine notes only
    the first call of each kind; the later states are the controller's, checked in its tests."""
    if not os.path.exists(log):
        return None
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    state = re.search(r"taskbar_list_SetProgressState .*flags (\w+)", text)
    value = re.search(r"taskbar_list_SetProgressValue .*ullCompleted (\w+), ullTotal (\w+)", text)
    if not state or not value:
        return None
    return int(state.group(1), 16), int(value.group(1), 16), int(value.group(2), 16)


def watch_status(s, front, until, timeout):
    """Polls the status line until until(line) holds; the line."""
    return wait_for("the status line", lambda: (lambda line: line if until(line) else None)(status_line(s, front)),
                    timeout=timeout, step=0.1)


def test_full_run(s):
    # Slow enough that the download outlasts the window's one-second refresh
    # of its status line, however quickly the engine gets through the files.
    run = Run(s, "full-run", rate="2m")
    target, settings = run.target, run.settings
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    controls = s.probe.controls(front["hwnd"])
    check(controls[1003]["title"] == windows_path(target), "the folder field shows %s" % controls[1003]["title"])
    s.shot("run-idle.png")
    s.probe.ask("click", front["hwnd"], 1037)

    seen = []
    shots = set()
    deadline = time.time() + 120
    while downloader.poll() is None and time.time() < deadline:
        try:
            line = status_line(s, front)
        except Failure:
            break
        if line and (not seen or seen[-1] != line):
            seen.append(line)
        stage = ("downloading" if line.startswith("[") else "installing" if line.startswith("正在解压")
                 else "done" if line.startswith("安装完成") else None)
        if stage and stage not in shots:
            try:
                s.shot("run-%s.png" % stage)
                shots.add(stage)
            except Failure:
                pass
        time.sleep(0.1)
    check(ended_with(downloader, timeout=30) == 0, "exit code")
    check(any(t.startswith("[") and "正在下载" in t for t in seen), "no download line among %s" % seen)

    run.check_installed()
    with open(os.path.join(target, "Data", "xvedf"), "rb") as f:
        check(f.read() == b"DjJosnr=", "channel tag")
    with open(settings, encoding="utf-8", errors="replace") as f:
        check("EnableAutoRun" in f.read(), "the settings file was not saved")
    check(reg_query(r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TARVO"), "no uninstall entry")
    check(os.path.exists(user_folder("Desktop", "Tarvo.lnk")), "no desktop shortcut")
    events = s.collector.events()
    check(events[:1] == ["begin"] and events[-1:] == ["succeed"], "events %s" % events)
    wait_for("the install report", lambda: s.collector.reports(), timeout=10)
    check(len(s.collector.reports()) == 1, "%d install reports" % len(s.collector.reports()))
    run.stop()


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TARVO"


def window_picture(s, back, name):
    """The screen around the window pair (its banner stands above the back window), for the README."""
    image = s.shot(name)
    left, top, right, bottom = back["rect"]
    image.crop((max(left - 12, 0), max(top - 40, 0), min(right + 12, image.width),
                min(bottom + 12, image.height))).save(os.path.join(s.options.shots, name))
    return name


def watch_run(s, run, downloader, back, front, stage, picture=None, screen_from=None, settle=4):
    """Watches a run begun with the start button until the window shows it finished, a screenshot of each
    step (stage-downloading, stage-installing, stage-done); the steps shot. The finished state is shot while
    the window still shows it: after an install the window sends its report, starts the launcher and waits
    (3 s at most) for the report to go out before it closes, and the collector holds its answer until the
    shot is taken; a window that stays open says the update is done on its status line. A run that sends no
    report may close the window at once: from screen_from percent on, the screen is watched instead of the
    status line, and the finished state is shot if the window shows it long enough."""
    run.collector.hold_report = threading.Event()
    shots = []
    x, y = back["rect"][0] + 692 + 45, back["rect"][1] + 110 + 12
    deadline = time.time() + 120
    watch_screen = False
    downloading_since = None
    try:
        while downloader.poll() is None and time.time() < deadline and "done" not in shots:
            if watch_screen:
                # The finished state may come at any moment now, and the
                # window does not answer while it waits: watch the screen.
                image = s.shot("%s-done.png" % stage)
                if FACES["start game"](image.getpixel((x, y))) and downloader.poll() is None:
                    shots.append("done")
                continue
            try:
                line = status_line(s, front)
            except Failure:
                break
            if line.startswith("已更新"):
                wait_face(s, back, "start game", "%s-done.png" % stage)
                shots.append("done")
                break
            step = "downloading" if line.startswith("[") else "installing" if line.startswith("正在解压") else None
            if step == "downloading" and not downloading_since:
                downloading_since = time.time()
            # Mid-download: settle seconds in, when the speed has settled.
            if step == "installing" or (step == "downloading" and time.time() - downloading_since >= settle):
                if step not in shots:
                    s.shot("%s-%s.png" % (stage, step))
                    shots.append(step)
            done_percent = re.search(r"\|(\d+)(?:\.\d+)?%\|", line)
            if picture and done_percent and int(done_percent.group(1)) >= 20:
                window_picture(s, back, picture)
                picture = None
            near_end = screen_from is not None and done_percent and int(done_percent.group(1)) >= screen_from
            # Installing, finished, or a line that did not come (the window is waiting).
            watch_screen = step == "installing" or line == INSTALL_DONE or (not line and downloading_since) or near_end
            time.sleep(0.1)
    finally:
        run.collector.hold_report.set()
    check("done" in shots or screen_from is not None,
          "the %s's finished state was not shot (shots: %s)" % (stage, shots))
    return shots


def served_since(run, first, sample):
    """What nginx sent of the release's files since its request number first, in lines."""
    def name(path):  # nginx writes the bytes of a non-ASCII name as \xHH
        return re.sub(rb"\\x([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]),
                      path.encode("utf-8")).decode("utf-8", "replace")
    sent = [(status, size, name(path)) for _, _, status, size, _, path in run.nginx.requests()[first:]]
    return sample.served_report(sent, os.path.join(run.work, "game"))


def check_folder(run, stage):
    for name, data in run.expected.items():
        with open(os.path.join(run.target, name), "rb") as f:
            check(f.read() == data, "%s differs after the %s" % (name, stage))
    return "%s: %d files in %s byte-exact against the release" % (stage, len(run.expected), run.target)


def demo_install(s, run, told):
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    s.shot("1-install-idle.png")
    s.probe.ask("click", front["hwnd"], 1037)
    started = time.time()
    shots = watch_run(s, run, downloader, back, front, "1-install", picture="window-downloading.png")
    check(ended_with(downloader, timeout=30) == 0, "exit code")
    told.append("install took %.1f s (screenshots 1-install-%s)" % (time.time() - started, ", ".join(shots)))
    run.check_installed()
    told.append(check_folder(run, "install") + " (the package archive unpacked, then removed)")
    check(reg_query(UNINSTALL_KEY), "no uninstall entry")
    shortcut = user_folder("Desktop", "Tarvo.lnk")
    check(os.path.exists(shortcut), "no desktop shortcut")
    told.append("registration: uninstall entry %s and desktop shortcut %s, in the demo's own Wine prefix"
                % (UNINSTALL_KEY, os.path.basename(shortcut)))
    told.append("the launcher was started in the game folder (it recorded its working folder there)")


def demo_update(s, run, told, sample):
    republish(s, run, sample.update(run.expected))
    first = len(run.nginx.requests())
    # The update's own space rule, not the figure that stands in for the first install's 35 GB.
    os.environ.pop("TARVO_REQUIRED_SPACE_GB", None)
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    if os.path.exists(os.path.join(REPO, "res", "art", "update_game.bmp")):
        # A window that knows the installed game checks the release first and offers the update.
        wait_for("the update's offer", lambda: details(s, front).startswith("发现新版本"), timeout=60)
        s.shot("2-update-offered.png")
    s.probe.ask("click", front["hwnd"], 1037)
    started = time.time()
    shots = watch_run(s, run, downloader, back, front, "2-update", screen_from=95, settle=0)
    told.append("update took %.1f s (screenshots 2-update-%s)" % (time.time() - started, ", ".join(shots)))
    if "done" not in shots:
        told.append("update: the window started the game and closed as soon as the update was in place, too soon "
                    "for a screenshot of its finished state")
    if downloader.poll() is None:
        s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader, timeout=30) == 0, "the update's exit code")
    told.append(check_folder(run, "update"))
    told.extend("update: " + line for line in served_since(run, first, sample))


def demo_repair(s, run, told, sample):
    told.extend("damage: " + line for line in sample.damage(run.target))
    first = len(run.nginx.requests())
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    if os.path.exists(os.path.join(REPO, "res", "art", "update_game.bmp")):
        # A window that knows the installed game checks the release first and says what it found.
        try:
            wait_for("the release's check", lambda: details(s, front), timeout=30)
        except Failure:
            pass
        window_picture(s, back, "3-repair-before.png")
    click_settings_menu_item(s, front, 2, "3-repair-menu.png")
    started = time.time()
    seen = []

    def answer():
        if not seen and VERIFYING in status_line(s, front):
            seen.append(window_picture(s, back, "3-repair-verifying.png"))
        return (s.probe.visible(REPAIR_TITLE) or [None])[0]
    box = wait_for("the repair's answer", answer, timeout=120, step=0.05)
    if message_text(s, box).startswith("发现"):  # a large fetch is asked first
        click_button(s, box, IDYES)
        wait_for("the question to close", lambda: all(w["hwnd"] != box["hwnd"] for w in s.probe.visible(REPAIR_TITLE)))
        box = wait_for("the final box", lambda: (s.probe.visible(REPAIR_TITLE) or [None])[0], timeout=120)
    said = message_text(s, box)
    window_picture(s, back, "3-repair-done.png")
    told.append("repair took %.1f s; the window said: %s" % (time.time() - started, said.replace("\n", " ")))
    click_button(s, box, IDOK)
    s.gone(REPAIR_TITLE)
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "the repair's exit code")
    told.append(check_folder(run, "repair"))
    told.extend("repair: " + line for line in served_since(run, first, sample))


def demo_full_run(s):
    """make demo: the player's whole story in the window: a sample game of a few hundred files installed, the
    maker's update fetched, a damaged install repaired from the settings menu; a screenshot of each step, and
    what was verified and what nginx sent for each stage in verified.txt beside the shots."""
    sys.path.insert(0, os.path.join(REPO, "scripts"))
    import demo_sample
    run = Run(s, "full-run", files=demo_sample.client(), packages=demo_sample.packages(), rate="2m")
    told = ["sample: %d files, %.1f MB, served by nginx at 2 MB/s a connection"
            % (len(run.expected), sum(len(d) for d in run.expected.values()) / 1048576.0)]
    try:
        demo_install(s, run, told)
        demo_update(s, run, told, demo_sample)
        demo_repair(s, run, told, demo_sample)
    finally:
        run.stop()
        told.append("screenshots in %s" % s.options.shots)
        with open(os.path.join(os.path.dirname(os.path.abspath(s.options.shots)), "verified.txt"), "w",
                  encoding="utf-8") as f:
            f.write("".join("%s\n" % line for line in told))


def test_refused_starts(s):
    os.environ["TARVO_REQUIRED_SPACE_GB"] = "100000000"
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    work = os.path.join(os.path.dirname(os.path.abspath(s.options.shots)), "gui-work", "refused")
    cases = [("", "请选择保存路径", "refused-empty-folder.png"),
             ("Tarvo", "下载目录不存在，请换一个下载目录！", "refused-no-drive.png"),
             (windows_path(work), "磁盘空间不足，安装包最小需要35GB空间，请换一个下载目录！", "refused-no-space.png")]
    for folder, message, shot in cases:
        s.probe.ask("settext", front["hwnd"], 1003, folder)
        s.probe.ask("click", front["hwnd"], 1037)
        box = s.prompt()
        texts = [c["title"] for c in s.probe.controls(box["hwnd"]).values()]
        check(message in texts, "%r: prompt says %s" % (folder, texts))
        s.shot(shot)
        s.probe.ask("command", box["hwnd"], IDOK)
        wait_for("the prompt to close", lambda: not s.probe.visible(PROMPT))
    controls = s.probe.controls(front["hwnd"])
    check(controls[1003]["visible"] == "1" and controls[1000]["visible"] == "0", "a refused start changed the window")
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")


FACES = {"start download": lambda p: p[0] > 180 and 60 < p[1] < 220 and p[2] < 140,
         "pause": lambda p: p[2] > 170 and p[2] > p[0] + 60,
         "start game": lambda p: p[1] > 170 and p[1] > p[0] + 50 and p[1] > p[2] + 50}
FACES["resume"] = FACES["start download"]
# The two orange faces differ in their words only: told apart by the pictures
# themselves (either of their states, normal or under the mouse).
FACE_ART = {"start download": ("start_download.bmp", "start_download_hover.bmp"),
            "resume": ("resume.bmp", "resume_hover.bmp")}


def face_distance(image, back, names):
    """How far the start button on the screen is from the closest of the pictures (mean difference a channel)."""
    x, y = back["rect"][0] + 692, back["rect"][1] + 110
    best = None
    for name in names:
        art = Image.open(os.path.join(REPO, "res", "art", name)).convert("RGB")
        crop = image.crop((x, y, x + art.width, y + art.height))
        diff = sum(abs(a - b) for pa, pb in zip(crop.getdata(), art.getdata()) for a, b in zip(pa, pb))
        diff /= art.width * art.height * 3
        best = diff if best is None else min(best, diff)
    return best


def shows_face(image, back, face):
    x, y = back["rect"][0] + 692 + 45, back["rect"][1] + 110 + 12
    if not FACES[face](image.getpixel((x, y))):
        return False
    if face not in FACE_ART:
        return True
    other = "resume" if face == "start download" else "start download"
    return face_distance(image, back, FACE_ART[face]) < face_distance(image, back, FACE_ART[other])


def wait_face(s, back, face, shot):
    """Waits until the start button shows that face on the screen; the screenshot."""
    def shows():
        image = s.shot(shot)
        return image if shows_face(image, back, face) else None
    return wait_for("the start button's %s face" % face, shows, timeout=15, step=0.3)


LAUNCH_FAILED = "启动安装程序失败！请手动双击下载目录下的Launcher.exe进行安装!"
SS_TYPEMASK = 0x1F
SS_ICON = 0x3


def icon_colours(image):
    """The counts of yellow (warning), red (error) and blue (information) pixels of an icon."""
    pixels = list(image.getdata())
    yellow = sum(1 for p in pixels if p[0] > 180 and p[1] > 150 and p[2] < 110)
    red = sum(1 for p in pixels if p[0] > 170 and p[1] < 90 and p[2] < 90)
    blue = sum(1 for p in pixels if p[2] > 170 and p[0] < 110 and p[2] > p[1] + 30)
    return yellow, red, blue


def test_launch_failure_prompt(s):
    run = Run(s, "launch-failure", launcher=False)
    downloader, back, front = run.start(s)
    box = wait_for("the launch-failure prompt", lambda: (s.probe.visible(PROMPT) or [None])[0], timeout=90)
    controls = s.probe.controls(box["hwnd"])
    check(LAUNCH_FAILED in [c["title"] for c in controls.values()], "the prompt says %s" % s.texts(box))
    check(box["owner"] == "0x0", "the prompt has an owner")
    buttons = sorted(cid for cid, c in controls.items() if c["class"] == "Button" and c["visible"] == "1")
    check(buttons == [IDOK], "the prompt's buttons are %s" % buttons)
    icons = [c for c in controls.values()
             if c["class"] == "Static" and c["style"] & SS_TYPEMASK == SS_ICON and c["visible"] == "1"]
    check(len(icons) == 1, "the prompt shows %d icons" % len(icons))
    shot = s.shot("launch-failure-prompt.png")
    yellow, red, blue = icon_colours(shot.crop(icons[0]["rect"]))
    check(yellow > 50 and yellow > 4 * (red + blue), "not the warning icon: %d yellow, %d red, %d blue pixels"
          % (yellow, red, blue))
    s.probe.ask("command", box["hwnd"], IDOK)
    s.gone(PROMPT)
    check(downloader.poll() is None, "the program ended with the prompt")
    wait_face(s, back, "start game", "launch-failure-after.png")
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


RETRY, OPEN_LOG, CLOSE_BOX = 168, 169, 170


def failure_text(s, box):
    """The failure box's text, one line per entry."""
    texts = [c["title"] for c in s.probe.controls(box["hwnd"]).values() if c["class"] == "RichEdit20W"]
    check(len(texts) == 1, "the failure box has %d texts" % len(texts))
    return texts[0].replace("\r\n", "\n").replace("\r", "\n").split("\n")


def check_icon_beside_text(box):
    """The failure box is laid out as the system's boxes are: the icon at the
    left, the text right beside it, the two centred together, nothing cut off
    by the box or the buttons."""
    left, top, right, bottom = box["rect"]
    controls = box["controls"]
    icon = [c["rect"] for c in controls.values()
            if c["class"] == "Static" and c["style"] & SS_TYPEMASK == SS_ICON and c["visible"] == "1"][0]
    text = [c["rect"] for c in controls.values() if c["class"] == "RichEdit20W"][0]
    buttons = [c["rect"] for c in controls.values() if c["class"] == "Button" and c["visible"] == "1"]
    gap = text[0] - icon[2]
    check(0 < gap <= 24, "the text stands %d pixels from the icon: icon %s, text %s" % (gap, icon, text))
    before, after = icon[0] - left, right - text[2]
    check(abs(before - after) <= 6, "icon and text are not centred: %d pixels before, %d after" % (before, after))
    check(text[1] >= top and text[3] <= min(b[1] for b in buttons) and right - text[2] >= 10,
          "the text %s is cut off in the box %s above buttons %s" % (text, box["rect"], buttons))


def test_failing_run(s):
    run = Run(s, "failing-run")
    os.remove(os.path.join(run.work, "release", "allfilelist.data"))
    downloader, back, front = run.start(s)
    box = s.box("错误")
    lines = failure_text(s, box)
    check(lines == ["全文件列表下载失败", "下载服务器上没有所需的文件。", "出错的文件：", "allfilelist.data"],
          "the error box says %s" % lines)
    check(box["owner"] == front["hwnd"], "the error box is not the dialog's")
    check_icon_beside_text(dict(box, controls=s.probe.controls(box["hwnd"])))
    s.shot("failed-run-error.png")
    s.probe.ask("command", box["hwnd"], CLOSE_BOX)
    s.gone("错误")
    wait_face(s, back, "start download", "failed-run-after.png")
    check(s.probe.controls(front["hwnd"])[1037]["enabled"] == "1", "the start button is disabled")
    check(s.collector.events() == ["begin", "fail"], "events %s" % s.collector.events())
    # The button starts a new run from Idle: the server still has no list.
    s.probe.ask("click", front["hwnd"], 1037)
    s.probe.ask("command", s.box("错误")["hwnd"], CLOSE_BOX)
    check(s.collector.events() == ["begin", "fail", "begin", "fail"], "events %s" % s.collector.events())
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


def test_bad_signature(s):
    """The window program built with a release key refuses a release whose signature does not match its list:
    the failure box says so, and nothing is installed."""
    run = Run(s, "bad-signature", sign=("--sign", windows_path(s.options.release_key), "--release", "2"))
    signature = os.path.join(run.work, "release", "allfilelist.data.minisig")
    with open(signature, encoding="utf-8") as f:
        text = f.read()
    check("release:2" in text, "the release was not signed")
    # The trusted comment changed on the server: the signature no longer matches.
    with open(signature, "w", encoding="utf-8") as f:
        f.write(text.replace("release:2", "release:9"))
    downloader = s.start(s.options.keyed)
    back, front = s.window_pair()
    s.probe.ask("click", front["hwnd"], 1037)
    box = s.box("错误")
    lines = failure_text(s, box)
    check(lines[:1] == ["发布文件签名无效，已停止下载。"], "the error box says %s" % lines)
    s.shot("bad-signature-error.png")
    s.probe.ask("command", box["hwnd"], CLOSE_BOX)
    s.gone("错误")
    installed = [name for name in run.expected if os.path.exists(os.path.join(run.target, name))]
    check(not installed, "installed: %s" % installed)
    check(not os.path.exists(os.path.join(run.target, "DL", "release.ini")), "a release was recorded")
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


def install_log_handler(s, record):
    """Opening a .log file through the shell, in this session's private prefix, runs the log handler
    (built beside the probe), which writes the path it was handed into record."""
    handler = os.path.join(os.path.dirname(os.path.abspath(s.options.probe)), "tarvo-log-handler.exe")
    command = '"%s" "%s" "%%1"' % (windows_path(handler), windows_path(record))
    reg = os.path.join(os.path.dirname(record), "log-handler.reg")
    escaped = command.replace("\\", "\\\\").replace('"', '\\"')
    with open(reg, "w", encoding="utf-16") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\.log]\r\n@=\"tarvo.testlog\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\tarvo.testlog\\shell\\open\\command]\r\n@=\"%s\"\r\n" % escaped)
    subprocess.run([WINE, "regedit.exe", "/S", windows_path(reg)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def click_button(s, box, cid):
    """A real mouse click on a button of a box."""
    x0, y0, x1, y1 = s.probe.controls(box["hwnd"])[cid]["rect"]
    xdotool("mousemove", (x0 + x1) // 2, (y0 + y1) // 2)
    xdotool("click", "1")


def test_failure_box_for_a_refused_connection(s):
    # The release is ready, but its server is down: every connection is refused.
    run = Run(s, "refused-connection", rate="2m")
    run.nginx.stop()
    record = os.path.join(run.work, "opened-log.txt")
    install_log_handler(s, record)
    downloader, back, front = run.start(s)
    box = s.box("错误")
    lines = failure_text(s, box)
    want = ["种子文件下载失败", "无法连接到下载服务器（127.0.0.1:%d），请检查网络连接后重试。" % run.nginx.port]
    check(lines == want, "the failure box says %s" % lines)
    check(box["owner"] == front["hwnd"], "the failure box is not the dialog's")
    controls = s.probe.controls(box["hwnd"])
    buttons = [(cid, c["title"]) for cid, c in sorted(controls.items(), key=lambda i: i[1]["rect"][0])
               if c["class"] == "Button" and c["visible"] == "1"]
    check(buttons == [(RETRY, "重试"), (OPEN_LOG, "打开日志"), (CLOSE_BOX, "关闭")], "the buttons are %s" % buttons)
    icons = [c for c in controls.values()
             if c["class"] == "Static" and c["style"] & SS_TYPEMASK == SS_ICON and c["visible"] == "1"]
    check(len(icons) == 1, "the failure box shows %d icons" % len(icons))
    check_icon_beside_text(dict(box, controls=controls))
    shot = s.shot("failure-box-refused.png")
    yellow, red, blue = icon_colours(shot.crop(icons[0]["rect"]))
    check(red > 50 and red > 4 * (yellow + blue), "not the error icon: %d yellow, %d red, %d blue pixels"
          % (yellow, red, blue))

    # "打开日志" hands the run's log to the shell, and the box stays for the choice.
    click_button(s, box, OPEN_LOG)
    opened = wait_for("the log handler's record",
                      lambda: os.path.exists(record) and open(record, encoding="utf-8-sig").read().strip(), timeout=20)
    logs = os.path.join(run.target, "DL", "Logs")
    check(os.path.isdir(logs), "no log folder")
    named = [windows_path(os.path.join(logs, name)).lower() for name in os.listdir(logs)]
    check(opened.replace("/", "\\").lower() in named, "the shell was handed %r, the logs are %s" % (opened, named))
    check(s.probe.visible("错误"), "the box closed when the log was opened")

    # The server is back; "重试" starts the run again, which now installs the game.
    s.nginx = run.nginx = Nginx(run.nginx.root, run.nginx.state, run.nginx.rate, port=run.nginx.port)
    click_button(s, box, RETRY)
    s.gone("错误")
    line = watch_status(s, front, lambda l: l.startswith("["), timeout=30)
    s.shot("failure-box-retried.png")
    check("正在下载" in line, "after the retry the line reads %s" % line)
    check(ended_with(downloader, timeout=90) == 0, "exit code")
    run.check_installed()
    events = s.collector.events()
    check(events[:3] == ["begin", "fail", "begin"] and events[-1:] == ["succeed"], "events %s" % events)
    run.stop()


SEED = "qzrt_release_downloader.data"
UPDATER = "quorvex-tarvo.exe"


def updater_arguments(base_url):
    """The arguments of the updater started for that release, as Wine hands them to it; None while none runs."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        while argv and not argv[-1]:
            argv.pop()
        if argv and re.split(r"[\\/]", argv[0])[-1].lower() == UPDATER and base_url in argv:
            return argv
    return None


def check_updater_arguments(argv, run):
    print("updater command line: " + " ".join('"%s"' % a if " " in a else a for a in argv))
    want = ["-Dir", windows_path(run.target), "-HttpUrl", run.nginx.url, "-Torrent", SEED, "-Mode", "download",
            "-HttpThread", "4", "-P2PUploadThread", "6", "-P2PUploadListSize", "12", "-DownloadLimit", "10000",
            "-UploadLimit", "10000", "-Postfix", "tarvo", "-DeleteDownloadInfo", "-InteractivePort"]
    check(argv[1:-1] == want and argv[-1].isdigit(), "the updater was started with %s" % argv)


def test_autorun_hands_the_download_to_the_updater(s):
    run = Run(s, "updater-run", rate="512k")
    os.environ["TARVO_UPDATER_URL"] = "%s/%s" % (run.nginx.url, SEED)
    downloader = s.start(s.options.downloader, "autorun")
    back, front = s.window_pair()
    check_running_layout(s, front)
    check_updater_arguments(wait_for("the updater process", lambda: updater_arguments(run.nginx.url)), run)
    # The window shows the run (the pause face) while the updater has the
    # download, with the figures the updater reports, never the idle
    # engine's "about to start".
    seen = []
    first = watch_status(s, front, lambda line: seen.append(line) or download_line(line), 30)
    wait_for("a part of the big file", lambda: bytes_on_disk(run.target) > 1048576, timeout=30)
    watch_status(s, front, lambda line: seen.append(line) or (download_line(line) and line_speed(line) > 0), 30)
    wait_for("the updater's figures in the panel", lambda: PANEL.match(details(s, front)), timeout=10)
    check_no_key_green(wait_face(s, back, "pause", "updater-running.png"), *back["rect"][:2])
    print("status lines: %s" % sorted(set(seen)))
    check(IDLE_LINE not in seen, "status lines %s" % seen)

    # A close mid-run stops the updater with the window; the next automatic
    # start resumes the big file where it was cut off.
    answer_close(s, front, IDYES)
    check(ended_with(downloader) == 0, "exit code")
    closed_at = time.time()
    wait_for("the updater to end with the window", lambda: updater_arguments(run.nginx.url) is None, timeout=5)
    downloader = s.start(s.options.downloader, "autorun")
    back, front = s.window_pair()
    wait_for("the updater process", lambda: updater_arguments(run.nginx.url))
    wait_for("the updater to finish", lambda: updater_arguments(run.nginx.url) is None, timeout=60, step=0.5)
    # What the updater fetched is installed as after a run of the window's own.
    watch_status(s, front, lambda line: line == INSTALL_DONE, 30)

    for name, data in run.expected.items():
        with open(os.path.join(run.target, name), "rb") as f:
            check(f.read() == data, "%s differs" % name)
    for archive in run.packages:
        check(not os.path.exists(os.path.join(run.target, archive)), "%s is still packed" % archive)
    check(not os.path.exists(os.path.join(run.target, "DL", "download.ini")), "the work record is still there")
    resumed = [r for r in run.nginx.requests()
               if r[0] > closed_at and r[5].endswith("world.pak") and r[2] == 206 and re.match(r"bytes=[1-9]", r[4])]
    check(resumed, "the second start fetched world.pak from the start: %s" % [r for r in run.nginx.requests()
                                                                             if r[5].endswith("world.pak")])
    # Nothing runs any more: the big button offers the game, and a close
    # neither asks nor leaves a shortcut to continue a finished download.
    wait_face(s, back, "start game", "updater-finished.png")
    s.probe.ask("close", front["hwnd"])
    check(ended_with(downloader) == 0, "exit code of the second start")
    check(s.collector.events() == ["close"], "events %s" % s.collector.events())
    check(not os.path.exists(user_folder("Desktop", CONTINUE_LINK)), "a continue shortcut after a finished download")
    run.stop()


def test_updater_success_installs_before_the_game(s):
    """The updater program reports success with the package archives still packed: the window unpacks them as
    after a run of its own (the unpacking line, a pause by a real click that holds the next archive, the resume),
    registers the game and removes the continue shortcut; only then does the button offer the game, which a real
    click starts."""
    packages = slow_packages()
    run = Run(s, "updater-install", packages=packages, rate="64m")
    os.environ["TARVO_UPDATER_URL"] = "%s/%s" % (run.nginx.url, SEED)
    subprocess.run([WINE, "reg.exe", "delete", UNINSTALL_KEY, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    continue_link = user_folder("Desktop", CONTINUE_LINK)
    os.makedirs(os.path.dirname(continue_link), exist_ok=True)
    with open(continue_link, "wb") as f:  # as a close mid-download left it
        f.write(b"a shortcut\n")
    downloader = s.start(s.options.downloader, "autorun")
    back, front = s.window_pair()
    wait_for("the updater process", lambda: updater_arguments(run.nginx.url))

    def archives_left():
        return [a for a in run.packages if os.path.exists(os.path.join(run.target, a))]
    line = watch_status(s, front, lambda line: line.startswith(EXTRACTING), 120)
    check(updater_arguments(run.nginx.url) is None, "unpacking while the updater runs")
    check(line == EXTRACTING + " (1/2)", "the unpacking line says %r" % line)
    check(os.path.exists(continue_link), "the continue shortcut went before the game was installed")
    wait_face(s, back, "pause", "updater-install-unpacking.png")

    click_button(s, front, 1037)
    watch_status(s, front, lambda line: line == INSTALL_PAUSED, 10)
    wait_face(s, back, "resume", "updater-install-paused.png")
    left = wait_for("the archive under way to finish", lambda: (lambda l: l if len(l) == 1 else None)(archives_left()),
                    timeout=90, step=0.2)
    time.sleep(3)  # three of the window's steps, had it kept going
    started = [item for item in packages[left[0]] if os.path.exists(os.path.join(run.target, item))]
    check(archives_left() == left and not started, "paused, %s was started: %s" % (left[0], started[:3]))
    check(not reg_query(UNINSTALL_KEY), "registered while paused")

    click_button(s, front, 1037)
    line = watch_status(s, front, lambda line: line.startswith(EXTRACTING) or line == INSTALL_DONE, 30)
    check(line in (EXTRACTING + " (2/2)", INSTALL_DONE), "after the resume the line says %r" % line)
    watch_status(s, front, lambda line: line == INSTALL_DONE, 120)
    finished = wait_face(s, back, "start game", "updater-install-finished.png").copy()
    # The game's button is green by design: the rest of the window shows no key colour.
    left, top = back["rect"][:2]
    finished.paste((0, 0, 0), (left + 672, top + 70, left + 772, top + 170))
    check_no_key_green(finished, left, top)
    check(downloader.poll() is None, "the game was started unasked")
    check(not archives_left(), "archives still packed: %s" % archives_left())
    for name, data in run.expected.items():
        with open(os.path.join(run.target, name), "rb") as f:
            check(f.read() == data, "%s differs" % name)
    check(reg_query(UNINSTALL_KEY), "no uninstall entry")
    check(os.path.exists(user_folder("Desktop", "Tarvo.lnk")), "no desktop shortcut")
    check(not os.path.exists(continue_link), "the continue shortcut is still there")

    click_button(s, front, 1037)
    check(ended_with(downloader, timeout=30) == 0, "exit code")
    run.check_installed()
    check(s.collector.events() == ["pause_uz", "resume", "succeed"], "events %s" % s.collector.events())
    run.stop()


IDLE_LINE = "下载即将开始..."
PAUSING = "正在尝试暂停中，可能需要几分钟，请稍等..."
PAUSED = "下载已暂停"


def download_line(line):
    return line.startswith("[") and "正在下载" in line


def test_pause_and_resume(s):
    run = Run(s, "pause-resume", rate="512k")
    downloader, back, front = run.start(s)
    watch_status(s, front, download_line, 30)
    wait_face(s, back, "pause", "pause-downloading.png")
    s.probe.ask("click", front["hwnd"], 1037)
    # The engine may report Paused within a tick: the pausing text need not
    # show, but while it does the button must not take a second press.
    seen = []

    def paused():
        button = s.probe.controls(front["hwnd"])[1037]
        line = status_line(s, front)
        seen.append((line, button["enabled"]))
        if line == PAUSING and len([1 for l, _ in seen if l == PAUSING]) == 1:
            s.shot("pause-pausing.png")
        return line == PAUSED and button["enabled"] == "1"
    wait_for("the pause", paused, timeout=30, step=0.05)
    check(all(enabled == "0" for line, enabled in seen if line == PAUSING), "button enabled while pausing: %s" % seen)
    wait_face(s, back, "resume", "pause-paused.png")
    wait_for("pause_dl", lambda: "pause_dl" in s.collector.events(), timeout=5)
    s.probe.ask("click", front["hwnd"], 1037)
    check(ended_with(downloader, timeout=90) == 0, "exit code")
    run.check_installed()
    check(s.collector.events() == ["begin", "pause_dl", "resume", "succeed"], "events %s" % s.collector.events())
    run.stop()


EXTRACTING = "正在解压并安装package文件"
INSTALL_PAUSED = "安装已暂停"


def slow_packages():
    """Two package archives that are fetched in moments but take seconds each to unpack: thousands of small
    items (each file made costs far more than its bytes) and a few large ones that compress well, every
    item's bytes its own."""
    import random
    rng = random.Random(29)
    packages = {}
    for number in (1, 2):
        items = {}
        for i in range(10000):
            items["pack%d/small-%03d/%05d.dat" % (number, i // 100, i)] = rng.randbytes(160) * 12
        for i in range(4):
            items["pack%d/large/%d.pak" % (number, i)] = rng.randbytes(8192) * 2048
        packages["qzrt-package-%d.zip" % number] = items
    return packages


def test_pause_and_resume_during_extraction(s):
    packages = slow_packages()
    run = Run(s, "pause-extraction", packages=packages, rate="64m")
    downloader, back, front = run.start(s)

    def archives_left():
        return [a for a in run.packages if os.path.exists(os.path.join(run.target, a))]
    watch_status(s, front, lambda line: line.startswith(EXTRACTING), 90)
    s.probe.ask("click", front["hwnd"], 1037)
    # An archive is deleted only once all of it is out: both still here
    # means the pause came while the first was being unpacked.
    check(archives_left() == run.packages, "the pause came after an archive was unpacked: %s left" % archives_left())
    controls = s.probe.controls(front["hwnd"])
    check((controls[1015]["title"], controls[1037]["enabled"]) == (INSTALL_PAUSED, "1"),
          "paused, the window shows %r with the button enabled=%s" % (controls[1015]["title"], controls[1037]["enabled"]))
    wait_face(s, back, "resume", "pause-extraction-paused.png")
    wait_for("pause_uz", lambda: s.collector.events() == ["begin", "pause_uz"], timeout=5)

    # The pause holds back the next archive; the one under way is finished,
    # not cut off, so that no item is left half written.
    left = wait_for("the archive under way to finish", lambda: (lambda l: l if len(l) == 1 else None)(archives_left()),
                    timeout=90, step=0.2)
    time.sleep(3)  # three periods of the window's one-second step, had it kept running
    held = left[0]
    started = [item for item in packages[held] if os.path.exists(os.path.join(run.target, item))]
    check(archives_left() == left and not started, "paused, %s was started: %s" % (held, started[:3]))
    check(downloader.poll() is None and status_line(s, front) == INSTALL_PAUSED,
          "paused, the status line shows %r" % status_line(s, front))
    for archive in run.packages:
        if archive != held:
            for name, data in packages[archive].items():
                with open(os.path.join(run.target, name), "rb") as f:
                    check(f.read() == data, "%s, unpacked during the pause, differs" % name)
    wait_face(s, back, "resume", "pause-extraction-held.png")

    s.probe.ask("click", front["hwnd"], 1037)
    watch_status(s, front, lambda line: line.startswith(EXTRACTING), 30)
    wait_face(s, back, "pause", "pause-extraction-resumed.png")
    check(ended_with(downloader, timeout=120) == 0, "exit code")
    run.check_installed()
    check(s.collector.events() == ["begin", "pause_uz", "resume", "succeed"], "events %s" % s.collector.events())
    run.stop()


RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
CONTINUE_LINK = "继续下载Tarvo.lnk"


def test_close_and_continue(s):
    run = Run(s, "close-continue", rate="512k", settings=["EnableAutoRun=1"])
    downloader, back, front = run.start(s)
    first = watch_status(s, front, download_line, 30)
    s.probe.ask("click", front["hwnd"], 1030)
    box = s.box("取消确认")
    check(any(t.startswith("关闭后如需继续下载，请重新运行") for t in s.texts(box)), "the box says %s" % s.texts(box))
    s.shot("close-confirm.png")
    s.probe.ask("command", box["hwnd"], IDNO)
    s.gone("取消确认")
    # Still running: the line moves on.
    watch_status(s, front, lambda line: download_line(line) and line != first, 30)
    check(downloader.poll() is None and "close" not in s.collector.events(), "No ended the run")

    s.probe.ask("click", front["hwnd"], 1030)
    s.probe.ask("command", s.box("取消确认")["hwnd"], IDYES)
    check(ended_with(downloader) == 0, "exit code")
    closed_at = time.time()
    check(os.path.exists(user_folder("Desktop", CONTINUE_LINK)), "no continue shortcut")
    check(reg_query(RUN_KEY, "Tarvo下载器"), "no Run value")
    check(s.collector.events() == ["begin", "close"], "events %s" % s.collector.events())

    downloader, back, front = run.start(s)
    check(ended_with(downloader, timeout=90) == 0, "exit code of the second run")
    run.check_installed()
    check(not os.path.exists(user_folder("Desktop", CONTINUE_LINK)), "the continue shortcut is still there")
    resumed = [r for r in run.nginx.requests()
               if r[0] > closed_at and r[5].endswith("world.pak") and r[2] == 206 and re.match(r"bytes=[1-9]", r[4])]
    check(resumed, "the second run fetched world.pak from the start: %s" % [r for r in run.nginx.requests()
                                                                           if r[5].endswith("world.pak")])
    check(s.collector.events() == ["begin", "close", "begin", "succeed"], "events %s" % s.collector.events())
    run.stop()


def hidden_to_tray(s, downloader, front):
    """Minimises the running window to the notification area; the screen point of its icon there."""
    s.probe.ask("click", front["hwnd"], 1031)
    wait_for("the window pair to hide", lambda: not s.probe.visible(TITLE), timeout=10)
    check(downloader.poll() is None, "the program ended")
    # Without a notification area on the X display, Wine shows the icons in
    # a window of its own, one row of 16-pixel icons under its caption.
    tray = wait_for("Wine's notification area", lambda: next(
        (w for w in s.probe.windows("Wine System Tray") if w["visible"] == "1"), None), timeout=10)
    left, top, right, bottom = tray["rect"]
    return left + 12, bottom - 12


def test_tray_minimise_restore_and_exit(s):
    run = Run(s, "tray", rate="256k")
    downloader, back, front = run.start(s)
    watch_status(s, front, download_line, 30)
    icon = hidden_to_tray(s, downloader, front)
    xdotool("mousemove", *icon)
    xdotool("click", "--repeat", 2, "--delay", 80, 1)  # a double-click on the icon restores
    restored = s.window_pair()
    check((restored[0]["hwnd"], restored[1]["hwnd"]) == (back["hwnd"], front["hwnd"]), "another window pair")
    check(restored[0]["rect"] == back["rect"] and restored[1]["rect"] == back["rect"],
          "restored at %s, was at %s" % (restored[1]["rect"], back["rect"]))
    check_running_layout(s, front)
    first = watch_status(s, front, download_line, 30)
    watch_status(s, front, lambda line: download_line(line) and line != first, 30)  # still downloading
    wait_face(s, back, "pause", "tray-restored.png")  # the front dialog shows over the picture

    # Hidden again; the icon's menu, and its Exit: both windows come back for
    # the close confirmation, and Yes ends the program.
    icon = hidden_to_tray(s, downloader, front)
    xdotool("mousemove", *icon)
    xdotool("click", 3)
    menu = wait_for("the tray menu", lambda: next(
        (w for w in s.probe.windows("*") if w["class"] == "#32768" and w["visible"] == "1"), None))
    s.shot("tray-menu.png")
    m = menu["rect"]
    xdotool("mousemove", (m[0] + m[2]) // 2, m[1] + (m[3] - m[1]) * 5 // 6)  # the third of three items
    xdotool("click", 1)
    box = s.box("取消确认")
    check(len(s.probe.visible(TITLE)) == 2, "Exit did not show the window pair for the confirmation")
    s.shot("tray-exit-confirm.png")
    s.probe.ask("command", box["hwnd"], IDYES)
    check(ended_with(downloader) == 0, "exit code")
    with open(run.settings, encoding="utf-8", errors="replace") as f:
        check("EnableAutoRun" in f.read(), "the settings file was not saved")
    # The tray's Exit posts no usage event, unlike the close button.
    check(s.collector.events() == ["begin"], "events %s" % s.collector.events())
    run.stop()


def click_settings_menu_item(s, front, item, shot):
    """Opens the settings menu with a real click and clicks its item (0 to 2 of three), its screenshot taken."""
    controls = s.probe.controls(front["hwnd"])
    r = controls[1032]["rect"]
    xdotool("mousemove", (r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
    xdotool("click", 1)
    menu = wait_for("the settings menu", lambda: next(
        (w for w in s.probe.windows("*") if w["class"] == "#32768" and w["visible"] == "1"), None))
    s.shot(shot)
    m = menu["rect"]
    xdotool("mousemove", (m[0] + m[2]) // 2, m[1] + (m[3] - m[1]) * (2 * item + 1) // 6)
    xdotool("click", 1)


def open_network_settings_from_menu(s, front):
    click_settings_menu_item(s, front, 1, "settings-menu.png")
    return s.box("网络设置")


def type_into(s, dialog, cid, text):
    r = s.probe.controls(dialog["hwnd"])[cid]["rect"]
    xdotool("mousemove", (r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
    xdotool("click", 1)
    xdotool("key", "End")
    xdotool("type", "--delay", "80", text)


def field(s, dialog, cid):
    return s.probe.controls(dialog["hwnd"])[cid]


def bytes_on_disk(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, names in os.walk(folder) for f in names)


def received_rate(folder, seconds):
    """Bytes per second that reach the download folder over the next seconds."""
    before = bytes_on_disk(folder)
    time.sleep(seconds)
    return (bytes_on_disk(folder) - before) / seconds


def test_network_settings(s):
    import random
    rng = random.Random(17)
    # Large enough files that the run is still receiving long after OK.
    files = {"maps/world-%d.pak" % i: rng.randbytes(6 * 1048576) for i in range(3)}
    run = Run(s, "network-settings", files=files, rate="256k")
    downloader, back, front = run.start(s)
    watch_status(s, front, download_line, 30)
    dialog = open_network_settings_from_menu(s, front)
    check(field(s, dialog, 1025)["title"] == "100000" and field(s, dialog, 1025)["enabled"] == "0",
          "download field %s" % field(s, dialog, 1025))
    s.probe.ask("click", dialog["hwnd"], 1017)
    wait_for("the download field enabled", lambda: field(s, dialog, 1025)["enabled"] == "1", timeout=5)

    spin = field(s, dialog, 1024)["rect"]
    up = ((spin[0] + spin[2]) // 2, spin[1] + (spin[3] - spin[1]) // 4)
    xdotool("mousemove", *up)
    xdotool("click", 1)
    wait_for("the spin up", lambda: field(s, dialog, 1025)["title"] == "100001", timeout=5)
    s.probe.ask("settext", dialog["hwnd"], 1025, "131072")
    xdotool("click", 1)
    wait_for("the spin to wrap", lambda: field(s, dialog, 1025)["title"] == "1", timeout=5)

    s.probe.ask("settext", dialog["hwnd"], 1025, "13107")
    type_into(s, dialog, 1025, "29")  # the 9 takes it past 131072 and is dropped
    wait_for("the typed digits", lambda: field(s, dialog, 1025)["title"] == "131072", timeout=5)
    s.probe.ask("settext", dialog["hwnd"], 1025, "")
    type_into(s, dialog, 1025, "32")
    wait_for("the typed limit", lambda: field(s, dialog, 1025)["title"] == "32", timeout=5)
    s.shot("network-settings-typed.png", dialog["hwnd"])
    s.probe.ask("click", dialog["hwnd"], IDOK)
    s.gone("网络设置")
    # OK holds for the transfers under way at once: after a moment for the
    # bytes already in flight, the folder grows at about 32 KB/s, not at the
    # server's 256 KB/s per connection.
    time.sleep(2)
    rate = received_rate(run.target, 5)
    check(rate < 3 * 32 * 1024, "received %.0f B/s after a limit of 32 KB/s" % rate)
    # The window's speed is what arrives: within seconds it reads the limit.
    seen = []
    try:
        line = watch_status(s, front, lambda l: seen.append(l) or (download_line(l) and 16 < line_speed(l) < 2 * 32), 20)
    finally:
        print("after the limit (%.0f B/s on disk): %s" % (rate, sorted(set(seen))))

    # Cancel after changes: the next opening shows what OK kept.
    s.probe.ask("command", front["hwnd"], 32781)
    dialog = s.box("网络设置")
    s.probe.ask("settext", dialog["hwnd"], 1025, "4096")
    s.probe.ask("click", dialog["hwnd"], 1017)
    wait_for("the download field disabled", lambda: field(s, dialog, 1025)["enabled"] == "0", timeout=5)
    s.probe.ask("click", dialog["hwnd"], IDCANCEL)
    s.gone("网络设置")
    s.probe.ask("command", front["hwnd"], 32781)
    dialog = s.box("网络设置")
    check((field(s, dialog, 1025)["title"], field(s, dialog, 1025)["enabled"]) == ("32", "1"),
          "after Cancel the dialog shows %s" % field(s, dialog, 1025))
    s.probe.ask("click", dialog["hwnd"], IDCANCEL)
    s.gone("网络设置")

    s.shot("network-settings-applied.png")
    check(downloader.poll() is None, "the run ended while the settings were open")
    s.probe.ask("click", front["hwnd"], 1030)
    s.probe.ask("command", s.box("取消确认")["hwnd"], IDYES)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


def test_network_settings_apply_what_they_show(s):
    # The settings file accepts any number; the field cannot show 999999.
    work = os.path.join(os.path.dirname(os.path.abspath(s.options.shots)), "gui-work", "stored-speed")
    settings = preset_settings(os.path.join(work, "Tarvo"), "EnableDownloadSpeed=1", "DownloadSpeed=999999")
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    s.probe.ask("command", front["hwnd"], 32781)
    dialog = s.box("网络设置")
    shown = field(s, dialog, 1025)["title"]
    s.shot("network-settings-stored-speed.png", dialog["hwnd"])
    s.probe.ask("click", dialog["hwnd"], IDOK)
    s.gone("网络设置")
    s.probe.ask("click", front["hwnd"], 1030)  # idle: the settings are saved and the program ends
    check(ended_with(downloader) == 0, "exit code")
    with open(settings, encoding="utf-8", errors="replace") as f:
        saved = re.search(r"^DownloadSpeed\s*=\s*(\d+)", f.read(), re.M)
    check(saved and saved.group(1) == shown, "the dialog showed %s, OK applied %s" % (shown, saved and saved.group(1)))


LONG_NAME = "地图资源/北方大陆/冰雪高原/世界地图数据.pak"


def test_status_panel_downloading_and_paused(s):
    import random
    rng = random.Random(31)
    files = {LONG_NAME: rng.randbytes(8 * 1048576), "资源/界面/按钮.png": rng.randbytes(200000), "readme.txt": b"Tarvo\n"}
    run = Run(s, "status-panel", files=files, rate="384k")
    log = os.path.join(run.work, "downloader-wine.log")
    downloader = s.start(s.options.downloader, log=log)
    back, front = s.window_pair()
    s.probe.ask("click", front["hwnd"], 1037)
    # The long name is shortened in its middle to one line of the bar.
    line = watch_status(s, front, lambda l: download_line(l) and ".pak" in l, 30)
    # Measured in the control's font, so no column count holds; the cut keeps
    # its form while the figures change.
    check("…" in line and line.endswith(".pak..."), "the status line %r" % line)
    cuts = set()
    for _ in range(15):
        now = status_line(s, front)
        if download_line(now) and ".pak" in now:
            cuts.add(now[now.index("正在下载"):])
        time.sleep(0.2)
    check(len(cuts) == 1, "the name's cut changed with the figures: %s" % sorted(cuts))
    panel = wait_for("the panel with the time left", lambda: (lambda t: t if PANEL.match(t) and "剩余" in t else None)(
        details(s, front)), timeout=20)
    print("panel: %r" % panel)
    check_no_key_green(s.shot("panel-downloading.png"), *back["rect"][:2])
    calls = wait_for("the taskbar's progress", lambda: taskbar_calls(log), timeout=10)
    check(calls[0] == TASKBAR_FLAGS["normal"] and 0 <= calls[1] <= calls[2] == 10000,
          "the taskbar was told %s" % (calls,))

    # Paused: the button offers to go on, the panel keeps the amounts.
    s.probe.ask("click", front["hwnd"], 1037)
    watch_status(s, front, lambda l: l == PAUSED, 30)
    check_no_key_green(wait_face(s, back, "resume", "panel-paused.png"), *back["rect"][:2])
    check(PANEL_PAUSED.match(details(s, front)), "paused, the panel shows %r" % details(s, front))
    s.probe.ask("click", front["hwnd"], 1030)
    s.probe.ask("command", s.box("取消确认")["hwnd"], IDYES)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


def test_unpacking_counts_the_archives(s):
    run = Run(s, "unpacking-count", packages=slow_packages(), rate="64m")
    downloader, back, front = run.start(s)
    watch_status(s, front, lambda line: line == EXTRACTING + " (1/2)", 90)
    s.shot("panel-unpacking-1.png")
    watch_status(s, front, lambda line: line == EXTRACTING + " (2/2)", 90)
    check_no_key_green(s.shot("panel-unpacking-2.png"), *back["rect"][:2])
    check(ended_with(downloader, timeout=120) == 0, "exit code")
    run.check_installed()
    run.stop()


def test_failure_told_from_the_tray(s):
    import random
    rng = random.Random(37)
    files = {"地图资源/北方大陆/冰雪高原/世界地图数据_world.pak": rng.randbytes(3 * 1048576),
             "zz/缺失的角色模型资源文件_missing.bin": rng.randbytes(1000)}
    run = Run(s, "tray-failure", files=files, rate="256k")
    missing = [os.path.join(d, f) for d, _, names in os.walk(os.path.join(run.work, "release")) for f in names
               if f.endswith("missing.bin")]
    check(len(missing) == 1, "the release holds %s" % missing)
    os.remove(missing[0])
    downloader, back, front = run.start(s)
    watch_status(s, front, download_line, 30)
    hidden_to_tray(s, downloader, front)
    box = wait_for("the error box", lambda: (s.probe.visible("错误") or [None])[0], timeout=60)
    # The box as the player sees it: laid out, its three buttons shown.
    wait_for("the error box's buttons", lambda: sum(1 for c in s.probe.controls(box["hwnd"]).values()
                                                    if c["class"] == "Button" and c["visible"] == "1") == 3)
    s.shot("tray-failure-balloon.png")
    s.probe.ask("command", box["hwnd"], CLOSE_BOX)
    s.gone("错误")
    s.probe.ask("command", front["hwnd"], 32774)  # the tray menu's restore
    back, front = s.window_pair()
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


REPAIR_TITLE = "校验并修复游戏文件"
VERIFYING = "正在校验游戏文件…"
INSTALL_DONE = "安装完成，请点击启动运行游戏。"


def message_text(s, box):
    """The text of a standard message box."""
    texts = [c["title"] for c in s.probe.controls(box["hwnd"]).values() if c["class"] == "Static" and c["title"]]
    check(len(texts) == 1, "the box has texts %s" % texts)
    return texts[0].replace("\r\n", "\n")


def test_verify_and_repair_from_the_menu(s):
    """An installed game, one file overwritten with garbage of its size and a large one deleted: the settings
    menu's item verifies, asks before fetching the large one, repairs, and says what it did; the player's own
    file stays."""
    import random
    rng = random.Random(31)
    files = sample_client()
    files["maps/terrain.pak"] = rng.randbytes(1048576) * 110  # its fetch is over the size that asks first
    run = Run(s, "verify-repair", files=files, rate="64m")
    downloader, back, front = run.start(s)
    check(ended_with(downloader, timeout=180) == 0, "the install's exit code")
    run.check_installed()
    os.remove(os.path.join(run.target, "maps", "terrain.pak"))
    damaged = os.path.join(run.target, "资源", "界面", "按钮.png")
    with open(damaged, "wb") as f:
        f.write(rng.randbytes(len(files["资源/界面/按钮.png"])))
    own = os.path.join(run.target, "mods", "mine.txt")
    os.makedirs(os.path.dirname(own))
    with open(own, "wb") as f:
        f.write(b"the player's own\n")

    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    click_settings_menu_item(s, front, 2, "repair-menu.png")
    seen = []

    def question():
        line = status_line(s, front)
        if VERIFYING in line and not seen:
            seen.append(s.shot("repair-verifying.png"))
        return (s.probe.visible(REPAIR_TITLE) or [None])[0]
    box = wait_for("the repair question", question, timeout=60, step=0.05)
    check(message_text(s, box) == "发现 1 个文件损坏、1 个文件缺失，需要下载 110.3\u00a0MB，是否修复？",
          "the question says %r" % message_text(s, box))
    check(box["owner"] == front["hwnd"], "the question is not the dialog's")
    s.shot("repair-question.png")
    click_button(s, box, IDYES)
    wait_for("the question to close", lambda: all(w["hwnd"] != box["hwnd"] for w in s.probe.visible(REPAIR_TITLE)))
    box = wait_for("the final box", lambda: (s.probe.visible(REPAIR_TITLE) or [None])[0], timeout=120)
    lines = message_text(s, box).split("\n")
    check(lines[0] == "校验完成：发现 1 个文件损坏、1 个文件缺失，已全部修复（下载 110.3\u00a0MB）。", "the final box says %s" % lines)
    check(len(lines) == 2 and re.match(r"^另有 \d+ 个文件不属于本游戏版本，已保留，未做改动。$", lines[1]),
          "the final box says %s" % lines)
    s.shot("repair-done.png")
    click_button(s, box, IDOK)
    s.gone(REPAIR_TITLE)
    wait_face(s, back, "start game", "repair-after.png")
    check(status_line(s, front) == INSTALL_DONE, "the status line says %r" % status_line(s, front))
    for name, data in run.expected.items():
        with open(os.path.join(run.target, name), "rb") as f:
            check(f.read() == data, "%s differs after the repair" % name)
    with open(own, "rb") as f:
        check(f.read() == b"the player's own\n", "the player's own file changed")
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


# ---------------------------------------------------------- installed game --

UPDATE_ART = ("update_game.bmp", "update_game_hover.bmp")
OTHER_ART = ("start_download.bmp", "pause.bmp", "start_game.bmp", "resume.bmp")
UPDATE_OFFER = re.compile(r"^发现新版本：需下载 (\d+\.\d) MB\n需要空间：([\d.]+ [KMG]B)   可用空间：[\d.]+ [KMG]B$")


def shows_update_face(image, back):
    """The big button shows "更新游戏": nearer to its picture than to any other face's."""
    mine = face_distance(image, back, UPDATE_ART)
    return mine < 12 and all(mine < face_distance(image, back, (other,)) for other in OTHER_ART)


def republish(s, run, changes):
    """The maker's next release: the game folder with some files replaced, published over the last one."""
    game = os.path.join(run.work, "game")
    for name, data in changes.items():
        with open(os.path.join(game, name), "wb") as f:
            f.write(data)
        run.expected[name] = data
    subprocess.run([WINE, s.options.publish, windows_path(game), windows_path(os.path.join(run.work, "release")),
                    "--base", s.nginx.url, "--copy", "--quiet"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def real_click(s, front, cid):
    r = s.probe.controls(front["hwnd"])[cid]["rect"]
    xdotool("mousemove", (r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
    time.sleep(0.3)
    xdotool("click", 1)


def test_installed_game_offers_and_runs_the_update(s):
    """An installed game and a new release with two files changed: the window opens over it with "更新游戏" and what
    the update fetches and needs; a real click runs it, nginx sends only the two files, and the window ends saying
    how many it updated and which, the game one click away. A window over the game as it now is offers the game."""
    import random
    rng = random.Random(37)
    # A pak of its own name: the update's panel lists the changed files whole.
    files = {"maps/world.pak": rng.randbytes(3 * 1048576), "资源/界面/按钮.png": rng.randbytes(300000),
             "readme.txt": "Tarvo 客户端\n".encode()}
    run = Run(s, "installed-update", files=files, rate="16m")
    downloader, back, front = run.start(s)
    check(ended_with(downloader, timeout=180) == 0, "the install's exit code")
    run.check_installed()
    changed = {"maps/world.pak": rng.randbytes(3 * 1048576), "readme.txt": "Tarvo 客户端 1.1\n".encode()}
    republish(s, run, changed)
    served_before = len(s.nginx.requests())
    # The update's own space rule, not the figure that stands in for the first install's 35 GB.
    os.environ.pop("TARVO_REQUIRED_SPACE_GB", None)

    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    offered = wait_for("the update's offer", lambda: UPDATE_OFFER.match(details(s, front)), timeout=60)
    fetch = sum(len(data) for data in changed.values())
    check(offered.group(1) == "%.1f" % (fetch / 1048576.0), "the offer says %r" % details(s, front))
    check(offered.group(2) == "6.00 MB", "the space needed is %s" % offered.group(2))
    wait_for("the update face", lambda: shows_update_face(s.shot("update-offered.png"), back), timeout=15, step=0.3)
    controls = s.probe.controls(front["hwnd"])
    check(controls[1003]["visible"] == "1" and controls[1003]["title"] == windows_path(run.target),
          "the folder field shows %r" % controls[1003]["title"])
    real_click(s, front, 1037)

    done = "已更新 2 个文件（下载 %.1f MB）" % (fetch / 1048576.0)
    watch_status(s, front, lambda line: line == done, 90)
    panel = details(s, front).split("\n")
    check(len(panel) == 2 and sorted(panel[0].split("、")) == ["maps/world.pak", "readme.txt"]
          and panel[1] == "点击“开始游戏”进入游戏", "the panel says %r" % panel)
    wait_face(s, back, "start game", "update-done.png")
    # Large files get a size probe first (a body of nothing): what was sent is the two files, once each.
    # The pak's block map is the update's own bookkeeping, not a file of the game.
    sent = [(path, sent) for _, _, _, sent, _, path in s.nginx.requests()[served_before:]
            if path.startswith("/files/") and not path.startswith("/files/_blockmaps/")]
    check(sorted(set(path for path, _ in sent)) == ["/files/maps/world.pak", "/files/readme.txt"]
          and sum(n for _, n in sent) == fetch, "nginx sent %s" % sent)
    for name, data in run.expected.items():
        with open(os.path.join(run.target, name), "rb") as f:
            check(f.read() == data, "%s differs after the update" % name)
    check(downloader.poll() is None, "the window closed after the update")
    os.remove(os.path.join(run.target, "launched.txt"))
    real_click(s, front, 1037)
    check(ended_with(downloader, timeout=30) == 0, "exit code after starting the game")
    wait_for("the launcher", lambda: os.path.exists(os.path.join(run.target, "launched.txt")), timeout=15)

    served_before = len(s.nginx.requests())
    downloader = s.start(s.options.downloader)
    back, front = s.window_pair()
    wait_for("the up-to-date panel", lambda: details(s, front) == "游戏已是最新版本", timeout=60)
    wait_face(s, back, "start game", "update-up-to-date.png")
    check(not [r for r in s.nginx.requests()[served_before:] if r[5].startswith("/files/")], "a file was fetched")
    s.probe.ask("click", front["hwnd"], 1030)
    check(ended_with(downloader) == 0, "exit code")
    run.stop()


# ----------------------------------------------------------- system proxy --

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def listening(port):
    import socket
    with socket.socket() as sock:
        return sock.connect_ex(("127.0.0.1", port)) == 0


class Tinyproxy:
    """Debian's tinyproxy on a free port of 127.0.0.1, logging every request it passes on."""

    REQUEST = re.compile(r"Request \(file descriptor \d+\): [A-Z]+ (\S+)")

    def __init__(self, state):
        import shutil
        check(shutil.which("tinyproxy"), "tinyproxy is not installed (scripts/deps-native.sh)")
        os.makedirs(state, exist_ok=True)
        self.port = free_port()
        self.log = os.path.join(state, "tinyproxy.log")
        conf = os.path.join(state, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\nLogLevel Info\n"
                    'LogFile "%s"\n' % (self.port, self.log))
        self.process = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for("tinyproxy", lambda: listening(self.port), timeout=10)

    def passed(self, port):
        """The paths (decoded, without the query) of the requests it passed on to 127.0.0.1:port."""
        from collections import Counter
        from urllib.parse import unquote, urlsplit
        with open(self.log, encoding="utf-8", errors="replace") as f:
            urls = [urlsplit(m.group(1)) for m in self.REQUEST.finditer(f.read())]
        return Counter(unquote(url.path) for url in urls if url.netloc == "127.0.0.1:%d" % port)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def logged_path(path):
    """A path as nginx logs it (bytes beyond ASCII as \\xHH), decoded."""
    raw = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), path)
    return raw.encode("latin-1").decode("utf-8", "replace")


def reg_value(key, name):
    """A value as reg.exe shows it, (type, data); None when it is not set."""
    shown = subprocess.run([WINE, "reg.exe", "query", key, "/v", name], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
    for line in shown.splitlines():
        words = line.split(None, 2)
        if len(words) >= 2 and words[0] == name:
            return words[1], words[2] if len(words) > 2 else ""
    return None


def set_reg_value(key, name, value):
    """Sets the value to (type, data), or deletes it for None."""
    if value is None:
        command = ["delete", key, "/v", name, "/f"]
    else:
        kind, data = value
        command = ["add", key, "/v", name, "/t", kind, "/d", str(int(data, 0)) if kind == "REG_DWORD" else data, "/f"]
    subprocess.run([WINE, "reg.exe"] + command, check=value is not None, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def test_download_through_the_system_proxy(s):
    """A player behind a proxy set in Internet Options starts the download with no option given: every request
    of the run goes through the proxy. When the proxy is gone, the failure box says it is the proxy that failed."""
    from collections import Counter
    run = Run(s, "system-proxy", rate="1m")
    proxy = Tinyproxy(os.path.join(run.work, "proxy"))
    # The loopback address is on no bypass list: the local servers stand for the player's far ones.
    settings = {"ProxyEnable": ("REG_DWORD", "1"), "ProxyServer": ("REG_SZ", "127.0.0.1:%d" % proxy.port),
                "ProxyOverride": ("REG_SZ", "*.example.invalid")}
    before = {name: reg_value(INTERNET_SETTINGS, name) for name in settings}
    try:
        for name, value in settings.items():
            set_reg_value(INTERNET_SETTINGS, name, value)
        downloader = s.start(s.options.downloader)
        back, front = s.window_pair()
        click_button(s, front, 1037)
        watch_status(s, front, download_line, 30)
        check(ended_with(downloader, timeout=90) == 0, "exit code")
        run.check_installed()
        events = s.collector.events()
        check(events[:1] == ["begin"] and events[-1:] == ["succeed"], "events %s" % events)
        wait_for("the install report", lambda: s.collector.reports(), timeout=10)

        served = Counter(logged_path(request[5]) for request in run.nginx.requests())
        posted = Counter(path for path, _ in s.collector.posts)
        check(served["/" + SEED] and served["/files/资源/界面/按钮.png"], "nginx served %s" % sorted(served))
        for what, requests, port in (("nginx's", served, run.nginx.port), ("the collector's", posted, run.collector.port)):
            missing = sorted((requests - proxy.passed(port)).elements())
            check(not missing, "%s requests that did not go through the proxy: %s" % (what, missing))

        # The proxy is gone: nothing listens where the settings point, while
        # the download server itself is still there.
        proxy.stop()
        preset_settings(os.path.join(run.work, "Tarvo-again"))
        downloader = s.start(s.options.downloader)
        back, front = s.window_pair()
        click_button(s, front, 1037)
        box = s.box("错误")
        lines = failure_text(s, box)
        check(lines == ["种子文件下载失败", "无法通过代理服务器连接…"], "the failure box says %s" % lines)
        s.shot("failure-box-proxy-refused.png")
        s.probe.ask("command", box["hwnd"], CLOSE_BOX)
        s.gone("错误")
        s.probe.ask("click", front["hwnd"], 1030)
        check(ended_with(downloader) == 0, "exit code after the failure")
    finally:
        for name, value in before.items():
            set_reg_value(INTERNET_SETTINGS, name, value)
        proxy.stop()
    run.stop()


NETWORK_WAITING = "网络连接已断开，正在等待重新连接…"


def test_network_goes_away_and_comes_back(s):
    """nginx stopped mid-download and started again on its port: the window waits, says so, and goes on."""
    import random
    rng = random.Random(41)
    files = {LONG_NAME: rng.randbytes(6 * 1048576), "界面资源/主界面/登录界面按钮高亮状态贴图.png": rng.randbytes(200000),
             "readme.txt": b"Tarvo\n"}
    run = Run(s, "network-returns", files=files, rate="512k")
    os.environ["TARVO_NETWORK_WAIT_SECONDS"] = "300"
    try:
        downloader, back, front = run.start(s)
        watch_status(s, front, lambda l: download_line(l) and ".pak" in l, 30)
        time.sleep(2)
        port, root, state = run.nginx.port, run.nginx.root, run.nginx.state
        run.nginx.stop()
        line = watch_status(s, front, lambda l: l.startswith(NETWORK_WAITING), 60)
        line = watch_status(s, front, lambda l: l.startswith(NETWORK_WAITING) and "0:00" not in l, 20)
        print("waiting: %r" % line)
        panel = details(s, front)
        check(PANEL_PAUSED.match(panel), "waiting, the panel shows %r" % panel)
        check_no_key_green(s.shot("network-waiting.png"), *back["rect"][:2])
        check(downloader.poll() is None and not s.probe.visible("错误"), "the run gave up")
        back_at = time.time()
        s.nginx = run.nginx = Nginx(root, state, "4m", port=port)
        watch_status(s, front, lambda l: not l.startswith(NETWORK_WAITING), 90)
        s.shot("network-back.png")
        check(ended_with(downloader, timeout=120) == 0, "exit code")
        run.check_installed()
        # The pak's bytes from before the outage were kept: it was resumed.
        resumed = [r for r in run.nginx.requests()
                   if r[0] > back_at and r[5].endswith(".pak") and r[2] == 206 and re.match(r"bytes=[1-9]", r[4])]
        check(resumed, "the pak was fetched again from its start: %s" % [r for r in run.nginx.requests()
                                                                       if r[5].endswith(".pak")])
    finally:
        os.environ.pop("TARVO_NETWORK_WAIT_SECONDS", None)
    run.stop()


GROUPS = {
    "window_pair": [test_window_pair, test_texts_on_the_key_colour, test_real_click_reaches_start_button, test_drag_moves_the_pair,
                    test_enter_and_esc_on_the_back_window, test_close_button_ends_program],
    "single_instance": [test_second_normal_start_is_refused, test_autorun_start_runs_beside_a_normal_one],
    "skin_controls": [test_progress_bar_fill, test_plain_message_box],
    "status_panel": [test_status_panel_downloading_and_paused, test_unpacking_counts_the_archives,
                     test_failure_told_from_the_tray],
    "dialog_run": [test_full_run, test_refused_starts, test_failing_run, test_failure_box_for_a_refused_connection,
                   test_autorun_hands_the_download_to_the_updater, test_launch_failure_prompt],
    "demo": [demo_full_run],
    "dialog_control": [test_pause_and_resume, test_pause_and_resume_during_extraction, test_close_and_continue, test_network_settings,
                       test_network_settings_apply_what_they_show, test_tray_minimise_restore_and_exit],
    "signed_release": [test_bad_signature],
    "verify_repair": [test_verify_and_repair_from_the_menu],
    "installed_game": [test_installed_game_offers_and_runs_the_update],
    "system_proxy": [test_download_through_the_system_proxy],
    "network_wait": [test_network_goes_away_and_comes_back],
    "updater_install": [test_updater_success_installs_before_the_game],
}


def write_report(path, group, results):
    failures = sum(1 for _, error, _ in results if error)
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write('<testsuites tests="%d" failures="%d" errors="0" name="gui_%s">\n' % (len(results), failures, group))
        f.write('  <testsuite name="gui_%s" tests="%d" failures="%d">\n' % (group, len(results), failures))
        for name, error, seconds in results:
            f.write('    <testcase name=%s time="%.2f"' % (quoteattr(name), seconds))
            if error:
                f.write('>\n      <failure message=%s/>\n    </testcase>\n' % quoteattr(error))
            else:
                f.write("/>\n")
        f.write("  </testsuite>\n</testsuites>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(GROUPS))
    for name in ("downloader", "probe", "fixture", "shots"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--launcher")
    parser.add_argument("--publish")
    parser.add_argument("--keyed", help="the window program built with the test release key")
    parser.add_argument("--release-key", help="the test release key's secret key file")
    parser.add_argument("--report")
    parser.add_argument("--only", help="comma-separated case names of the group, to run just those")
    options = parser.parse_args()
    cases = [t for t in GROUPS[options.group] if not options.only or t.__name__ in options.only.split(",")]

    session = Session(options)
    results = []
    failed_before = False
    try:
        for test in cases:
            started = time.time()
            error = None
            if failed_before:
                error = "skipped: an earlier case of the group failed"
            else:
                try:
                    test(session)
                except Exception as e:  # a failure or a broken session
                    error = "%s: %s" % (type(e).__name__, e)
                    traceback.print_exc()
                    failed_before = True
            results.append((test.__name__, error, time.time() - started))
            print("[%s] %s%s" % ("FAILED" if error else "  OK  ", test.__name__, (": " + error) if error else ""))
    finally:
        session.finish()
    if options.report:
        os.makedirs(os.path.dirname(options.report), exist_ok=True)
        write_report(options.report, options.group, results)
    failures = sum(1 for _, error, _ in results if error)
    print("%d passed, %d failed" % (len(results) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
