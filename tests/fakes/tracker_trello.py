"""Fake Trello: the REST API (v1) with key and token in the query, and the web pages for tokens."""

import base64
import re
import urllib.parse

from tracker_core import (Abort, Response, SeedError, html_escape, match_route, object_id,
                          parse_multipart, random_alnum, random_hex, require_dict, require_list,
                          require_str, seg, trello_now)

ID = re.compile(r"[0-9a-fA-F]{24}")
SHORT_LINK = re.compile(r"[0-9A-Za-z]{8}")
MAX_TEXT = 16384
COLORS = {"green", "yellow", "orange", "red", "purple", "blue", "sky", "lime", "pink", "black"}
COLORS |= {c + "_dark" for c in set(COLORS)} | {c + "_light" for c in set(COLORS)}
NOT_FOUND = "The requested resource was not found."
DEFAULT_MEMBER = "5f00000000000000000000aa"
# What a free workspace may upload in one file.
DEFAULT_ATTACHMENT_LIMIT = 10 * 1024 * 1024
BOARD_FILTERS = {"all", "closed", "members", "open", "organization", "public", "starred"}

ROUTES = [
    ("GET", r"/1/members/([^/]+)", "get_member"),
    ("GET", r"/1/members/([^/]+)/boards", "member_boards"),
    ("GET", r"/1/boards/([^/]+)", "get_board"),
    ("GET", r"/1/boards/([^/]+)/lists", "board_lists"),
    ("GET", r"/1/boards/([^/]+)/labels", "board_labels"),
    ("GET", r"/1/boards/([^/]+)/cards", "board_cards"),
    ("GET", r"/1/lists/([^/]+)", "get_list"),
    ("GET", r"/1/lists/([^/]+)/cards", "list_cards"),
    ("POST", r"/1/cards", "create_card"),
    ("GET", r"/1/cards/([^/]+)", "get_card"),
    ("PUT", r"/1/cards/([^/]+)", "update_card"),
    ("DELETE", r"/1/cards/([^/]+)", "delete_card"),
    ("GET", r"/1/cards/([^/]+)/attachments", "card_attachments"),
    ("POST", r"/1/cards/([^/]+)/attachments", "add_attachment"),
    ("GET", r"/1/cards/([^/]+)/attachments/([^/]+)/download/([^/]+)", "download_attachment"),
]


def plain(status, text):
    return Abort(Response.text(status, text))


def invalid(field):
    return plain(400, "invalid value for " + field)


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")[:128]


