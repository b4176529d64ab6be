#pragma once

#include <QString>

#include <chrono>
#include <string_view>

class CallContext;

/// The optional access log (--access-log FILE): one line per answered request,
///   2026-12-18T23:59:59.123Z 127.0.0.1 "POST /rdm/Pdx47200.rdmConsDelivery" 200 1834 0.0042 getItens - 0.001134 5f2c0a9e13b7d4c8
/// with the time, the client's address, the request, the status, the answer's bytes and the
/// seconds it took, then the JSON-RPC method(s) called, the first error code of the answer, the
/// seconds its statements took in the database and the request id ("-" for what is not
/// there). Reopened on SIGHUP, after the operator's log rotation moved the file away.
namespace AccessLog {

/// Starts writing to the file (appended, created readable by its owner alone). False with a
/// Portuguese message.
bool open(const QString& path, QString* error);

/// Opens the same path again; empty on success, else why (the log goes on in the old file).
QString reopen();

bool enabled();

/// Lines the file did not take (a full disk), since the start.
unsigned long long linesLost();

void write(std::string_view client, std::string_view method, std::string_view path, unsigned status, size_t bytes,
           std::chrono::steady_clock::duration took, const CallContext* call);

} // namespace AccessLog
