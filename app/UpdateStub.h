// Stand-in for the update check until the online part is in the tree.
#pragma once

class QWidget;

void CheckUpdate(QWidget *owner);
