/*
 * Supplies a request's id, collects its method names and tracks which context is in force on each
 * thread. The current context and the last failure are thread-local, so they need no lock but do
 * not follow a request to another thread; a Scope must be opened there.
 */
#include "CallContext.h"

#include <cstdio>
#include <random>

namespace {

thread_local CallContext* t_current = nullptr;
thread_local const char* t_failure = nullptr;

/// An id a log line may show as it is: a short run of letters, digits and "-_.:".
bool sane(const char* text)
{
    size_t n = 0;
    for (; text[n]; ++n) {
        const char c = text[n];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'
            || c == ':';
        // Accepts at most 64 characters, and stops reading there however long the text is.
        if (!ok || n >= 64)
            return false;
    }
    return n > 0;
}

} // namespace

std::string CallContext::requestIdFrom(const char* sent)
{
    if (sent && sane(sent))
        return sent;
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Sixteen hexadecimal digits and the closing null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

void CallContext::addMethod(const std::string& method)
{
    // A batch of the same method names it once.
    size_t from = 0;
    // Compares whole names between commas, so getItens does not match inside getItensX.
    while (from <= m_methods.size()) {
        const size_t comma = m_methods.find(',', from);
        const size_t end = comma == std::string::npos ? m_methods.size() : comma;
        if (!m_methods.empty() && m_methods.compare(from, end - from, method) == 0)
            return;
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    if (!m_methods.empty())
        m_methods.push_back(',');
    m_methods += method;
}

CallContext* CallContext::current()
{
    return t_current;
}

CallContext::Scope::Scope(CallContext* context) : m_previous(t_current)
{
    t_current = context;
}

CallContext::Scope::~Scope()
{
    // Restoring the previous context lets Scopes nest, provided they end in reverse order.
    t_current = m_previous;
}

void CallContext::noteFailure(const char* kind)
{
    t_failure = kind;
}

const char* CallContext::takeFailure()
{
    const char* kind = t_failure;
    t_failure = nullptr;
    return kind;
}
