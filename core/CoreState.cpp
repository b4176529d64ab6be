#include "CoreState.h"

TCoreState& TCoreState::current()
{
    static TCoreState state;
    return state;
}

void TCoreState::reset()
{
    settingsPath.clear();
    localeOverride.reset();
    ++settingsGeneration; // the count only grows: a cache never mistakes new settings for old
}
