"""Plumbing shared by the fake services: requests, responses, multipart bodies, ids and times."""

import base64
import json
import re
import secrets
import string
import time
import urllib.parse
from datetime import datetime, timezone


class SeedError(Exception):
    """A seed document the fake cannot apply; the control channel answers 400 with the text."""


class Request:
    """One request as the client sent it. `path` stays percent-encoded, as on the wire."""

    def __init__(self, method, target, headers, body, base_url):
        self.method = method.upper()
        self.target = target
        path, _, query = target.partition("?")
        self.path = path
        self.query_string = query
        self.query = urllib.parse.parse_qsl(query, keep_blank_values=True)
        self.headers = headers
        self.body = body
        self.base_url = base_url
        self.parts = None
        self.entry = None  # the record of this request, once the tracker has made it

    def header(self, name, default=None):
        return find_header(self.headers, name, default)

    def arg(self, name, default=None):
        for key, value in self.query:
            if key == name:
                return value
        return default

    def has_arg(self, name):
        return any(key == name for key, _ in self.query)

    def media_type(self):
        """The Content-Type's media type in lower case and its parameters."""
        return parse_media_type(self.header("Content-Type", ""))

    def json_body(self):
        """The body as JSON; raises ValueError for bytes that are not UTF-8 JSON."""
        text = self.body.decode("utf-8")
        return json.loads(text)


def find_header(headers, name, default=None):
    """The first value of a header among (name, value) pairs; names ignore case, as in HTTP."""
    wanted = name.lower()
    for key, value in headers:
        if key.lower() == wanted:
            return value
    return default


def redirect_back(target, params, state):
    """The authorization server's answer: back to the client's redirect URI with `params`, and
    the client's state unchanged."""
    if state is not None:
        params = params + [("state", state)]
    separator = "&" if "?" in target else "?"
    return Response.redirect(target + separator + urllib.parse.urlencode(params))


def parse_media_type(value):
    pieces = [p.strip() for p in value.split(";")]
    media = pieces[0].lower() if pieces else ""
    params = {}
    for piece in pieces[1:]:
        if "=" in piece:
            key, _, val = piece.partition("=")
            val = val.strip()
            if len(val) >= 2 and val[0] == val[-1] == '"':
                val = val[1:-1]
            params[key.strip().lower()] = val
    return media, params


class Response:
    def __init__(self, status, body=b"", content_type=None, headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = list(headers or [])
        self.reason = None  # the status's usual phrase
        if content_type:
            self.headers.insert(0, ("Content-Type", content_type))

    @classmethod
    def json(cls, status, value, content_type="application/json; charset=utf-8", headers=None):
        text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
        return cls(status, text.encode("utf-8"), content_type, headers)

    @classmethod
    def text(cls, status, text, content_type="text/plain; charset=utf-8", headers=None):
        return cls(status, text.encode("utf-8"), content_type, headers)

    @classmethod
    def html(cls, status, title, body_html):
        page = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>"
                "<body>%s</body></html>") % (html_escape(title), body_html)
        return cls(status, page.encode("utf-8"), "text/html; charset=utf-8")

    @classmethod
    def redirect(cls, location):
        return cls(302, b"", "text/html; charset=utf-8", [("Location", location)])


class Abort(Exception):
    """Raised inside a handler to answer with `response` at once."""

    def __init__(self, response):
        super().__init__(response.status)
        self.response = response


