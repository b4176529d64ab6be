#include "HostApplication.h"

#include "runtime/HandlerBoundary.h"
#include "runtime/ToolkitTexts.h"

#include <QIcon>

HostApplication::HostApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("retaguarda"));
    // No display name: Qt would append it to every window title ("Filtro da Consulta
    // Delivery — Retaguarda", and twice on the main window while a screen is maximised).
    setOrganizationName(QStringLiteral("retaguarda"));
    // Every window without an icon of its own shows the product's, not Qt's stand-in.
    setWindowIcon(productIcon());
}

QIcon HostApplication::productIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/retaguarda-%1.png").arg(size), QSize(size, size));
    return icon;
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
