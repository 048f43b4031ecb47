#include "providers/trello/TrelloHttpClient.h"

#include "providers/Endpoints.h"
#include "providers/ProvidersLog.h"
#include "providers/ProviderText.h"
#include "providers/RequestCancel.h"
#include "util/WorkerWait.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvex::trello {

namespace {

enum class Step { OpenSession, ParseUrl, Connect, CreateRequest, Send, Receive };

const char* messageOf(Step step)
{
    switch (step) {
    case Step::OpenSession:
        return "Failed to open HTTP session";
    case Step::ParseUrl:
        return "Failed to parse URL";
    case Step::Connect:
        return "Failed to connect";
    case Step::CreateRequest:
        return "Failed to create request";
    case Step::Send:
        return "Failed to send request";
    case Step::Receive:
        return "Failed to receive response";
    }
    return "Failed to send request";
}

// An upload's failure carries the curl code only for these steps; for the others its details
// stay empty, which is what its callers have always been given.
bool uploadKeepsNumber(Step step)
{
    return step == Step::OpenSession || step == Step::Send || step == Step::Receive;
}

// `cause` is what libcurl said went wrong; it joins the number in the details and goes to the
// log, so a certificate or network fault can be told from another.
Error stepError(Step step, CURLcode code, FailureKind kind, const std::string& cause = {})
{
    const bool upload = kind == FailureKind::Upload;
    const std::string why = cause.empty() ? curl_easy_strerror(code) : cause;
    qCWarning(lcProviders, "Trello request failed: %s: %s", messageOf(step), why.c_str());
    std::string details;
    if (!upload || uploadKeepsNumber(step)) {
        details = std::to_string(static_cast<unsigned>(code)) + ": " + why;
    }
    return Error(upload ? ErrorCode::ProviderUploadFailed : ErrorCode::ProviderRequestFailed,
                 messageOf(step), std::move(details));
}

// Which step of the exchange a failed transfer stands for. Certificate and handshake failures
// count as a failed send: the request never left the machine.
Step stepOf(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Step::ParseUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return Step::Connect;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
        return Step::Receive;
    default:
        return Step::Send;
    }
}

CURLcode globalInit()
{
    // A function-local static runs curl_global_init exactly once, whichever thread comes first.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using CertificateList = std::vector<std::unique_ptr<X509, X509Free>>;

CertificateList readExtraCertificates(const std::string& path)
{
    CertificateList certificates;
    if (BIO* bio = BIO_new_file(path.c_str(), "r")) {
        while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            certificates.emplace_back(certificate);
        }
        BIO_free(bio);
    }
    // The end of the file leaves an error on this thread's queue, which libcurl would otherwise
    // mistake for a failure of its own TLS calls.
    ERR_clear_error();
    if (certificates.empty()) {
        endpoints::warnNoExtraCertificates(path);
    }
    return certificates;
}

// Runs after libcurl has loaded the system's CAs into the context, so the extra ones are added
// to them rather than replacing them.
CURLcode addCertificates(CURL*, void* sslContext, void* userData)
{
    const auto* certificates = static_cast<const CertificateList*>(userData);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (const auto& certificate : *certificates) {
        X509_STORE_add_cert(store, certificate.get());
    }
    ERR_clear_error();
    return CURLE_OK;
}

struct Answer {
    std::string body;
    std::string contentType; // of the last header block
    int blockStatus = 0;
    bool headersDone = false; // the final status line and its headers have arrived
    bool outOfMemory = false;
    bool tooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userData)
{
    auto* answer = static_cast<Answer*>(userData);
    answer->headersDone = true;
    // An endless or huge answer is ended here rather than kept in memory.
    if (answer->body.size() + size * count > static_cast<std::size_t>(endpoints::maxAnswerBytes)) {
        answer->tooLarge = true;
        return 0;
    }
    try {
        answer->body.append(data, size * count);
    } catch (const std::bad_alloc&) {
        answer->outOfMemory = true;
        return 0;
    }
    return size * count;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userData)
{
    auto* answer = static_cast<Answer*>(userData);
    const std::string_view line(data, size * count);
    constexpr std::string_view contentType = "content-type:";
    if (line.starts_with("HTTP/")) {
        answer->blockStatus = 0;
        answer->contentType.clear();
        if (const auto space = line.find(' '); space != std::string_view::npos) {
            std::from_chars(line.data() + space + 1, line.data() + line.size(),
                            answer->blockStatus);
        }
    } else if ((line == "\r\n" || line == "\n") && answer->blockStatus >= 200) {
        // Interim 1xx blocks are followed by the real answer.
        answer->headersDone = true;
    } else if (line.size() > contentType.size() &&
               std::equal(contentType.begin(), contentType.end(), line.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               })) {
        std::string_view value = line.substr(contentType.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.remove_suffix(1);
        }
        answer->contentType = std::string(value);
    }
    return size * count;
}

