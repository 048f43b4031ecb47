"""Fake GitHub: the REST API (v3) paths the system uses, the OAuth web flow and raw downloads."""

import base64
import binascii
import hashlib
import json
import math
import re
import time
import urllib.parse

from tracker_core import (Abort, Response, SeedError, html_escape, iso_now, match_route,
                          random_alnum, random_hex, redirect_back, require_dict, require_list,
                          require_str, seg)

DOCS = "https://docs.github.com/rest"
DOC_CREATE_ISSUE = DOCS + "/issues/issues#create-an-issue"
DOC_UPDATE_ISSUE = DOCS + "/issues/issues#update-an-issue"
DOC_COMMENT = DOCS + "/issues/comments#create-an-issue-comment"
DOC_CONTENTS = DOCS + "/repos/contents#create-or-update-file-contents"
DOC_LABELS = DOCS + "/issues/labels#create-a-label"
DOC_USER_REPOS = DOCS + "/repos/repos#list-repositories-for-the-authenticated-user"
DOC_RATE_LIMIT = DOCS + "/overview/rate-limits-for-the-rest-api"
DOC_SECONDARY_LIMIT = (DOCS + "/overview/rate-limits-for-the-rest-api"
                       "#about-secondary-rate-limits")
RATE_LIMIT = 5000
# Raw addresses of private files carry a read token that GitHub lets expire after about a week.
RAW_TOKEN_SECONDS = 7 * 24 * 3600
BLOB_PATH = re.compile(r"^/([^/]+)/([^/]+)/blob/([^/]+)/(.+)$")
DOC_OAUTH_ERRORS = ("https://docs.github.com/apps/managing-oauth-apps/"
                    "troubleshooting-oauth-app-access-token-request-errors/")
API_VERSIONS = ("2022-11-28",)
MAX_TITLE = 256
MAX_BODY = 65536

USER_AGENT_MESSAGE = (
    "Request forbidden by administrative rules. Please make sure your request has a User-Agent "
    "header (https://docs.github.com/en/rest/overview/resources-in-the-rest-api"
    "#user-agent-required). Check https://developer.github.com for other possible causes.\n")

API_ROUTES = [
    ("GET", r"/user", "get_user"),
    ("GET", r"/user/repos", "list_user_repos"),
    ("GET", r"/repos/([^/]+)/([^/]+)", "get_repo"),
    ("GET", r"/repos/([^/]+)/([^/]+)/labels", "list_labels"),
    ("POST", r"/repos/([^/]+)/([^/]+)/labels", "create_label"),
    ("GET", r"/repos/([^/]+)/([^/]+)/issues", "list_issues"),
    ("POST", r"/repos/([^/]+)/([^/]+)/issues", "create_issue"),
    ("GET", r"/repos/([^/]+)/([^/]+)/issues/([^/]*)", "get_issue"),
    ("PATCH", r"/repos/([^/]+)/([^/]+)/issues/([^/]*)", "update_issue"),
    ("GET", r"/repos/([^/]+)/([^/]+)/issues/([^/]*)/comments", "list_comments"),
    ("POST", r"/repos/([^/]+)/([^/]+)/issues/([^/]*)/comments", "create_comment"),
    ("GET", r"/repos/([^/]+)/([^/]+)/contents/(.+)", "get_contents"),
    ("PUT", r"/repos/([^/]+)/([^/]+)/contents/(.+)", "put_contents"),
]


def error(status, message, doc=DOCS, **extra):
    body = {"message": message, "documentation_url": doc, "status": str(status)}
    body.update(extra)
    return Abort(Response.json(status, body))


def invalid_request(detail, doc):
    return error(422, "Invalid request.\n\n" + detail, doc)


def validation_failed(doc, resource, field, code, message=None):
    item = {"resource": resource, "code": code, "field": field}
    if message:
        item["message"] = message
    return error(422, "Validation Failed", doc, errors=[item])


def blob_sha(content):
    return hashlib.sha1(b"blob %d\0" % len(content) + content).hexdigest()


def is_loopback(host):
    return host in ("127.0.0.1", "::1", "[::1]", "localhost")


