#pragma once

#include "FrameworkExport.h"

#include <QList>
#include <QString>

#include <optional>

/// One application server of the setting server/host: a host name or address and a port.
struct FW_API ServerAddress {
    QString host; // an IPv6 address without its brackets
    int port = 0;

    /// As the user writes it: "loja1:8047", "[::1]:8047".
    QString shown() const;
    /// The host as a URL wants it: an IPv6 address in brackets.
    QString urlHost() const;

    bool operator==(const ServerAddress& other) const { return host == other.host && port == other.port; }

    /// The servers of a setting: a comma-separated list of "host" or "host:port" entries, an
    /// IPv6 address in brackets ("[::1]:8047"; a bare IPv6 address without a port is taken
    /// whole), each entry quoted or not; an entry without a port takes defaultPort. Blanks
    /// around entries are ignored. nullopt with a Portuguese clause (for the connection's
    /// message) for an empty entry, an unclosed bracket or a port that is not a number from 1
    /// to 65535.
    static std::optional<QList<ServerAddress>> parseList(const QString& text, int defaultPort, QString* error);
};