class Trello:
    def __init__(self, tracker):
        self.tracker = tracker
        self.clear()

    def clear(self):
        self.keys = set()
        self.tokens = {}
        self.members = {}
        self.boards = {}
        self.lists = {}
        self.cards = {}
        self.authorize = "approve"
        self.attachment_limit = DEFAULT_ATTACHMENT_LIMIT

    @property
    def base(self):
        return self.tracker.base_url

    # ---- seeding -------------------------------------------------------------------------

    def ensure_member(self, member_id, username=None, full_name=None):
        member = self.members.get(member_id)
        if member is None:
            member = {"id": member_id, "username": username or "member" + member_id[-4:],
                      "fullName": full_name or "Trello Member"}
            self.members[member_id] = member
        if username:
            member["username"] = username
        if full_name:
            member["fullName"] = full_name
        return member

    def default_member(self):
        return next(iter(self.members), None)

    def seed(self, doc):
        doc = require_dict(doc, "trello", ("members", "keys", "tokens", "boards", "authorize",
                                           "attachmentLimit"))
        if "attachmentLimit" in doc:
            limit = doc["attachmentLimit"]
            if not isinstance(limit, int) or isinstance(limit, bool) or limit < 0:
                raise SeedError("trello.attachmentLimit is a number of bytes")
            self.attachment_limit = limit
        for member in require_list(doc.get("members"), "trello.members"):
            member = require_dict(member, "a trello member", ("id", "username", "fullName"))
            self.ensure_member(require_str(member, "id", "a trello member"),
                               member.get("username"), member.get("fullName"))
        for key in require_list(doc.get("keys"), "trello.keys"):
            if not isinstance(key, str) or not key:
                raise SeedError("trello keys are texts")
            self.keys.add(key)
        for entry in require_list(doc.get("tokens"), "trello.tokens"):
            if isinstance(entry, str):
                entry = {"token": entry}
            entry = require_dict(entry, "a trello token", ("token", "key", "member", "scope"))
            member = entry.get("member") or self.default_member() or DEFAULT_MEMBER
            self.ensure_member(member)
            self.tokens[require_str(entry, "token", "a trello token")] = {
                "key": entry.get("key"), "member": member,
                "scope": set(str(entry.get("scope", "read,write")).split(","))}
        for board in require_list(doc.get("boards"), "trello.boards"):
            self.seed_board(require_dict(board, "a trello board", (
                "id", "name", "desc", "closed", "shortLink", "members", "lists", "labels")))
        if "authorize" in doc:
            if doc["authorize"] not in ("approve", "deny"):
                raise SeedError("trello.authorize is \"approve\" or \"deny\"")
            self.authorize = doc["authorize"]

    def seed_board(self, given):
        board_id = require_str(given, "id", "a trello board")
        if not ID.fullmatch(board_id):
            raise SeedError("trello board ids are 24 hexadecimal digits: " + board_id)
        board = self.boards.get(board_id)
        if board is None:
            board = {"id": board_id, "name": "Board", "desc": "", "closed": False,
                     "shortLink": random_alnum(8), "members": None, "labels": [],
                     "next_short": 1}
            self.boards[board_id] = board
        for field in ("name", "desc", "closed", "shortLink"):
            if field in given:
                board[field] = given[field]
        if "members" in given:
            board["members"] = [str(m) for m in require_list(given["members"], "board members")]
        for given_list in require_list(given.get("lists"), "lists"):
            given_list = require_dict(given_list, "a trello list", ("id", "name", "closed"))
            list_id = require_str(given_list, "id", "a trello list")
            if not ID.fullmatch(list_id):
                raise SeedError("trello list ids are 24 hexadecimal digits: " + list_id)
            entry = self.lists.get(list_id)
            if entry is None:
                siblings = sum(1 for l in self.lists.values() if l["board"] == board_id)
                entry = {"id": list_id, "board": board_id, "name": "", "closed": False,
                         "pos": 65536 * (siblings + 1)}
                self.lists[list_id] = entry
            entry["board"] = board_id
            entry["name"] = given_list.get("name", entry["name"])
            entry["closed"] = bool(given_list.get("closed", entry["closed"]))
        for given_label in require_list(given.get("labels"), "labels"):
            given_label = require_dict(given_label, "a trello label", ("id", "name", "color"))
            label_id = require_str(given_label, "id", "a trello label")
            if not ID.fullmatch(label_id):
                raise SeedError("trello label ids are 24 hexadecimal digits: " + label_id)
            color = given_label.get("color")
            if color is not None and color not in COLORS:
                raise SeedError("unknown trello label colour " + str(color))
            label = next((l for l in board["labels"] if l["id"] == label_id), None)
            if label is None:
                label = {"id": label_id}
                board["labels"].append(label)
            label.update({"name": given_label.get("name", ""), "color": color})
        return board

    def state(self):
        return {
            "keys": sorted(self.keys),
            "tokens": {t: {"key": v["key"], "member": v["member"], "scope": sorted(v["scope"])}
                       for t, v in self.tokens.items()},
            "boards": [{"id": b["id"], "name": b["name"], "shortLink": b["shortLink"],
                        "lists": [{"id": l["id"], "name": l["name"], "closed": l["closed"]}
                                  for l in self.lists.values() if l["board"] == b["id"]],
                        "labels": [{"id": l["id"], "name": l["name"], "color": l["color"]}
                                   for l in b["labels"]]}
                       for b in self.boards.values()],
            "cards": [{"id": c["id"], "shortLink": c["shortLink"], "idShort": c["idShort"],
                       "idList": c["list"], "idBoard": c["board"], "name": c["name"],
                       "desc": c["desc"], "pos": c["pos"], "idLabels": c["labels"],
                       "closed": c["closed"], "due": c["due"],
                       "attachments": [{"id": a["id"], "name": a["name"], "fileName": a["fileName"],
                                        "mimeType": a["mimeType"], "bytes": len(a["content"]),
                                        "content": base64.b64encode(a["content"]).decode("ascii")}
                                       for a in c["attachments"]]}
                      for c in self.cards.values()],
            "authorize": self.authorize}

    # ---- JSON shapes -----------------------------------------------------------------------

    def board_url(self, board):
        return "%s/b/%s/%s" % (self.base, board["shortLink"], slug(board["name"]))

    def board_json(self, board):
        return {"id": board["id"], "name": board["name"], "desc": board["desc"], "descData": None,
                "closed": board["closed"], "idOrganization": None, "idEnterprise": None,
                "pinned": False, "url": self.board_url(board),
                "shortUrl": "%s/b/%s" % (self.base, board["shortLink"]),
                "shortLink": board["shortLink"], "starred": False,
                "prefs": {"permissionLevel": "private", "background": "blue"},
                "labelNames": {c: "" for c in ("green", "yellow", "orange", "red", "purple",
                                               "blue")}}

    def list_json(self, entry):
        return {"id": entry["id"], "name": entry["name"], "closed": entry["closed"],
                "color": None, "idBoard": entry["board"], "pos": entry["pos"],
                "subscribed": False, "softLimit": None}

    def label_json(self, board, label):
        uses = sum(1 for c in self.cards.values() if label["id"] in c["labels"])
        return {"id": label["id"], "idBoard": board["id"], "name": label["name"],
                "color": label["color"], "uses": uses}

    def attachment_json(self, card, attachment):
        return {"id": attachment["id"], "bytes": len(attachment["content"]),
                "date": attachment["date"], "edgeColor": None, "idMember": attachment["member"],
                "isMalicious": False, "isUpload": True, "mimeType": attachment["mimeType"],
                "name": attachment["name"], "previews": [],
                "url": "%s/1/cards/%s/attachments/%s/download/%s" % (
                    self.base, card["id"], attachment["id"], seg(attachment["fileName"])),
                "pos": attachment["pos"], "fileName": attachment["fileName"]}

    def card_json(self, card):
        board = self.boards[card["board"]]
        labels = [l for l in board["labels"] if l["id"] in card["labels"]]
        return {
            "id": card["id"], "badges": {"attachments": len(card["attachments"]),
                                         "description": bool(card["desc"]), "comments": 0,
                                         "votes": 0, "checkItems": 0, "checkItemsChecked": 0,
                                         "due": card["due"], "dueComplete": False},
            "checkItemStates": [], "closed": card["closed"], "dueComplete": False,
            "dateLastActivity": card["dateLastActivity"], "desc": card["desc"],
            "descData": {"emoji": {}}, "due": card["due"], "dueReminder": None, "email": None,
            "idBoard": card["board"], "idChecklists": [], "idList": card["list"],
            "idMembers": [], "idMembersVoted": [], "idShort": card["idShort"],
            "idAttachmentCover": None, "labels": [self.label_json(board, l) for l in labels],
            "idLabels": [l["id"] for l in labels], "manualCoverAttachment": False,
            "name": card["name"], "pos": card["pos"], "shortLink": card["shortLink"],
            "shortUrl": "%s/c/%s" % (self.base, card["shortLink"]),
            "start": None, "subscribed": False,
            "url": "%s/c/%s/%d-%s" % (self.base, card["shortLink"], card["idShort"],
                                      slug(card["name"])),
            "isTemplate": False, "cardRole": None,
            "attachments": [self.attachment_json(card, a) for a in card["attachments"]],
            "stickers": [], "limits": {}}

    @staticmethod
    def select(value, req, default="all"):
        fields = req.arg("fields", default)
        if fields == "all":
            return value
        wanted = set(f.strip() for f in fields.split(",")) | {"id"}
        return {k: v for k, v in value.items() if k in wanted}

    # ---- API -------------------------------------------------------------------------------

    def credentials(self, req):
        key, token = req.arg("key"), req.arg("token")
        header = req.header("Authorization", "")
        if header.lower().startswith("oauth "):
            found = dict(re.findall(r'(\w+)="([^"]*)"', header))
            key = key or found.get("oauth_consumer_key")
            token = token or found.get("oauth_token")
        return key, token

    def authenticate(self, req):
        key, token = self.credentials(req)
        if not key or key not in self.keys:
            raise plain(401, "invalid key")
        entry = self.tokens.get(token or "")
        if entry is None or (entry["key"] is not None and entry["key"] != key):
            raise plain(401, "invalid token")
        if req.method != "GET" and "write" not in entry["scope"]:
            raise plain(401, "unauthorized permission requested")
        return entry

    def handle_api(self, req):
        try:
            entry = self.authenticate(req)
            routed = _Routed(req)
            name, args = match_route(ROUTES, routed)
            if not name:
                raise plain(404, "Cannot %s %s" % (req.method, req.path))
            return getattr(self, name)(req, entry, *args)
        except Abort as abort:
            return abort.response

    def member_of(self, entry, member_ref):
        if member_ref == "me":
            return self.members[entry["member"]]
        for member in self.members.values():
            if member["id"] == member_ref or member["username"] == member_ref:
                return member
        raise plain(404, "model not found")

    def visible(self, entry, board):
        return board["members"] is None or entry["member"] in board["members"]

    def find_board(self, entry, ref):
        if not ID.fullmatch(ref) and not SHORT_LINK.fullmatch(ref):
            raise plain(400, "invalid id")
        board = self.boards.get(ref) or next(
            (b for b in self.boards.values() if b["shortLink"] == ref), None)
        if board is None:
            raise plain(404, NOT_FOUND)
        if not self.visible(entry, board):
            raise plain(401, "unauthorized permission requested")
        return board

    def find_list(self, entry, ref):
        if not ID.fullmatch(ref):
            raise plain(400, "invalid id")
        entry_list = self.lists.get(ref)
        if entry_list is None:
            raise plain(404, NOT_FOUND)
        if not self.visible(entry, self.boards[entry_list["board"]]):
            raise plain(401, "unauthorized permission requested")
        return entry_list

    def find_card(self, entry, ref):
        if not ID.fullmatch(ref) and not SHORT_LINK.fullmatch(ref):
            raise plain(400, "invalid id")
        card = self.cards.get(ref) or next(
            (c for c in self.cards.values() if c["shortLink"] == ref), None)
        if card is None:
            raise plain(404, NOT_FOUND)
        if not self.visible(entry, self.boards[card["board"]]):
            raise plain(401, "unauthorized permission requested")
        return card

    def get_member(self, req, entry, ref):
        member = self.member_of(entry, ref)
        return Response.json(200, self.select(
            {"id": member["id"], "username": member["username"], "fullName": member["fullName"],
             "url": "%s/%s" % (self.base, member["username"]),
             "idBoards": [b["id"] for b in self.boards.values()
                          if b["members"] is None or member["id"] in b["members"]]}, req))

    def member_boards(self, req, entry, ref):
        member = self.member_of(entry, ref)
        wanted = req.arg("filter", "all")
        if any(f not in BOARD_FILTERS for f in wanted.split(",")):
            raise invalid("filter")
        wanted = set(wanted.split(","))
        boards = [b for b in self.boards.values()
                  if (b["members"] is None or member["id"] in b["members"])
                  and (wanted & {"all", "members", "organization", "public", "starred"}
                       or ("open" in wanted and not b["closed"])
                       or ("closed" in wanted and b["closed"]))]
        return Response.json(200, [self.select(self.board_json(b), req) for b in boards])

    def get_board(self, req, entry, ref):
        return Response.json(200, self.select(self.board_json(self.find_board(entry, ref)), req))

    def board_lists(self, req, entry, ref):
        board = self.find_board(entry, ref)
        wanted = req.arg("filter", "open")
        if wanted not in ("open", "closed", "all", "none"):
            raise invalid("filter")
        lists = sorted((l for l in self.lists.values() if l["board"] == board["id"]),
                       key=lambda l: l["pos"])
        lists = [l for l in lists if wanted == "all" or (wanted == "open" and not l["closed"])
                 or (wanted == "closed" and l["closed"])]
        return Response.json(200, [self.select(self.list_json(l), req) for l in lists])

    def board_labels(self, req, entry, ref):
        board = self.find_board(entry, ref)
        try:
            limit = int(req.arg("limit", "50"))
        except ValueError:
            raise invalid("limit")
        if not 0 <= limit <= 1000:
            raise invalid("limit")
        return Response.json(200, [self.select(self.label_json(board, l), req)
                                   for l in board["labels"][:limit]])

    def cards_in(self, predicate):
        return [self.card_json(c) for c in sorted(self.cards.values(), key=lambda c: c["pos"])
                if predicate(c) and not c["closed"]]

    def board_cards(self, req, entry, ref):
        board = self.find_board(entry, ref)
        return Response.json(200, self.cards_in(lambda c: c["board"] == board["id"]))

    def get_list(self, req, entry, ref):
        return Response.json(200, self.select(self.list_json(self.find_list(entry, ref)), req))

    def list_cards(self, req, entry, ref):
        entry_list = self.find_list(entry, ref)
        return Response.json(200, self.cards_in(lambda c: c["list"] == entry_list["id"]))

    def params(self, req):
        """Trello reads its parameters from the query and from a JSON or form body alike."""
        params = {k: v for k, v in req.query if k not in ("key", "token")}
        media, _ = req.media_type()
        if req.body and media == "application/json":
            try:
                value = req.json_body()
            except ValueError:
                raise plain(400, "Invalid JSON")
            if not isinstance(value, dict):
                raise plain(400, "Invalid JSON")
            params.update({k: v for k, v in value.items() if k not in ("key", "token")})
        elif req.body and media == "application/x-www-form-urlencoded":
            try:
                text = req.body.decode("utf-8")
            except UnicodeDecodeError:
                raise plain(400, "invalid form body")
            params.update({k: v for k, v in urllib.parse.parse_qsl(text, keep_blank_values=True)
                           if k not in ("key", "token")})
        return params

    def text_param(self, params, name):
        value = params[name]
        if value is None:
            return ""
        if not isinstance(value, str) or len(value) > MAX_TEXT:
            raise invalid(name)
        return value

    def position(self, value, list_id, exclude=None):
        others = [c["pos"] for c in self.cards.values()
                  if c["list"] == list_id and c["id"] != exclude]
        if value in (None, "bottom"):
            return (max(others) if others else 0) + 65536
        if value == "top":
            return (min(others) / 2) if others else 65536
        try:
            number = float(value)
        except (TypeError, ValueError):
            raise invalid("pos")
        if number <= 0 or isinstance(value, bool):
            raise invalid("pos")
        return number

    def label_ids(self, value, board):
        if value is None or value == "":
            return []
        items = value.split(",") if isinstance(value, str) else value
        if not isinstance(items, list):
            raise invalid("idLabels")
        result = []
        for item in items:
            if not isinstance(item, str) or not ID.fullmatch(item.strip()):
                raise invalid("idLabels")
            if not any(l["id"] == item.strip() for l in board["labels"]):
                raise invalid("idLabels")
            if item.strip() not in result:
                result.append(item.strip())
        return result

    def apply(self, card, params, entry, creating):
        if "idList" in params or creating:
            list_id = params.get("idList")
            if not isinstance(list_id, str) or not ID.fullmatch(list_id) \
                    or list_id not in self.lists:
                raise invalid("idList")
            target = self.lists[list_id]
            if not self.visible(entry, self.boards[target["board"]]):
                raise plain(401, "unauthorized permission requested")
            card["list"], card["board"] = list_id, target["board"]
        board = self.boards[card["board"]]
        if "name" in params:
            card["name"] = self.text_param(params, "name")
        if "desc" in params:
            card["desc"] = self.text_param(params, "desc")
        if "pos" in params or creating:
            card["pos"] = self.position(params.get("pos"), card["list"], card["id"])
        if "idLabels" in params:
            card["labels"] = self.label_ids(params["idLabels"], board)
        if "closed" in params:
            closed = params["closed"]
            if isinstance(closed, str) and closed in ("true", "false"):
                closed = closed == "true"
            if not isinstance(closed, bool):
                raise invalid("closed")
            card["closed"] = closed
        if "due" in params:
            due = params["due"]
            if due not in (None, "", "null") and not isinstance(due, str):
                raise invalid("due")
            card["due"] = None if due in (None, "", "null") else due
        card["dateLastActivity"] = trello_now()

    def create_card(self, req, entry):
        params = self.params(req)
        card = {"id": object_id(), "shortLink": random_alnum(8), "name": "", "desc": "",
                "labels": [], "closed": False, "due": None, "attachments": [], "list": None,
                "board": None, "pos": 0}
        self.apply(card, params, entry, creating=True)
        board = self.boards[card["board"]]
        card["idShort"] = board["next_short"]
        board["next_short"] += 1
        self.cards[card["id"]] = card
        return Response.json(200, self.card_json(card))

    def get_card(self, req, entry, ref):
        return Response.json(200, self.card_json(self.find_card(entry, ref)))

    def update_card(self, req, entry, ref):
        card = self.find_card(entry, ref)
        params = self.params(req)
        updated = dict(card)
        self.apply(updated, params, entry, creating=False)
        card.update(updated)
        return Response.json(200, self.card_json(card))

    def delete_card(self, req, entry, ref):
        card = self.find_card(entry, ref)
        del self.cards[card["id"]]
        return Response.json(200, {"limits": {}})

    def card_attachments(self, req, entry, ref):
        card = self.find_card(entry, ref)
        return Response.json(200, [self.attachment_json(card, a) for a in card["attachments"]])

    def add_attachment(self, req, entry, ref):
        card = self.find_card(entry, ref)
        media, _ = req.media_type()
        fields = {k: v for k, v in req.query if k not in ("key", "token")}
        upload = None
        if media == "multipart/form-data":
            try:
                req.parts = parse_multipart(req.body, req.header("Content-Type"))
            except ValueError as exc:
                raise plain(400, "invalid multipart body: %s" % exc)
            for part in req.parts:
                if part.name == "file" and part.filename is not None and upload is None:
                    upload = part
                elif part.filename is None:
                    fields[part.name] = part.body.decode("utf-8", "replace")
        else:
            fields.update(self.params(req))
        if upload is None and not fields.get("url"):
            raise plain(400, "Must provide either a file or a url")
        if upload is not None and len(upload.body) > self.attachment_limit:
            raise plain(400, "File too large: the limit is %d bytes" % self.attachment_limit)
        if upload is not None:
            content, file_name = upload.body, upload.filename
            mime = fields.get("mimeType") or (upload.content_type or "").split(";")[0].strip()
        else:
            content, file_name = b"", fields["url"].rstrip("/").rsplit("/", 1)[-1]
            mime = fields.get("mimeType", "")
        attachment = {"id": object_id(), "name": fields.get("name") or file_name,
                      "fileName": file_name, "mimeType": mime, "content": content,
                      "date": trello_now(), "member": entry["member"],
                      "pos": 16384 * (len(card["attachments"]) + 1)}
        card["attachments"].append(attachment)
        return Response.json(200, self.attachment_json(card, attachment))

    def download_attachment(self, req, entry, ref, attachment_id, file_name):
        card = self.find_card(entry, ref)
        for attachment in card["attachments"]:
            if attachment["id"] == attachment_id:
                return Response(200, attachment["content"],
                                attachment["mimeType"] or "application/octet-stream")
        raise plain(404, NOT_FOUND)

    # ---- web site --------------------------------------------------------------------------

    def handle_web(self, req):
        if req.path == "/1/authorize" and req.method == "GET":
            return self.authorize_page(req)
        if req.path == "/app-key" and req.method == "GET":
            key = next(iter(sorted(self.keys)), "")
            return Response.html(200, "API key", "<h1>API key</h1><pre id=\"key\">%s</pre>"
                                 % html_escape(key))
        pieces = req.path.split("/")
        if len(pieces) >= 3 and pieces[1] in ("c", "b") and req.method == "GET":
            items = self.cards if pieces[1] == "c" else self.boards
            found = next((v for v in items.values() if v["shortLink"] == pieces[2]), None)
            if found is not None:
                return Response.html(200, found["name"], "<h1>%s</h1>" % html_escape(found["name"]))
        return Response.html(404, "Page not found", "<h1>Page not found.</h1>")

    def authorize_page(self, req):
        key = req.arg("key", "")
        if key not in self.keys:
            return Response.html(400, "Invalid API key", "<p>Invalid API key.</p>")
        if req.arg("response_type", "token") not in ("token", "fragment"):
            return Response.html(400, "Invalid request", "<p>Invalid response_type.</p>")
        name = req.arg("name", "")
        if self.authorize == "deny":
            return Response.html(200, "Denied", "<p>You denied %s access.</p>" % html_escape(name))
        member = self.default_member()
        if member is None:
            return Response.html(400, "No account", "<p>No member is seeded.</p>")
        token = random_hex(64)
        scope = set((req.arg("scope") or "read").split(","))
        self.tokens[token] = {"key": key, "member": member, "scope": scope}
        return_url = req.arg("return_url")
        if return_url and req.arg("callback_method") == "fragment":
            return Response.redirect(return_url + "#token=" + token)
        return Response.html(200, "Authorized",
                             "<p>You have granted access to %s. Your token is:</p>"
                             "<pre id=\"token\">%s</pre>" % (html_escape(name), token))


class _Routed:
    """Trello also answers paths with one trailing slash."""

    def __init__(self, req):
        self.method = req.method
        self.path = req.path[:-1] if len(req.path) > 3 and req.path.endswith("/") else req.path
