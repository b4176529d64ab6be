/*
 * Reads JSON text piece by piece into a packet, or into a server response that carries one,
 * without building a tree of the document. StreamReader feeds each piece to JsonStream, which
 * hands every token to Reader, a state machine: key() picks the state that waits for the value,
 * and scalar(), open() and close() consume it and move on. Cells are converted on arrival when the
 * fields are known; otherwise they are kept and typed when the packet object closes. The first
 * failure is stored as a message and thrown by finish(), so the order is feed, finish, then take
 * the result.
 */
#include "wire/PacketReader.h"

#include "Segments.h"
#include "wire/JsonStream.h"
#include "wire/WallClock.h"
#include "wire/WireError.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Wire::detail {

namespace {

using json = nlohmann::json; // only to write an id back as JSON text

// Int and UInt stay apart so that an unsigned value above the qint64 maximum can be recognised and
// refused instead of wrapping to a negative number.
enum class Kind { Null, Bool, Int, UInt, Float, String };

/// One scalar of the JSON text as the parser hands it over; the text is borrowed.
struct Scalar {
    // Says which one of the members below holds the value; the others stay at zero or empty.
    Kind kind = Kind::Null;
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
    std::string_view s;
};

/// A scalar kept for later, when the rows come before the fields that type them.
struct OwnedScalar {
    Kind kind = Kind::Null;
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
    std::string s;

    // The result points into this object's own text, so it is valid only while this object lives
    // and is not changed.
    Scalar view() const { return Scalar{kind, i, u, d, s}; }
};

// Name of a column for messages, from its zero-based index. A column still being read is not in
// the list yet, so it falls back to its number counted from one: index 0 gives "nº 1".
QString columnLabel(const QVector<TPacketField>& fields, int column)
{
    if (column < fields.size() && !fields[column].name.isEmpty())
        return fields[column].name;
    return QStringLiteral("nº %1").arg(column + 1);
}

// Counts characters by counting the bytes that do not continue one: in UTF-8 a continuation byte
// has the form 10xxxxxx. "Ávila" takes six bytes and counts as 5.
int codePoints(std::string_view utf8)
{
    int n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

/// "YYYY-MM-DDTHH:MM:SS" or the same with ".mmm"; false for anything else, or for a day or
/// hour that does not exist on the calendar.
bool parseDateTime(std::string_view s, QDate* date, QTime* time)
{
    Wire::WallClock v;
    // On failure the two outputs are left untouched, so callers must test the result before using
    // them.
    if (!Wire::parseWireDateTime(s, &v))
        return false;
    *date = QDate(v.year, v.month, v.day);
    *time = QTime(v.hour, v.minute, v.second, v.millisecond);
    return true;
}

const char* kindText(Kind kind)
{
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "um valor lógico";
    case Kind::Int:
    case Kind::UInt:
    case Kind::Float: return "um número";
    case Kind::String: return "um texto";
    }
    return "";
}

// Completes the "deveria ter ..." messages; kindText gives the other half, what was found instead.
const char* expectedText(TFieldType type)
{
    switch (type) {
    case TFieldType::String: return "um texto";
    case TFieldType::Float: return "um número";
    case TFieldType::Integer: return "um número inteiro";
    case TFieldType::DateTime: return "uma data e hora em texto";
    }
    return "";
}

/// The streaming reader. Each SAX event goes to the state that expects it; anything a state
/// does not expect stops the parse with a message, so no half-read value ever escapes.
class Reader {
public:
    // Packet reads a text that is the packet object itself; Response reads an envelope whose
    // "result" is that object.
    enum class Mode { Packet, Response };

    Reader(Mode mode, size_t textSize, size_t maxHeldBytes)
        : m_mode(mode)
        , m_textSize(textSize)
        , m_maxHeld(maxHeldBytes)
        , m_state(State::Start)
    {
    }

    // --- the JSON stream's handler ---
    bool null() { return scalar(Scalar{Kind::Null, 0, 0, 0, {}}); }
    // The value itself is dropped: no column type or envelope member accepts a boolean, so its
    // kind is enough to refuse it, or to pass over it inside a skipped member.
    bool boolean(bool) { return scalar(Scalar{Kind::Bool, 0, 0, 0, {}}); }
    bool integer(qint64 v) { return scalar(Scalar{Kind::Int, v, 0, 0, {}}); }
    bool unsignedInteger(quint64 v) { return scalar(Scalar{Kind::UInt, 0, v, 0, {}}); }
    bool floating(double v) { return scalar(Scalar{Kind::Float, 0, 0, v, {}}); }
    bool string(std::string_view v) { return scalar(Scalar{Kind::String, 0, 0, 0, v}); }
    bool startObject() { return open(true); }
    bool endObject() { return close(true); }
    bool startArray() { return open(false); }
    bool endArray() { return close(false); }
    bool key(std::string_view k);
    void syntaxError(size_t position)
    {
        // This goes through fail(), so a message already stored by the state machine is kept and
        // not replaced by a syntax message.
        fail(prefix() + QStringLiteral("o texto não é JSON válido (byte %1).").arg(position));
    }
    /// A value of the rows is bounded by what the answer may hold; any other text (a name, a
    /// type, the id, the error's message, an unknown member) has a small bound of its own, so
    /// that a text that never ends is refused while it is still small.
    size_t stringLimit(bool key) const
    {
        return !key && m_state == State::Row ? SIZE_MAX : StreamReader::MaxTextOutsideRows;
    }
    void stringTooLong()
    {
        if (m_state != State::ErrorMessage)
            fail(prefix() + QStringLiteral("um texto fora das linhas do pacote passa de %1 bytes.").arg(StreamReader::MaxTextOutsideRows));
        else
            envelopeFail(QStringLiteral("a mensagem do erro passa de %1 bytes.").arg(StreamReader::MaxTextOutsideRows));
    }
    /// True once what reading holds passed its bound while the rows that came before their
    /// fields were typed.
    bool overBound() const { return m_overBound; }

