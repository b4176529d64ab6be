/*
 * Maps a request path to a handler kind, trying the fixed operator pages first and then an exact
 * lookup of what follows the module prefix.
 */
#include "Routes.h"

#include "wire/JsonRpc.h"

Routes::Route Routes::find(std::string_view path) const
{
    if (m_pages) {
        if (path == "/health/live")
            return {Kind::Live};
        if (path == "/health/ready")
            return {Kind::Ready};
        if (path == "/metrics")
            return {Kind::Metrics};
    }
    constexpr std::string_view prefix = Wire::Rpc::modulePathPrefix;
    // substr clamps its length, so a path shorter than the prefix just compares unequal.
    if (path.substr(0, prefix.size()) != prefix)
        return {};
    const auto found = m_modules.find(path.substr(prefix.size()));
    if (found == m_modules.end())
        return {};
    return {Kind::Module, found->second};
}
