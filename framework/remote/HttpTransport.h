#pragma once

#include "remote/ServerAddress.h"

#include <QtGlobal>

#include <functional>
#include <string>

/// One blocking HTTP/1.1 exchange at a time with an application server, over libcurl: the
/// connections stay open between calls (one per server), every exchange has a deadline over
/// the whole of it (and, when asked, a shorter one for the answer's first byte), and the
/// answer's headers are bounded in count and bytes, as its body is bounded by the caller.
/// Nothing is ever decompressed.
class HttpTransport {
public:
    /// How an exchange ended, as far as the transport can tell.
    enum class Failure {
        None,
        Refused, // the connect was refused, or the name did not resolve
        ConnectTimeout, // the connect took longer than its share of the deadline
        FirstByteTimeout, // connected, but no byte of the answer came within firstByteTimeoutMs
        Deadline, // connected, but the exchange as a whole took too long
        Send, // the request could not be sent
        Read, // the answer did not come, or was cut
        HeadersTooLarge,
        Stopped, // a callback stopped the exchange
        Cancelled, // the caller gave the exchange up while it ran (goOn said no)
        OutOfMemory,
        Other,
    };

    struct Request {
        const char* method = "GET"; // "GET" or "POST"
        std::string path;
        std::string body; // POST only: application/json
        std::string token; // empty: no Authorization
        int connectTimeoutMs = 3000;
        int firstByteTimeoutMs = 0; // from the start, connect included, to the answer's first byte; 0: no bound but the total
        int totalTimeoutMs = 30000;
        /// Asked now and then while the exchange runs, also while it only waits (about once a
        /// second then); false gives it up at once: the connection is closed, which the server
        /// sees as its client hanging up, and the exchange ends Cancelled.
        std::function<bool()> goOn;
    };

    struct Result {
        Failure failure = Failure::None;
        int status = 0;
        bool connected = false; // the connection stood (new or kept) and the request went out
        bool answerStarted = false; // a byte of the answer's headers arrived
    };

    /// Once the headers are in: the status, the declared length (-1 when none) and the
    /// Content-Encoding. Returning false stops the exchange.
    using HeadersDone = std::function<bool(int status, qint64 length, const std::string& encoding)>;
    /// Each piece of the body as it arrives; returning false stops the exchange.
    using BodyPiece = std::function<bool(const char* data, size_t size)>;

    static constexpr size_t MaxHeaderBytes = 64 * 1024;
    static constexpr int MaxHeaderLines = 100;

    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    Result exchange(const ServerAddress& server, const Request& request, const HeadersDone& headersDone, const BodyPiece& body);

private:
    void* m_curl = nullptr; // CURL*
    void* m_multi = nullptr; // CURLM*: runs the exchanges, and keeps the kept-alive connections
};
