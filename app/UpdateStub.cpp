// Placeholder for the update check until the online part provides it.
#include <QWidget>

void CheckUpdate(QWidget *) {}
