// The core is Qt Core only: the server links it without any widget code.
#include <QWidget>
