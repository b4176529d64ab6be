#include "HostApplication.h"

#include "runtime/HandlerBoundary.h"
#include "runtime/ToolkitTexts.h"


HostApplication::HostApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("retaguarda"));
    // No display name: Qt would append it to every window title ("Filtro da Consulta
    // Delivery — Retaguarda", and twice on the main window while a screen is maximised).
    setOrganizationName(QStringLiteral("retaguarda"));
}

bool HostApplication::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    Fw::runHandler([&] { result = QApplication::notify(receiver, event); });
    return result;
}

void HostApplication::translateToolkit()
{
    TranslateToolkit(this);
}
