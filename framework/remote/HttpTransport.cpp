#include "remote/HttpTransport.h"

// On Windows libcurl's header brings in windows.h: without these its min and max macros
// would take std::max, and its rarely used parts would only slow the build.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#endif
#include <curl/curl.h>

#include <QtCore/qbytearrayalgorithms.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

/// What the callbacks of one exchange share.
struct Progress {
    const HttpTransport::HeadersDone* headersDone = nullptr;
    const HttpTransport::BodyPiece* body = nullptr;
    const std::function<bool()>* goOn = nullptr;
    size_t headerBytes = 0;
    int headerLines = 0;
    bool connected = false;
    bool answerStarted = false;
    bool headersComplete = false;
    bool headersTooLarge = false;
    bool stopped = false;
    bool firstByteLate = false; // no byte of the answer within the request's bound for it
    bool cancelled = false;
    int status = 0;
    qint64 length = -1;
    std::string encoding;
};

/// Runs one of the caller's callbacks. An exception must not cross libcurl's C frames: it stops
/// the transfer, as a callback that says no does.
template <typename Callback>
bool goesOn(Progress* p, Callback&& callback)
{
    try {
        if (callback())
            return true;
    } catch (...) {
    }
    p->stopped = true;
    return false;
}

/// The value of a header line "Name: value\r\n" when it has that name.
bool headerValue(const char* line, size_t size, const char* name, std::string* value)
{
    const size_t n = std::strlen(name);
    if (size <= n || line[n] != ':' || qstrnicmp(line, name, n) != 0)
        return false;
    size_t start = n + 1;
    size_t end = size;
    while (start < end && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    while (end > start && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' '))
        --end;
    value->assign(line + start, end - start);
    return true;
}

size_t onHeader(char* data, size_t, size_t size, void* user)
{
    auto* p = static_cast<Progress*>(user);
    p->answerStarted = true;
    p->headerBytes += size;
    if (p->headerBytes > HttpTransport::MaxHeaderBytes || ++p->headerLines > HttpTransport::MaxHeaderLines) {
        p->headersTooLarge = true;
        return 0;
    }
    if (size >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {
        // A status line: a new answer starts (after a 100 Continue, the final one).
        const char* space = static_cast<const char*>(std::memchr(data, ' ', size));
        p->status = space ? std::atoi(space + 1) : 0;
        p->length = -1;
        p->encoding.clear();
        return size;
    }
    std::string value;
    if (headerValue(data, size, "Content-Length", &value))
        p->length = std::strtoll(value.c_str(), nullptr, 10);
    else if (headerValue(data, size, "Content-Encoding", &value))
        p->encoding = value;
    if ((size == 2 && data[0] == '\r') || (size == 1 && data[0] == '\n')) {
        if (p->status >= 100 && p->status < 200)
            return size; // an interim answer; the real one follows
        p->headersComplete = true;
        if (p->headersDone && *p->headersDone && !goesOn(p, [&] { return (*p->headersDone)(p->status, p->length, p->encoding); }))
            return 0;
    }
    return size;
}

size_t onBody(char* data, size_t, size_t size, void* user)
{
    auto* p = static_cast<Progress*>(user);
    if (p->body && *p->body && !goesOn(p, [&] { return (*p->body)(data, size); }))
        return 0;
    return size;
}

int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* p = static_cast<Progress*>(user);
    bool goOn = true;
    try {
        goOn = (*p->goOn)();
    } catch (...) {
        goOn = false; // nothing may cross libcurl's C frames
    }
    p->cancelled = !goOn;
    return goOn ? 0 : 1;
}

int onConnected(void* user, char*, char*, int, int)
{
    static_cast<Progress*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

/// The result of the one transfer on the multi handle, once it is done.
CURLcode doneCode(CURLM* multi, CURL* curl)
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            return message->data.result;
    return CURLE_GOT_NOTHING;
}