    /// Where in the text the token being handled starts, to size the storage from the first rows.
    void trackPosition(const size_t* position) { m_position = position; }

    /// Checks what the end of the text leaves and completes the packet.
    void finish();

    const QString& error() const { return m_error; }
    /// The decoded values' storage, and the rows kept until the fields that type them arrive.
    size_t heldBytes() const { return m_packet.values.bytes() + m_pending.bytes() + m_pendingRowLengths.bytes() + m_pendingTextBytes; }
    TDataPacket& packet() { return m_packet; }
    ResponseParts& response() { return m_response; }
    /// The whole rows read so far while the list of rows is still arriving; 0 before the
    /// fields are in and once the list has ended.
    int wholeRowsArriving() const
    {
        if (!m_fieldsDone || m_columns == 0)
            return 0;
        // Between rows, the rows started and the rows finished are the same number. Once row 5 has
        // opened, m_row is 5 but only 4 are whole, hence the subtraction below.
        if (m_state == State::Rows)
            return m_row;
        return m_state == State::Row ? m_row - 1 : 0; // the row being read is not whole yet
    }

private:
    // Some states are inside a container and wait for its next key, element or end (Envelope,
    // ErrorObject, Packet, Fields, Field, Rows, Row). Those entered from key() wait for one value:
    // PacketFields expects the opening bracket of "fields", and Fields is then inside that list.
    enum class State {
        Start,
        Envelope, EnvJsonrpc, EnvId, EnvResult, EnvError,
        ErrorObject, ErrorCode, ErrorMessage,
        Packet, PacketFields, PacketRows,
        Fields, Field, FieldName, FieldType, FieldSize,
        Rows, Row,
        Skip,
        Done,
    };

    // False from these methods stops the reading. The reason is then either a message in m_error
    // or, from endPacket, the m_overBound flag without a message.
    bool scalar(const Scalar& v);
    bool open(bool object);
    bool close(bool object);
    bool cell(const Scalar& v);
    /// Checks a value against its column and appends it to the packet's values.
    bool convert(int column, int row, const Scalar& v);
    bool endField();
    bool endFields();
    bool endPacket();
    // Rows measured before the storage is sized; a packet with fewer rows is never sized ahead.
    static constexpr int sizingRows = 1000;
    void reserveFromFirstRows();
    // Ignores the value of an unknown member, then resumes at returnTo. A scalar ends the skip at
    // once. For {"a":[1]} the depth goes 1, 2, 1, 0, and only the return to 0 ends it.
    void skipValue(State returnTo)
    {
        m_skipReturn = returnTo;
        m_skipDepth = 0;
        m_state = State::Skip;
    }
    // Keeps the first message, which is nearest to the cause, and returns false so that callers
    // can write "return fail(...)".
    bool fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }
    // Blames the packet while one is being read, and the server's response for whatever surrounds
    // it.
    QString prefix() const
    {
        return m_inPacket || m_mode == Mode::Packet ? QStringLiteral("Pacote inválido: ")
                                                    : QStringLiteral("Resposta inválida do servidor: ");
    }
    bool packetFail(const QString& what) { return fail(QStringLiteral("Pacote inválido: ") + what); }
    bool envelopeFail(const QString& what) { return fail(QStringLiteral("Resposta inválida do servidor: ") + what); }

    Mode m_mode;
    size_t m_textSize; // the whole text's length when known, 0 otherwise
    size_t m_maxHeld; // the storage is never sized beyond it
    // Borrowed from the JsonStream that sits beside this reader; while it is null, the storage is
    // not sized ahead.
    const size_t* m_position = nullptr;
    size_t m_rowsAt = 0; // where the list of rows starts
    // Set at the first attempt, even when that attempt finds nothing to measure, so there is no
    // second one.
    bool m_sized = false;
    State m_state;
    QString m_error;

    // skipping an unknown member's value
    State m_skipReturn = State::Done;
    qint64 m_skipDepth = 0; // the open containers are bounded by the bytes held, not by int

