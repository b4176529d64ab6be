#pragma once

// Internal to the codec: a strict JSON text read in pieces as they arrive.

#include "wire/PlainText.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Wire::detail {

/// Reads one JSON text (RFC 8259, as strict as nlohmann's parser: UTF-8 checked, surrogates
/// paired, no trailing content, an optional byte-order mark at the start) fed in pieces of any
/// size, and hands each value to the handler as soon as its last byte is in. Texts without
/// escapes are handed over in place; numbers are converted straight from their bytes. Only a
/// token cut between two pieces is copied, so the whole text is never held.
///
/// The handler answers, each returning false to stop: null(), boolean(bool), integer(qint64),
/// unsignedInteger(quint64), floating(double), string(std::string_view), key(std::string_view),
/// startObject(), endObject(), startArray(), endArray(), syntaxError(size_t byte). A handler
/// that has numberText(std::string_view) gets every number's text in place of the converted
/// calls.
///
/// What reading holds is bounded by maxHeld, together with what the handler holds (its
/// heldBytes(), when it has one): a token cut between pieces, its unescaped text, the open
/// containers, and a text handed over, which the handler may copy once. A buffer grows only
/// while the old one and the new one fit together, since both are held while it is copied;
/// beyond the bound reading stops and overBound() says so. A handler that has
/// stringLimit(bool key) bounds each text at that point (its bytes in the JSON text, escapes
/// included); a longer one is refused through stringTooLong() as soon as that many bytes are in.
template <class Handler>
class JsonStream {
public:
    explicit JsonStream(Handler& handler, size_t maxHeld = SIZE_MAX)
        : m_handler(handler)
        , m_maxHeld(maxHeld)
    {
    }

    /// Reads a piece. False once the text is refused (by the grammar, by the handler or by
    /// the bound).
    bool feed(const char* data, size_t size)
    {
        if (m_stopped)
            return false;
        if (m_carry.empty()) {
            const size_t used = run(data, data + size, false);
            if (!m_stopped && roomInCarry(size - used))
                m_carry.assign(data + used, size - used);
            m_offset += used;
        } else {
            if (!roomInCarry(m_carry.size() + size))
                return false;
            m_carry.append(data, size);
            consumeCarry(false);
        }
        return !m_stopped;
    }

    /// True once reading stopped because what it would hold passed the bound.
    bool overBound() const { return m_overBound; }

    /// The end of the text. False when it is refused.
    bool finish()
    {
        if (m_stopped)
            return false;
        consumeCarry(true);
        if (m_stopped)
            return false;
        if (m_state != State::End)
            return error(m_offset);
        return true;
    }

    /// What reading holds besides the handler: a token cut between pieces, its unescaped text,
    /// the open containers.
    size_t heldBytes() const { return m_carry.capacity() + m_unescaped.capacity() + m_stack.capacity(); }

    /// Where the token last handed over starts, counted from the start of the text.
    const size_t& tokenPosition() const { return m_tokenAt; }

private:
    enum class State { Bom, Value, FirstValueOrEnd, FirstKeyOrEnd, Key, Colon, CommaOrEnd, End };
    enum class Token { Done, Incomplete, Bad };

    void consumeCarry(bool final)
    {
        const size_t used = run(m_carry.data(), m_carry.data() + m_carry.size(), final);
        m_offset += used;
        if (!m_stopped) {
            m_carry.erase(0, used);
            // A long text that was carried leaves its room behind; what follows is small.
            if (m_carry.capacity() > giveBackAbove && m_carry.size() < m_carry.capacity() / 4)
                std::string(m_carry).swap(m_carry);
        }
    }

    static constexpr size_t giveBackAbove = 64 * 1024;

    size_t handlerHeld() const
    {
        if constexpr (requires(const Handler& h) { h.heldBytes(); })
            return m_handler.heldBytes();
        else
            return 0;
    }

    /// Whether `more` bytes can be taken beside all that is held now; stops reading when not.
    bool room(size_t more)
    {
        const size_t held = handlerHeld() + m_carry.capacity() + m_unescaped.capacity() + m_stack.capacity();
        if (held <= m_maxHeld && more <= m_maxHeld - held)
            return true;
        m_overBound = true;
        m_stopped = true;
        return false;
    }

