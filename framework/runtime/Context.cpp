/*
 * Holds the one context of the process, created at the first call of current(), and puts its state
 * back to the start on reset().
 */
#include "runtime/Context.h"

#include "CoreState.h"
#include "runtime/Application.h"
#include "runtime/Showavi.h"

#include <QCoreApplication>
#include <QLabel>

TContext::TContext() = default;

TContext::~TContext() = default;

TContext& TContext::current()
{
    static TContext context;
    return context;
}

TContextPart::~TContextPart() = default;

std::unique_ptr<TContextPart>& TContext::partSlot(const std::type_info& type)
{
    for (auto& [partType, part] : m_parts)
        if (*partType == type)
            return part;
    // The new slot is empty, and part() fills it. The reference holds only until another part is
    // added, since the vector may then move its elements.
    return m_parts.emplace_back(&type, nullptr).second;
}

void TContext::reset()
{
    interaction = nullptr;
    callObserver = {};
    for (auto& entry : m_parts)
        if (entry.second)
            entry.second->reset();
    // Each hide also takes back one override cursor, so the loop unwinds every show that is still
    // open.
    while (ShowAviDepth() > 0)
        DeactiveShowAvi();
    SetScreenCursor(crDefault);
    TCoreState::current().reset();
}