    // packet
    TDataPacket m_packet;
    // True from the opening of the packet object to its end; it only chooses the prefix of
    // messages.
    bool m_inPacket = false;
    bool m_sawFields = false;
    // The switch between the two paths for cells: false keeps them in m_pending, true converts
    // them directly.
    bool m_fieldsDone = false;
    bool m_sawRows = false;
    // Fields completed so far, equal to the length of m_packet.fields. While a field is being
    // read, this is its zero-based index.
    int m_columns = 0;
    int m_row = 0; // rows started so far; the current row's number for messages
    // Values read so far in the current row, and therefore the index of the column the next value
    // belongs to.
    int m_col = 0;
    // the field being read
    TPacketField m_field;
    bool m_fieldHasName = false;
    bool m_fieldHasType = false;
    bool m_fieldHasSize = false;
    // Kept as text until the field object closes, because the type name is checked in endField
    // together with the other members.
    QString m_fieldTypeText;
    // rows read before the fields, in segments so that they are never held twice as they grow
    static constexpr size_t heapBlockHeader = 16;
    // All values of all rows one after another; m_pendingRowLengths tells where each row ends.
    Segments<OwnedScalar, 12> m_pending;
    Segments<int, 14> m_pendingRowLengths;
    // Heap memory of the longer kept texts, counted by cell() and added on top of the segments'
    // own bytes in heldBytes().
    size_t m_pendingTextBytes = 0;
    bool m_overBound = false;

    // envelope
    ResponseParts m_response;
    // These four flags are set as each key arrives, so that a repeat is refused. They also reveal
    // what is missing: code and message when the error object closes, the other two in finish().
    bool m_sawJsonrpc = false;
    bool m_sawId = false;
    bool m_sawCode = false;
    bool m_sawMessage = false;
};

// Moves to the state that waits for the value of this key. Members may come in any order, known
// ones at most once, and unknown ones are skipped with everything inside them.
bool Reader::key(std::string_view k)
{
    switch (m_state) {
    case State::Envelope:
        if (k == "jsonrpc") {
            if (m_sawJsonrpc)
                return envelopeFail(QStringLiteral("\"jsonrpc\" repetido."));
            m_sawJsonrpc = true;
            m_state = State::EnvJsonrpc;
        } else if (k == "id") {
            if (m_sawId)
                return envelopeFail(QStringLiteral("\"id\" repetido."));
            m_sawId = true;
            m_state = State::EnvId;
        } else if (k == "result") {
            // The same test refuses a second "result" and a "result" after an "error"; the branch
            // for "error" mirrors it, so a response carries at most one of the two.
            if (m_response.hasResult || m_response.hasError)
                return envelopeFail(QStringLiteral("a resposta traz mais de um \"result\" ou \"error\"."));
            m_response.hasResult = true;
            m_state = State::EnvResult;
        } else if (k == "error") {
            if (m_response.hasResult || m_response.hasError)
                return envelopeFail(QStringLiteral("a resposta traz mais de um \"result\" ou \"error\"."));
            m_response.hasError = true;
            m_state = State::EnvError;
        } else {
            skipValue(State::Envelope);
        }
        return true;
    case State::ErrorObject:
        if (k == "code") {
            if (m_sawCode)
                return envelopeFail(QStringLiteral("\"code\" repetido no erro."));
            m_sawCode = true;
            m_state = State::ErrorCode;
        } else if (k == "message") {
            if (m_sawMessage)
                return envelopeFail(QStringLiteral("\"message\" repetido no erro."));
            m_sawMessage = true;
            m_state = State::ErrorMessage;
        } else {
            skipValue(State::ErrorObject);
        }
        return true;
    case State::Packet:
        if (k == "fields") {
            if (m_sawFields)
                return packetFail(QStringLiteral("a lista \"fields\" aparece mais de uma vez."));
            m_sawFields = true;
            m_state = State::PacketFields;
        } else if (k == "rows") {
            if (m_sawRows)
                return packetFail(QStringLiteral("a lista \"rows\" aparece mais de uma vez."));
            m_sawRows = true;
            m_state = State::PacketRows;
        } else {
            skipValue(State::Packet);
        }
        return true;
    case State::Field:
        if (k == "name") {
            // The flags of a field are set when its value arrives, in scalar(), not here. That is
            // enough, since a value stands between two keys.
            if (m_fieldHasName)
                return packetFail(QStringLiteral("a coluna %1 tem \"name\" repetido.").arg(columnLabel(m_packet.fields, m_columns)));
            m_state = State::FieldName;
        } else if (k == "type") {
            if (m_fieldHasType)
                return packetFail(QStringLiteral("a coluna %1 tem \"type\" repetido.").arg(m_field.name));
            m_state = State::FieldType;
        } else if (k == "size") {
            if (m_fieldHasSize)
                return packetFail(QStringLiteral("a coluna %1 tem \"size\" repetido.").arg(m_field.name));
            m_state = State::FieldSize;
        } else {
            skipValue(State::Field);
        }
        return true;
    // Keys inside a skipped value have no meaning here, so repeated ones are accepted too.
    case State::Skip:
        return true;
    default:
        return fail(prefix() + QStringLiteral("estrutura inesperada."));
    }
}

