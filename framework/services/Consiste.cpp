/*
 * Normalises typed codes and turns errors and remote results into boxes, packets or exceptions
 * that unwind the current action.
 */
#include "services/Consiste.h"

#include "Errors.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/Interaction.h"

#include <QCoreApplication>

bool EmptyString(const QString& text)
{
    return text.trimmed().isEmpty();
}

QString Ajusta(const QString& text, int width)
{
    const QString code = text.trimmed();
    // Nothing typed stays nothing: padding it would invent the code "0000".
    if (code.isEmpty() || code.size() >= width)
        return code;
    // With width 4, "12" becomes "0012"; "12345" has already left above, uncut.
    return code.rightJustified(width, QLatin1Char('0'));
}

void MensErro(const QString& text, bool abort)
{
    TInteraction::current().showError(Fw::dialogParent(), text);
    if (abort)
        throw EAbort();
}

TDataPacket CheckResultServ(TRemoteValue value, bool raise, int kind)
{
    Q_UNUSED(kind);
    if (value.kind == TRemoteValue::Kind::Packet)
        return std::move(value.packet);
    // Tested before `raise`, so a cancelled call does not come back as an empty packet.
    if (value.kind == TRemoteValue::Kind::Cancelled)
        throw ECancelled();
    QString message = value.message;
    if (message.isEmpty())
        message = QCoreApplication::translate("Consiste", "O servidor de aplicação não retornou dados.");
    // Here the reason is dropped: the caller gets a default packet and no message.
    if (!raise)
        return TDataPacket();
    throw EFrameworkError(message);
}
