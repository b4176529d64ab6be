#pragma once

#include "FrameworkExport.h"
#include "runtime/Application.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

class QCoreApplication;
class QLabel;
class QPushButton;
class TApplication;
class TInteraction;
class TPanel;

/// Watches every remote call before it goes out: the method and its arguments.
using TCallObserver = std::function<void(const QString& method, const QStringList& arguments)>;

/// The busy indicator: its box, made at the first show over a form, and how many shows are not
/// yet hidden; while a wait has lasted, the offer to cancel it (its button, the filter that
/// keeps every other input away, and whether the user took the offer).
struct TBusyIndicatorState {
    QPointer<QLabel> label;
    int depth = 0;
    QPointer<QPushButton> cancel;
    QPointer<QObject> inputGuard; // present while the offer stands
    QSize plainSize; // the box's size before the offer grew it
    bool cancelRequested = false;
    QElapsedTimer handled; // when the waiting last handled the window system's events
};

/// A piece of the application's state that a folder above this one keeps in the context (the
/// shared data module, for one): the context owns it and reset() reaches it without knowing its type.
class FW_API TContextPart {
public:
    virtual ~TContextPart();
    /// Back to the state of a fresh process.
    virtual void reset() = 0;
};

/// Everything the framework keeps for the whole application, in one object: the application
/// object, the person-shaped seam in force, the shared data module, the busy indicator, the
/// screen cursor, the panels that take part in focus changes (and the control each form last
/// had focused) and the call observer. The core keeps its own (TCoreState: the settings file,
/// the user's locale); reset() puts that back too, so that a test fixture returns the process to
/// a fresh state with one call.
class FW_API TContext {
public:
    TContext();
    ~TContext();
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;

    /// The application's context.
    static TContext& current();

    /// Back to the state of a fresh process: the Qt dialogs as the interaction, no call observer,
    /// the local connection closed, the busy indicator hidden, the default cursor, no control
    /// remembered for any form, the default settings file and the system's locale. The application object and the panels stay: their owners end them, and
    /// they leave the context as they go.
    void reset();

    /// The part of type Part, made at its first use and owned here.
    template <class Part>
    Part& part()
    {
        std::unique_ptr<TContextPart>& slot = partSlot(typeid(Part));
        if (!slot)
            slot = std::make_unique<Part>();
        return static_cast<Part&>(*slot);
    }

    TApplication* application = nullptr; // the one made last and not yet destroyed
    TInteraction* interaction = nullptr; // null: the real Qt dialogs
    TBusyIndicatorState busyIndicator;
    TCursor screenCursor = crDefault;
    QList<TPanel*> panels; // every live panel, in creation order
    QPointer<QCoreApplication> panelsFollowFocusOf; // the Qt application whose focus changes they follow
    TCallObserver callObserver;

private:
    std::unique_ptr<TContextPart>& partSlot(const std::type_info& type);

    std::vector<std::pair<const std::type_info*, std::unique_ptr<TContextPart>>> m_parts; // in the order made
};
