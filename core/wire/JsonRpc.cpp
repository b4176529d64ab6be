/*
 * Turns JSON-RPC text into Request and Response values and writes such text back out. On the
 * request side a handler driven by JsonStream collects the few members that matter, and
 * parseRequest judges them only after the whole body has been read. A batch is first cut by
 * splitBatch into views of the caller's body, so that body must outlive them. Answers are
 * assembled by splicing finished JSON texts, the id and the packet included, without parsing or
 * escaping them again. On the response side ResponseStream forwards pieces to a StreamReader, and
 * its finish turns what was gathered into a Response or throws.
 */
#include "wire/JsonRpc.h"

#include "wire/JsonStream.h"
#include "wire/PacketReader.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace Wire::Rpc {

using json = nlohmann::json;

RpcFault::RpcFault(int code, const QString& message, std::string idText)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_message(message)
    , m_idText(std::move(idText))
{
}

namespace {

/// The parts of a request that matter, gathered while the reader walks the text once. Every
/// value is taken as a JSON parser building the whole document would take it: a key given twice
/// keeps its last value, and nothing is judged before the whole text is known to be JSON, so a
/// syntax error anywhere wins over any other fault.
class RequestHandler {
public:
    enum class Top { Nothing, Object, Array, Scalar };
    // Absent means the key never came, which parseRequest treats differently from an explicit
    // null. Other stands for true and false.
    enum class Kind { Absent, String, Number, Null, Other, Array, Object };

    Top top = Top::Nothing;
    bool syntaxOk = true;

    Kind idKind = Kind::Absent;
    std::string idText;
    Kind versionKind = Kind::Absent;
    bool versionIs20 = false;
    Kind methodKind = Kind::Absent;
    QString method;
    Kind paramsKind = Kind::Absent;
    // Starts true and is only ever cleared by an element that is not a string, so an empty list
    // counts as valid.
    bool paramsAllStrings = true;
    QStringList params;

    bool null() { return scalar(Kind::Null, {}); }
    bool boolean(bool) { return scalar(Kind::Other, {}); }
    /// A number as written: an id comes back in the answer exactly so (2^64+1, 1e2, 1E400).
    bool numberText(std::string_view text) { return scalar(Kind::Number, text); }
    bool string(std::string_view text) { return scalar(Kind::String, text); }
    bool key(std::string_view text)
    {
        // Only keys of the outermost object count. Keys of nested objects leave m_key alone, and
        // in a top-level array it stays Other, so assign drops the elements.
        if (m_depth == 1)
            m_key = text == "id" ? Key::Id
                : text == "jsonrpc" ? Key::Version
                : text == "method" ? Key::Method
                : text == "params" ? Key::Params
                                   : Key::Other;
        return true;
    }
    bool startObject() { return open(Kind::Object); }
    bool startArray() { return open(Kind::Array); }
    bool endObject() { return close(); }
    bool endArray() { return close(); }
    // The only callback that returns false, so in parseRequest a refused feed or finish means bad
    // syntax.
    bool syntaxError(size_t)
    {
        syntaxOk = false;
        return false;
    }

private:
    enum class Key { Other, Id, Version, Method, Params };

    bool scalar(Kind kind, std::string_view text)
    {
        if (m_depth == 0) {
            top = Top::Scalar;
        } else if (m_depth == 1) {
            // Depth 1 is a member of the request itself, depth 2 an element of its params list;
            // deeper values are ignored. In {"params":["a",{"b":"c"}]} the "a" is kept at depth 2,
            // the inner object clears paramsAllStrings, and "c" at depth 3 is skipped.
            assign(kind, text);
        } else if (m_depth == 2 && m_inParams && kind != Kind::String) {
            paramsAllStrings = false;
        } else if (m_depth == 2 && m_inParams && paramsAllStrings) {
            // The text is copied because the view may point into a buffer that the reader reuses.
            // Once an element has spoiled the list nothing more is added, and parseRequest drops
            // what was gathered.
            params.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
        }
        return true;
    }