// Takes one plain value in the current state. A member's value leads back to the object that holds
// it, a cell leaves the state at Row, and states that need a list or an object refuse it.
bool Reader::scalar(const Scalar& v)
{
    switch (m_state) {
    case State::Row:
        return cell(v);
    case State::Start:
        return fail(m_mode == Mode::Packet ? QStringLiteral("Pacote inválido: esperava um objeto JSON.")
                                           : QStringLiteral("Resposta inválida do servidor: esperava um objeto JSON."));
    case State::EnvJsonrpc:
        // Only the text "2.0" is accepted; the number 2.0 is refused.
        if (v.kind != Kind::String || v.s != "2.0")
            return envelopeFail(QStringLiteral("\"jsonrpc\" deveria ser \"2.0\"."));
        m_state = State::Envelope;
        return true;
    case State::EnvId:
        // The id is kept as JSON text, so its type survives: the number 7 gives 7, while the text
        // "7" keeps its quotes. Texts go through the JSON library to be escaped again.
        switch (v.kind) {
        case Kind::Null: m_response.idText = "null"; break;
        case Kind::Int: m_response.idText = std::to_string(v.i); break;
        case Kind::UInt: m_response.idText = std::to_string(v.u); break;
        case Kind::Float: m_response.idText = json(v.d).dump(); break;
        case Kind::String: m_response.idText = json(std::string(v.s)).dump(); break;
        case Kind::Bool: return envelopeFail(QStringLiteral("\"id\" inválido."));
        }
        m_state = State::Envelope;
        return true;
    case State::EnvResult:
        return envelopeFail(QStringLiteral("\"result\" não é um pacote."));
    case State::EnvError:
        return envelopeFail(QStringLiteral("\"error\" não é um objeto."));
    case State::ErrorCode:
        // Both integer kinds are accepted as long as the value fits qint64. Unlike in an integer
        // column, a number that arrives as Float is refused here even when it is whole.
        if (v.kind == Kind::Int)
            m_response.errorCode = v.i;
        else if (v.kind == Kind::UInt && v.u <= quint64(std::numeric_limits<qint64>::max()))
            m_response.errorCode = qint64(v.u);
        else
            return envelopeFail(QStringLiteral("o código do erro não é um número inteiro."));
        m_state = State::ErrorObject;
        return true;
    case State::ErrorMessage:
        if (v.kind != Kind::String)
            return envelopeFail(QStringLiteral("a mensagem do erro não é um texto."));
        m_response.errorMessage = QString::fromUtf8(v.s.data(), qsizetype(v.s.size()));
        m_state = State::ErrorObject;
        return true;
    case State::PacketFields:
        return packetFail(QStringLiteral("\"fields\" não é uma lista."));
    case State::PacketRows:
        return packetFail(QStringLiteral("\"rows\" não é uma lista."));
    case State::Fields:
        return packetFail(QStringLiteral("a descrição da coluna nº %1 não é um objeto.").arg(m_columns + 1));
    case State::Rows:
        return packetFail(QStringLiteral("a linha %1 não é uma lista.").arg(m_row + 1));
    case State::FieldName:
        // An empty name is refused as well as one that is not a text, so each accepted column can
        // be named in messages.
        if (v.kind != Kind::String || v.s.empty())
            return packetFail(QStringLiteral("a coluna nº %1 não tem um nome em texto.").arg(m_columns + 1));
        m_field.name = QString::fromUtf8(v.s.data(), qsizetype(v.s.size()));
        m_fieldHasName = true;
        m_state = State::Field;
        return true;
    case State::FieldType:
        if (v.kind != Kind::String)
            return packetFail(QStringLiteral("a coluna %1 não tem um tipo em texto.").arg(columnLabel(m_packet.fields, m_columns)));
        m_fieldTypeText = QString::fromUtf8(v.s.data(), qsizetype(v.s.size()));
        m_fieldHasType = true;
        m_state = State::Field;
        return true;
    case State::FieldSize:
        // The upper limit fits an int, so the conversion keeps the value. Zero passes here and is
        // refused in endField, but only for a text column.
        if (v.kind == Kind::UInt && v.u <= 1'000'000'000u) {
            m_field.size = int(v.u);
        } else {
            return packetFail(QStringLiteral("a coluna %1 tem um tamanho que não é um número inteiro válido.")
                                  .arg(m_fieldHasName ? m_field.name : QStringLiteral("nº %1").arg(m_columns + 1)));
        }
        m_fieldHasSize = true;
        m_state = State::Field;
        return true;
    case State::Skip:
        // At depth 0 this scalar is the whole unknown value and ends the skip; deeper, it is only
        // a part of it.
        if (m_skipDepth == 0)
            m_state = m_skipReturn;
        return true;
    case State::Done:
        return fail(prefix() + QStringLiteral("há conteúdo depois do fim."));
    default:
        return fail(prefix() + QStringLiteral("estrutura inesperada."));
    }
}

