"""Fake Atlassian cloud: Jira REST v3 behind the API gateway, accessible-resources and OAuth 2.0."""

import urllib.parse

from tracker_core import (Abort, Response, SeedError, html_escape, jira_now, match_route,
                          parse_multipart, random_alnum, random_hex, redirect_back, require_dict,
                          require_list, require_str, seg)

JSON_TYPE = "application/json;charset=UTF-8"
GATEWAY_UNAUTHORIZED = {"code": 401, "message": "Unauthorized"}
DEFAULT_SCOPES = ["read:jira-user", "read:jira-work", "write:jira-work"]
MAX_SUMMARY = 255
# Project search pages hold at most 50 projects, whatever maxResults asks for.
MAX_PROJECT_PAGE = 50
# A site's attachment size limit unless seeded otherwise (Jira Cloud's default is 1 GB).
DEFAULT_ATTACHMENT_LIMIT = 1 << 30

JIRA_ROUTES = [
    ("GET", r"/project/search", "search_projects"),
    ("GET", r"/project/([^/]+)", "get_project"),
    ("GET", r"/issuetype/project", "issue_types_for_project"),
    ("POST", r"/issue", "create_issue"),
    ("GET", r"/issue/([^/]+)", "get_issue"),
    ("POST", r"/issue/([^/]+)/attachments", "add_attachments"),
    ("GET", r"/attachment/content/([^/]+)", "attachment_content"),
    ("GET", r"/myself", "myself"),
]

ISSUE_FIELDS = ("project", "issuetype", "summary", "description", "labels")

ADF_INLINE = {"text", "hardBreak", "mention", "emoji", "inlineCard", "date", "status"}
ADF_BLOCK = {"paragraph", "heading", "bulletList", "orderedList", "rule", "codeBlock",
             "blockquote", "panel", "table", "mediaSingle", "mediaGroup", "expand"}
ADF_OTHER = {"listItem", "tableRow", "tableCell", "tableHeader", "media"}
ADF_MARKS = {"strong", "em", "code", "link", "strike", "underline", "subsup", "textColor"}


def jira_error(status, messages=None, errors=None):
    return Abort(Response.json(status, {"errorMessages": messages or [], "errors": errors or {}},
                               JSON_TYPE))


def adf_problem(doc):
    """Why `doc` is not an Atlassian Document that Jira accepts, or None."""
    if not isinstance(doc, dict) or doc.get("type") != "doc" or doc.get("version") != 1:
        return "root"
    if not isinstance(doc.get("content"), list):
        return "root content"

    def check(node, allowed):
        if not isinstance(node, dict) or not isinstance(node.get("type"), str):
            return "node"
        kind = node["type"]
        if kind not in allowed:
            return "node type " + kind
        if kind == "text":
            if not isinstance(node.get("text"), str) or node["text"] == "":
                return "empty text"
            # A line break is a hardBreak node; Jira's validator refuses one inside a text.
            if "\n" in node["text"] or "\r" in node["text"]:
                return "line break in text"
            if "content" in node:
                return "text content"
            marks = node.get("marks", [])
            if not isinstance(marks, list) or any(
                    not isinstance(m, dict) or m.get("type") not in ADF_MARKS for m in marks):
                return "marks"
            return None
        if "marks" in node and kind not in ("paragraph", "heading"):
            return "marks on " + kind
        if kind == "hardBreak" and node.get("attrs", {}) not in ({}, {"text": "\n"}):
            return "hardBreak attrs"
        content = node.get("content", [])
        if not isinstance(content, list):
            return "content of " + kind
        if kind in ("bulletList", "orderedList"):
            children, need = {"listItem"}, True
        elif kind == "listItem":
            children, need = ADF_BLOCK, True
        elif kind in ("paragraph", "heading"):
            children, need = ADF_INLINE, False
        elif kind in ("rule", "hardBreak"):
            children, need = set(), False
        else:
            children, need = ADF_BLOCK | ADF_INLINE | ADF_OTHER, False
        if need and not content:
            return "empty " + kind
        if not children and content:
            return "content in " + kind
        for child in content:
            problem = check(child, children)
            if problem:
                return problem
        return None

    for node in doc["content"]:
        problem = check(node, ADF_BLOCK)
        if problem:
            return problem
    return None


