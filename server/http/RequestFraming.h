#pragma once

#include <QString>

struct MHD_Connection;

/// The checks on a request's head that decide where it ends (RFC 9112). A proxy in front of
/// the server and the server itself must agree on that; where a head could be read two ways
/// (two lengths, a length beside chunked, a header name with a blank before its colon) the
/// server refuses it with 400 and closes the connection rather than pick one, so that no
/// request can hide inside another.
namespace RequestFraming {

/// Empty when the head is sound; else the reason, for the 400's text. version is the request
/// line's ("HTTP/1.1").
QString problem(MHD_Connection* connection, const char* version);

} // namespace RequestFraming