// Handles the start of an object (true) or of a list (false). Each state accepts one of the two,
// except Skip, which takes both and counts them.
bool Reader::open(bool object)
{
    switch (m_state) {
    case State::Start:
        if (!object)
            return fail(m_mode == Mode::Packet ? QStringLiteral("Pacote inválido: esperava um objeto JSON.")
                                               : QStringLiteral("Resposta inválida do servidor: esperava um objeto JSON."));
        if (m_mode == Mode::Packet) {
            m_inPacket = true;
            m_state = State::Packet;
        } else {
            m_state = State::Envelope;
        }
        return true;
    case State::EnvResult:
        if (!object)
            return envelopeFail(QStringLiteral("\"result\" não é um pacote."));
        // From here the states are the same as for a bare packet; m_mode later tells endPacket to
        // return to the envelope.
        m_inPacket = true;
        m_state = State::Packet;
        return true;
    case State::EnvError:
        if (!object)
            return envelopeFail(QStringLiteral("\"error\" não é um objeto."));
        m_state = State::ErrorObject;
        return true;
    case State::PacketFields:
        if (object)
            return packetFail(QStringLiteral("\"fields\" não é uma lista."));
        m_state = State::Fields;
        return true;
    case State::PacketRows:
        if (object)
            return packetFail(QStringLiteral("\"rows\" não é uma lista."));
        // Remembered as the starting point for measuring how much text the first rows take.
        m_rowsAt = m_position ? *m_position : 0;
        m_state = State::Rows;
        return true;
    case State::Fields:
        if (!object)
            return packetFail(QStringLiteral("a descrição da coluna nº %1 não é um objeto.").arg(m_columns + 1));
        // Everything left from the previous column must be cleared; otherwise a column without
        // "size" would pass with the flag of the one before it.
        m_field = TPacketField();
        m_fieldHasName = m_fieldHasType = m_fieldHasSize = false;
        m_fieldTypeText.clear();
        m_state = State::Field;
        return true;
    case State::Rows:
        if (object)
            return packetFail(QStringLiteral("a linha %1 não é uma lista.").arg(m_row + 1));
        // Counted at the start of the row, so messages about its cells give its number from one.
        // The refusal above comes before the count and therefore adds one itself.
        ++m_row;
        m_col = 0;
        m_state = State::Row;
        return true;
    case State::Row:
        // The column can be named only when the fields are known and the row still has a column
        // left; in the other cases the message gives the row alone.
        if (m_fieldsDone && m_col < m_columns) {
            return packetFail(QStringLiteral("a coluna %1 na linha %2 deveria ter %3, mas tem %4.")
                                  .arg(m_packet.fields[m_col].name)
                                  .arg(m_row)
                                  .arg(QLatin1String(expectedText(m_packet.fields[m_col].type)),
                                       object ? QStringLiteral("um objeto") : QStringLiteral("uma lista")));
        }
        return packetFail(QStringLiteral("a linha %1 traz uma lista ou objeto onde deveria haver um valor.").arg(m_row));
    case State::Skip:
        ++m_skipDepth;
        return true;
    case State::Done:
        return fail(prefix() + QStringLiteral("há conteúdo depois do fim."));
    default:
        return fail(prefix() + QStringLiteral("estrutura inesperada."));
    }
}

// The state alone tells which container has ended, so the argument is not consulted.
bool Reader::close(bool object)
{
    switch (m_state) {
    // Missing members are not looked for here; finish() does that once the text has ended.
    case State::Envelope:
        m_state = State::Done;
        return true;
    case State::ErrorObject:
        if (!m_sawCode)
            return envelopeFail(QStringLiteral("o erro não traz \"code\"."));
        if (!m_sawMessage)
            return envelopeFail(QStringLiteral("o erro não traz \"message\"."));
        m_state = State::Envelope;
        return true;
    case State::Packet:
        return endPacket();
    case State::Fields:
        return endFields();
    case State::Field:
        return endField();
    case State::Rows:
        m_state = State::Packet;
        return true;
    case State::Row:
        if (m_fieldsDone) {
            // Finds rows that are too short: with 3 columns, [1,2] stops here. A row that is too
            // long was already stopped in cell() at its first extra value.
            if (m_col != m_columns)
                return packetFail(QStringLiteral("a linha %1 tem %2 valores, mas o pacote tem %3 colunas.").arg(m_row).arg(m_col).arg(m_columns));
            // Runs as the row closes, so the current position covers exactly sizingRows whole
            // rows.
            if (m_row == sizingRows && !m_sized)
                reserveFromFirstRows();
        } else {
            // The number of columns is not known yet, so the length is stored and compared in
            // endPacket.
            m_pendingRowLengths.push_back(m_col);
        }
        m_state = State::Rows;
        return true;
    case State::Skip:
        if (--m_skipDepth == 0)
            m_state = m_skipReturn;
        return true;
    default:
        Q_UNUSED(object);
        return fail(prefix() + QStringLiteral("estrutura inesperada."));
    }
}

