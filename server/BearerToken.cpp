#include "BearerToken.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace BearerToken {

std::optional<std::string> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("não foi possível ler o arquivo do token %1: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("o arquivo do token %1 não é um arquivo comum.").arg(path);
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid()) {
        *error = QStringLiteral("o arquivo do token %1 deve pertencer a este usuário e ser legível só por ele (chmod 600).").arg(path);
        return std::nullopt;
    }
    const std::string token = file.readLine(4096).trimmed().toStdString();
    if (token.size() < minimumLength) {
        *error = QStringLiteral("o token em %1 deve ter ao menos %2 caracteres.").arg(path).arg(minimumLength);
        return std::nullopt;
    }
    return token;
}

bool matches(std::string_view authorization, std::string_view token)
{
    constexpr std::string_view scheme = "Bearer ";
    if (authorization.size() < scheme.size() || token.empty())
        return false;
    unsigned difference = 0;
    for (size_t k = 0; k < scheme.size(); ++k)
        difference |= unsigned(authorization[k] ^ scheme[k]);
    const std::string_view given = authorization.substr(scheme.size());
    // Walk the whole expected token whatever was given; the length difference counts too.
    difference |= unsigned(given.size() != token.size());
    for (size_t k = 0; k < token.size(); ++k)
        difference |= unsigned(token[k] ^ (k < given.size() ? given[k] : char(~token[k])));
    return difference == 0;
}

} // namespace BearerToken