    /// Grows a buffer to hold `needed` elements: doubling as a string does, but never so far
    /// that the old buffer and the new one together pass the bound.
    template <class Buffer>
    bool grow(Buffer& buffer, size_t needed)
    {
        const size_t old = buffer.capacity();
        if (needed <= old)
            return true;
        if (!room(needed))
            return false;
        const size_t held = handlerHeld() + m_carry.capacity() + m_unescaped.capacity() + m_stack.capacity();
        const size_t wanted = std::min(std::max(needed, std::max<size_t>(old * 2, 64)), m_maxHeld - held);
        // A fresh buffer reserved to the size asked for: reserving on the old one could double
        // it past what was checked.
        Buffer grown;
        grown.reserve(wanted);
        grown.insert(grown.end(), buffer.begin(), buffer.end());
        buffer.swap(grown);
        return true;
    }

    bool roomInCarry(size_t needed) { return grow(m_carry, needed); }

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    bool error(size_t byte)
    {
        if (!m_stopped)
            m_handler.syntaxError(byte + 1);
        m_stopped = true;
        return false;
    }
    bool stop(bool ok)
    {
        if (!ok)
            m_stopped = true;
        return ok;
    }

    bool valueDone()
    {
        m_state = m_stack.empty() ? State::End : State::CommaOrEnd;
        return true;
    }

    /// Reads whole tokens from [begin, end); returns how many bytes were used. What is left is
    /// the start of a token that the next piece completes.
    size_t run(const char* begin, const char* end, bool final)
    {
        const char* p = begin;
        if (m_state == State::Bom && !skipBom(p, end, final, m_offset + size_t(p - begin)))
            return size_t(p - begin);
        while (true) {
            while (p < end && isSpace(*p))
                ++p;
            if (p == end)
                return size_t(p - begin);
            const size_t at = m_offset + size_t(p - begin);
            m_tokenAt = at;
            if (!token(p, end, final, at))
                return size_t(p - begin);
        }
    }

    /// A byte-order mark before the text is skipped, as nlohmann does. False to stop here:
    /// the mark is cut by the piece's end, or wrong.
    bool skipBom(const char*& p, const char* end, bool final, size_t at)
    {
        if (p == end && !final)
            return false;
        static const char bom[] = "\xEF\xBB\xBF";
        size_t n = 0;
        while (n < 3 && p + n < end && p[n] == bom[n])
            ++n;
        if (n == 3) {
            p += 3;
        } else if (p + n == end && !final && n > 0) {
            return false;
        } else if (n > 0) {
            error(at + n);
            return false;
        }
        m_state = State::Value;
        return true;
    }

    bool wantsValue() const { return m_state == State::Value || m_state == State::FirstValueOrEnd; }
    bool wantsKey() const { return m_state == State::Key || m_state == State::FirstKeyOrEnd; }

    /// The token at p, which is no space: read, handed over, and p moved past it. False to stop
    /// reading: a token cut by the piece's end or refused (p left at its start), or a handler
    /// that said so (p past the token).
    bool token(const char*& p, const char* end, bool final, size_t at)
    {
        switch (*p) {
        case '{':
        case '[': return openContainer(p, at);
        case '}':
        case ']': return closeContainer(p, at);
        case ',': return separator(p, at, State::CommaOrEnd, m_stack.empty() || m_stack.back() == '{' ? State::Key : State::Value);
        case ':': return separator(p, at, State::Colon, State::Value);
        case '"': return stringToken(p, end, final, at);
        case 't':
        case 'f':
        case 'n': return literal(p, end, final, at);
        default: return numberToken(p, end, final, at);
        }
    }

    bool openContainer(const char*& p, size_t at)
    {
        const char c = *p;
        if (!wantsValue())
            return error(at);
        if (!grow(m_stack, m_stack.size() + 1))
            return false;
        ++p;
        m_stack.push_back(c);
        m_state = c == '{' ? State::FirstKeyOrEnd : State::FirstValueOrEnd;
        return stop(c == '{' ? m_handler.startObject() : m_handler.startArray());
    }