// Estimates the final size of the values from the rows read so far and reserves it in one step.
void Reader::reserveFromFirstRows()
{
    // The first rows tell the bytes of text a row takes and how many rows the rest of the text
    // holds: the storage is sized once, so it neither regrows (which holds it twice for a
    // moment) nor needs a copy to give back the room that doubling leaves.
    m_sized = true;
    // Without the length of the text or a position past the start of the rows there is nothing to
    // estimate from, and the storage simply grows as rows arrive.
    if (m_textSize == 0 || !m_position || *m_position <= m_rowsAt)
        return;
    const double perRow = double(*m_position - m_rowsAt) / sizingRows;
    // With 10,000,000 bytes from the start of the rows and 100 bytes per row, this gives 100,000
    // rows, raised to 104,016 by the margin for rows shorter than the first ones.
    double rows = double(m_textSize - m_rowsAt) / perRow * 1.04 + 16;
    TPacketValues& values = m_packet.values;
    // A length that promises more than the bound takes is not believed: the storage grows
    // as the rows really come, and the bound stops them.
    const double textPerRow = double(values.textBytes()) / sizingRows;
    // Greater than zero, because endFields refuses a packet without columns, so the division below
    // is defined. With 4 columns and 20 bytes of text per row it is 56.
    const double bytesPerRow = double(m_columns) * 9 + textPerRow;
    rows = std::min(rows, double(m_maxHeld) / bytesPerRow);
    values.reserve(size_t(rows) * size_t(m_columns), size_t(textPerRow * rows));
}

// Validates a column when its object closes, since its members may arrive in any order, and only
// then adds it to the packet.
bool Reader::endField()
{
    const QString label = m_fieldHasName ? m_field.name : QStringLiteral("nº %1").arg(m_columns + 1);
    if (!m_fieldHasName)
        return packetFail(QStringLiteral("a coluna nº %1 não tem nome.").arg(m_columns + 1));
    if (!m_fieldHasType)
        return packetFail(QStringLiteral("a coluna %1 não informa o tipo.").arg(label));
    if (m_fieldTypeText == QLatin1String("string"))
        m_field.type = TFieldType::String;
    else if (m_fieldTypeText == QLatin1String("float"))
        m_field.type = TFieldType::Float;
    else if (m_fieldTypeText == QLatin1String("integer"))
        m_field.type = TFieldType::Integer;
    else if (m_fieldTypeText == QLatin1String("datetime"))
        m_field.type = TFieldType::DateTime;
    else
        return packetFail(QStringLiteral("a coluna %1 tem o tipo desconhecido \"%2\".").arg(label, m_fieldTypeText));
    if (m_field.type == TFieldType::String) {
        if (!m_fieldHasSize)
            return packetFail(QStringLiteral("a coluna %1, de texto, não informa o tamanho.").arg(label));
        if (m_field.size < 1)
            return packetFail(QStringLiteral("a coluna %1, de texto, tem tamanho %2.").arg(label).arg(m_field.size));
    } else {
        // A size sent for a column that is not text is dropped, so only text columns carry one.
        m_field.size = 0;
    }
    // Names that differ only in case count as the same column: "Nome" after "NOME" is refused.
    for (const TPacketField& other : std::as_const(m_packet.fields)) {
        if (other.name.compare(m_field.name, Qt::CaseInsensitive) == 0)
            return packetFail(QStringLiteral("a coluna %1 aparece mais de uma vez.").arg(label));
    }
    m_packet.fields.append(m_field);
    // Must go together with the append above: m_columns bounds the index into the fields and is
    // the length expected of each row.
    ++m_columns;
    m_state = State::Fields;
    return true;
}

// Ends the list of fields; from here on, cells are converted as they arrive. A packet needs at
// least one column, but may have no rows.
bool Reader::endFields()
{
    if (m_columns == 0)
        return packetFail(QStringLiteral("o pacote não tem colunas."));
    m_fieldsDone = true;
    m_state = State::Packet;
    return true;
}

// Closes the packet: both lists must have come, in either order, and rows that came first are
// converted here.
bool Reader::endPacket()
{
    if (!m_sawFields)
        return packetFail(QStringLiteral("falta a lista \"fields\"."));
    if (!m_sawRows)
        return packetFail(QStringLiteral("falta a lista \"rows\"."));
    // Both lists are tested because rows can hold no values: [[]] leaves m_pending empty but
    // records one row of length 0, which must still be refused.
    if (!m_pending.empty() || !m_pendingRowLengths.empty()) {
        // The rows came first: type them now, with the same rules as the direct path. Both
        // forms are held meanwhile, and together they stay within the bound.
        size_t at = 0;
        for (size_t r = 0; r < m_pendingRowLengths.size(); ++r) {
            const int length = m_pendingRowLengths[r];
            // Checked before any value of the row is taken, because "at" walks through one flat
            // list. With 3 columns, the third row starts at value 6 only if the two before it had
            // exactly 3 values.
            if (length != m_columns)
                return packetFail(QStringLiteral("a linha %1 tem %2 valores, mas o pacote tem %3 colunas.").arg(r + 1).arg(length).arg(m_columns));
            for (int c = 0; c < m_columns; ++c) {
                if (!convert(c, int(r + 1), m_pending[at++].view()))
                    return false;
            }
            // The whole conversion happens within a single call of feed(), whose own check comes
            // only afterwards, so the bound is checked here after rows 1024, 2048 and so on.
            if (r % 1024 == 1023 && heldBytes() > m_maxHeld) {
                m_overBound = true;
                return false;
            }
        }
        // Released only after the last row, since the conversion reads from these lists. The text
        // count is cleared with them so that heldBytes() stays right.
        m_pending.release();
        m_pendingRowLengths.release();
        m_pendingTextBytes = 0;
    }
    m_packet.values.trimSlack();
    // Reached only after every row has passed the checks of its length and of each value.
    m_packet.checked = true;
    m_inPacket = false;
    // In a response the envelope goes on, so "id" or "jsonrpc" may still follow "result".
    m_state = m_mode == Mode::Packet ? State::Done : State::Envelope;
    return true;
}

