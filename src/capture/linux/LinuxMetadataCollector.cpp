/*
 * Collects system metadata for a capture: host and user name from libc, the distribution's pretty
 * name and kernel release, and the title and process of the window the user works in.
 * gatherSystemInfo fills the fields that need no X server first, then opens an XSession. The
 * XSession borrows Qt's xcb connection or opens its own, interns its atoms without creating any,
 * finds the active window and reads its title. The window's _NET_WM_PID is turned into a name
 * through /proc only when its WM_CLIENT_MACHINE matches this host. Every text is cleaned and cut
 * to a byte limit before it is stored.
 */
#include "capture/linux/LinuxMetadataCollector.h"

#include "util/Utf8.h"

#include <QByteArrayView>
#include <QGuiApplication>
#include <QString>

#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace quorvex {

namespace {

// Byte limits the stored texts keep, on character boundaries.
constexpr std::size_t maxTitleBytes = 255;
constexpr std::size_t maxProcessBytes = 259;
constexpr std::size_t maxPrettyNameBytes = 255;
constexpr std::size_t maxKernelBytes = 63;

// Each byte becomes the code point of the same value, so bytes of 0x80 and above grow to two UTF-8
// bytes: 0xE9 becomes C3 A9, "é".
std::string latin1ToUtf8(std::string_view bytes)
{
    return QString::fromLatin1(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toStdString();
}

std::string hostName()
{
    // The buffer is zero-filled and one byte larger than the length passed, so its last byte stays
    // a terminator even if gethostname cuts a long name without writing one.
    std::array<char, HOST_NAME_MAX + 1> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return {};
    }
    return utf8::cleaned(buffer.data());
}

std::string userName()
{
    // sysconf yields -1 when the system gives no suggestion; 16384 bytes is then the starting
    // size.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    // On ERANGE the buffer doubles until it reaches 1 MiB. From 16384 that is six doublings, and
    // an ERANGE at 1048576 ends the loop with rc still nonzero, so the name comes back empty.
    while ((rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // rc 0 with found still null means the effective uid has no passwd entry; that too gives an
    // empty name.
    if (rc != 0 || found == nullptr || entry.pw_name == nullptr) {
        return {};
    }
    return utf8::cleaned(entry.pw_name);
}

std::optional<std::string> readSmallFile(const char* path)
{
    // Returns nullopt only when the file cannot be opened. An empty file gives an empty string,
    // and in getOsVersion that means the second path is not tried.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 4096> chunk{};
    // os-release and /proc files are small; the cap keeps a strange file from costing much.
    while (text.size() < 65536) {
        in.read(chunk.data(), chunk.size());
        // A short final read sets failbit, but gcount still counts its bytes, which are appended;
        // the next read then reports 0 and ends the loop. The cap is checked only between chunks,
        // so at most 16 chunks of 4096 bytes are kept.
        if (in.gcount() <= 0) {
            break;
        }
        text.append(chunk.data(), std::size_t(in.gcount()));
    }
    return text;
}

// The value of an os-release assignment, which follows shell quoting: "double" with backslash
// escapes, 'single' taken literally, or a bare word with backslash escapes.
std::string unquoteShellValue(std::string_view raw)
{
    // quote holds the open quote character, or 0 outside quotes. Example: the raw text "Foo \"X\""
    // # c yields Foo "X". The double quotes are dropped, each backslash keeps the quote after it,
    // and the unquoted space ends the value before the comment.
    std::string value;
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                value += c;
            }
        } else if (c == '\\' && i + 1 < raw.size()) {
            value += raw[++i];
        } else if (c == '"') {
            quote = quote == '"' ? 0 : '"';
        } else if (c == '\'' && quote == 0) {
            quote = '\'';
        } else if (quote == 0 && (c == ' ' || c == '\t' || c == '#')) {
            // A blank or '#' ends the value only outside quotes. Inside double quotes they fall to
            // the last branch and are kept, and so is a single quote.
            break;
        } else {
            value += c;
        }
    }
    return value;
}

// Splits the text into lines, strips leading blanks and a trailing \r, and takes only lines that
// begin exactly with PRETTY_NAME=. A commented-out "#PRETTY_NAME=" line, or one with a blank
// before '=', is therefore ignored. The result is empty when no line matches.
std::string prettyName(std::string_view osRelease)
{
    std::string pretty;
    std::size_t start = 0;
    while (start < osRelease.size()) {
        std::size_t end = osRelease.find('\n', start);
        if (end == std::string_view::npos) {
            end = osRelease.size();
        }
        std::string_view line = osRelease.substr(start, end - start);
        // After the last line, end equals the size, so start moves past it and the loop ends; a
        // final line without a newline is still read.
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        constexpr std::string_view key = "PRETTY_NAME=";
        if (line.substr(0, key.size()) == key) {
            // A later assignment overrides an earlier one, as when the file is sourced.
            pretty = unquoteShellValue(line.substr(key.size()));
        }
    }
    return pretty;
}

