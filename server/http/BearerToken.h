#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

/// The shared secret that every request carries as "Authorization: Bearer TOKEN" when the
/// server listens beyond this machine. It lives in a file that only its owner may read, so
/// that it never shows on a command line or in the process list.
namespace BearerToken {

/// Tokens shorter than this are refused: a short one can be guessed.
constexpr size_t minimumLength = 16;

/// Reads the token from the file: the first line, blanks around it dropped. Refuses what is not
/// a regular file (a FIFO would hold the start), a file that others may read or write, a token
/// that is too short or holds a control character. nullopt with a message in *error.
std::optional<std::string> readFile(const QString& path, QString* error);

/// True when the Authorization header value is "Bearer " (the scheme in any case) followed by
/// the token. The comparison
/// takes the same time wherever the texts differ, so that timing does not reveal the token.
bool matches(std::string_view authorization, std::string_view token);

} // namespace BearerToken
