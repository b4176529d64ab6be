#pragma once

#include <map>
#include <string>
#include <string_view>

class RemoteModule;

/// Which handler a request's path goes to: the health pages and /metrics (when the server has
/// operator pages), a hosted module under /rdm/, or none (404).
class Routes {
public:
    enum class Kind { None, Live, Ready, Metrics, Module };
    struct Route {
        Kind kind = Kind::None;
        RemoteModule* module = nullptr; // for Kind::Module
    };

    /// Hosts a module under /rdm/<name>; the routes do not own it.
    void addModule(const std::string& name, RemoteModule* module) { m_modules[name] = module; }
    /// Whether /health/live, /health/ready and /metrics are served.
    void setOperatorPages(bool served) { m_pages = served; }

    /// The route of a path, matched whole: no query, no trailing slash.
    Route find(std::string_view path) const;

    /// The health pages need no token (a load balancer asks them); everything else does.
    static bool isHealth(Kind kind) { return kind == Kind::Live || kind == Kind::Ready; }

private:
    std::map<std::string, RemoteModule*, std::less<>> m_modules;
    bool m_pages = false;
};
