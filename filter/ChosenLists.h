#pragma once

#include <QString>

/// The consumer list kept in step with the client list: a consumer key (CHAVE) is its client's
/// code, a '-' and the consumer's code, and client codes hold no '-'.
struct TKeptConsumers {
    QString list;    // the consumers whose client is still listed, as a list text
    int dropped = 0; // how many were left out
};

/// The consumers of `consumers` whose client is in `clients`. A list that does not read as a list
/// text is kept whole: nothing is guessed from it.
TKeptConsumers ConsumersOfListedClients(const QString& consumers, const QString& clients);
