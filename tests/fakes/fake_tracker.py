#!/usr/bin/env python3
"""Fake GitHub, Jira Cloud (Atlassian) and Trello services on one HTTPS port on loopback, with a
plain-HTTP control port for seeding, recorded requests and injected failures. See README.md."""

import sys

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__

import argparse  # noqa: E402
import base64  # noqa: E402
import http.server  # noqa: E402
import json  # noqa: E402
import re  # noqa: E402
import socket  # noqa: E402
import ssl  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402
import traceback  # noqa: E402

from tracker_atlassian import Atlassian  # noqa: E402
from tracker_certs import MODES, make_certificates  # noqa: E402
from tracker_core import Request, Response, SeedError, parse_multipart  # noqa: E402
from tracker_github import GitHub  # noqa: E402
from tracker_trello import Trello  # noqa: E402

MAX_BODY = 64 * 1024 * 1024

# What every test can rely on without seeding anything; FakeTracker.h names the same values.
DEFAULT_SEED = {
    "github": {
        "users": [{"login": "quorvex-tester", "name": "Quorvex Tester"},
                  {"login": "other-user", "name": "Other User"}],
        "tokens": [{"token": "gho_FakeTrackerGoodToken000000000000000", "login": "quorvex-tester"},
                   {"token": "gho_FakeTrackerOtherToken00000000000000", "login": "other-user"}],
        "repos": [
            {"owner": "quorvex-tester", "name": "screenshots", "updatedAt": "2024-05-02T10:00:00Z",
             "labels": [{"name": "bug", "color": "d73a4a",
                         "description": "Something isn't working"},
                        {"name": "enhancement", "color": "a2eeef"},
                        {"name": "good first issue", "color": "7057ff"}]},
            {"owner": "quorvex-tester", "name": "notes", "updatedAt": "2024-04-01T10:00:00Z"},
            {"owner": "other-user", "name": "shared", "updatedAt": "2024-05-03T10:00:00Z",
             "collaborators": ["quorvex-tester"], "labels": ["triage"]},
            {"owner": "other-user", "name": "private-stuff", "updatedAt": "2024-05-04T10:00:00Z"}],
        "apps": [{"clientId": "Ov23liFakeTrackerApp01", "clientSecret": "fake-github-client-secret",
                  "callbackUrl": "http://127.0.0.1:12321/callback", "login": "quorvex-tester"}],
    },
    "atlassian": {
        "sites": [
            {"id": "11111111-2222-4333-8444-555555555555", "name": "quorvex-test",
             "projects": [
                 {"id": "10000", "key": "QV", "name": "Quorvex",
                  "issueTypes": [{"id": "10001", "name": "Task"}, {"id": "10002", "name": "Bug"},
                                 {"id": "10003", "name": "Story"},
                                 {"id": "10004", "name": "Subtask", "subtask": True}]},
                 {"id": "10010", "key": "OPS", "name": "Operations",
                  "issueTypes": [{"id": "10011", "name": "Bug"},
                                 {"id": "10012", "name": "Incident"}]}]},
            {"id": "22222222-3333-4444-8555-666666666666", "name": "second-site",
             "projects": [{"id": "10100", "key": "SEC", "name": "Second",
                           "issueTypes": [{"id": "10101", "name": "Task"}]}]}],
        "tokens": [{"token": "jira-fake-access-token-0001"}],
        "apps": [{"clientId": "FakeAtlassianClientId0001",
                  "clientSecret": "fake-atlassian-client-secret"}],
    },
    "trello": {
        "members": [{"id": "5f00000000000000000000aa", "username": "quorvextester",
                     "fullName": "Quorvex Tester"}],
        "keys": ["0123456789abcdef0123456789abcdef"],
        "tokens": [{"token": "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"},
                   {"token": "ffff0000eeee1111dddd2222cccc3333bbbb4444aaaa55559999666688887777",
                    "scope": "read"}],
        "boards": [
            {"id": "5f0000000000000000000b01", "name": "Quorvex Board", "shortLink": "QvBoard1",
             "lists": [{"id": "5f0000000000000000000101", "name": "To Do"},
                       {"id": "5f0000000000000000000102", "name": "Doing"},
                       {"id": "5f0000000000000000000103", "name": "Done"}],
             "labels": [{"id": "5f0000000000000000000201", "name": "Urgent", "color": "red"},
                        {"id": "5f0000000000000000000202", "name": "Later", "color": None},
                        {"id": "5f0000000000000000000203", "name": "", "color": "green"},
                        {"id": "5f0000000000000000000204", "name": "Bug", "color": "orange"}]},
            {"id": "5f0000000000000000000b02", "name": "Side Project", "shortLink": "QvBoard2",
             "lists": [{"id": "5f0000000000000000000111", "name": "Inbox"}]}],
    },
}