    /// A value straight inside the request object, for the key just read.
    void assign(Kind kind, std::string_view text)
    {
        switch (m_key) {
        case Key::Id:
            idKind = kind;
            // The id is stored as JSON text, quotes included, ready to be spliced into an answer.
            // Other kinds leave idText untouched, which does no harm since parseRequest rejects
            // them by idKind.
            if (kind == Kind::String)
                idText = quoted(text);
            else if (kind == Kind::Null)
                idText = "null";
            else if (kind == Kind::Number)
                idText.assign(text);
            break;
        case Key::Version:
            versionKind = kind;
            // The text has been unescaped by now and must be a string: the number 2.0 does not
            // count.
            versionIs20 = kind == Kind::String && text == "2.0";
            break;
        case Key::Method:
            methodKind = kind;
            if (kind == Kind::String)
                method = QString::fromUtf8(text.data(), qsizetype(text.size()));
            break;
        case Key::Params:
            // All params state is reset here so that a repeated key starts afresh:
            // {"params":[1],"params":["a"]} ends as the valid list "a", not spoiled by the earlier
            // 1.
            paramsKind = kind;
            paramsAllStrings = true;
            params.clear();
            m_inParams = kind == Kind::Array;
            break;
        case Key::Other:
            break;
        }
    }

    bool open(Kind kind)
    {
        // The depth tested is that of the place where the container stands, so it is raised only
        // afterwards.
        if (m_depth == 0)
            top = kind == Kind::Object ? Top::Object : Top::Array;
        else if (m_depth == 1)
            assign(kind, {});
        else if (m_depth == 2 && m_inParams)
            paramsAllStrings = false;
        ++m_depth;
        return true;
    }

    bool close()
    {
        --m_depth;
        // Back at depth 1 the member's value has ended, so elements of a later container are not
        // taken for params.
        if (m_depth == 1)
            m_inParams = false;
        return true;
    }

    /// A text as JSON writes it back: escapes only where JSON needs them.
    static std::string quoted(std::string_view text)
    {
        for (const char c : text) {
            // One character that needs escaping hands the whole text to the library. Otherwise it
            // is copied between quotes, with non-ASCII characters left as they are.
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
                return nlohmann::json(std::string(text)).dump();
        }
        std::string out;
        out.reserve(text.size() + 2);
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return out;
    }

    int m_depth = 0;
    Key m_key = Key::Other;
    bool m_inParams = false; // inside the array given for "params"
};

} // namespace

Request parseRequest(std::string_view body)
{
    // Read in place: no document is built, only the request's own parts are kept.
    RequestHandler parts;
    detail::JsonStream<RequestHandler> reader(parts);
    // finish is needed as well as feed: it completes a number that ends the body, and refuses an
    // empty or cut text.
    if (!reader.feed(body.data(), body.size()) || !reader.finish() || !parts.syntaxOk)
        throw RpcFault(ParseError, QStringLiteral("A requisição não é JSON válido."));
    if (parts.top == RequestHandler::Top::Array)
        throw RpcFault(InvalidRequest, QStringLiteral("Requisições em lote não são aceitas."));
    if (parts.top != RequestHandler::Top::Object)
        throw RpcFault(InvalidRequest, QStringLiteral("A requisição deve ser um objeto JSON."));

    using Kind = RequestHandler::Kind;
    Request request;
    // The id is settled first so that the faults below can carry it. The faults thrown before that
    // carry the default "null".
    switch (parts.idKind) {
    case Kind::Absent:
        // Only a missing id makes a notification; "id":null is a request whose answer carries
        // null.
        request.notification = true;
        request.idText = "null";
        break;
    case Kind::String:
    case Kind::Number:
    case Kind::Null:
        request.idText = std::move(parts.idText);
        break;
    default:
        throw RpcFault(InvalidRequest, QStringLiteral("O \"id\" da requisição deve ser texto, número ou null."));
    }

    if (!parts.versionIs20)
        throw RpcFault(InvalidRequest, QStringLiteral("A requisição deve trazer \"jsonrpc\": \"2.0\"."), request.idText);
    if (parts.methodKind != Kind::String)
        throw RpcFault(InvalidRequest, QStringLiteral("A requisição deve trazer o nome do método em \"method\"."), request.idText);
    request.method = std::move(parts.method);

    switch (parts.paramsKind) {
    case Kind::Absent:
        break; // no params: a call without arguments
    case Kind::Array:
        if (parts.paramsAllStrings)
            request.params = std::move(parts.params);
        else
            request.paramsProblem = QStringLiteral("Os parâmetros devem ser todos textos.");
        break;
    case Kind::Object:
        request.paramsProblem = QStringLiteral("Os parâmetros devem vir em uma lista, na ordem dos argumentos.");
        break;
    default:
        // Reached for a params that is null, a boolean, a number or a string.
        throw RpcFault(InvalidRequest, QStringLiteral("\"params\" deve ser uma lista."), request.idText);
    }
    return request;
}