bool Reader::cell(const Scalar& v)
{
    if (!m_fieldsDone) {
        // The text is copied because the scalar only borrows it from the parser.
        m_pending.push_back(OwnedScalar{v.kind, v.i, v.u, v.d, std::string(v.s)});
        // A short text lives inside the string itself; a longer one takes a block of the heap,
        // which costs its header too.
        const std::string& kept = m_pending[m_pending.size() - 1].s;
        // The capacity is counted, not the length, plus the terminator and the block header: a
        // capacity of 40 counts as 57 bytes.
        if (kept.capacity() > 15)
            m_pendingTextBytes += kept.capacity() + 1 + heapBlockHeader;
        ++m_col;
        return true;
    }
    // Stops at the first surplus value, which also keeps the column index given to convert()
    // within the fields.
    if (m_col >= m_columns) {
        return packetFail(QStringLiteral("a linha %1 tem mais valores que as %2 colunas do pacote.").arg(m_row).arg(m_columns));
    }
    if (!convert(m_col, m_row, v))
        return false;
    ++m_col;
    return true;
}

// Appends exactly one value on success and none on failure. The values therefore lie row after
// row, which firstRows relies on. The column counts from zero; the row counts from one and serves
// only the messages.
bool Reader::convert(int column, int row, const Scalar& v)
{
    TPacketValues& out = m_packet.values;
    // A null is accepted for every column type, so the type is not looked at.
    if (v.kind == Kind::Null) {
        out.appendNull();
        return true;
    }
    const TPacketField& field = m_packet.fields[column];
    auto wrongType = [&]() {
        return packetFail(QStringLiteral("a coluna %1 na linha %2 deveria ter %3, mas tem %4.")
                              .arg(field.name)
                              .arg(row)
                              .arg(QLatin1String(expectedText(field.type)), QString::fromUtf8(kindText(v.kind))));
    };
    switch (field.type) {
    case TFieldType::String: {
        if (v.kind != Kind::String)
            return wrongType();
        // The size counts characters, and a text never has more characters than bytes, so the
        // slower count runs only when the bytes exceed it. With size 5, "Ávila" has 6 bytes but 5
        // characters and is accepted.
        if (int(v.s.size()) > field.size && codePoints(v.s) > field.size) {
            return packetFail(QStringLiteral("a coluna %1 na linha %2 tem um texto de %3 caracteres, mais que o tamanho %4.")
                                  .arg(field.name)
                                  .arg(row)
                                  .arg(codePoints(v.s))
                                  .arg(field.size));
        }
        out.appendText(v.s); // the wire's UTF-8 as it is: no QString per value
        return true;
    }
    case TFieldType::Float:
        // A whole number is also valid in a float column: 5 is stored as 5.0.
        if (v.kind == Kind::Float)
            out.appendDouble(v.d);
        else if (v.kind == Kind::Int)
            out.appendDouble(double(v.i));
        else if (v.kind == Kind::UInt)
            out.appendDouble(double(v.u));
        else
            return wrongType();
        return true;
    case TFieldType::Integer:
        if (v.kind == Kind::Int) {
            out.appendLongLong(v.i);
        } else if (v.kind == Kind::UInt) {
            // Above this limit the conversion to qint64 would not keep the value.
            if (v.u > quint64(std::numeric_limits<qint64>::max()))
                return packetFail(QStringLiteral("a coluna %1 na linha %2 tem um inteiro fora do limite.").arg(field.name).arg(row));
            out.appendLongLong(qint64(v.u));
        } else if (v.kind == Kind::Float) {
            // 3.0 or 1e3 are whole numbers written another way; 2.5 is not an integer.
            if (!std::isfinite(v.d) || std::trunc(v.d) != v.d || v.d < -9223372036854775808.0 || v.d >= 9223372036854775808.0) {
                return packetFail(QStringLiteral("a coluna %1 na linha %2 deveria ter um número inteiro, mas tem %3.")
                                      .arg(field.name)
                                      .arg(row)
                                      .arg(v.d));
            }
            // The checks above make this conversion exact: the value is whole, at least -2^63 and
            // below 2^63, and both limits are exact as doubles.
            out.appendLongLong(qint64(v.d));
        } else {
            return wrongType();
        }
        return true;
    case TFieldType::DateTime: {
        if (v.kind != Kind::String)
            return wrongType();
        QDate date;
        QTime time;
        if (!parseDateTime(v.s, &date, &time)) {
            // The message quotes at most 40 bytes of the value, so a long text does not fill it.
            return packetFail(QStringLiteral("a coluna %1 na linha %2 tem uma data e hora inválida: \"%3\".")
                                  .arg(field.name)
                                  .arg(row)
                                  .arg(QString::fromUtf8(v.s.data(), qsizetype(std::min<size_t>(v.s.size(), 40)))));
        }
        // Date and time are passed on as written, without a time zone conversion here.
        out.appendWallClock(date, time);
        return true;
    }
    }
    return wrongType();
}

