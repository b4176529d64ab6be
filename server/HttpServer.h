#pragma once

#include "RemoteModule.h"

#include <QString>

#include <memory>

/// The HTTP side of the application server: one remote data module per path,
///   POST /rdm/<module>  a JSON-RPC request; every JSON-RPC answer has HTTP status 200
///   GET  /rdm/<module>  200 and the module's name and methods (the client's check on open)
/// and 404 for a module that is not hosted. Bodies above the limit get 413.
class HttpServer {
public:
    static constexpr size_t maxBodyBytes = 1024 * 1024;

    HttpServer();
    ~HttpServer();

    /// Hosts a module; the server does not own it.
    void addModule(RemoteModule* module);

    /// Binds the address; port 0 picks a free port. Returns the port, or -1 when it failed.
    int bind(const QString& host, int port);

    /// Serves until stop() is called; false when the listening socket failed.
    bool serve();

    /// Ends serve(); callable from another thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