namespace {

/// Checks that a text is JSON, nothing more.
struct SyntaxOnly {
    bool ok = true;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    // Having numberText makes JsonStream check the grammar without converting. Without it, a batch
    // holding 1E400 would be refused as an overflow, though parseRequest accepts that number.
    bool numberText(std::string_view) { return true; }
    bool string(std::string_view) { return true; }
    bool key(std::string_view) { return true; }
    bool startObject() { return true; }
    bool startArray() { return true; }
    bool endObject() { return true; }
    bool endArray() { return true; }
    bool syntaxError(size_t)
    {
        ok = false;
        return false;
    }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns a narrower view of the same text, empty when it holds nothing but blanks.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::vector<std::string_view>> splitBatch(std::string_view body, size_t maxCalls)
{
    std::string_view rest = body;
    // JsonStream accepts a byte-order mark, so it is stepped over here too; otherwise the opening
    // bracket would not be found.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);
    rest = trimmed(rest);
    // A body that does not open with a bracket leaves here before its syntax is checked.
    if (rest.empty() || rest.front() != '[')
        return std::nullopt;
    SyntaxOnly syntax;
    detail::JsonStream<SyntaxOnly> reader(syntax);
    if (!reader.feed(body.data(), body.size()) || !reader.finish() || !syntax.ok)
        throw RpcFault(ParseError, QStringLiteral("A requisição não é JSON válido."));
    // The text is JSON, so a comma outside any string and at the array's own depth ends a call.
    std::vector<std::string_view> calls;
    // The syntax check guarantees that the trimmed text ends with the closing bracket, so dropping
    // one byte at each end leaves just the elements.
    const std::string_view inside = trimmed(rest.substr(1, rest.size() - 2));
    int depth = 0;
    bool inString = false;
    size_t start = 0;
    for (size_t k = 0; k < inside.size(); ++k) {
        const char c = inside[k];
        if (inString) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string.
            if (c == '\\')
                ++k;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            // For [{"a":[1,2]},"x,y"] the comma between 1 and 2 is at depth 2 and the one in "x,y"
            // is inside a string. Only the comma at offset 11 of the inner text cuts, and the next
            // call starts at 12.
            calls.push_back(trimmed(inside.substr(start, k - start)));
            start = k + 1;
        }
        // Stops a huge batch early. The count is already past the limit, so the check after the
        // loop still refuses it.
        if (calls.size() > maxCalls)
            break;
    }
    // No comma follows the last element, so it is added here. The test keeps an empty array from
    // yielding one empty call.
    if (!inside.empty())
        calls.push_back(trimmed(inside.substr(start)));
    if (calls.empty())
        throw RpcFault(InvalidRequest, QStringLiteral("Lote vazio: envie ao menos uma chamada."));
    if (calls.size() > maxCalls)
        throw RpcFault(InvalidRequest, QStringLiteral("Lote com mais de %1 chamadas: divida-o.").arg(maxCalls));
    return calls;
}

std::string batchText(const std::vector<std::string>& answers)
{
    // Two brackets plus one comma per answer, one more than needed: answers of 10 and 20 bytes
    // reserve 34 and fill 33.
    size_t size = 2;
    for (const std::string& answer : answers)
        size += answer.size() + 1;
    std::string out;
    out.reserve(size);
    out.push_back('[');
    for (size_t k = 0; k < answers.size(); ++k) {
        if (k > 0)
            out.push_back(',');
        out.append(answers[k]);
    }
    out.push_back(']');
    return out;
}

std::string requestText(qint64 id, const QString& method, const QStringList& params)
{
    json doc = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method.toStdString()}};
    // Made an array explicitly so that a call without parameters sends [] and not null. The
    // library sorts the keys: id 7, method "open" and parameter "a" give
    // {"id":7,"jsonrpc":"2.0","method":"open","params":["a"]}.
    json list = json::array();
    for (const QString& p : params)
        list.push_back(p.toStdString());
    doc["params"] = std::move(list);
    return doc.dump();
}

