// The settings of the selection popup and the tray icon, section [capture]
// of the settings file. They are kept apart from the settings record: each
// change is read from and written to the file at once, one key set per save,
// and nothing else in the file changes.
#pragma once

#include <QSize>
#include <QString>

struct TCaptureSettings {
    bool Selection = false;    // a new primary selection opens the popup
    bool CloseToTray = false;  // closing the window keeps the program in the tray
    QSize PopupSize{DefaultPopupWidth, DefaultPopupHeight};

    static constexpr int DefaultPopupWidth = 380;
    static constexpr int DefaultPopupHeight = 300;
    static constexpr int MinPopupWidth = 220;
    static constexpr int MinPopupHeight = 140;
    static constexpr int MaxPopupWidth = 2000;
    static constexpr int MaxPopupHeight = 1600;
};

// Reads [capture] of the file; a missing file, key or a value that is no
// number gives the default, and a size out of range is brought into range.
TCaptureSettings ReadCaptureSettings(const QString &fileName);

// Each writes its keys in one save. They throw EFileError naming the file
// when it cannot be written; the file is then unchanged.
void WriteCaptureSelection(const QString &fileName, bool on);
void WriteCaptureCloseToTray(const QString &fileName, bool on);
void WritePopupSize(const QString &fileName, QSize size);

// The size brought into the allowed range.
QSize BoundedPopupSize(QSize size);
