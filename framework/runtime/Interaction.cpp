#include "runtime/Interaction.h"

#include "runtime/Context.h"

namespace {

TInteraction*& installed()
{
    return TContext::current().interaction;
}

// Set once while the library loads (services/QtInteraction.cpp), never reset: not state.
TInteraction* fallback = nullptr;

} // namespace

TInteraction::~TInteraction() = default;

TInteraction& TInteraction::current()
{
    Q_ASSERT(installed() || fallback);
    return installed() ? *installed() : *fallback;
}

void TInteraction::install(TInteraction* interaction)
{
    installed() = interaction;
}

void TInteraction::setFallback(TInteraction* interaction)
{
    fallback = interaction;
}