void appendResultStart(std::string& out, std::string_view idText)
{
    out.append("{\"jsonrpc\":\"2.0\",\"id\":");
    // Goes in as it stands, so it must already be JSON text: a string id needs its quotes.
    out.append(idText);
    out.append(",\"result\":");
}

void appendResultEnd(std::string& out)
{
    out.push_back('}');
}

std::string resultText(const std::string& idText, const std::string& packetText)
{
    std::string out;
    out.reserve(packetText.size() + idText.size() + 32);
    appendResultStart(out, idText);
    out.append(packetText);
    appendResultEnd(out);
    return out;
}

std::string errorText(const std::string& idText, int code, const QString& message)
{
    // The message passes through the library because it may hold quotes or line breaks that need
    // escaping.
    const json error = {{"code", code}, {"message", message.toStdString()}};
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
    out.append(idText);
    out.append(",\"error\":");
    out.append(error.dump());
    out.push_back('}');
    return out;
}

ResponseStream::ResponseStream(size_t expectedBytes, size_t maxHeldBytes)
    : m_reader(std::make_unique<detail::StreamReader>(detail::StreamReader::Mode::Response, expectedBytes, maxHeldBytes))
{
}

bool ResponseStream::overBound() const
{
    return m_reader->overBound();
}

size_t ResponseStream::heldBytes() const
{
    return m_reader->heldBytes();
}

// Defined here because the header only declares StreamReader, and unique_ptr needs the full type
// to delete it.
ResponseStream::~ResponseStream() = default;

int ResponseStream::wholeRowsArriving() const
{
    return m_reader->wholeRowsArriving();
}

TDataPacket ResponseStream::firstRows(int count) const
{
    return m_reader->firstRows(count);
}

bool ResponseStream::feed(std::string_view piece)
{
    return m_reader->feed(piece);
}

Response ResponseStream::finish()
{
    m_reader->finish();
    detail::ResponseParts parts = m_reader->takeResponse();
    Response response;
    response.idText = std::move(parts.idText);
    response.ok = parts.hasResult;
    if (parts.hasError) {
        // Checked before the cast to int, so a code such as 4294967297 is refused instead of being
        // changed to fit.
        if (parts.errorCode < std::numeric_limits<int>::min() || parts.errorCode > std::numeric_limits<int>::max())
            throw WireError(QStringLiteral("Resposta inválida do servidor: código de erro fora do limite."));
        response.errorCode = int(parts.errorCode);
        response.errorMessage = parts.errorMessage;
    } else {
        response.packet = std::move(parts.packet);
    }
    return response;
}

Response parseResponse(std::string_view body)
{
    ResponseStream stream(body.size());
    // The result of feed can be ignored because finish throws for a malformed body.
    stream.feed(body);
    return stream.finish();
}

} // namespace Wire::Rpc
