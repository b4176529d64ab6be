#pragma once

#include <QString>
#include <QStringList>

/// The most orders a demo holds: the application server's own limit.
constexpr int MaxDemoOrders = 10'000'000;

/// The host's options.
struct HostOptions {
    QString settingsFile;  // --settings FILE, or RETAGUARDA_SETTINGS
    bool demo = false;     // --demo: demo databases and a private application server
    QString demoDir;       // --demo-dir DIR
    int demoOrders = -1;   // --demo-orders N: orders of a demo of that size; -1 the usual demo
    QString screenshot;    // --screenshot FILE: write a PNG of the main window and quit
    QString branch;        // --branch CODE: branch to open the screen on (with --screenshot)
    QString page;          // --page pedidos|itens|recebimentos
    QString filter;        // --filter SITUATIONS: the situations (P, F, C) to confirm in the filter dialog
    QString sort;          // --sort TITLE: the column title to click once; "-TITLE" twice, descending
    QString period;        // --period hoje|7dias|mes|DE:ATE: the period to confirm in the filter dialog
    bool showHelp = false;
    QString error;         // a message for the user when the options are wrong
};

HostOptions parseHostOptions(const QStringList& arguments);
QString hostUsage();