std::string kernelRelease()
{
    utsname names{};
    if (::uname(&names) != 0) {
        return {};
    }
    // uname fills fixed NUL-terminated arrays; the release is cleaned and shortened later, in
    // osVersionFrom.
    return names.release;
}

// The executable's file name, else the kernel's command name of the process.
std::string processName(std::uint32_t pid)
{
    // 0 is what XSession::pid returns when the window has no usable _NET_WM_PID. Values above
    // INT_MAX do not fit pid_t and name no /proc entry.
    if (pid == 0 || pid > std::uint32_t(INT_MAX)) {
        return {};
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    std::array<char, PATH_MAX> target{};
    // readlink writes no terminator, so only length bytes are used. It returns -1 when the link
    // cannot be read, and the name then comes from comm.
    const ssize_t length = ::readlink((proc + "/exe").c_str(), target.data(), target.size() - 1);
    std::string name;
    if (length > 0) {
        std::string_view path(target.data(), std::size_t(length));
        // The kernel appends this marker to the link target when the executable has been deleted
        // or replaced, so "/usr/bin/foo (deleted)" still gives foo.
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
            path.remove_suffix(deleted.size());
        }
        const std::size_t slash = path.rfind('/');
        name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    if (name.empty()) {
        // comm holds the kernel's short command name followed by a newline, which is stripped
        // together with any NUL bytes.
        if (auto comm = readSmallFile((proc + "/comm").c_str())) {
            name = *comm;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
                name.pop_back();
            }
        }
    }
    return utf8::truncate(utf8::cleaned(name), maxProcessBytes);
}

// Whether a window's WM_CLIENT_MACHINE names this host, so that its _NET_WM_PID is one of ours.
bool sameMachine(std::string_view clientMachine, std::string_view host)
{
    // Two names match when they are equal or when one is the other followed by a domain. Host
    // "box" matches client "box.lan" and the reverse, but not "boxer", since the character after
    // the prefix must be a dot.
    auto startsWithDomainOf = [](std::string_view longer, std::string_view shorter) {
        return longer.size() > shorter.size() && longer.substr(0, shorter.size()) == shorter &&
               longer[shorter.size()] == '.';
    };
    return clientMachine == host || startsWithDomainOf(clientMachine, host) ||
           startsWithDomainOf(host, clientMachine);
}

// One property reply's value: the type and format the server reported, and the raw bytes. The
// server delivers 32-bit values in the client's byte order, which lets callers memcpy them.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

