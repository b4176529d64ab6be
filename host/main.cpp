// retaguarda: the back-office host. Only wiring lives here.

#include "CommandLine.h"
#include "DemoEnvironment.h"
#include "DemoProgressWindow.h"
#include "Formats.h"
#include "HostApplication.h"
#include "MainWindow.h"
#include "Screenshot.h"
#include "Settings.h"
#include "platform/Console.h"
#include "platform/ProgramArguments.h"
#include "wire/PacketCodec.h"

#include <QTextStream>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // Packets carry local times: the zone is read once, before any thread starts.
    Wire::pinLocalTimeZone();
    Platform::useParentConsole();
    // Options are read before any window system is touched, so --help works without a display.
    const HostOptions options = parseHostOptions(Platform::programArguments(argc, argv));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (options.showHelp) {
        out << hostUsage();
        return 0;
    }
    if (!options.error.isEmpty()) {
        err << options.error << '\n' << hostUsage();
        return 2;
    }
    HostApplication app(argc, argv);
    if (!options.settingsFile.isEmpty())
        TSettings::setFilePath(options.settingsFile);

    std::unique_ptr<DemoEnvironment> demo;
    if (options.demo) {
        demo = std::make_unique<DemoEnvironment>(options.demoDir, options.demoOrders);
        demo->OnProgress = [&err](const QString& line) { err << line << Qt::endl; };
        // The first start of a size shows on screen how far its data are, not only here.
        DemoProgressWindow progressWindow;
        demo->OnCreation = [&progressWindow](const DemoEnvironment::Creation& step) { progressWindow.follow(step); };
        const QString problem = demo->start();
        demo->OnCreation = nullptr;
        if (!problem.isEmpty()) {
            err << problem << '\n';
            return 1;
        }
        out << "Demonstração: servidor de aplicação em 127.0.0.1:" << demo->serverPort()
            << ", configurações em " << demo->settingsFile() << Qt::endl;
    }

    app.translateToolkit();

    int result = 0;
    {
        MainWindow window;
        if (options.screenshot.isEmpty())
            window.rememberPlace(); // a picture is taken at the designed size
        window.show();
        if (!options.screenshot.isEmpty()) {
            const QString problem = takeScreenshot(&window, options.screenshot, options);
            if (!problem.isEmpty()) {
                err << problem << '\n';
                result = 1;
            }
        } else {
            result = app.exec();
        }
    }
    return result;
}
