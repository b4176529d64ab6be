#pragma once

#include "DataPacket.h"

#include <QString>

/// What a remote method gave back: a decoded packet, or the reason there is none.
struct TRemoteValue {
    enum class Kind {
        Packet,         // the method answered with a well-formed packet
        ServerError,    // the method answered with a JSON-RPC error
        TransportError, // the server could not be reached, or the answer was not JSON-RPC
        MalformedPacket, // the method answered, but its packet is not well formed
        Cancelled // the user gave the call up while it waited (WhileWaiting said no)
    };
    Kind kind = Kind::TransportError;
    int code = 0;    // JSON-RPC error code for ServerError
    QString message; // text for the user, for every kind but Packet
    TDataPacket packet;
};
