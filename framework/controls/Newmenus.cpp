#include "controls/Newmenus.h"

#include "runtime/HandlerBoundary.h"

TMenuItem::TMenuItem(const QString& name, const QString& caption, QObject* owner)
    : QAction(caption, owner)
{
    setObjectName(name);
    if (caption == QLatin1String("-")) {
        // The caption only marks the separator; drawn as text it shows a stray "-".
        setSeparator(true);
        setText(QString());
    }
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