    bool closeContainer(const char*& p, size_t at)
    {
        const char c = *p;
        const char opener = c == '}' ? '{' : '[';
        const bool canClose = m_state == State::CommaOrEnd || (opener == '{' ? m_state == State::FirstKeyOrEnd : m_state == State::FirstValueOrEnd);
        if (!canClose || m_stack.empty() || m_stack.back() != opener)
            return error(at);
        ++p;
        m_stack.pop_back();
        valueDone();
        return stop(c == '}' ? m_handler.endObject() : m_handler.endArray());
    }

    /// A comma or a colon, where the state allows it: then the state that follows.
    bool separator(const char*& p, size_t at, State allowed, State next)
    {
        if (m_state != allowed)
            return error(at);
        ++p;
        m_state = next;
        return true;
    }

    /// A string, as a key or a value.
    bool stringToken(const char*& p, const char* end, bool final, size_t at)
    {
        const bool wantKey = wantsKey();
        if (!wantsValue() && !wantKey)
            return error(at);
        std::string_view value;
        const char* next = p;
        if (string(p, end, final, at, wantKey, &value, &next) != Token::Done)
            return false;
        // The handler may keep a copy of a long text (as UTF-16 at most twice its bytes) while
        // the carry still holds it; a short one is counted after the piece.
        if (value.size() > giveBackAbove && !room(2 * value.size()))
            return false;
        p = next;
        bool ok;
        if (wantKey) {
            m_state = State::Colon;
            ok = m_handler.key(value);
        } else {
            valueDone();
            ok = m_handler.string(value);
        }
        if (m_unescaped.capacity() > giveBackAbove)
            std::string().swap(m_unescaped);
        return stop(ok);
    }

    /// true, false or null.
    bool literal(const char*& p, const char* end, bool final, size_t at)
    {
        const char c = *p;
        if (!wantsValue())
            return error(at);
        const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        const size_t have = std::min(word.size(), size_t(end - p));
        for (size_t k = 0; k < have; ++k) {
            if (p[k] != word[k])
                return error(at + k);
        }
        if (have < word.size())
            return final ? error(at + have) : false;
        p += word.size();
        valueDone();
        return stop(c == 'n' ? m_handler.null() : m_handler.boolean(c == 't'));
    }

    bool numberToken(const char*& p, const char* end, bool final, size_t at)
    {
        const char c = *p;
        if (!wantsValue() || !(c == '-' || (c >= '0' && c <= '9')))
            return error(at);
        const char* next = p;
        bool ok = true;
        if (number(p, end, final, at, &next, &ok) != Token::Done)
            return false;
        p = next;
        return stop(ok);
    }

