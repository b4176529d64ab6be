#include "RequestFraming.h"

#include <microhttpd.h>

#include <cstring>
#include <strings.h>

namespace {

struct HeadFacts {
    int contentLengths = 0;
    int transferEncodings = 0;
    int hosts = 0;
    bool blankInName = false;
    bool controlByte = false; // a bare CR, a NUL or another control byte in a name or value
};

bool hasControl(const char* text, size_t size, bool isValue)
{
    for (size_t k = 0; k < size; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c == 0x7f || (c < 0x20 && !(isValue && c == '\t')))
            return true;
    }
    return false;
}

MHD_Result note(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value, size_t valueSize)
{
    auto* facts = static_cast<HeadFacts*>(cls);
    if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0)
        ++facts->contentLengths;
    else if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0)
        ++facts->transferEncodings;
    else if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0)
        ++facts->hosts;
    // A name is a token: no blank at all, so "Content-Length : 5" is not taken for another header.
    for (size_t k = 0; k < keySize; ++k) {
        if (key[k] == ' ' || key[k] == '\t')
            facts->blankInName = true;
    }
    // libmicrohttpd ends a line at CR LF or LF alone, so a CR left inside is a bare one. A NUL
    // never shows: the library ends the value there, and what follows it is not read at all.
    if (keySize == 0 || hasControl(key, keySize, false) || (value && hasControl(value, valueSize, true)))
        facts->controlByte = true;
    return MHD_YES;
}

} // namespace

namespace RequestFraming {

QString problem(MHD_Connection* connection, const char* version)
{
    HeadFacts facts;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, note, &facts);
    if (facts.controlByte)
        return QStringLiteral("cabeçalho com caractere de controle (CR sem LF, por exemplo).");
    if (facts.blankInName)
        return QStringLiteral("nome de cabeçalho com espaço (antes dos dois-pontos, por exemplo).");
    if (facts.contentLengths > 1)
        return QStringLiteral("mais de um Content-Length.");
    if (facts.transferEncodings > 1)
        return QStringLiteral("mais de um Transfer-Encoding.");
    if (facts.contentLengths > 0 && facts.transferEncodings > 0)
        return QStringLiteral("Content-Length junto com Transfer-Encoding.");
    if (facts.hosts > 1)
        return QStringLiteral("mais de um Host.");
    if (facts.hosts == 0 && version && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0)
        return QStringLiteral("HTTP/1.1 sem o cabeçalho Host.");
    return {};
}

} // namespace RequestFraming