// The X server as this collector reads it: Qt's connection when the application runs on xcb
// (the same display Qt shows its windows on), else a connection of its own to $DISPLAY for the
// length of one reading.
class XSession {
public:
    // Connects, lists the roots and interns the five atoms. A failure leaves the roots empty or an
    // atom NONE, and every reader checks for those.
    XSession()
    {
        if (auto* app = qGuiApp) {
            if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>()) {
                m_connection = x11->connection();
            }
        }
        if (m_connection == nullptr) {
            // xcb_connect uses $DISPLAY and, on failure, returns a connection in an error state
            // rather than null; m_owned makes the destructor disconnect it in either case.
            m_connection = xcb_connect(nullptr, nullptr);
            m_owned = true;
        }
        if (xcb_connection_has_error(m_connection) != 0) {
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (; it.rem > 0; xcb_screen_next(&it)) {
            m_roots.push_back(it.data->root);
        }
        const std::array<const char*, 5> names{"_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
                                               "_NET_WM_PID", "COMPOUND_TEXT"};
        // All five requests go out before any reply is read, so the lookups cost one round trip.
        std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            // only_if_exists: reading must not create atoms on the server.
            cookies[i] =
                xcb_intern_atom(m_connection, 1, std::uint16_t(std::strlen(names[i])), names[i]);
        }
        std::array<xcb_atom_t*, names.size()> targets{&m_netActiveWindow, &m_netWmName,
                                                      &m_utf8String, &m_netWmPid, &m_compoundText};
        for (std::size_t i = 0; i < names.size(); ++i) {
            // With only_if_exists, a name the server does not know comes back as atom 0,
            // XCB_ATOM_NONE; a failed reply also leaves the field NONE.
            if (auto* reply = xcb_intern_atom_reply(m_connection, cookies[i], nullptr)) {
                *targets[i] = reply->atom;
                std::free(reply);
            }
        }
    }

    ~XSession()
    {
        if (m_owned && m_connection != nullptr) {
            xcb_disconnect(m_connection);
        }
    }

    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool usable() const { return !m_roots.empty(); }

    // The window the user works in: the window manager's _NET_ACTIVE_WINDOW, else the window with
    // the input focus, climbing to the first ancestor that carries a title.
    xcb_window_t activeWindow()
    {
        for (xcb_window_t root : m_roots) {
            // Without the atom no root can carry the property, so the search goes straight to the
            // input focus.
            if (m_netActiveWindow == XCB_ATOM_NONE) {
                break;
            }
            // One 32-bit unit holds a single window id. The first root with a nonzero active
            // window wins.
            auto active = property(root, m_netActiveWindow, XCB_ATOM_WINDOW, 1);
            if (active && active->format == 32 && active->bytes.size() >= 4) {
                xcb_window_t window = 0;
                std::memcpy(&window, active->bytes.data(), 4);
                if (window != XCB_WINDOW_NONE) {
                    return window;
                }
            }
        }
        return focusedTitledWindow();
    }

    // Prefers _NET_WM_NAME as UTF8_STRING, passed through utf8::valid. An empty or absent one
    // falls back to WM_NAME of any type, decoded according to its type.
    std::string title(xcb_window_t window)
    {
        std::string text;
        if (m_netWmName != XCB_ATOM_NONE && m_utf8String != XCB_ATOM_NONE) {
            if (auto name = property(window, m_netWmName, m_utf8String, titleReadLength)) {
                text = utf8::valid(name->bytes);
            }
        }
        if (text.empty()) {
            if (auto name = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY,
                                     titleReadLength)) {
                text = decodeTextProperty(*name);
            }
        }
        return utf8::truncate(utf8::cleaned(text), maxTitleBytes);
    }

    std::uint32_t pid(xcb_window_t window)
    {
        if (m_netWmPid == XCB_ATOM_NONE) {
            return 0;
        }
        auto value = property(window, m_netWmPid, XCB_ATOM_CARDINAL, 1);
        // A missing, mistyped or short property gives 0, which processName turns into an empty
        // name.
        if (!value || value->format != 32 || value->bytes.size() < 4) {
            return 0;
        }
        std::uint32_t pid = 0;
        std::memcpy(&pid, value->bytes.data(), 4);
        return pid;
    }

    std::optional<std::string> clientMachine(xcb_window_t window)
    {
        // Reads up to 64 units, 256 bytes, of any type. Trailing NUL bytes are dropped so that a
        // terminated name still compares equal in sameMachine.
        auto value = property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 64);
        if (!value) {
            return std::nullopt;
        }
        std::string text = value->bytes;
        while (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        // A present but empty property gives an empty string, which gatherSystemInfo treats like a
        // missing one.
        return text;
    }

