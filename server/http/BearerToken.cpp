#include "BearerToken.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BearerToken {

std::optional<std::string> readFile(const QString& path, QString* error)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer: the start would hang without a word.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = QStringLiteral("não foi possível ler o arquivo do token %1: %2.").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("não foi possível ler o arquivo do token %1: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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
    // A header cannot carry a control character: such a token could never be sent.
    if (std::any_of(token.begin(), token.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; })) {
        *error = QStringLiteral("o token em %1 tem um caractere de controle (uma tabulação, um NUL...), que nenhum pedido consegue enviar.").arg(path);
        return std::nullopt;
    }
    return token;
}

bool matches(std::string_view authorization, std::string_view token)
{
    constexpr std::string_view scheme = "bearer ";
    if (authorization.size() < scheme.size() || token.empty())
        return false;
    unsigned difference = 0;
    // The scheme's name is case-insensitive (RFC 9110); the token is not.
    for (size_t k = 0; k < scheme.size(); ++k)
        difference |= unsigned(char(std::tolower((unsigned char)authorization[k])) ^ scheme[k]);
    const std::string_view given = authorization.substr(scheme.size());
    // Walk the whole expected token whatever was given; the length difference counts too.
    difference |= unsigned(given.size() != token.size());
    for (size_t k = 0; k < token.size(); ++k)
        difference |= unsigned(token[k] ^ (k < given.size() ? given[k] : char(~token[k])));
    return difference == 0;
}

} // namespace BearerToken