def html_escape(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


class Part:
    def __init__(self, headers, body):
        self.headers = headers
        self.body = body
        disposition, params = parse_media_type(self.header("Content-Disposition", ""))
        self.disposition = disposition
        self.name = params.get("name")
        self.filename = params.get("filename")
        self.content_type = self.header("Content-Type")

    def header(self, name, default=None):
        return find_header(self.headers, name, default)

    def record(self):
        return {"name": self.name, "filename": self.filename, "contentType": self.content_type,
                "headers": [[k, v] for k, v in self.headers],
                "body": base64.b64encode(self.body).decode("ascii")}


def parse_multipart(body, content_type):
    """Splits a multipart/form-data body strictly (RFC 7578): a body a real server would not
    read raises ValueError with the reason."""
    media, params = parse_media_type(content_type or "")
    if media != "multipart/form-data":
        raise ValueError("content type is not multipart/form-data")
    boundary = params.get("boundary")
    if not boundary or len(boundary) > 70:
        raise ValueError("multipart content type has no usable boundary")
    delimiter = b"--" + boundary.encode("latin-1")
    if body.startswith(delimiter):
        pos = len(delimiter)
    else:
        found = body.find(b"\r\n" + delimiter)
        if found < 0:
            raise ValueError("multipart body does not contain its boundary")
        pos = found + 2 + len(delimiter)
    parts = []
    while True:
        if body.startswith(b"--", pos):
            return parts
        # Transport padding may follow a delimiter before its CRLF.
        while body.startswith((b" ", b"\t"), pos):
            pos += 1
        if not body.startswith(b"\r\n", pos):
            raise ValueError("multipart boundary is not followed by a line break")
        pos += 2
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            raise ValueError("multipart body has no closing boundary")
        raw = body[pos:end]
        head, sep, content = raw.partition(b"\r\n\r\n")
        if not sep:
            if raw.endswith(b"\r\n") or raw == b"":
                head, content = raw, b""
            else:
                raise ValueError("multipart part has no blank line after its headers")
        headers = []
        for line in head.split(b"\r\n"):
            if not line:
                continue
            name, colon, value = line.decode("utf-8", "replace").partition(":")
            if not colon:
                raise ValueError("multipart part has a malformed header line")
            headers.append((name.strip(), value.strip()))
        part = Part(headers, content)
        if part.disposition != "form-data" or part.name is None:
            raise ValueError("multipart part lacks Content-Disposition: form-data with a name")
        parts.append(part)
        pos = end + 2 + len(delimiter)


_ALNUM = string.ascii_letters + string.digits


def random_alnum(length):
    return "".join(secrets.choice(_ALNUM) for _ in range(length))


def random_hex(length):
    return secrets.token_hex((length + 1) // 2)[:length]


def object_id():
    """A 24-digit hexadecimal id shaped like a MongoDB ObjectId (time first), as Trello uses."""
    return "%08x" % int(time.time()) + random_hex(16)


def iso_now():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def jira_now():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000+0000")


def trello_now():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (
        int(time.time() * 1000) % 1000)


def seg(text):
    """Percent-encodes one URL path segment."""
    return urllib.parse.quote(str(text), safe="")


def match_route(routes, req):
    """Finds (handler name, decoded groups) for the request among (method, regex, name) routes.
    Returns (None, None) when no path matches and ("", None) when only the method differs."""
    path_matched = False
    for method, pattern, name in routes:
        m = re.fullmatch(pattern, req.path)
        if not m:
            continue
        path_matched = True
        if method == req.method:
            return name, [urllib.parse.unquote(g) for g in m.groups()]
    return ("", None) if path_matched else (None, None)


def require_dict(value, what, keys=None):
    """`value` as an object; with `keys`, a member outside them is refused, so that a misspelt
    seed key fails loudly instead of doing nothing."""
    if value is None:
        return {}
    if not isinstance(value, dict):
        raise SeedError("%s must be an object" % what)
    unknown = sorted(set(value) - set(keys)) if keys is not None else []
    if unknown:
        raise SeedError("%s: unknown member(s) %s" % (what, ", ".join(unknown)))
    return value


def require_list(value, what):
    if value is None:
        return []
    if not isinstance(value, list):
        raise SeedError("%s must be an array" % what)
    return value


def require_str(obj, key, what, default=None):
    value = obj.get(key, default)
    if not isinstance(value, str) or (value == "" and default is None):
        raise SeedError("%s needs a text \"%s\"" % (what, key))
    return value