// Runs after the JSON text has ended. Members may come in any order, so only now can a missing one
// be told from a late one.
void Reader::finish()
{
    if (m_state != State::Done)
        throw WireError(prefix() + QStringLiteral("o texto termina antes do fim."));
    if (m_mode == Mode::Response) {
        if (!m_sawJsonrpc)
            throw WireError(QStringLiteral("Resposta inválida do servidor: falta \"jsonrpc\"."));
        if (!m_sawId)
            throw WireError(QStringLiteral("Resposta inválida do servidor: falta \"id\"."));
        if (!m_response.hasResult && !m_response.hasError)
            throw WireError(QStringLiteral("Resposta inválida do servidor: não há \"result\" nem \"error\"."));
        // Moves the packet into the response, so in Response mode it must be fetched with
        // takeResponse, not takePacket.
        if (m_response.hasResult)
            m_response.packet = std::move(m_packet);
    }
}

} // namespace

struct StreamReader::Impl {
    Impl(Reader::Mode mode, size_t sizeHint, size_t maxHeldBytes)
        : reader(mode, sizeHint, maxHeldBytes)
        , json(reader, maxHeldBytes)
        , maxHeld(maxHeldBytes)
    {
        reader.trackPosition(&json.tokenPosition());
    }
    // Must be declared before json, which is constructed with it; members are initialised in the
    // order of their declaration.
    Reader reader;
    JsonStream<Reader> json;
    size_t maxHeld;
    // Once set it stays set, and feed() then refuses every further piece.
    bool overBound = false;
};

// A size hint of 0 means that the length is unknown, and the storage is then not sized ahead.
StreamReader::StreamReader(Mode mode, size_t sizeHint, size_t maxHeldBytes)
    : m_impl(std::make_unique<Impl>(mode == Mode::Packet ? Reader::Mode::Packet : Reader::Mode::Response, sizeHint, maxHeldBytes))
{
}

// Defined here because the unique_ptr can destroy Impl only where its definition is visible.
StreamReader::~StreamReader() = default;

// False means that no further piece is of use: overBound() tells whether the limit was passed;
// otherwise the text was refused.
bool StreamReader::feed(std::string_view piece)
{
    if (m_impl->overBound)
        return false;
    const bool ok = m_impl->json.feed(piece.data(), piece.size());
    // The stream bounds its own buffers as they grow; the values are looked at once a piece,
    // which is a few kilobytes at most, so they pass the bound by one piece at most.
    if (m_impl->json.overBound() || m_impl->reader.overBound() || heldBytes() > m_impl->maxHeld) {
        m_impl->overBound = true;
        return false;
    }
    return ok;
}

bool StreamReader::overBound() const
{
    return m_impl->overBound;
}

size_t StreamReader::heldBytes() const
{
    return m_impl->reader.heldBytes() + m_impl->json.heldBytes();
}

void StreamReader::finish()
{
    // When parsing failed, the reader's own message is preferred because it can name the column
    // and row; the general one serves when none was stored.
    if (!m_impl->json.finish()) {
        if (!m_impl->reader.error().isEmpty())
            throw WireError(m_impl->reader.error());
        throw WireError(QStringLiteral("Pacote inválido: o texto não é JSON válido."));
    }
    m_impl->reader.finish();
}

int StreamReader::wholeRowsArriving() const
{
    return m_impl->reader.wholeRowsArriving();
}

// Copies the first whole rows while the rest is still arriving; the packet being read is left
// unchanged.
TDataPacket StreamReader::firstRows(int count) const
{
    const TDataPacket& packet = m_impl->reader.packet();
    TDataPacket first;
    first.fields = packet.fields;
    // Limits the count to whole rows, so cells of a row still being read are left out. The result
    // is a packet with fields and no rows when none is whole yet, or once the list of rows has
    // ended.
    const int rows = std::min(count, m_impl->reader.wholeRowsArriving());
    // Values lie row after row, so 10 rows of 4 columns are simply the first 40; a negative count
    // gives none.
    const size_t values = size_t(std::max(0, rows)) * size_t(packet.fields.size());
    first.values.reserve(values);
    for (size_t i = 0; i < values; ++i)
        first.values.appendCopy(packet.values, i);
    first.checked = true; // each value was checked against its column as it was read
    return first;
}

// Moves the packet out, so it can be taken once, and only after finish() has returned without
// throwing.
TDataPacket StreamReader::takePacket()
{
    return std::move(m_impl->reader.packet());
}

ResponseParts StreamReader::takeResponse()
{
    return std::move(m_impl->reader.response());
}

TDataPacket readPacket(std::string_view text)
{
    // The whole text is at hand, so its length serves as the hint that lets the storage be sized
    // after the first rows.
    StreamReader reader(StreamReader::Mode::Packet, text.size());
    reader.feed(text);
    reader.finish();
    return reader.takePacket();
}

} // namespace Wire::detail