FAIL_KINDS = ("status", "badjson", "close", "truncate", "hold", "redirect", "stall", "trickle",
              "endless", "huge")

# Endless and huge answers go out in pieces of this size, so the fake itself stays small.
FLOOD_PIECE = 64 * 1024


def classify(path):
    """Which service a path belongs to; all six hosts are served from the one origin."""
    if path in ("/1/authorize", "/app-key") or path.startswith(("/c/", "/b/")):
        return "trello-web"
    if path.startswith("/1/"):
        return "trello"
    if path.startswith(("/ex/jira/", "/oauth/token/")):
        return "atlassian"
    if path in ("/authorize", "/oauth/token"):
        return "atlassian-auth"
    if path.startswith("/raw/"):
        return "github-raw"
    if path.startswith(("/login/", "/settings/")):
        return "github-web"
    return "github"


class FailRule:
    def __init__(self, given):
        if not isinstance(given, dict):
            raise SeedError("a failure rule is an object")
        self.method = str(given.get("method") or "*").upper()
        try:
            self.pattern = re.compile(given.get("path") or "")
        except re.error as exc:
            raise SeedError("bad path pattern: %s" % exc)
        self.service = given.get("service")
        self.kind = given.get("kind", "status")
        if self.kind not in FAIL_KINDS:
            raise SeedError("kind is one of " + ", ".join(FAIL_KINDS))
        default_status = {"status": 500, "redirect": 307}.get(self.kind, 200)
        self.status = int(given.get("status") or default_status)
        body = given.get("body")
        if "bodyBase64" in given:
            body = base64.b64decode(given["bodyBase64"])
        elif body is None:
            body = {"badjson": '{"id": "10042", "key": "QV-',
                    "truncate": '{"message": "this answer is cut short by the fake tracker'
                    }.get(self.kind, "")
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.content_type = given.get("contentType") or (
            "application/json; charset=utf-8" if self.kind != "status" or
            self.body.lstrip()[:1] in (b"{", b"[") else "text/plain; charset=utf-8")
        self.location = given.get("location")
        if self.kind == "redirect" and not isinstance(self.location, str):
            raise SeedError("a redirect needs a text \"location\"")
        # A status line's own words, as a proxy may send them; code points up to 255 go out as
        # those bytes.
        self.reason = given.get("reason")
        if self.reason is not None and not isinstance(self.reason, str):
            raise SeedError("a \"reason\" is a text")
        self.interval_ms = int(given.get("intervalMs") or 500)
        self.pieces = int(given.get("pieces") or 8)
        if self.interval_ms < 0 or self.pieces < 1:
            raise SeedError("intervalMs must not be negative and pieces must be at least 1")
        self.size = int(given.get("size") or 0)
        if self.kind == "huge" and self.size < 1:
            raise SeedError("a huge answer needs a \"size\" of at least 1 byte")
        times = int(given.get("times", 1))
        self.remaining = times if times > 0 else None
        # "hold" answers as the fake would, only late; any other kind may be held back as well.
        # A "stall" goes silent after its headers for that long instead.
        self.hold_ms = int(given.get("holdMs") or
                           (60000 if self.kind in ("hold", "stall") else 0))
        if self.hold_ms < 0:
            raise SeedError("holdMs must not be negative")

    def matches(self, req, service):
        return ((self.method == "*" or self.method == req.method)
                and (not self.service or self.service == service)
                and self.pattern.search(req.path) is not None)

    def response(self):
        # An empty location stands for a redirect that names no place: no header at all.
        headers = [("Location", self.location)] if self.location else []
        response = Response(self.status, self.body, self.content_type, headers)
        response.reason = self.reason
        return response


