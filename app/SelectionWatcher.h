// Watches the primary selection (X11) and reports a text once it has
// settled: no change for SettleMs. Changes while Pellora owns the selection
// (the user selected inside one of its windows) are not reported, nor texts
// longer than MaxLength, nor the text reported last when it comes again
// within RepeatMs (of being reported, or of Remember).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QClipboard;

class TSelectionWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int SettleMs = 300;
    static constexpr int RepeatMs = 5000;
    static constexpr int MaxLength = 500;

    explicit TSelectionWatcher(QObject *parent = nullptr);

    // Whether the platform lets us see other programs' selections (X11 yes,
    // Wayland no).
    static bool Supported();

    void SetEnabled(bool on);
    bool Enabled() const { return FEnabled; }

    // The text as it will be queried: blanks at both ends removed, runs of
    // white space (line breaks included) made one space. Empty when the text
    // is not to be queried (empty or too long).
    static QString Normalized(const QString &text);

    // Counts the repeat wait for a text from now (the popup showing it closed).
    void Remember(const QString &text);

signals:
    void Settled(const QString &text);

private:
    void Changed();
    void Read();

    QClipboard *FClipboard = nullptr;
    QTimer FSettle;
    bool FEnabled = false;
    QString FLastText;
    QElapsedTimer FLastTime;
};