private:
    // Enough for the stored title even after Latin-1 doubles its bytes.
    static constexpr std::uint32_t titleReadLength = 1024;

    std::optional<Property> property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type,
                                     std::uint32_t longLength)
    {
        // delete is 0, so reading never removes the property. When the stored type differs from
        // the requested one, the server reports the real type with no data, and the type test
        // below turns that into nullopt. An absent property also gives nullopt, since its type is
        // NONE.
        auto cookie = xcb_get_property(m_connection, 0, window, atom, type, 0, longLength);
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, &error);
        std::free(error); // a window that is gone reads as having no such property
        if (reply == nullptr) {
            return std::nullopt;
        }
        std::optional<Property> result;
        if (reply->type != XCB_ATOM_NONE &&
            (type == XCB_GET_PROPERTY_TYPE_ANY || reply->type == type)) {
            const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
            // The length is in bytes for every format, so it sizes the string directly.
            const int length = xcb_get_property_value_length(reply);
            result = Property{reply->type, reply->format,
                              std::string(data, std::size_t(length > 0 ? length : 0))};
        }
        std::free(reply);
        return result;
    }

    // WM_NAME comes as STRING (ISO 8859-1 by ICCCM), as UTF8_STRING from newer clients, or as
    // COMPOUND_TEXT, which without escape sequences is ISO 8859-1 too.
    std::string decodeTextProperty(const Property& value) const
    {
        // Text properties use 8-bit units; any other format has no text to decode.
        if (value.format != 8) {
            return {};
        }
        // An escape byte marks charset switches inside COMPOUND_TEXT, which this decoder does not
        // interpret. Such text, UTF8_STRING and any other type go through utf8::valid instead.
        const bool plainCompound = value.type == m_compoundText &&
                                   m_compoundText != XCB_ATOM_NONE &&
                                   value.bytes.find('\x1b') == std::string::npos;
        if (value.type == XCB_ATOM_STRING || plainCompound) {
            return latin1ToUtf8(value.bytes);
        }
        return utf8::valid(value.bytes);
    }

    // Asks for a single unit, because only whether the value is non-empty matters here.
    bool hasTitle(xcb_window_t window)
    {
        if (m_netWmName != XCB_ATOM_NONE && m_utf8String != XCB_ATOM_NONE) {
            if (auto name = property(window, m_netWmName, m_utf8String, 1);
                name && !name->bytes.empty()) {
                return true;
            }
        }
        auto name = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1);
        return name && !name->bytes.empty();
    }

    bool isRoot(xcb_window_t window) const
    {
        for (xcb_window_t root : m_roots) {
            if (root == window) {
                return true;
            }
        }
        return false;
    }

    // The focus may be None, PointerRoot or a root, and none of these is an application window.
    // Otherwise the walk goes from the focused window up through its parents until one has a
    // title; reaching a root or a failed tree query gives no window.
    xcb_window_t focusedTitledWindow()
    {
        auto focusCookie = xcb_get_input_focus(m_connection);
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(m_connection, focusCookie, nullptr);
        if (focus == nullptr) {
            return XCB_WINDOW_NONE;
        }
        xcb_window_t window = focus->focus;
        std::free(focus);
        // A deep chain means something is wrong; the walk gives up rather than loop.
        for (int depth = 0; depth < 64; ++depth) {
            if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT ||
                isRoot(window)) {
                return XCB_WINDOW_NONE;
            }
            if (hasTitle(window)) {
                return window;
            }
            auto treeCookie = xcb_query_tree(m_connection, window);
            xcb_generic_error_t* error = nullptr;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, treeCookie, &error);
            std::free(error);
            if (tree == nullptr) {
                return XCB_WINDOW_NONE;
            }
            // A top-level window's parent is the root, which the next pass recognises and turns
            // into no window.
            window = tree->parent;
            std::free(tree);
        }
        return XCB_WINDOW_NONE;
    }

    xcb_connection_t* m_connection = nullptr;
    // Set only when the constructor opened the connection itself, so the destructor never closes
    // Qt's.
    bool m_owned = false;
    // One root per X screen; empty when the connection failed, which is what usable() reports.
    std::vector<xcb_window_t> m_roots;
    xcb_atom_t m_netActiveWindow = XCB_ATOM_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
    xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
    xcb_atom_t m_compoundText = XCB_ATOM_NONE;
};

} // namespace

// The same fields as gatherSystemInfo, in the map form SystemMetadata::toMap gives them.
std::map<std::string, std::string> LinuxMetadataCollector::collect()
{
    return gatherSystemInfo().toMap();
}

SystemMetadata LinuxMetadataCollector::gatherSystemInfo()
{
    SystemMetadata info;
    // The fields that need no X server are filled first, so they are set even when no display can
    // be reached.
    info.timestamp = currentTime();
    info.hostname = hostName();
    info.username = userName();
    info.osName = "Linux";
    info.osVersion = getOsVersion();

    // The session lives until this function returns, so a connection it opened itself is closed
    // then.
    XSession x;
    if (!x.usable()) {
        return info;
    }
    const xcb_window_t window = x.activeWindow();
    if (window == XCB_WINDOW_NONE) {
        return info;
    }
    info.activeWindow = x.title(window);
    // _NET_WM_PID is only meaningful on the machine the client runs on.
    const auto machine = x.clientMachine(window);
    // A window with no WM_CLIENT_MACHINE, or an empty one, counts as local. When hostName failed
    // and gave an empty string, a client name such as "box" does not match, and the process stays
    // empty.
    if (!machine || machine->empty() || sameMachine(*machine, info.hostname)) {
        info.activeProcess = processName(x.pid(window));
    }
    return info;
}

std::string LinuxMetadataCollector::getOsVersion()
{
    // When /etc/os-release cannot be opened, /usr/lib/os-release is tried. When neither opens, the
    // empty text makes the version plain "Linux" with the kernel suffix.
    auto osRelease = readSmallFile("/etc/os-release");
    if (!osRelease) {
        osRelease = readSmallFile("/usr/lib/os-release");
    }
    return osVersionFrom(osRelease.value_or(std::string()), kernelRelease());
}

std::string LinuxMetadataCollector::osVersionFrom(std::string_view osRelease,
                                                  std::string_view kernelRelease)
{
    // Example: no PRETTY_NAME and kernel "6.8.0" give "Linux (Kernel 6.8.0)". A kernel release
    // that cleans to nothing leaves just the name.
    std::string version = utf8::truncate(utf8::cleaned(prettyName(osRelease)), maxPrettyNameBytes);
    if (version.empty()) {
        version = "Linux";
    }
    const std::string kernel = utf8::truncate(utf8::cleaned(kernelRelease), maxKernelBytes);
    if (!kernel.empty()) {
        version += " (Kernel " + kernel + ")";
    }
    return version;
}

} // namespace quorvex
