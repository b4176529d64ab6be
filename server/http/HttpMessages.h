#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <string>

/// The body of an answer that is the server's and not a module's: {"erro":"..."}.
inline std::string jsonMessage(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("erro"), text}}).toJson(QJsonDocument::Compact).toStdString();
}

inline QString busyText()
{
    return QStringLiteral("Servidor de aplicação ocupado; tente de novo em instantes.");
}

inline QString stoppingText()
{
    return QStringLiteral("Servidor de aplicação encerrando; tente de novo em instantes.");
}
