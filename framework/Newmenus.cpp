/*
 * A menu action that passes its trigger on to OnClick and becomes a separator when its caption is
 * a single hyphen.
 */
#include "Newmenus.h"

#include "HandlerBoundary.h"

TMenuItem::TMenuItem(const QString& name, const QString& caption, QObject* owner)
    : QAction(caption, owner)
{
    setObjectName(name);
    if (caption == QLatin1String("-"))
        setSeparator(true);
    connect(this, &QAction::triggered, this, [this] {
        if (OnClick)
            Fw::runHandler([this] { OnClick(this); });
    });
}

void TMenuItem::Click()
{
    if (isEnabled())
        trigger();
}
