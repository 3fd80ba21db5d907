// Stand-in for the update check until the online part provides it.
#pragma once

class QWidget;

void CheckUpdate(QWidget *owner);
