#pragma once

#include <QTextBrowser>

/// The host's help window: HTML pages by help context, from the help folder of the settings
/// or from the pages built into the host.
class HelpViewer : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    void showContext(int context);
    /// The page shown for a context: <folder>/<context>.html, else the built-in one.
    static QUrl pageFor(int context);
};