struct Progress {
    std::uint64_t generation = 0;
    const std::atomic<bool>* abandoned = nullptr; // the caller stopped waiting for the answer
    curl_off_t moved = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastMove = started;
    std::chrono::milliseconds stallTimeout{endpoints::stallTimeoutMs()};
    std::chrono::milliseconds requestTimeout{endpoints::requestTimeoutMs()};
    bool stalled = false;
    bool tooLong = false;
};

// Ends the transfer when the program exits, when no byte has moved either way for the stall
// timeout (a slow server that keeps sending is waited for, a silent one is not), and when the
// whole exchange has taken longer than the request timeout, however steadily it moves.
int onProgress(void* userData, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto* progress = static_cast<Progress*>(userData);
    if (request_cancel::cancelled(progress->generation) || request_cancel::stopRaised() ||
        progress->abandoned->load()) {
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - progress->started >= progress->requestTimeout) {
        progress->tooLong = true;
        return 1;
    }
    if (received + sent != progress->moved) {
        progress->moved = received + sent;
        progress->lastMove = now;
    } else if (now - progress->lastMove >= progress->stallTimeout) {
        progress->stalled = true;
        return 1;
    }
    return 0;
}

// Limits of this side, not a step that failed: the error says which, and the log line too.
Error limitError(const std::string& message, FailureKind kind)
{
    qCWarning(lcProviders, "Trello request failed: %s", message.c_str());
    return Error(kind == FailureKind::Upload ? ErrorCode::ProviderUploadFailed
                                             : ErrorCode::ProviderRequestFailed,
                 message);
}

// A stalled transfer fails at the step it was stuck in.
Step stalledStep(CURL* handle, const Answer& answer, bool sendsBody)
{
    curl_off_t connected = 0;
    curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &connected);
    if (connected == 0) {
        return Step::Connect;
    }
    curl_off_t uploaded = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_off_t toUpload = 0;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &toUpload);
    if (sendsBody && !answer.headersDone && uploaded < toUpload) {
        return Step::Send;
    }
    return Step::Receive;
}

// What a redirect, which is never followed (the key and the token are in the query), says of
// where it pointed: the origins only, so no ticket of a login page's address and no echo of the
// query shows.
std::string redirectText(CURL* handle, long status)
{
    const char* from = nullptr;
    const char* to = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &from);
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &to);
    const std::string why = endpoints::redirectedText(
        QUrl(QString::fromUtf8(from != nullptr ? from : "")), static_cast<int>(status),
        to != nullptr ? QUrl(QString::fromUtf8(to)) : QUrl());
    qCWarning(lcProviders, "Trello request failed: Redirect not followed: %s", why.c_str());
    return "Redirect not followed: " + why;
}