class Tracker:
    def __init__(self):
        self.lock = threading.RLock()
        self.base_url = ""
        self.github = GitHub(self)
        self.atlassian = Atlassian(self)
        self.trello = Trello(self)
        self.records = []
        self.rules = []
        self.tls_failures = []
        self.seq = 0
        # Set to let every held answer go at once; replaced by a fresh one each time.
        self.released = threading.Event()

    def reset(self, empty):
        with self.lock:
            for service in (self.github, self.atlassian, self.trello):
                service.clear()
            self.records.clear()
            self.clear_rules()
            self.tls_failures.clear()
            if not empty:
                self.seed(DEFAULT_SEED)

    def clear_rules(self):
        """Drops every rule and lets the answers that rules still hold go now."""
        with self.lock:
            self.rules.clear()
            self.released.set()
            self.released = threading.Event()

    def seed(self, doc):
        if not isinstance(doc, dict):
            raise SeedError("a seed document is an object")
        unknown = set(doc) - {"github", "atlassian", "trello"}
        if unknown:
            raise SeedError("unknown seed sections: " + ", ".join(sorted(unknown)))
        with self.lock:
            self.github.seed(doc.get("github"))
            self.atlassian.seed(doc.get("atlassian"))
            self.trello.seed(doc.get("trello"))

    def state(self):
        with self.lock:
            return {"github": self.github.state(), "atlassian": self.atlassian.state(),
                    "trello": self.trello.state()}

    def note_tls_failure(self, exc):
        with self.lock:
            self.tls_failures.append(str(exc))

    def record(self, req, service):
        self.seq += 1
        entry = {"seq": self.seq, "time": time.time(), "service": service, "method": req.method,
                 "path": req.path, "rawQuery": req.query_string,
                 "query": [[k, v] for k, v in req.query], "target": req.target,
                 "headers": [[k, v] for k, v in req.headers],
                 "body": base64.b64encode(req.body).decode("ascii"), "status": None,
                 "injected": None, "multipart": None, "multipartError": None, "sent": 0}
        media, _ = req.media_type()
        if media == "multipart/form-data":
            try:
                entry["multipart"] = [p.record() for p in
                                      parse_multipart(req.body, req.header("Content-Type"))]
            except ValueError as exc:
                entry["multipartError"] = str(exc)
        self.records.append(entry)
        return entry

    def handle(self, req):
        """Returns (action, response, rule, released): action is "respond", "truncate", "close",
        "stall" or "trickle"; rule is the failure rule that answered, if any, and released the
        event that ends its waits early."""
        service = classify(req.path)
        released = None
        with self.lock:
            entry = self.record(req, service)
            req.entry = entry
            rule = next((r for r in self.rules if r.matches(req, service)), None)
            if rule is not None:
                if rule.remaining is not None:
                    rule.remaining -= 1
                    if rule.remaining == 0:
                        self.rules.remove(rule)
                entry["injected"] = rule.kind
                released = self.released
        if rule is not None and rule.hold_ms and rule.kind != "stall":
            # Outside the lock: other requests and the control port carry on meanwhile.
            released.wait(rule.hold_ms / 1000.0)
        with self.lock:
            if rule is not None and rule.kind not in ("hold", "trickle"):
                if rule.kind == "close":
                    entry["status"] = 0
                    return "close", None, rule, released
                entry["status"] = rule.status
                action = (rule.kind if rule.kind in ("truncate", "stall", "endless", "huge")
                          else "respond")
                return action, rule.response(), rule, released
            try:
                response = self.dispatch(service, req)
            except Exception:  # a fault of the fake itself; say so loudly
                traceback.print_exc()
                response = Response.text(500, "fake tracker fault:\n" + traceback.format_exc())
            entry["status"] = response.status
            return ("trickle" if rule is not None and rule.kind == "trickle" else "respond",
                    response, rule, released)

    def dispatch(self, service, req):
        if service == "github":
            return self.github.handle_api(req)
        if service == "github-web":
            return self.github.handle_web(req)
        if service == "github-raw":
            return self.github.handle_raw(req)
        if service == "atlassian":
            return self.atlassian.handle_api(req)
        if service == "atlassian-auth":
            return self.atlassian.handle_auth(req)
        if service == "trello":
            return self.trello.handle_api(req)
        return self.trello.handle_web(req)


class TrackerHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeTracker/1.0"
    sys_version = ""
    timeout = 120

    def handle(self):
        try:
            self.connection.do_handshake()
        except (ssl.SSLError, OSError) as exc:
            self.server.tracker.note_tls_failure(exc)
            return
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, TimeoutError, OSError):
            pass

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fake tracker: %s\n" % (fmt % args))

    def read_body(self):
        encoding = (self.headers.get("Transfer-Encoding") or "").lower()
        if "chunked" in encoding:
            body = b""
            while True:
                line = self.rfile.readline(1024)
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline(16)
                if len(body) > MAX_BODY:
                    raise ValueError("body too large")
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            raise ValueError("bad Content-Length")
        return self.rfile.read(length) if length else b""

    def dispatch(self):
        try:
            body = self.read_body()
        except ValueError:
            self.send_error(400, "Bad request body")
            return
        req = Request(self.command, self.path, list(self.headers.items()), body,
                      self.server.tracker.base_url)
        action, response, rule, released = self.server.tracker.handle(req)
        if action == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_response(response.status, response.reason)
        for name, value in response.headers:
            self.send_header(name, value)
        if action in ("endless", "huge"):
            self.flood(req, rule, action == "endless")
            return
        length = len(response.body)
        cut = action in ("truncate", "stall")
        if cut:
            length += 64
            self.close_connection = True
        self.send_header("Content-Length", str(length))
        self.end_headers()
        if action == "trickle":
            self.wfile.flush()
            self.send_slowly(response.body, rule)
        elif self.command != "HEAD":
            self.wfile.write(response.body)
        self.wfile.flush()
        if action == "stall":
            # Less than the announced body is out; then silence, as from a server that hangs
            # in the middle of its answer.
            released.wait(rule.hold_ms / 1000.0)
        if cut:
            self.connection.shutdown(socket.SHUT_RDWR)

    def flood(self, req, rule, endless):
        """An answer that never ends (chunked) or one of `size` bytes, sent as fast as the client
        takes it; the request's record counts the body bytes that went out."""
        self.close_connection = True
        if endless:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(rule.size))
        self.end_headers()
        piece = b" " * FLOOD_PIECE
        chunk = b"%x\r\n%s\r\n" % (len(piece), piece)
        left = rule.size
        try:
            while endless or left > 0:
                if endless:
                    self.wfile.write(chunk)
                    count = len(piece)
                else:
                    count = min(left, len(piece))
                    self.wfile.write(piece[:count])
                    left -= count
                with self.server.tracker.lock:
                    req.entry["sent"] += count
            self.wfile.flush()
        except OSError:
            pass  # the client gave up, as it should

    def send_slowly(self, body, rule):
        """The body in `pieces` parts, `intervalMs` apart: slow, but never silent for longer."""
        size = -(-len(body) // rule.pieces) or 1
        for start in range(0, len(body), size):
            time.sleep(rule.interval_ms / 1000.0)
            self.wfile.write(body[start:start + size])
            self.wfile.flush()

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = dispatch


class TrackerServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeTrackerControl/1.0"
    sys_version = ""

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fake tracker control: %s\n" % (fmt % args))

    def answer(self, status, value):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def document(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        if not raw.strip():
            return {}
        return json.loads(raw.decode("utf-8"))

    def dispatch(self):
        tracker = self.server.tracker
        path = self.path.partition("?")[0]
        route = (self.command, path)
        try:
            if route == ("GET", "/health"):
                return self.answer(200, {"ok": True})
            if route == ("GET", "/info"):
                return self.answer(200, self.server.info())
            if route == ("GET", "/requests"):
                with tracker.lock:
                    return self.answer(200, {"requests": list(tracker.records)})
            if route == ("DELETE", "/requests"):
                with tracker.lock:
                    tracker.records.clear()
                return self.answer(200, {"ok": True})
            if route == ("POST", "/fail"):
                rule = FailRule(self.document())
                with tracker.lock:
                    tracker.rules.append(rule)
                return self.answer(200, {"ok": True})
            if route == ("DELETE", "/fail"):
                tracker.clear_rules()
                return self.answer(200, {"ok": True})
            if route == ("POST", "/seed"):
                tracker.seed(self.document())
                return self.answer(200, {"ok": True})
            if route == ("POST", "/reset"):
                tracker.reset(bool(self.document().get("empty", False)))
                return self.answer(200, {"ok": True})
            if route == ("GET", "/state"):
                return self.answer(200, tracker.state())
            if route == ("POST", "/shutdown"):
                self.answer(200, {"ok": True})
                self.server.stop_event.set()
                return None
            return self.answer(404, {"error": "no control route %s %s" % route})
        except (SeedError, ValueError, KeyError, TypeError) as exc:
            return self.answer(400, {"error": str(exc)})

    do_GET = do_POST = do_DELETE = dispatch


class ControlServer(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="HTTPS port (0: chosen by the OS)")
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--cert-dir",
                        help="where the CA and certificates go (default: a new temporary folder)")
    parser.add_argument("--cert-mode", choices=MODES, default="trusted")
    parser.add_argument("--empty", action="store_true", help="start without the default data")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the parent went away)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    cert_dir = args.cert_dir or tempfile.mkdtemp(prefix="fake-tracker-")
    ca_file, server_cert, server_key = make_certificates(cert_dir, args.cert_mode)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(server_cert, server_key)
    context.set_alpn_protocols(["http/1.1"])

    tracker = Tracker()
    server = TrackerServer((args.host, args.port), TrackerHandler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    server.tracker = tracker
    server.verbose = args.verbose
    host = "[%s]" % args.host if ":" in args.host else args.host
    tracker.base_url = "https://%s:%d" % (host, server.server_address[1])
    tracker.reset(args.empty)

    control = ControlServer((args.host, args.control_port), ControlHandler)
    control.tracker = tracker
    control.verbose = args.verbose
    control.stop_event = threading.Event()
    info = {"ready": True, "port": server.server_address[1],
            "controlPort": control.server_address[1], "baseUrl": tracker.base_url,
            "caFile": ca_file, "certMode": args.cert_mode}
    control.info = lambda: dict(info, tlsFailures=list(tracker.tls_failures))

    for target in (server.serve_forever, control.serve_forever):
        threading.Thread(target=target, daemon=True).start()
    if args.exit_on_stdin_eof:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            control.stop_event.set()
        threading.Thread(target=watch, daemon=True).start()

    print(json.dumps(info), flush=True)
    try:
        control.stop_event.wait()
    except KeyboardInterrupt:
        pass
    # The serving threads are daemons: leaving main ends them without waiting for a poll cycle.
    return 0


if __name__ == "__main__":
    sys.exit(main())
