#include "providers/ProviderText.h"

#include "util/Utf8.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>

namespace quorvex::provider_text {

namespace {

// The form-data rule browsers apply to a file name in a quoted header value, so a name can
// never end the header or add one.
std::string quotedFileName(std::string_view name)
{
    std::string quoted;
    for (const char c : name) {
        switch (c) {
        case '"':
            quoted += "%22";
            break;
        case '\r':
            quoted += "%0D";
            break;
        case '\n':
            quoted += "%0A";
            break;
        default:
            quoted += c;
        }
    }
    return quoted;
}

// The text with every control character, C0 and C1 (U+0080 to U+009F), and the Unicode line
// and paragraph separators turned into one space each. Invalid bytes are left as they are.
std::string withoutControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
            continue;
        }
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += ' ';
                ++i;
                continue;
            }
        }
        if (byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += ' ';
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string lowered(std::string_view text)
{
    std::string low(text);
    std::transform(low.begin(), low.end(), low.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return low;
}

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The charset parameter of a Content-Type, lower-cased and unquoted; empty when there is none.
std::string charsetOf(std::string_view contentType)
{
    std::size_t start = contentType.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = contentType.find(';', start + 1);
        const std::string_view parameter = trimmed(contentType.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            lowered(trimmed(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trimmed(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return lowered(value);
        }
        start = end;
    }
    return {};
}

// UTF-16 without a byte-order mark is big-endian by its standard, yet servers on little-endian
// machines send it so: the side on which an explanation's ASCII letters have their zero bytes
// tells.
const char* utf16Order(std::string_view body)
{
    if (body.size() >= 2 &&
        ((body[0] == '\xFF' && body[1] == '\xFE') || (body[0] == '\xFE' && body[1] == '\xFF'))) {
        return "UTF-16"; // the mark decides
    }
    std::size_t evenZeros = 0;
    std::size_t oddZeros = 0;
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
        evenZeros += body[i] == '\0' ? 1 : 0;
        oddZeros += body[i + 1] == '\0' ? 1 : 0;
    }
    return evenZeros > oddZeros ? "UTF-16BE" : "UTF-16LE";
}

} // namespace

std::optional<std::string> utf8Body(std::string_view body, std::string_view contentType)
{
    const std::string charset = charsetOf(contentType);
    if (charset.empty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(charset == "utf-16" ? utf16Order(body) : charset.c_str());
    if (!decoder.isValid()) {
        return utf8::valid(body);
    }
    if (std::string_view(decoder.name()) == "UTF-8") {
        return std::nullopt;
    }
    const QString text = decoder.decode(QByteArrayView(body.data(), qsizetype(body.size())));
    return text.toStdString();
}

std::string codeSpan(std::string_view text)
{
    const std::string value = withoutControls(text);
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : value) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    // A span that starts or ends with a backtick needs a space between it and the fence; one
    // space on each side is stripped again when the span is shown.
    const bool pad = !value.empty() && (value.front() == '`' || value.back() == '`' ||
                                        (value.front() == ' ' && value.back() == ' '));
    const char* const space = pad ? " " : "";
    return fence + space + value + space + fence;
}

std::string trackerMessage(std::string_view text, std::size_t maxBytes)
{
    // A refusal in Latin-1 (a proxy's page) must not keep the record that quotes it from
    // being written.
    std::string message;
    for (const char c : utf8::cleaned(text)) {
        if (c == ' ' && (message.empty() || message.back() == ' ')) {
            continue;
        }
        message += c;
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    if (message.size() > maxBytes) {
        message = utf8::truncate(message, maxBytes) + "...";
    }
    return message;
}

std::string redact(std::string text, std::initializer_list<std::string_view> secrets)
{
    static constexpr std::string_view mask = "[redacted]";
    for (const std::string_view secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + mask.size())) {
            text.replace(at, secret.size(), mask);
        }
    }
    return text;
}

Error redact(Error error, std::initializer_list<std::string_view> secrets)
{
    error.message = redact(std::move(error.message), secrets);
    error.details = redact(std::move(error.details), secrets);
    return error;
}

std::string issueBody(const IssueRequest& request, KeyColon colon)
{
    const char* const keyEnd = colon == KeyColon::AfterBold ? "**: " : ":** ";
    std::string body = request.description + "\n\n---\n**System Information:**\n";
    for (const auto& [key, value] : request.metadata.toMap()) {
        if (!value.empty()) {
            body.append("- **").append(key).append(keyEnd).append(codeSpan(value)).append("\n");
        }
    }
    return body;
}

std::string formDataBody(std::string_view boundary, const FormFile& file)
{
    std::string body;
    body.reserve(file.content.size() + 512);
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"").append(file.name);
    body.append("\"; filename=\"").append(quotedFileName(file.fileName)).append("\"\r\n");
    body.append("Content-Type: ").append(file.contentType).append("\r\n\r\n");
    body.append(file.content);
    body.append("\r\n--").append(boundary).append("--\r\n");
    return body;
}

std::string singleLine(std::string_view text)
{
    return withoutControls(text);
}

ImageKind imageKind(const ScreenshotAttachment& screenshot)
{
    static constexpr ImageKind png{"png", "image/png"};
    static constexpr ImageKind jpeg{"jpg", "image/jpeg"};
    const auto kindOf = [](std::string name) -> const ImageKind* {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "png") {
            return &png;
        }
        if (name == "jpg" || name == "jpeg") {
            return &jpeg;
        }
        return nullptr;
    };
    const std::string& path = screenshot.filePath;
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && path.find_first_of("/\\", dot) == std::string::npos) {
        if (const ImageKind* kind = kindOf(path.substr(dot + 1))) {
            return *kind;
        }
    }
    if (const ImageKind* kind = kindOf(screenshot.format)) {
        return *kind;
    }
    return png;
}

} // namespace quorvex::provider_text
