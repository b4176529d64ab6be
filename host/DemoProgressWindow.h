#pragma once

#include "DemoEnvironment.h"

#include <QWidget>

class QLabel;
class QProgressBar;

/// The window of a demo's first start while its data are made: how many orders are made of
/// how many, and about how long is left, so that a large demo's minute of waiting is not taken
/// for a program that hangs. Shown as the making begins, gone once it is over.
class DemoProgressWindow : public QWidget {
    Q_OBJECT
public:
    DemoProgressWindow();

    /// Follows one step of the making (DemoEnvironment::OnCreation).
    void follow(const DemoEnvironment::Creation& step);

    /// "12.300 de 100.000 pedidos".
    static QString countText(qint64 made, qint64 total);
    /// "Faltam cerca de 7 s.", from the pace so far; before the first orders, and after the last
    /// (the file is still being finished), what is known then.
    static QString timeLeftText(qint64 made, qint64 total, qint64 elapsedMs);

    QLabel* lblQuantidade;
    QLabel* lblTempo;
    QProgressBar* pgbPedidos;
};
