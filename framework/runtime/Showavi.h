#pragma once

#include "FrameworkExport.h"

#include <QString>

class QWidget;

/// Kind of busy indicator: 0 while a screen connects, 6 around a data fetch.
enum TShowAvi : int { saConnecting = 0, saFetching = 6 };

/// Shows the busy indicator over the form and paints it at once, since the work it covers runs
/// on the GUI thread right after. A show while shown only stacks up.
FW_API void ActiveShowAvi(QWidget* form, TShowAvi kind);

/// Hides the busy indicator once every show has its hide; a hide while hidden does nothing.
FW_API void DeactiveShowAvi();

/// For the work under the indicator while it waits on something outside the program (a remote
/// call), asked now and then with how long it has waited. Once it has waited more than
/// ShowAviOfferAfterMs the box offers "Cancelar" (Esc and Alt+C do the same) and the window
/// system's events are handled, so that the box is drawn and answers, while every other key,
/// click and close is kept away from the windows under it and no timer fires. Returns false once
/// the user has cancelled: the work is then to be given up. Without an indicator shown, true.
FW_API bool ShowAviKeepWaiting(qint64 waitedMs);
/// The wait is over, however it ended: the offer goes until the next wait has lasted.
FW_API void ShowAviWaitOver();
inline constexpr qint64 ShowAviOfferAfterMs = 1000;
/// For tests and tools: the box's button, while the offer stands; null otherwise.
FW_API QWidget* ShowAviCancelButton();

/// Sends what the GUI thread has painted to the display now, for a paint made while the event
/// loop stays blocked (the busy indicator, the first rows of a load). Only writes out the
/// requests already made: no round trip and no event handling.
FW_API void SendPaintedToDisplay();

/// For tests and tools: whether the indicator is on screen, and the text it shows.
FW_API bool ShowAviVisible();
FW_API int ShowAviDepth();
FW_API QString ShowAviText();

/// The busy indicator for as long as the scope lives: shown at its start, hidden at its end on
/// success and on failure alike, so an exception leaves it hidden and goes on as it was.
class TShowAviScope {
public:
    TShowAviScope(QWidget* form, TShowAvi kind) { ActiveShowAvi(form, kind); }
    ~TShowAviScope() { DeactiveShowAvi(); }
    TShowAviScope(const TShowAviScope&) = delete;
    TShowAviScope& operator=(const TShowAviScope&) = delete;
};