/// Runs the transfer as curl_easy_perform would, on the multi handle, so that the wait for the
/// answer's first byte can have a bound of its own (libcurl has none): past it, with nothing
/// of the answer in, the transfer is dropped and its connection closed. The total deadline
/// stays libcurl's own (CURLOPT_TIMEOUT_MS).
CURLcode perform(CURLM* multi, CURL* curl, int firstByteTimeoutMs, Progress* p)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point firstByteBy = Clock::now() + std::chrono::milliseconds(firstByteTimeoutMs);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            code = doneCode(multi, curl);
            break;
        }
        // At most a second between two turns, as curl_easy_perform waits: a transfer's
        // callbacks run at least that often; a tenth of one where someone may give the call
        // up, so that a cancel acts while the person is still looking.
        long waitMs = p->goOn ? 100 : 1000;
        if (firstByteTimeoutMs > 0 && !p->answerStarted) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(firstByteBy - Clock::now()).count();
            if (left <= 0) {
                p->firstByteLate = true;
                code = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            waitMs = std::min<long>(waitMs, long(left));
        }
        if (curl_multi_poll(multi, nullptr, 0, int(waitMs), nullptr) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    return code;
}

} // namespace

HttpTransport::HttpTransport()
{
    static std::once_flag once;
    std::call_once(once, []() { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
    m_multi = curl_multi_init();
    if (!m_curl || !m_multi) {
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
        throw std::bad_alloc();
    }
}

HttpTransport::~HttpTransport()
{
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

HttpTransport::Result HttpTransport::exchange(const ServerAddress& server, const Request& request, const HeadersDone& headersDone,
                                              const BodyPiece& body)
{
    CURL* curl = static_cast<CURL*>(m_curl);
    curl_easy_reset(curl); // keeps the kept-alive connections, forgets the last exchange's options
    Progress progress;
    progress.headersDone = &headersDone;
    progress.body = &body;

    const std::string url = "http://" + server.urlHost().toStdString() + ':' + std::to_string(server.port) + request.path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The servers are named in the settings; an http_proxy of the environment is not asked.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Small requests on a kept-alive connection would otherwise wait for delayed ACKs.
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, request.connectTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max(1, request.totalTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &progress);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &progress);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &progress);
    if (request.goOn) {
        progress.goOn = &request.goOn;
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    curl_slist* headers = nullptr;
    // Answers come as plain JSON: a compressed one could inflate far beyond the answer bound,
    // so none is asked for and none is inflated (no CURLOPT_ACCEPT_ENCODING).
    headers = curl_slist_append(headers, "Accept-Encoding: identity");
    // The body goes at once, without waiting for a 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    const std::string authorization = "Authorization: Bearer " + request.token;
    if (!request.token.empty())
        headers = curl_slist_append(headers, authorization.c_str());
    if (std::strcmp(request.method, "POST") == 0) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = perform(static_cast<CURLM*>(m_multi), curl, request.firstByteTimeoutMs, &progress);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    Result result;
    result.connected = progress.connected;
    result.answerStarted = progress.answerStarted;
    result.status = progress.status;
    switch (code) {
    case CURLE_OK: result.failure = Failure::None; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: result.failure = Failure::Refused; break;
    case CURLE_OPERATION_TIMEDOUT: result.failure = progress.connected ? Failure::Deadline : Failure::ConnectTimeout; break;
    case CURLE_SEND_ERROR: result.failure = Failure::Send; break;
    case CURLE_WRITE_ERROR: result.failure = progress.headersTooLarge ? Failure::HeadersTooLarge : Failure::Stopped; break;
    case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a single header line beyond its own bound (100 KiB) this way.
        result.failure = progress.connected && !progress.headersComplete ? Failure::HeadersTooLarge : Failure::OutOfMemory;
        break;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: result.failure = Failure::Read; break;
    case CURLE_ABORTED_BY_CALLBACK: result.failure = progress.cancelled ? Failure::Cancelled : Failure::Stopped; break;
    default: result.failure = progress.headersTooLarge ? Failure::HeadersTooLarge : progress.stopped ? Failure::Stopped : Failure::Other; break;
    }
    if (progress.headersTooLarge)
        result.failure = Failure::HeadersTooLarge;
    if (progress.firstByteLate)
        result.failure = progress.connected ? Failure::FirstByteTimeout : Failure::ConnectTimeout;
    return result;
}