    static bool isNumberByte(char c)
    {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    /// A number token at p: its grammar checked, then converted as nlohmann converts it (an
    /// integer that does not fit 64 bits becomes a float; a float that overflows is refused).
    Token number(const char* p, const char* end, bool final, size_t at, const char** next, bool* ok)
    {
        const char* q = p + m_scanned;
        while (q < end && isNumberByte(*q))
            ++q;
        if (q == end && !final) {
            m_scanned = size_t(q - p);
            return Token::Incomplete;
        }
        m_scanned = 0;
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const char* s = p;
        auto digit = [&](const char* x) { return x < q && *x >= '0' && *x <= '9'; };
        if (s < q && *s == '-')
            ++s;
        if (!digit(s)) {
            error(at + size_t(s - p));
            return Token::Bad;
        }
        if (*s == '0') {
            ++s;
        } else {
            while (digit(s))
                ++s;
        }
        bool integral = true;
        if (s < q && *s == '.') {
            integral = false;
            ++s;
            if (!digit(s)) {
                error(at + size_t(s - p));
                return Token::Bad;
            }
            while (digit(s))
                ++s;
        }
        if (s < q && (*s == 'e' || *s == 'E')) {
            integral = false;
            ++s;
            if (s < q && (*s == '+' || *s == '-'))
                ++s;
            if (!digit(s)) {
                error(at + size_t(s - p));
                return Token::Bad;
            }
            while (digit(s))
                ++s;
        }
        if (s != q) {
            error(at + size_t(s - p));
            return Token::Bad;
        }
        *next = q;
        if constexpr (requires(Handler& h, std::string_view t) { h.numberText(t); }) {
            // A handler that echoes numbers takes their text as written, unconverted: any
            // number the grammar allows, of any size or precision.
            (void)integral;
            valueDone();
            *ok = m_handler.numberText(std::string_view(p, size_t(q - p)));
            return Token::Done;
        } else {
            if (integral) {
                if (*p == '-') {
                    qint64 v = 0;
                    const auto r = std::from_chars(p, q, v);
                    if (r.ec == std::errc() && r.ptr == q) {
                        valueDone();
                        *ok = m_handler.integer(v);
                        return Token::Done;
                    }
                } else {
                    quint64 v = 0;
                    const auto r = std::from_chars(p, q, v);
                    if (r.ec == std::errc() && r.ptr == q) {
                        valueDone();
                        *ok = m_handler.unsignedInteger(v);
                        return Token::Done;
                    }
                }
            }
            double d = 0;
            const auto r = std::from_chars(p, q, d);
            if (r.ec != std::errc() || r.ptr != q) {
                // Out of range: strtod tells an overflow (refused) from an underflow (kept).
                const std::string copy(p, q);
                d = std::strtod(copy.c_str(), nullptr);
            }
            if (!std::isfinite(d)) {
                error(at);
                return Token::Bad;
            }
            valueDone();
            *ok = m_handler.floating(d);
            return Token::Done;
        }
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    static int hex4(const char* s)
    {
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex(s[k]);
            if (h < 0)
                return -1;
            v = v * 16 + h;
        }
        return v;
    }

    static void appendUtf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    /// The length of the well-formed UTF-8 sequence at s (RFC 3629), or 0.
    static size_t utf8Sequence(const unsigned char* s, const unsigned char* end)
    {
        const unsigned char c = s[0];
        auto in = [&](size_t k, unsigned char lo, unsigned char hi) { return s + k < end && s[k] >= lo && s[k] <= hi; };
        if (c >= 0xC2 && c <= 0xDF)
            return in(1, 0x80, 0xBF) ? 2 : 0;
        if (c == 0xE0)
            return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        if (c == 0xED)
            return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
        if (c == 0xF0)
            return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (c >= 0xF1 && c <= 0xF3)
            return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (c == 0xF4)
            return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        return 0;
    }

    /// A string token at p (its opening quote). The closing quote is found first (resuming
    /// where the last piece left off, so a long text cut many times is scanned once), then the
    /// text is checked and, only when it has escapes, unescaped into a buffer.
    Token string(const char* p, const char* end, bool final, size_t at, bool key, std::string_view* text, const char** next)
    {
        const char* q = p + 1 + m_scanned;
        bool escapes = m_escapes;
        bool plain = m_plain; // only printable ASCII so far: nothing to check beyond the scan
        while (q < end) {
            // Runs of printable ASCII without a quote or a backslash, eight bytes at a time.
            while (end - q >= 8 && !specialIn8(q))
                q += 8;
            if (q == end)
                break;
            const char c = *q;
            if (c == '"')
                break;
            if (c == '\\') {
                escapes = true;
                if (q + 1 == end)
                    break;
                q += 2;
                continue;
            }
            plain = plain && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
            ++q;
        }
        if constexpr (requires(const Handler& h) { h.stringLimit(true); }) {
            // Refused as soon as it passes its bound, before the rest of it is held.
            if (size_t(std::min(q, end) - p - 1) > m_handler.stringLimit(key)) {
                if (!m_stopped)
                    m_handler.stringTooLong();
                m_stopped = true;
                return Token::Bad;
            }
        } else {
            (void)key;
        }
        if (q >= end || *q != '"') {
            if (final) {
                error(at + size_t(end - p));
                return Token::Bad;
            }
            m_scanned = size_t(std::min(q, end) - p - 1);
            m_escapes = escapes;
            m_plain = plain;
            return Token::Incomplete;
        }
        m_scanned = 0;
        m_escapes = false;
        m_plain = true;
        if (!escapes && plain) {
            *text = std::string_view(p + 1, size_t(q - p - 1));
            *next = q + 1;
            return Token::Done;
        }
        const unsigned char* s = reinterpret_cast<const unsigned char*>(p + 1);
        const unsigned char* close = reinterpret_cast<const unsigned char*>(q);
        if (escapes) {
            m_unescaped.clear();
            // The unescaped text is never longer than the escaped one.
            if (!grow(m_unescaped, size_t(close - s)))
                return Token::Bad;
        }
        if (const unsigned char* wrong = escapes ? unescape(s, close) : illFormed(s, close)) {
            error(at + 1 + size_t(wrong - s));
            return Token::Bad;
        }
        *text = escapes ? std::string_view(m_unescaped) : std::string_view(p + 1, size_t(q - p - 1));
        *next = q + 1;
        return Token::Done;
    }

    /// Where a text without escapes in [s, close) is not UTF-8 or has a control; null when it
    /// is neither.
    static const unsigned char* illFormed(const unsigned char* s, const unsigned char* close)
    {
        for (const unsigned char* x = s; x < close;) {
            if (*x < 0x80) {
                if (*x < 0x20)
                    return x;
                ++x;
                continue;
            }
            const size_t n = utf8Sequence(x, close);
            if (n == 0)
                return x;
            x += n;
        }
        return nullptr;
    }

    /// Unescapes the text in [s, close) into m_unescaped, which has room for it; where it is
    /// wrong (an escape, a surrogate, a control, a byte that is not UTF-8), or null.
    const unsigned char* unescape(const unsigned char* s, const unsigned char* close)
    {
        for (const unsigned char* x = s; x < close;) {
            const unsigned char c = *x;
            if (c == '\\') {
                const size_t used = escape(x, close);
                if (used == 0)
                    return x;
                x += used;
                continue;
            }
            if (c < 0x80) {
                if (c < 0x20)
                    return x;
                m_unescaped.push_back(char(c));
                ++x;
                continue;
            }
            const size_t n = utf8Sequence(x, close);
            if (n == 0)
                return x;
            m_unescaped.append(reinterpret_cast<const char*>(x), n);
            x += n;
        }
        return nullptr;
    }

    /// The escape at x (its backslash) appended to m_unescaped: the bytes it took, 0 when it
    /// is wrong. A high surrogate takes its low one with it.
    size_t escape(const unsigned char* x, const unsigned char* close)
    {
        switch (char(x[1])) {
        case '"': m_unescaped.push_back('"'); return 2;
        case '\\': m_unescaped.push_back('\\'); return 2;
        case '/': m_unescaped.push_back('/'); return 2;
        case 'b': m_unescaped.push_back('\b'); return 2;
        case 'f': m_unescaped.push_back('\f'); return 2;
        case 'n': m_unescaped.push_back('\n'); return 2;
        case 'r': m_unescaped.push_back('\r'); return 2;
        case 't': m_unescaped.push_back('\t'); return 2;
        case 'u': break;
        default: return 0;
        }
        if (close - x < 6)
            return 0;
        int cp = hex4(reinterpret_cast<const char*>(x + 2));
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF))
            return 0;
        size_t used = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (close - x < 12 || x[6] != '\\' || x[7] != 'u')
                return 0;
            const int low = hex4(reinterpret_cast<const char*>(x + 8));
            if (low < 0xDC00 || low > 0xDFFF)
                return 0;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            used = 12;
        }
        appendUtf8(m_unescaped, unsigned(cp));
        return used;
    }

    Handler& m_handler;
    size_t m_maxHeld;
    State m_state = State::Bom;
    bool m_stopped = false;
    bool m_overBound = false;
    std::vector<char> m_stack; // the open containers, '{' or '['
    std::string m_carry; // the start of a token cut at the end of the last piece
    size_t m_offset = 0; // bytes of the text before m_carry
    size_t m_tokenAt = 0;
    size_t m_scanned = 0; // how far the cut token was already scanned
    bool m_escapes = false; // the cut text has escapes
    bool m_plain = true; // the cut text is printable ASCII so far
    std::string m_unescaped;
};

} // namespace Wire::detail