// An answer other than 2xx is not the one asked for, a redirect included; its details are the
// body, or for a redirect where it pointed.
Error statusError(CURL* handle, long status, FailureKind kind, std::string body)
{
    std::string details =
        status >= 300 && status < 400 ? redirectText(handle, status) : std::move(body);
    return Error(kind == FailureKind::Upload ? ErrorCode::ProviderUploadFailed
                                             : ErrorCode::ProviderRequestFailed,
                 std::string(httpErrorPrefix) + std::to_string(status), std::move(details));
}

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Result<std::string> perform(const HttpExchange& exchange, FailureKind kind,
                            std::uint64_t generation, const std::atomic<bool>& abandoned)
{
    // The key and token ride in the query: they never go out in clear text.
    if (!endpoints::isHttps(exchange.url)) {
        return stepError(Step::ParseUrl, CURLE_UNSUPPORTED_PROTOCOL, kind,
                         "Refused to send a request in clear text: only https is used");
    }
    if (const CURLcode code = globalInit(); code != CURLE_OK) {
        return stepError(Step::OpenSession, code, kind);
    }
    const std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
    if (!handle) {
        return stepError(Step::OpenSession, CURLE_FAILED_INIT, kind);
    }
    CURL* curl = handle.get();

    const bool sendsBody = exchange.verb == HttpVerb::Post || exchange.verb == HttpVerb::Put;
    std::unique_ptr<curl_slist, SlistFree> headers;
    const auto addHeader = [&headers](const std::string& header) {
        curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
        if (!extended) {
            return false;
        }
        // The list keeps its head once it has one; take ownership of whatever came back.
        (void)headers.release();
        headers.reset(extended);
        return true;
    };
    if (sendsBody) {
        // "Expect:" keeps libcurl from holding a large body back for a 100-continue answer.
        if (!addHeader("Content-Type: " + exchange.contentType) || !addHeader("Expect:")) {
            return stepError(Step::CreateRequest, CURLE_OUT_OF_MEMORY, kind);
        }
    }

    CertificateList extraCertificates;
    if (const std::string caFile = endpoints::extraCaFile(); !caFile.empty()) {
        extraCertificates = readExtraCertificates(caFile);
    }

    Answer answer;
    CURLcode code = CURLE_OK;
    const auto set = [&code, curl](CURLoption option, auto value) {
        if (code == CURLE_OK) {
            code = curl_easy_setopt(curl, option, value);
        }
    };
    set(CURLOPT_URL, exchange.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_USERAGENT, "Quorvex/1.0");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_VERBOSE, 0L);
    // A redirect is never followed: the key and token would go along to wherever it points.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // The progress callback runs about once a second even while nothing moves, so the program's
    // exit and the stall timeout can end a transfer to a server that never answers.
    Progress progress;
    progress.generation = generation;
    progress.abandoned = &abandoned;
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&progress));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(progress.stallTimeout.count()));
    // An announced length above the cap fails before any of the body is read.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(endpoints::maxAnswerBytes));
    char errorText[CURL_ERROR_SIZE] = {};
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(errorText));
    // Signals cannot be used to time out name resolution on a worker thread.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&answer));
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&answer));
    if (!extraCertificates.empty()) {
        set(CURLOPT_SSL_CTX_FUNCTION, &addCertificates);
        set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&extraCertificates));
    }
    switch (exchange.verb) {
    case HttpVerb::Get:
        set(CURLOPT_HTTPGET, 1L);
        break;
    case HttpVerb::Delete:
        set(CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case HttpVerb::Put:
        set(CURLOPT_CUSTOMREQUEST, "PUT");
        [[fallthrough]];
    case HttpVerb::Post:
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
        set(CURLOPT_POSTFIELDS, exchange.body.data());
        break;
    }
    if (headers) {
        set(CURLOPT_HTTPHEADER, headers.get());
    }
    if (code != CURLE_OK) {
        return stepError(Step::CreateRequest, code, kind);
    }

    code = curl_easy_perform(curl);
    if (answer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        answer.body = std::string(); // handed back now, not when the caller is done
        return limitError(endpoints::answerTooLargeText, kind);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && progress.tooLong) {
        return limitError(endpoints::incompleteText(), kind);
    }
    // The connect timeout is the stall timeout too.
    if ((code == CURLE_ABORTED_BY_CALLBACK && progress.stalled) ||
        code == CURLE_OPERATION_TIMEDOUT) {
        return stepError(stalledStep(curl, answer, sendsBody), CURLE_OPERATION_TIMEDOUT, kind,
                         endpoints::stalledText());
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        // Cancelled by the exit, also after the headers: a cut answer is no success.
        return stepError(Step::Send, code, kind);
    }
    if (answer.outOfMemory) {
        return stepError(Step::Receive, CURLE_OUT_OF_MEMORY, kind);
    }

    if (auto text = provider_text::utf8Body(answer.body, answer.contentType)) {
        answer.body = std::move(*text);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // An error status or a redirect stands even when its body breaks off: the server has said
    // it is not the answer.
    if (status >= 300 && answer.headersDone) {
        return statusError(curl, status, kind, std::move(answer.body));
    }
    // Any other broken transfer fails, also one cut off after its headers: a part of an answer
    // is not the answer.
    if (code != CURLE_OK) {
        return stepError(answer.headersDone ? Step::Receive : stepOf(code), code, kind, errorText);
    }
    if (status < 200 || status >= 300) {
        return statusError(curl, status, kind, std::move(answer.body));
    }
    return std::move(answer.body);
}

} // namespace

Result<std::string> sendRequest(const HttpExchange& exchange, FailureKind kind)
{
    if (request_cancel::stopRaised()) {
        return Error(kind == FailureKind::Upload ? ErrorCode::ProviderUploadFailed
                                                 : ErrorCode::ProviderRequestFailed,
                     request_cancel::stoppedText);
    }
    // Taken before the worker starts: an exit asked for from here on breaks this request off.
    const std::uint64_t generation = request_cancel::generation();
    std::atomic<bool> abandoned{false};
    std::optional<Result<std::string>> outcome;
    runWhileWaiting([&] { outcome.emplace(perform(exchange, kind, generation, abandoned)); },
                    QEventLoop::AllEvents, [&abandoned] { abandoned = true; });
    return std::move(*outcome);
}

} // namespace quorvex::trello
