#pragma once

#include <QApplication>
#include <QIcon>

/// The host's QApplication: an exception that escapes an event handler is reported here as a
/// last resort, so none ever crosses Qt's event loop.
class HostApplication : public QApplication {
public:
    HostApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    /// The toolkit's own texts (buttons of standard dialogs, the file picker) in Portuguese,
    /// as the suite's.
    void translateToolkit();

    /// The product's icon, in the sizes the window system asks for.
    static QIcon productIcon();
};