class Atlassian:
    def __init__(self, tracker):
        self.tracker = tracker
        self.clear()

    def clear(self):
        self.tokens = {}
        self.refresh_tokens = {}
        self.sites = {}
        self.apps = {}
        self.codes = {}
        self.authorize = "approve"
        self.next_id = 10500
        self.attachments = {}

    @property
    def base(self):
        return self.tracker.base_url

    def new_id(self):
        self.next_id += 1
        return str(self.next_id)

    # ---- seeding -------------------------------------------------------------------------

    def seed(self, doc):
        doc = require_dict(doc, "atlassian", ("sites", "tokens", "apps", "codes", "refreshTokens",
                                              "authorize"))
        for site in require_list(doc.get("sites"), "atlassian.sites"):
            self.seed_site(require_dict(site, "a site",
                                        ("id", "name", "url", "projects", "attachmentLimit",
                                         "endlessPages")))
        for entry in require_list(doc.get("tokens"), "atlassian.tokens"):
            entry = require_dict(entry, "an atlassian token",
                                 ("token", "sites", "scopes", "accountId"))
            token = require_str(entry, "token", "an atlassian token")
            sites = entry.get("sites")
            if sites is not None:
                sites = [str(s) for s in require_list(sites, "token sites")]
            self.tokens[token] = {"sites": sites, "scopes": entry.get("scopes", DEFAULT_SCOPES),
                                  "account_id": entry.get("accountId", "5b10ac8d82e05b22cc7d4ef5")}
        for app in require_list(doc.get("apps"), "atlassian.apps"):
            app = require_dict(app, "an atlassian app",
                               ("clientId", "clientSecret", "callbackUrls", "sites"))
            callbacks = app.get("callbackUrls", ["http://127.0.0.1:12321/callback",
                                                 "http://localhost:12321/callback"])
            self.apps[require_str(app, "clientId", "an atlassian app")] = {
                "secret": require_str(app, "clientSecret", "an atlassian app"),
                "callbacks": require_list(callbacks, "callbackUrls"),
                "sites": app.get("sites")}
        for code in require_list(doc.get("codes"), "atlassian.codes"):
            code = require_dict(code, "an atlassian code",
                                ("code", "clientId", "redirectUri", "scope"))
            self.codes[require_str(code, "code", "an atlassian code")] = {
                "client_id": require_str(code, "clientId", "an atlassian code"),
                "redirect_uri": code.get("redirectUri"),
                "scope": code.get("scope", " ".join(DEFAULT_SCOPES))}
        for entry in require_list(doc.get("refreshTokens"), "atlassian.refreshTokens"):
            entry = require_dict(entry, "an atlassian refresh token", ("token", "clientId", "scope"))
            self.refresh_tokens[require_str(entry, "token", "an atlassian refresh token")] = {
                "client_id": require_str(entry, "clientId", "an atlassian refresh token"),
                "scope": entry.get("scope", " ".join(DEFAULT_SCOPES + ["offline_access"]))}
        if "authorize" in doc:
            if doc["authorize"] not in ("approve", "deny"):
                raise SeedError("atlassian.authorize is \"approve\" or \"deny\"")
            self.authorize = doc["authorize"]

    def seed_site(self, given):
        cloud_id = require_str(given, "id", "a site")
        site = self.sites.get(cloud_id)
        if site is None:
            name = given.get("name", "site")
            site = {"id": cloud_id, "name": name, "url": "https://%s.atlassian.net" % name,
                    "avatar": "https://site-admin-avatar-cdn.prod.public.atl-paas.net/avatars/"
                              "240/rocket.png", "projects": {}, "issues": {},
                    "attachment_limit": DEFAULT_ATTACHMENT_LIMIT}
            self.sites[cloud_id] = site
        for field in ("name", "url"):
            if field in given:
                site[field] = given[field]
        if "attachmentLimit" in given:
            limit = given["attachmentLimit"]
            if not isinstance(limit, int) or isinstance(limit, bool) or limit < 0:
                raise SeedError("attachmentLimit is a number of bytes")
            site["attachment_limit"] = limit
        if "endlessPages" in given:
            count = given["endlessPages"]
            if not isinstance(count, int) or isinstance(count, bool) or count < 0:
                raise SeedError("endlessPages is a number of projects")
            site["endless_pages"] = count
        for project in require_list(given.get("projects"), "projects"):
            project = require_dict(project, "a project",
                                   ("id", "key", "name", "issueTypes", "omitIssueTypes"))
            project_id = str(require_str(project, "id", "a project"))
            existing = site["projects"].get(project_id)
            if existing is None:
                existing = {"id": project_id, "key": require_str(project, "key", "a project"),
                            "name": project.get("name", project_id), "issue_types": [],
                            "omit_issue_types": False, "next_number": 1}
                site["projects"][project_id] = existing
            for field, source in (("key", "key"), ("name", "name"),
                                  ("omit_issue_types", "omitIssueTypes")):
                if source in project:
                    existing[field] = project[source]
            if "issueTypes" in project:
                existing["issue_types"] = []
                for kind in require_list(project["issueTypes"], "issueTypes"):
                    kind = require_dict(kind, "an issue type",
                                        ("id", "name", "subtask", "description"))
                    existing["issue_types"].append({
                        "id": str(require_str(kind, "id", "an issue type")),
                        "name": require_str(kind, "name", "an issue type"),
                        "subtask": bool(kind.get("subtask", False)),
                        "description": kind.get("description", "")})
        return site

    def state(self):
        return {
            "tokens": {t: v["sites"] for t, v in self.tokens.items()},
            "sites": [{"id": s["id"], "name": s["name"], "url": s["url"],
                       "projects": [{"id": p["id"], "key": p["key"], "name": p["name"],
                                     "issueTypes": [{"id": k["id"], "name": k["name"]}
                                                    for k in p["issue_types"]]}
                                    for p in s["projects"].values()],
                       "issues": [{"id": i["id"], "key": i["key"], "projectId": i["project"],
                                   "issueTypeId": i["issuetype"], "summary": i["summary"],
                                   "description": i["description"], "labels": i["labels"],
                                   "attachments": [{"id": a, "filename": self.attachments[a][
                                       "filename"], "mimeType": self.attachments[a]["mime"],
                                       "size": len(self.attachments[a]["content"])}
                                       for a in i["attachments"]]}
                                  for i in s["issues"].values()]}
                      for s in self.sites.values()],
            "apps": list(self.apps), "authorize": self.authorize}

    # ---- gateway ---------------------------------------------------------------------------

    def authenticate(self, req):
        value = req.header("Authorization", "")
        scheme, _, token = value.strip().partition(" ")
        entry = self.tokens.get(token.strip()) if scheme.lower() == "bearer" else None
        if entry is None:
            raise Abort(Response.json(401, GATEWAY_UNAUTHORIZED))
        return entry

    def sites_for(self, entry):
        if entry["sites"] is None:
            return list(self.sites.values())
        return [self.sites[s] for s in entry["sites"] if s in self.sites]

    def handle_api(self, req):
        try:
            entry = self.authenticate(req)
            if req.path == "/oauth/token/accessible-resources":
                if req.method != "GET":
                    raise jira_error(405)
                return Response.json(200, [
                    {"id": s["id"], "url": s["url"], "name": s["name"], "scopes": entry["scopes"],
                     "avatarUrl": s["avatar"]} for s in self.sites_for(entry)])
            pieces = req.path.split("/")
            # /ex/jira/{cloudId}/rest/api/3/...
            if len(pieces) < 7 or pieces[4:7] != ["rest", "api", "3"]:
                raise jira_error(404, ["Not Found"])
            cloud_id = urllib.parse.unquote(pieces[3])
            site = self.sites.get(cloud_id)
            if site is None or site not in self.sites_for(entry):
                raise Abort(Response.json(401, GATEWAY_UNAUTHORIZED))
            rest = "/" + "/".join(pieces[7:])
            sub = _SubRequest(req, rest)
            name, args = match_route(JIRA_ROUTES, sub)
            if name is None:
                raise jira_error(404, ["null for uri: %s%s" % (self.base, req.path)])
            if not name:
                raise jira_error(405)
            return getattr(self, name)(req, site, entry, *args)
        except Abort as abort:
            return abort.response

    def rest_base(self, site):
        return "%s/ex/jira/%s/rest/api/3" % (self.base, seg(site["id"]))

    def issue_type_json(self, site, kind, project=None):
        value = {"self": "%s/issuetype/%s" % (self.rest_base(site), kind["id"]), "id": kind["id"],
                 "description": kind["description"],
                 "iconUrl": "%s/images/icons/issuetypes/%s.png" % (site["url"],
                                                                  kind["name"].lower()),
                 "name": kind["name"], "untranslatedName": kind["name"],
                 "subtask": kind["subtask"], "avatarId": 10318,
                 "hierarchyLevel": -1 if kind["subtask"] else 0}
        if project is not None:
            value["scope"] = {"type": "PROJECT", "project": {"id": project["id"]}}
        return value

    def project_json(self, site, project, with_types):
        value = {
            "expand": "description,lead,issueTypes,url,projectKeys,permissions,insight",
            "self": "%s/project/%s" % (self.rest_base(site), project["id"]),
            "id": project["id"], "key": project["key"], "name": project["name"],
            "avatarUrls": {size: "%s/rest/api/3/universal_avatar/view/type/project/avatar/10400"
                                 "?size=%s" % (site["url"], label)
                           for size, label in (("48x48", "large"), ("24x24", "small"),
                                               ("16x16", "xsmall"), ("32x32", "medium"))},
            "projectTypeKey": "software", "simplified": False, "style": "classic",
            "isPrivate": False, "properties": {}}
        if with_types and not project["omit_issue_types"]:
            value["issueTypes"] = [self.issue_type_json(site, k) for k in project["issue_types"]]
        return value

    def find_project(self, site, id_or_key):
        for project in site["projects"].values():
            if project["id"] == id_or_key or project["key"].upper() == id_or_key.upper():
                return project
        what = "id" if id_or_key.isdigit() else "key"
        raise jira_error(404, ["No project could be found with %s '%s'." % (what, id_or_key)])

    def search_projects(self, req, site, entry):
        try:
            start = int(req.arg("startAt", "0"))
            size = int(req.arg("maxResults", "50"))
        except ValueError:
            raise jira_error(400, ["startAt and maxResults must be numbers."])
        start, size = max(start, 0), min(max(size, 0), MAX_PROJECT_PAGE)
        if site.get("endless_pages"):
            return self.endless_project_page(site, start)
        projects = list(site["projects"].values())
        text = req.arg("query")
        if text:
            projects = [p for p in projects
                        if text.lower() in p["name"].lower() or text.lower() in p["key"].lower()]
        order = req.arg("orderBy", "key")
        field = order.lstrip("+-")
        if field not in ("key", "name", "id"):
            raise jira_error(400, ["Invalid orderBy value: %s" % order])
        projects.sort(key=lambda p: int(p["id"]) if field == "id" and p["id"].isdigit()
                      else p[field].lower())
        if order.startswith("-"):
            projects.reverse()
        page = projects[start:start + size]
        last = start + size >= len(projects)
        expand = (req.arg("expand") or "").split(",")
        query = [(k, v) for k, v in req.query if k not in ("startAt", "maxResults")]
        url = "%s%s" % (self.base, req.path)

        def page_url(first):
            items = query + [("startAt", str(first)), ("maxResults", str(size))]
            return url + "?" + urllib.parse.urlencode(items)

        value = {"self": page_url(start), "maxResults": size, "startAt": start,
                 "total": len(projects), "isLast": last,
                 "values": [self.project_json(site, p, "issueTypes" in expand) for p in page]}
        if not last:
            value["nextPage"] = page_url(start + size)
        return Response.json(200, value, JSON_TYPE)

    def endless_project_page(self, site, start):
        """A search that never ends: every page holds new projects and is never the last."""
        count = site["endless_pages"]
        values = [{"id": str(900000 + start + i), "key": "E%d" % (start + i),
                   "name": "Endless %d" % (start + i)} for i in range(count)]
        return Response.json(200, {"maxResults": count, "startAt": start,
                                   "total": start + count + 1, "isLast": False, "values": values},
                             JSON_TYPE)

    def get_project(self, req, site, entry, id_or_key):
        project = self.find_project(site, id_or_key)
        return Response.json(200, self.project_json(site, project, True), JSON_TYPE)

    def issue_types_for_project(self, req, site, entry):
        project_id = req.arg("projectId")
        if not project_id:
            raise jira_error(400, ["The projectId parameter is required."])
        project = next((p for p in site["projects"].values() if p["id"] == project_id), None)
        if project is None:
            raise jira_error(404, ["No project could be found with id '%s'." % project_id])
        return Response.json(200, [self.issue_type_json(site, k, project)
                                   for k in project["issue_types"]], JSON_TYPE)

    def create_issue(self, req, site, entry):
        media, _ = req.media_type()
        if media != "application/json":
            return Response(415, b"")
        try:
            body = req.json_body()
        except ValueError as exc:
            raise jira_error(400, ["Unexpected character in request body: %s" % exc])
        if not isinstance(body, dict):
            raise jira_error(400, ["Can not deserialize instance of issue data out of the request "
                                   "body."])
        fields = body.get("fields", {})
        if not isinstance(fields, dict):
            raise jira_error(400, ["Field 'fields' must be an object."])
        errors = {}
        project = None
        ref = fields.get("project")
        if isinstance(ref, dict):
            wanted = ref.get("id", ref.get("key"))
            if isinstance(wanted, (str, int)):
                project = next((p for p in site["projects"].values()
                                if p["id"] == str(wanted) or p["key"] == str(wanted)), None)
        if project is None:
            errors["project"] = "Specify a valid project ID or key"
        kind = None
        ref = fields.get("issuetype")
        if not isinstance(ref, dict) or not ({"id", "name"} & ref.keys()):
            errors["issuetype"] = "Specify an issue type"
        elif project is not None:
            kind = next((k for k in project["issue_types"]
                         if k["id"] == str(ref.get("id")) or k["name"] == ref.get("name")), None)
            if kind is None:
                errors["issuetype"] = "The issue type selected is invalid."
        summary = fields.get("summary")
        if summary is not None and not isinstance(summary, str):
            errors["summary"] = "Operation value must be a string"
        elif summary is None or not summary.strip():
            errors["summary"] = "You must specify a summary of the issue."
        elif "\n" in summary or "\r" in summary:
            errors["summary"] = "The summary is invalid because it contains newline characters."
        elif len(summary) > MAX_SUMMARY:
            errors["summary"] = "Summary must be less than 255 characters."
        description = fields.get("description")
        if description is not None:
            if not isinstance(description, dict):
                errors["description"] = "Operation value must be an Atlassian Document"
            elif adf_problem(description):
                errors["description"] = "INVALID_INPUT"
        labels = fields.get("labels", [])
        if not isinstance(labels, list) or not all(isinstance(l, str) for l in labels):
            errors["labels"] = "Operation value must be an array of strings"
        else:
            for label in labels:
                if " " in label:
                    errors["labels"] = "The label '%s' contains spaces which is invalid." % label
        for name in fields:
            if name not in ISSUE_FIELDS:
                errors[name] = ("Field '%s' cannot be set. It is not on the appropriate screen, "
                                "or unknown." % name)
        if errors:
            raise jira_error(400, [], errors)
        issue_id = self.new_id()
        key = "%s-%d" % (project["key"], project["next_number"])
        project["next_number"] += 1
        site["issues"][issue_id] = {"id": issue_id, "key": key, "project": project["id"],
                                    "issuetype": kind["id"], "summary": summary,
                                    "description": description, "labels": labels,
                                    "created": jira_now(), "attachments": [],
                                    "account": entry["account_id"]}
        return Response.json(201, {"id": issue_id, "key": key,
                                   "self": "%s/issue/%s" % (self.rest_base(site), issue_id)},
                             JSON_TYPE)

    def find_issue(self, site, id_or_key):
        for issue in site["issues"].values():
            if issue["id"] == id_or_key or issue["key"].upper() == id_or_key.upper():
                return issue
        raise jira_error(404, ["Issue does not exist or you do not have permission to see it."])

    def user_json(self, site, account_id):
        return {"self": "%s/user?accountId=%s" % (self.rest_base(site), account_id),
                "accountId": account_id, "displayName": "Quorvex Tester", "active": True,
                "timeZone": "Europe/Berlin", "accountType": "atlassian"}

    def attachment_json(self, site, attachment_id):
        item = self.attachments[attachment_id]
        value = {"self": "%s/attachment/%s" % (self.rest_base(site), attachment_id),
                 "id": attachment_id, "filename": item["filename"],
                 "author": self.user_json(site, item["account"]), "created": item["created"],
                 "size": len(item["content"]), "mimeType": item["mime"],
                 "content": "%s/attachment/content/%s" % (self.rest_base(site), attachment_id)}
        if item["mime"].startswith("image/"):
            value["thumbnail"] = "%s/attachment/thumbnail/%s" % (self.rest_base(site),
                                                                 attachment_id)
        return value

    def get_issue(self, req, site, entry, id_or_key):
        issue = self.find_issue(site, id_or_key)
        project = site["projects"][issue["project"]]
        kind = next(k for k in project["issue_types"] if k["id"] == issue["issuetype"])
        return Response.json(200, {
            "expand": "renderedFields,names,schema,operations,editmeta,changelog",
            "id": issue["id"], "self": "%s/issue/%s" % (self.rest_base(site), issue["id"]),
            "key": issue["key"],
            "fields": {"summary": issue["summary"], "description": issue["description"],
                       "labels": issue["labels"], "created": issue["created"],
                       "issuetype": self.issue_type_json(site, kind),
                       "project": self.project_json(site, project, False),
                       "attachment": [self.attachment_json(site, a)
                                      for a in issue["attachments"]]}}, JSON_TYPE)

    def add_attachments(self, req, site, entry, id_or_key):
        if (req.header("X-Atlassian-Token") or "").strip().lower() not in ("no-check", "nocheck"):
            return Response.text(403, "XSRF check failed")
        issue = self.find_issue(site, id_or_key)
        media, _ = req.media_type()
        if media != "multipart/form-data":
            return Response(415, b"")
        try:
            req.parts = parse_multipart(req.body, req.header("Content-Type"))
        except ValueError as exc:
            raise jira_error(400, ["The multipart request could not be read: %s" % exc])
        files = [p for p in req.parts if p.name == "file" and p.filename is not None]
        if not files:
            raise jira_error(400, ["No attachments found in the request."])
        for part in files:
            if len(part.body) > site["attachment_limit"]:
                raise jira_error(413, ["The field file exceeds its maximum permitted size of %d "
                                       "bytes." % site["attachment_limit"]])
        created = []
        for part in files:
            attachment_id = self.new_id()
            self.attachments[attachment_id] = {
                "filename": part.filename, "content": part.body, "created": jira_now(),
                "mime": (part.content_type or "application/octet-stream").split(";")[0].strip(),
                "account": entry["account_id"]}
            issue["attachments"].append(attachment_id)
            created.append(self.attachment_json(site, attachment_id))
        return Response.json(200, created, JSON_TYPE)

    def attachment_content(self, req, site, entry, attachment_id):
        item = self.attachments.get(attachment_id)
        if item is None:
            raise jira_error(404, ["The attachment with id '%s' does not exist" % attachment_id])
        return Response(200, item["content"], item["mime"])

    def myself(self, req, site, entry):
        return Response.json(200, self.user_json(site, entry["account_id"]), JSON_TYPE)

    # ---- authorization server ------------------------------------------------------------

    def handle_auth(self, req):
        if req.path == "/authorize" and req.method == "GET":
            return self.authorize_page(req)
        if req.path == "/oauth/token" and req.method == "POST":
            return self.token(req)
        return Response.html(404, "Not found", "<h1>Not found</h1>")

    def authorize_page(self, req):
        app = self.apps.get(req.arg("client_id", ""))
        if app is None:
            return Response.html(400, "Something went wrong",
                                 "<h1>Something went wrong</h1><p>Invalid client_id.</p>")
        redirect = req.arg("redirect_uri", "")
        if redirect not in app["callbacks"]:
            return Response.html(400, "Something went wrong",
                                 "<h1>Something went wrong</h1><p>The redirect_uri %s does not "
                                 "match any callback URL of the app.</p>" % html_escape(redirect))
        state = req.arg("state")
        host = urllib.parse.urlsplit(self.base).hostname
        if req.arg("audience") not in ("api.atlassian.com", host):
            return redirect_back(redirect, [("error", "invalid_request"),
                                            ("error_description", "audience is not supported")],
                                 state)
        if req.arg("response_type") != "code":
            return redirect_back(redirect, [("error", "unsupported_response_type"),
                                            ("error_description", "response_type must be code")],
                                 state)
        scope = req.arg("scope", "")
        if not scope.strip():
            return redirect_back(redirect, [("error", "invalid_scope"),
                                            ("error_description", "scope is required")], state)
        if self.authorize == "deny":
            return redirect_back(redirect, [
                ("error", "access_denied"),
                ("error_description", "User did not authorize the request")], state)
        code = random_alnum(32)
        self.codes[code] = {"client_id": req.arg("client_id"), "redirect_uri": redirect,
                            "scope": scope}
        return redirect_back(redirect, [("code", code)], state)

    def token(self, req):
        media, _ = req.media_type()
        params = {}
        try:
            if media == "application/json":
                value = req.json_body()
                if not isinstance(value, dict):
                    raise ValueError("not an object")
                params = value
            elif media == "application/x-www-form-urlencoded":
                params = dict(urllib.parse.parse_qsl(req.body.decode("utf-8"),
                                                     keep_blank_values=True))
            else:
                raise ValueError("unsupported content type")
        except ValueError:
            return self.token_error(400, "invalid_request", "Malformed token request")
        grant_type = params.get("grant_type")
        if not grant_type:
            return self.token_error(400, "invalid_request", "Missing grant_type")
        if grant_type not in ("authorization_code", "refresh_token"):
            return self.token_error(400, "unsupported_grant_type",
                                    "Unsupported grant type: %s" % grant_type)
        app = self.apps.get(params.get("client_id") or "")
        if app is None or params.get("client_secret") != app["secret"]:
            return self.token_error(401, "access_denied", "Unauthorized")
        if grant_type == "refresh_token":
            # Rotating refresh tokens: each one works once, and its exchange issues the next.
            grant = self.refresh_tokens.pop(params.get("refresh_token") or "", None)
            if grant is None or grant["client_id"] != params["client_id"]:
                return self.token_error(403, "invalid_grant", "Unknown or invalid refresh token.")
        else:
            grant = self.codes.get(params.get("code") or "")
            if (grant is None or grant["client_id"] != params["client_id"]
                    or params.get("redirect_uri") != grant["redirect_uri"]):
                return self.token_error(403, "invalid_grant", "Invalid authorization code")
            del self.codes[params["code"]]
        token = "eyJ" + random_alnum(120)
        self.tokens[token] = {"sites": app["sites"], "scopes": grant["scope"].split(),
                              "account_id": "5b10ac8d82e05b22cc7d4ef5"}
        result = {"access_token": token, "expires_in": 3600, "token_type": "Bearer",
                  "scope": grant["scope"]}
        if "offline_access" in grant["scope"].split():
            refresh = random_hex(64)
            self.refresh_tokens[refresh] = {"client_id": params["client_id"],
                                            "scope": grant["scope"]}
            result["refresh_token"] = refresh
        return Response.json(200, result)

    @staticmethod
    def token_error(status, code, description):
        return Response.json(status, {"error": code, "error_description": description})


class _SubRequest:
    """The request seen from the REST base, so that routes read like Jira's own paths."""

    def __init__(self, req, path):
        self.method = req.method
        self.path = path