class GitHub:
    def __init__(self, tracker):
        self.tracker = tracker
        self.clear()

    def clear(self):
        self.users = {}
        self.tokens = {}
        self.repos = {}
        self.former_names = {}  # "owner/name" in lower case -> the repository renamed from it
        self.apps = {}
        self.codes = {}
        self.authorize = "approve"
        self.next_id = 1000
        self.rate_limit = None
        self.paging = None
        self.raw_tokens = {}

    def new_id(self):
        self.next_id += 1
        return self.next_id

    @property
    def base(self):
        return self.tracker.base_url

    # ---- seeding -------------------------------------------------------------------------

    def ensure_user(self, login, name=None):
        user = self.users.get(login)
        if user is None:
            user = {"login": login, "id": self.new_id(), "name": name or login}
            self.users[login] = user
        elif name:
            user["name"] = name
        return user

    def seed(self, doc):
        doc = require_dict(doc, "github", ("users", "tokens", "repos", "apps", "codes",
                                           "authorize", "rateLimit", "paging"))
        for user in require_list(doc.get("users"), "github.users"):
            user = require_dict(user, "github user", ("login", "name"))
            self.ensure_user(require_str(user, "login", "a github user"), user.get("name"))
        for entry in require_list(doc.get("tokens"), "github.tokens"):
            entry = require_dict(entry, "github token",
                                 ("token", "login", "scopes", "permissions"))
            token = require_str(entry, "token", "a github token")
            login = require_str(entry, "login", "a github token")
            self.ensure_user(login)
            permissions = require_dict(entry.get("permissions"), "github token permissions",
                                       ("contents",))
            if permissions.get("contents", "write") not in ("read", "write"):
                raise SeedError("a token's contents permission is \"read\" or \"write\"")
            self.tokens[token] = {"login": login, "scopes": entry.get("scopes", "repo"),
                                  "contents": permissions.get("contents", "write")}
        for repo in require_list(doc.get("repos"), "github.repos"):
            self.seed_repo(require_dict(repo, "github repo", (
                "owner", "name", "private", "description", "defaultBranch", "updatedAt",
                "createdAt", "pushedAt", "collaborators", "labels", "files", "renamedFrom")))
        for app in require_list(doc.get("apps"), "github.apps"):
            app = require_dict(app, "github app",
                               ("clientId", "clientSecret", "callbackUrl", "login"))
            client_id = require_str(app, "clientId", "a github app")
            login = app.get("login") or next(iter(self.users), None)
            if not login:
                raise SeedError("a github app needs a \"login\" (no user is seeded)")
            self.ensure_user(login)
            self.apps[client_id] = {
                "secret": require_str(app, "clientSecret", "a github app"),
                "callback": app.get("callbackUrl", "http://127.0.0.1:12321/callback"),
                "login": login}
        for code in require_list(doc.get("codes"), "github.codes"):
            code = require_dict(code, "github code",
                                ("code", "clientId", "redirectUri", "login", "scope"))
            client_id = require_str(code, "clientId", "a github code")
            if client_id not in self.apps:
                raise SeedError("github code for unknown app " + client_id)
            self.codes[require_str(code, "code", "a github code")] = {
                "client_id": client_id, "redirect_uri": code.get("redirectUri"),
                "login": code.get("login") or self.apps[client_id]["login"],
                "scope": code.get("scope", "repo")}
        if "authorize" in doc:
            if doc["authorize"] not in ("approve", "deny"):
                raise SeedError("github.authorize is \"approve\" or \"deny\"")
            self.authorize = doc["authorize"]
        if "rateLimit" in doc:
            self.seed_rate_limit(doc["rateLimit"])
        if "paging" in doc:
            paging = doc["paging"]
            if paging not in (None, "self", "endless", "foreign"):
                raise SeedError("github.paging is null, \"self\", \"endless\" or \"foreign\"")
            self.paging = paging

    def seed_rate_limit(self, given):
        """null lifts the limit. {"reset": epoch seconds} spends the primary limit until then;
        {"retryAfter": seconds} trips a secondary limit; "status" is 403 (default) or 429."""
        if given is None:
            self.rate_limit = None
            return
        given = require_dict(given, "github.rateLimit", ("status", "reset", "retryAfter"))
        status = given.get("status", 403)
        if status not in (403, 429):
            raise SeedError("github.rateLimit.status is 403 or 429")
        reset, retry = given.get("reset"), given.get("retryAfter")
        for value in (reset, retry):
            if value is not None and (not isinstance(value, int) or value < 0):
                raise SeedError("github.rateLimit times are whole seconds")
        if (reset is None) == (retry is None):
            raise SeedError("github.rateLimit has one of \"reset\" and \"retryAfter\"")
        self.rate_limit = {"status": status, "reset": reset, "retry_after": retry}

    def seed_repo(self, given):
        owner = require_str(given, "owner", "a github repo")
        name = require_str(given, "name", "a github repo")
        self.ensure_user(owner)
        key = ("%s/%s" % (owner, name)).lower()
        repo = self.repos.get(key)
        now = iso_now()
        if repo is None:
            repo = {"id": self.new_id(), "owner": owner, "name": name, "private": True,
                    "description": None, "default_branch": "main", "collaborators": [],
                    "labels": [], "issues": {}, "next_number": 1, "files": {},
                    "created_at": now, "updated_at": now, "pushed_at": now}
            self.repos[key] = repo
        for field, source in (("private", "private"), ("description", "description"),
                              ("default_branch", "defaultBranch"), ("updated_at", "updatedAt"),
                              ("created_at", "createdAt"), ("pushed_at", "pushedAt")):
            if source in given:
                repo[field] = given[source]
        for login in require_list(given.get("collaborators"), "collaborators"):
            self.ensure_user(login)
            if login not in repo["collaborators"]:
                repo["collaborators"].append(login)
        for label in require_list(given.get("labels"), "labels"):
            if isinstance(label, str):
                label = {"name": label}
            label = require_dict(label, "a label", ("name", "color", "description"))
            self.put_label(repo, require_str(label, "name", "a label"),
                           label.get("color", "ededed"), label.get("description"))
        files = require_dict(given.get("files"), "files")
        for path, encoded in files.items():
            try:
                content = base64.b64decode(encoded, validate=True)
            except (binascii.Error, TypeError) as exc:
                raise SeedError("file %s is not Base64: %s" % (path, exc))
            repo["files"][path] = {"content": content, "sha": blob_sha(content)}
        self.seed_former_names(repo, given)
        return repo

    # ---- renamed and transferred repositories ------------------------------------------------

    def seed_former_names(self, repo, given):
        """"renamedFrom": earlier names ("old-name", or "old-owner/old-name" for a transfer)."""
        for former in require_list(given.get("renamedFrom"), "renamedFrom"):
            if not isinstance(former, str) or not former or former.count("/") > 1:
                raise SeedError("renamedFrom holds names or owner/name texts")
            full = former if "/" in former else "%s/%s" % (repo["owner"], former)
            self.former_names[full.lower()] = repo

    def moved(self, req, login):
        """GitHub answers a repository's former address with 301 (GET, HEAD) or 307 (any other
        method) to the same path under its present name, for as long as no repository takes the
        old name again."""
        m = re.fullmatch(r"/repos/([^/]+)/([^/]+)(/.*)?", req.path)
        if not m:
            return None
        full = ("%s/%s" % (urllib.parse.unquote(m.group(1)),
                           urllib.parse.unquote(m.group(2)))).lower()
        repo = self.former_names.get(full)
        if repo is None or full in self.repos:
            return None
        self.find_repo(login, repo["owner"], repo["name"])  # 404 for those who may not see it
        location = self.repo_url(repo) + (m.group(3) or "")
        if req.query_string:
            location += "?" + req.query_string
        permanent = req.method in ("GET", "HEAD")
        return Response.json(301 if permanent else 307, {
            "message": "Moved Permanently" if permanent else "Temporary Redirect",
            "url": location,
            "documentation_url": "https://docs.github.com/rest/guides/best-practices-for-using-"
                                 "the-rest-api#follow-redirects"}, headers=[("Location", location)])

    def put_label(self, repo, name, color="ededed", description=None):
        for label in repo["labels"]:
            if label["name"].lower() == name.lower():
                label.update({"color": color, "description": description})
                return label
        label = {"id": self.new_id(), "name": name, "color": color, "description": description,
                 "default": False}
        repo["labels"].append(label)
        return label

    def state(self):
        repos = []
        for repo in self.repos.values():
            repos.append({
                "owner": repo["owner"], "name": repo["name"], "private": repo["private"],
                "defaultBranch": repo["default_branch"], "collaborators": repo["collaborators"],
                "labels": [{"name": l["name"], "color": l["color"]} for l in repo["labels"]],
                "issues": [{"number": i["number"], "title": i["title"], "body": i["body"],
                            "state": i["state"], "stateReason": i["state_reason"],
                            "labels": i["labels"], "user": i["user"],
                            "comments": [c["body"] for c in i["comments"]]}
                           for i in repo["issues"].values()],
                "files": {p: base64.b64encode(f["content"]).decode("ascii")
                          for p, f in repo["files"].items()}})
        return {"users": list(self.users),
                "tokens": {t: v["login"] for t, v in self.tokens.items()}, "repos": repos,
                "apps": list(self.apps), "authorize": self.authorize}

    # ---- JSON shapes -----------------------------------------------------------------------

    def user_json(self, login):
        user = self.users[login]
        return {"login": login, "id": user["id"], "node_id": "U_%d" % user["id"],
                "avatar_url": "%s/avatars/%s" % (self.base, seg(login)),
                "url": "%s/users/%s" % (self.base, seg(login)),
                "html_url": "%s/%s" % (self.base, seg(login)), "type": "User",
                "site_admin": False}

    def repo_url(self, repo):
        return "%s/repos/%s/%s" % (self.base, seg(repo["owner"]), seg(repo["name"]))

    def repo_json(self, repo, login):
        admin = login == repo["owner"]
        return {
            "id": repo["id"], "node_id": "R_%d" % repo["id"], "name": repo["name"],
            "full_name": "%s/%s" % (repo["owner"], repo["name"]), "private": repo["private"],
            "owner": self.user_json(repo["owner"]),
            "html_url": "%s/%s/%s" % (self.base, seg(repo["owner"]), seg(repo["name"])),
            "description": repo["description"], "fork": False, "url": self.repo_url(repo),
            "issues_url": self.repo_url(repo) + "/issues{/number}",
            "labels_url": self.repo_url(repo) + "/labels{/name}",
            "contents_url": self.repo_url(repo) + "/contents/{+path}",
            "created_at": repo["created_at"], "updated_at": repo["updated_at"],
            "pushed_at": repo["pushed_at"], "has_issues": True,
            "open_issues_count": sum(1 for i in repo["issues"].values() if i["state"] == "open"),
            "visibility": "private" if repo["private"] else "public",
            "default_branch": repo["default_branch"],
            "permissions": {"admin": admin, "maintain": admin, "push": True, "triage": True,
                            "pull": True}}

    def label_json(self, repo, label):
        return {"id": label["id"], "node_id": "LA_%d" % label["id"],
                "url": "%s/labels/%s" % (self.repo_url(repo), seg(label["name"])),
                "name": label["name"], "color": label["color"], "default": label["default"],
                "description": label["description"]}

    def issue_json(self, repo, issue):
        url = "%s/issues/%d" % (self.repo_url(repo), issue["number"])
        labels = [l for name in issue["labels"] for l in repo["labels"] if l["name"] == name]
        return {
            "id": issue["id"], "node_id": "I_%d" % issue["id"], "url": url,
            "repository_url": self.repo_url(repo), "labels_url": url + "/labels{/name}",
            "comments_url": url + "/comments", "events_url": url + "/events",
            "html_url": "%s/%s/%s/issues/%d" % (self.base, seg(repo["owner"]), seg(repo["name"]),
                                               issue["number"]),
            "number": issue["number"], "state": issue["state"],
            "state_reason": issue["state_reason"], "title": issue["title"],
            "body": issue["body"], "user": self.user_json(issue["user"]),
            "labels": [self.label_json(repo, l) for l in labels], "assignee": None,
            "assignees": [], "milestone": None, "locked": False, "active_lock_reason": None,
            "comments": len(issue["comments"]), "closed_at": issue["closed_at"],
            "created_at": issue["created_at"], "updated_at": issue["updated_at"],
            "closed_by": self.user_json(issue["closed_by"]) if issue["closed_by"] else None,
            "author_association": "OWNER" if issue["user"] == repo["owner"] else "COLLABORATOR"}

    def comment_json(self, repo, issue, comment):
        issue_url = "%s/issues/%d" % (self.repo_url(repo), issue["number"])
        return {"id": comment["id"], "node_id": "IC_%d" % comment["id"],
                "url": "%s/issues/comments/%d" % (self.repo_url(repo), comment["id"]),
                "html_url": "%s/%s/%s/issues/%d#issuecomment-%d" % (
                    self.base, seg(repo["owner"]), seg(repo["name"]), issue["number"],
                    comment["id"]),
                "issue_url": issue_url, "body": comment["body"],
                "user": self.user_json(comment["user"]), "created_at": comment["created_at"],
                "updated_at": comment["updated_at"], "author_association": "OWNER"}

    def content_json(self, repo, path, entry):
        quoted = urllib.parse.quote(path, safe="/")
        branch = repo["default_branch"]
        url = "%s/contents/%s?ref=%s" % (self.repo_url(repo), quoted, seg(branch))
        git_url = "%s/git/blobs/%s" % (self.repo_url(repo), entry["sha"])
        html_url = "%s/%s/%s/blob/%s/%s" % (self.base, seg(repo["owner"]), seg(repo["name"]),
                                            seg(branch), quoted)
        return {"name": path.rsplit("/", 1)[-1], "path": path, "sha": entry["sha"],
                "size": len(entry["content"]), "url": url, "html_url": html_url,
                "git_url": git_url, "download_url": self.raw_url(repo, path),
                "type": "file", "_links": {"self": url, "git": git_url, "html": html_url}}

    def raw_url(self, repo, path):
        url = "%s/raw/%s/%s/%s/%s" % (self.base, seg(repo["owner"]), seg(repo["name"]),
                                      seg(repo["default_branch"]),
                                      urllib.parse.quote(path, safe="/"))
        if not repo["private"]:
            return url
        # As GitHub does: a private file's raw address reads only with a token of its own.
        token = "A" + random_alnum(28).upper()
        self.raw_tokens[token] = {"repo": self.repo_key(repo),
                                  "expires": time.time() + RAW_TOKEN_SECONDS}
        return url + "?token=" + token

    def repo_key(self, repo):
        return ("%s/%s" % (repo["owner"], repo["name"])).lower()

    # ---- REST API --------------------------------------------------------------------------

    def headers(self, remaining=RATE_LIMIT - 1, reset=None):
        reset = int(time.time()) + 3600 if reset is None else reset
        return [("X-GitHub-Media-Type", "github.v3; format=json"),
                ("X-RateLimit-Limit", str(RATE_LIMIT)), ("X-RateLimit-Remaining", str(remaining)),
                ("X-RateLimit-Used", str(RATE_LIMIT - remaining)),
                ("X-RateLimit-Reset", str(reset)), ("X-RateLimit-Resource", "core"),
                ("X-GitHub-Request-Id", random_hex(16).upper())]

    def handle_api(self, req):
        # The web host's file pages share the one origin with the API.
        blob = BLOB_PATH.match(req.path)
        if blob and req.method == "GET":
            return self.blob_page(req, *(urllib.parse.unquote(p) for p in blob.groups()))
        limit = self.rate_limit
        if limit is not None and req.header("Authorization"):
            return self.rate_limited(limit)
        response = self._handle_api(req)
        response.headers.extend(self.headers())
        return response

    def rate_limited(self, limit):
        if limit["retry_after"] is not None:
            response = Response.json(limit["status"], {
                "message": "You have exceeded a secondary rate limit. Please wait a few minutes "
                           "before you try again. If you reach out to GitHub Support for help, "
                           "please include the request ID %s." % random_hex(8).upper(),
                "documentation_url": DOC_SECONDARY_LIMIT, "status": str(limit["status"])})
            response.headers.append(("Retry-After", str(limit["retry_after"])))
            response.headers.extend(self.headers())
            return response
        response = Response.json(limit["status"], {
            "message": "API rate limit exceeded for user ID %d. If you reach out to GitHub "
                       "Support for help, please include the request ID %s." % (
                           self.next_id, random_hex(8).upper()),
            "documentation_url": DOC_RATE_LIMIT, "status": str(limit["status"])})
        response.headers.extend(self.headers(remaining=0, reset=limit["reset"]))
        return response

    def _handle_api(self, req):
        try:
            if not req.header("User-Agent"):
                return Response.text(403, USER_AGENT_MESSAGE, "text/plain; charset=utf-8")
            version = req.header("X-GitHub-Api-Version")
            if version is not None and version not in API_VERSIONS:
                raise error(400, "API version '%s' is not supported." % version)
            login = self.authenticate(req)
            redirect = self.moved(req, login)
            if redirect is not None:
                return redirect
            name, args = match_route(API_ROUTES, req)
            if not name:
                raise error(404, "Not Found")
            return getattr(self, name)(req, login, *args)
        except Abort as abort:
            return abort.response

    def authenticate(self, req):
        value = req.header("Authorization")
        if value is None:
            raise error(401, "Requires authentication")
        scheme, _, token = value.strip().partition(" ")
        token = token.strip()
        if scheme.lower() not in ("bearer", "token") or token not in self.tokens:
            raise error(401, "Bad credentials")
        return self.tokens[token]["login"]

    def token_of(self, req):
        return self.tokens[req.header("Authorization").strip().partition(" ")[2].strip()]

    def find_repo(self, login, owner, name):
        repo = self.repos.get(("%s/%s" % (owner, name)).lower())
        if repo is None or (repo["private"] and login != repo["owner"]
                            and login not in repo["collaborators"]):
            raise error(404, "Not Found")
        return repo

    def can_push(self, repo, login):
        return login == repo["owner"] or login in repo["collaborators"]

    def find_issue(self, repo, number):
        if not number.isdigit() or int(number) not in repo["issues"]:
            raise error(404, "Not Found")
        return repo["issues"][int(number)]

    def body_object(self, req, doc):
        try:
            value = req.json_body() if req.body else None
        except ValueError:
            raise error(400, "Problems parsing JSON", doc)
        if value is None:
            value = {}
        if not isinstance(value, dict):
            raise error(400, "Problems parsing JSON", doc)
        return value

    def paginate(self, req, items):
        try:
            per_page = int(req.arg("per_page", "30"))
        except ValueError:
            per_page = 30
        per_page = min(max(per_page, 1), 100)
        try:
            page = max(int(req.arg("page", "1")), 1)
        except ValueError:
            page = 1
        last = max(1, math.ceil(len(items) / per_page))
        chunk = items[(page - 1) * per_page:page * per_page]
        links = []

        def page_url(number):
            query = [(k, v) for k, v in req.query if k != "page"] + [("page", str(number))]
            return "<%s%s?%s>" % (self.base, req.path, urllib.parse.urlencode(query))

        if self.paging == "self":
            # A server that keeps pointing at the page it just gave.
            return chunk, [("Link", '<%s%s>; rel="next"' % (self.base, req.target))]
        if self.paging in ("endless", "foreign"):
            last = page + 1
        if page > 1:
            links.append(page_url(page - 1) + '; rel="prev"')
        if page < last:
            next_url = page_url(page + 1)
            if self.paging == "foreign":
                # The same server under another name: a client that follows it sends its token
                # to a host it was never given.
                next_url = next_url.replace("//127.0.0.1:", "//localhost:", 1)
            links.append(next_url + '; rel="next"')
            links.append(page_url(last) + '; rel="last"')
        if page > 1:
            links.append(page_url(1) + '; rel="first"')
        headers = [("Link", ", ".join(links))] if links else []
        return chunk, headers

    def get_user(self, req, login):
        user = self.user_json(login)
        user.update({"name": self.users[login]["name"], "email": None,
                     "public_repos": sum(1 for r in self.repos.values() if r["owner"] == login)})
        return Response.json(200, user)

    def list_user_repos(self, req, login):
        visibility = req.arg("visibility")
        affiliation = req.arg("affiliation")
        kind = req.arg("type")
        if kind is not None and (visibility is not None or affiliation is not None):
            raise error(422, "If you specify visibility or affiliation, you cannot specify type.",
                        DOC_USER_REPOS)
        if affiliation is None:
            affiliation = {"owner": "owner", "member": "collaborator"}.get(
                kind or "all", "owner,collaborator,organization_member")
        wanted = set(a.strip() for a in affiliation.split(","))
        repos = []
        for repo in self.repos.values():
            owned = repo["owner"] == login
            collaborating = login in repo["collaborators"]
            if not ((owned and "owner" in wanted) or (collaborating and "collaborator" in wanted)):
                continue
            if visibility == "public" and repo["private"]:
                continue
            if visibility == "private" and not repo["private"]:
                continue
            if kind == "public" and repo["private"] or kind == "private" and not repo["private"]:
                continue
            repos.append(repo)
        sort = req.arg("sort", "full_name")
        if sort not in ("created", "updated", "pushed", "full_name"):
            raise error(422, "Validation Failed", DOC_USER_REPOS)
        direction = req.arg("direction", "asc" if sort == "full_name" else "desc")
        if sort == "full_name":
            repos.sort(key=lambda r: ("%s/%s" % (r["owner"], r["name"])).lower())
        else:
            repos.sort(key=lambda r: r[sort + "_at"])
        if direction == "desc":
            repos.reverse()
        chunk, headers = self.paginate(req, repos)
        return Response.json(200, [self.repo_json(r, login) for r in chunk], headers=headers)

    def get_repo(self, req, login, owner, name):
        return Response.json(200, self.repo_json(self.find_repo(login, owner, name), login))

    def list_labels(self, req, login, owner, name):
        repo = self.find_repo(login, owner, name)
        chunk, headers = self.paginate(req, repo["labels"])
        return Response.json(200, [self.label_json(repo, l) for l in chunk], headers=headers)

    def create_label(self, req, login, owner, name):
        repo = self.find_repo(login, owner, name)
        if not self.can_push(repo, login):
            raise error(404, "Not Found", DOC_LABELS)
        body = self.body_object(req, DOC_LABELS)
        label_name = body.get("name")
        if not isinstance(label_name, str) or not label_name.strip():
            raise validation_failed(DOC_LABELS, "Label", "name", "missing_field")
        if any(l["name"].lower() == label_name.lower() for l in repo["labels"]):
            raise validation_failed(DOC_LABELS, "Label", "name", "already_exists")
        label = self.put_label(repo, label_name, body.get("color", "ededed"),
                               body.get("description"))
        return Response.json(201, self.label_json(repo, label))

    def list_issues(self, req, login, owner, name):
        repo = self.find_repo(login, owner, name)
        state = req.arg("state", "open")
        issues = [i for i in sorted(repo["issues"].values(), key=lambda i: -i["number"])
                  if state == "all" or i["state"] == state]
        chunk, headers = self.paginate(req, issues)
        return Response.json(200, [self.issue_json(repo, i) for i in chunk], headers=headers)

    def check_title(self, value, doc):
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            value = str(value)
        if not isinstance(value, str):
            raise invalid_request("For 'properties/title', %s is not a string or integer."
                                  % json_text(value), doc)
        if not value.strip():
            raise validation_failed(doc, "Issue", "title", "missing_field")
        if len(value) > MAX_TITLE:
            raise validation_failed(doc, "Issue", "title", "custom",
                                    "title is too long (maximum is %d characters)" % MAX_TITLE)
        return value

    def check_body(self, value, doc, resource="Issue"):
        if value is not None and not isinstance(value, str):
            raise invalid_request("For 'properties/body', %s is not a string or null."
                                  % json_text(value), doc)
        if value is not None and len(value) > MAX_BODY:
            raise validation_failed(doc, resource, "body", "custom",
                                    "body is too long (maximum is %d characters)" % MAX_BODY)
        return value

    def check_labels(self, value, doc):
        if not isinstance(value, list):
            raise invalid_request("For 'properties/labels', %s is not an array."
                                  % json_text(value), doc)
        names = []
        for item in value:
            if isinstance(item, dict):
                item = item.get("name")
            if not isinstance(item, str) or not item:
                raise invalid_request("For 'items', %s is not a string or object."
                                      % json_text(item), doc)
            names.append(item)
        return names

    def apply_labels(self, repo, login, names):
        # Labels that do not exist yet are created; only pushers may set labels at all.
        if not self.can_push(repo, login):
            return []
        result = []
        for name in names:
            label = next((l for l in repo["labels"] if l["name"].lower() == name.lower()), None)
            if label is None:
                label = self.put_label(repo, name)
            if label["name"] not in result:
                result.append(label["name"])
        return result

    def create_issue(self, req, login, owner, name):
        repo = self.find_repo(login, owner, name)
        body = self.body_object(req, DOC_CREATE_ISSUE)
        if "title" not in body:
            raise invalid_request("\"title\" wasn't supplied.", DOC_CREATE_ISSUE)
        title = self.check_title(body["title"], DOC_CREATE_ISSUE)
        text = self.check_body(body.get("body"), DOC_CREATE_ISSUE)
        labels = self.check_labels(body.get("labels", []), DOC_CREATE_ISSUE)
        now = iso_now()
        issue = {"id": self.new_id(), "number": repo["next_number"], "title": title,
                 "body": text, "state": "open", "state_reason": None,
                 "labels": self.apply_labels(repo, login, labels), "user": login,
                 "created_at": now, "updated_at": now, "closed_at": None, "closed_by": None,
                 "comments": []}
        repo["issues"][issue["number"]] = issue
        repo["next_number"] += 1
        url = "%s/issues/%d" % (self.repo_url(repo), issue["number"])
        return Response.json(201, self.issue_json(repo, issue), headers=[("Location", url)])

    def get_issue(self, req, login, owner, name, number):
        repo = self.find_repo(login, owner, name)
        return Response.json(200, self.issue_json(repo, self.find_issue(repo, number)))

    def update_issue(self, req, login, owner, name, number):
        repo = self.find_repo(login, owner, name)
        issue = self.find_issue(repo, number)
        body = self.body_object(req, DOC_UPDATE_ISSUE)
        changes = {}
        if "title" in body and body["title"] is not None:
            changes["title"] = self.check_title(body["title"], DOC_UPDATE_ISSUE)
        if "body" in body:
            changes["body"] = self.check_body(body["body"], DOC_UPDATE_ISSUE)
        if "state" in body:
            if body["state"] not in ("open", "closed"):
                raise validation_failed(DOC_UPDATE_ISSUE, "Issue", "state", "invalid")
            changes["state"] = body["state"]
        reason = body.get("state_reason")
        if reason is not None and reason not in ("completed", "not_planned", "reopened"):
            raise invalid_request("For 'properties/state_reason', %s is not one of the allowed "
                                  "values." % json_text(reason), DOC_UPDATE_ISSUE)
        if "labels" in body:
            changes["labels"] = self.apply_labels(
                repo, login, self.check_labels(body["labels"], DOC_UPDATE_ISSUE))
        now = iso_now()
        if changes.get("state") == "closed" and issue["state"] != "closed":
            issue.update({"closed_at": now, "closed_by": login,
                          "state_reason": reason or "completed"})
        elif changes.get("state") == "open" and issue["state"] != "open":
            issue.update({"closed_at": None, "closed_by": None, "state_reason": "reopened"})
        issue.update(changes)
        issue["updated_at"] = now
        return Response.json(200, self.issue_json(repo, issue))

    def list_comments(self, req, login, owner, name, number):
        repo = self.find_repo(login, owner, name)
        issue = self.find_issue(repo, number)
        chunk, headers = self.paginate(req, issue["comments"])
        return Response.json(200, [self.comment_json(repo, issue, c) for c in chunk],
                             headers=headers)

    def create_comment(self, req, login, owner, name, number):
        repo = self.find_repo(login, owner, name)
        issue = self.find_issue(repo, number)
        body = self.body_object(req, DOC_COMMENT)
        if "body" not in body:
            raise invalid_request("\"body\" wasn't supplied.", DOC_COMMENT)
        text = self.check_body(body["body"], DOC_COMMENT, "IssueComment")
        if not text or not text.strip():
            raise validation_failed(DOC_COMMENT, "IssueComment", "body", "missing_field")
        now = iso_now()
        comment = {"id": self.new_id(), "body": text, "user": login, "created_at": now,
                   "updated_at": now}
        issue["comments"].append(comment)
        return Response.json(201, self.comment_json(repo, issue, comment))

    def get_contents(self, req, login, owner, name, path):
        repo = self.find_repo(login, owner, name)
        entry = repo["files"].get(path)
        if entry is None:
            raise error(404, "Not Found", DOCS + "/repos/contents#get-repository-content")
        encoded = base64.b64encode(entry["content"]).decode("ascii")
        value = self.content_json(repo, path, entry)
        value.update({"content": "\n".join(encoded[i:i + 60] for i in range(0, len(encoded), 60))
                      + "\n", "encoding": "base64"})
        return Response.json(200, value)

    def put_contents(self, req, login, owner, name, path):
        repo = self.find_repo(login, owner, name)
        if not self.can_push(repo, login):
            raise error(404, "Not Found", DOC_CONTENTS)
        if self.token_of(req)["contents"] != "write":
            # A fine-grained or app token without write access to contents.
            raise error(403, "Resource not accessible by integration", DOC_CONTENTS)
        body = self.body_object(req, DOC_CONTENTS)
        for field in ("message", "content"):
            if field not in body:
                raise invalid_request("\"%s\" wasn't supplied." % field, DOC_CONTENTS)
            if not isinstance(body[field], str):
                raise invalid_request("For 'properties/%s', %s is not a string."
                                      % (field, json_text(body[field])), DOC_CONTENTS)
        branch = body.get("branch", repo["default_branch"])
        if branch != repo["default_branch"]:
            raise error(404, "Branch %s not found" % branch, DOC_CONTENTS)
        try:
            content = base64.b64decode(body["content"].replace("\n", "").replace("\r", ""),
                                       validate=True)
        except binascii.Error:
            raise error(422, "content is not valid Base64", DOC_CONTENTS)
        if path.endswith("/") or "//" in path or path.startswith("/"):
            raise error(422, "path contains a malformed path component", DOC_CONTENTS)
        existing = repo["files"].get(path)
        sha = body.get("sha")
        if existing is not None:
            if sha is None:
                raise invalid_request("\"sha\" wasn't supplied.", DOC_CONTENTS)
            if sha != existing["sha"]:
                raise error(409, "%s does not match %s" % (path, sha), DOC_CONTENTS)
        entry = {"content": content, "sha": blob_sha(content)}
        repo["files"][path] = entry
        now = iso_now()
        repo["pushed_at"] = now
        commit_sha = random_hex(40)
        person = {"name": self.users[login]["name"],
                  "email": "%s@users.noreply.github.com" % login, "date": now}
        commit = {"sha": commit_sha, "node_id": "C_" + commit_sha[:12],
                  "url": "%s/git/commits/%s" % (self.repo_url(repo), commit_sha),
                  "html_url": "%s/%s/%s/commit/%s" % (self.base, seg(repo["owner"]),
                                                     seg(repo["name"]), commit_sha),
                  "author": person, "committer": person, "message": body["message"],
                  "tree": {"sha": random_hex(40), "url": "%s/git/trees" % self.repo_url(repo)},
                  "parents": [], "verification": {"verified": False, "reason": "unsigned",
                                                  "signature": None, "payload": None}}
        return Response.json(200 if existing else 201,
                             {"content": self.content_json(repo, path, entry), "commit": commit})

    # ---- raw downloads ---------------------------------------------------------------------

    def handle_raw(self, req):
        pieces = [urllib.parse.unquote(p) for p in req.path.split("/")[2:]]
        if req.method == "GET" and len(pieces) >= 4:
            repo = self.repos.get(("%s/%s" % (pieces[0], pieces[1])).lower())
            if repo and pieces[2] == repo["default_branch"] and self.may_read_raw(req, repo):
                entry = repo["files"].get("/".join(pieces[3:]))
                if entry is not None:
                    return Response(200, entry["content"], "application/octet-stream")
        return Response.text(404, "404: Not Found")

    def may_read_raw(self, req, repo):
        if not repo["private"]:
            return True
        grant = self.raw_tokens.get(req.arg("token", ""))
        return (grant is not None and grant["repo"] == self.repo_key(repo)
                and grant["expires"] > time.time())

    def blob_page(self, req, owner, name, branch, path):
        """A file's page on the web host; with ?raw=true GitHub sends the browser on to the raw
        file. A private repository's page shows only to a signed-in user who may read it (here:
        one whose token comes along, in place of the browser's session)."""
        repo = self.repos.get(("%s/%s" % (owner, name)).lower())
        visible = repo is not None and branch == repo["default_branch"]
        if visible and repo["private"]:
            value = (req.header("Authorization") or "").strip().partition(" ")[2].strip()
            login = self.tokens.get(value, {}).get("login")
            visible = login == repo["owner"] or login in repo["collaborators"]
        if not visible or path not in repo["files"]:
            return Response.html(404, "Page not found", "<h1>404</h1>")
        if req.arg("raw") == "true":
            return Response(302, b"", "text/html; charset=utf-8",
                            [("Location", self.raw_url(repo, path))])
        return Response.html(200, html_escape(path), "<h1>%s</h1>" % html_escape(path))

    # ---- OAuth web flow ----------------------------------------------------------------------

    def redirect_matches(self, registered, given):
        """GitHub's rule: same scheme, host and port, and a path at or below the registered one;
        for loopback hosts the port may differ. The fake also takes 127.0.0.1, ::1 and localhost
        for one another, so that a test need not know which loopback name the client uses."""
        want, got = urllib.parse.urlsplit(registered), urllib.parse.urlsplit(given)
        loopback = is_loopback(want.hostname or "") and is_loopback(got.hostname or "")
        if want.scheme != got.scheme or (want.hostname != got.hostname and not loopback):
            return False
        if want.port != got.port and not loopback:
            return False
        base = want.path.rstrip("/")
        return got.path == want.path or got.path.startswith(base + "/")

    def handle_web(self, req):
        if req.path == "/login/oauth/authorize" and req.method == "GET":
            return self.authorize_page(req)
        if req.path == "/login/oauth/access_token" and req.method == "POST":
            return self.access_token(req)
        if req.path == "/settings/developers" and req.method == "GET":
            return Response.html(200, "Developer settings", "<h1>OAuth Apps</h1>")
        return Response.html(404, "Page not found", "<h1>404</h1>")

    def authorize_page(self, req):
        app = self.apps.get(req.arg("client_id", ""))
        if app is None:
            return Response.html(404, "Page not found", "<h1>404</h1>")
        state = req.arg("state")
        redirect = req.arg("redirect_uri") or app["callback"]
        errors = "https://docs.github.com/apps/managing-oauth-apps/" \
                 "troubleshooting-authorization-request-errors/"
        if not self.redirect_matches(app["callback"], redirect):
            # GitHub never sends the browser to an unregistered address.
            return redirect_back(app["callback"], [
                ("error", "redirect_uri_mismatch"),
                ("error_description",
                 "The redirect_uri MUST match the registered callback URL for this application."),
                ("error_uri", errors + "#redirect-uri-mismatch")], state)
        if self.authorize == "deny":
            return redirect_back(redirect, [
                ("error", "access_denied"),
                ("error_description", "The user has denied your application access."),
                ("error_uri", errors + "#access-denied")], state)
        code = random_hex(20)
        self.codes[code] = {"client_id": req.arg("client_id"), "redirect_uri": redirect,
                            "login": app["login"], "scope": req.arg("scope", "")}
        return redirect_back(redirect, [("code", code)], state)

    def token_params(self, req):
        params = dict(req.query)
        media, _ = req.media_type()
        if req.body:
            if media == "application/json":
                try:
                    value = req.json_body()
                except ValueError:
                    value = None
                if isinstance(value, dict):
                    params.update({k: v for k, v in value.items() if isinstance(v, str)})
            elif media in ("application/x-www-form-urlencoded", ""):
                params.update(urllib.parse.parse_qsl(req.body.decode("utf-8", "replace"),
                                                     keep_blank_values=True))
        return params

    def access_token(self, req):
        params = self.token_params(req)
        app = self.apps.get(params.get("client_id", ""))
        if app is None or params.get("client_secret") != app["secret"]:
            result = {"error": "incorrect_client_credentials",
                      "error_description": "The client_id and/or client_secret passed are "
                                           "incorrect.",
                      "error_uri": DOC_OAUTH_ERRORS + "#incorrect-client-credentials"}
        else:
            grant = self.codes.get(params.get("code", ""))
            redirect = params.get("redirect_uri")
            if grant is None or grant["client_id"] != params["client_id"]:
                result = {"error": "bad_verification_code",
                          "error_description": "The code passed is incorrect or expired.",
                          "error_uri": DOC_OAUTH_ERRORS + "#bad-verification-code"}
            elif redirect and not self.redirect_matches(app["callback"], redirect):
                result = {"error": "redirect_uri_mismatch",
                          "error_description": "The redirect_uri MUST match the registered "
                                               "callback URL for this application.",
                          "error_uri": DOC_OAUTH_ERRORS + "#redirect-uri-mismatch"}
            else:
                del self.codes[params["code"]]
                token = "gho_" + random_alnum(36)
                self.tokens[token] = {"login": grant["login"], "scopes": grant["scope"]}
                result = {"access_token": token, "token_type": "bearer", "scope": grant["scope"]}
        # GitHub answers 200 also for errors; the format follows the Accept header.
        accept = (req.header("Accept") or "").lower()
        if "application/json" in accept:
            return Response.json(200, result)
        if "application/xml" in accept:
            xml = "<OAuth>" + "".join("<%s>%s</%s>" % (k, html_escape(v), k)
                                      for k, v in result.items()) + "</OAuth>"
            return Response.text(200, xml, "application/xml; charset=utf-8")
        return Response.text(200, urllib.parse.urlencode(result),
                             "application/x-www-form-urlencoded; charset=utf-8")


def json_text(value):
    return json.dumps(value, ensure_ascii=False)
