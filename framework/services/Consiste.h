#pragma once

#include "DataPacket.h"
#include "FrameworkExport.h"
#include "remote/RemoteValue.h"

#include <QString>

/// True when the text holds nothing but blanks (an untouched masked edit shows blanks).
FW_API bool EmptyString(const QString& text);

/// A code brought to `width` characters: blanks trimmed, a shorter code left-padded with zeros
/// ("1" gives "0001"). A code that is already longer is returned trimmed but never cut, so it
/// cannot turn into another, existing code. A text of blanks gives an empty text.
FW_API QString Ajusta(const QString& text, int width);

/// Shows the text in a modal error box; with `abort` set it then ends the current action by
/// throwing EAbort, so nothing after the call runs.
FW_API void MensErro(const QString& text, bool abort);

/// The check of a value that a remote method returned: passes on its packet, or ends the action
/// with an EFrameworkError carrying the reason (server error, no connection, malformed packet);
/// a call the user cancelled ends it with ECancelled, whatever `raise` says, since there is no
/// packet to go on with.
FW_API TDataPacket CheckResultServ(TRemoteValue value, bool raise, int kind);
