// Two pages of the settings dialog: the user's own dictionaries ([dicts]:
// on/off, order, language directions, extra folders, Debian's folders) and
// the DICT server ([dictserver]: on/off, host, port, databases, a test).
// The dialog never reads dictionary files itself: the list, each index
// being built and the server's test come from the dictionary library
// through its optional export (enginelibs/dict/UserDictList.h), on threads
// of their own, so the window never waits. Nothing is written before OK.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TUserDictsPage : public QObject {
    Q_OBJECT

public:
    // Fills the two (empty, headed) pages.
    TUserDictsPage(QWidget *dictsPage, QWidget *serverPage);
    ~TUserDictsPage() override;  // ends the library's work under way

    // Reads the settings as the file holds them now.
    void Load(const QString &cfgFile);
    // The dictionaries page was shown: lists them the first time.
    void Shown();
    // Lists the dictionaries again, with the folders as edited.
    void Rescan();
    // Writes what changed, in one save. Returns a message for the user when
    // something cannot be kept as it stands (nothing is written then);
    // throws EFileError when the file cannot be written.
    QString Save(const QString &cfgFile);
    // The message Save would give, without writing.
    QString Check() const;

    // Columns of the list: name (with its switch), format, entries, state, folder.
    enum { colName, colFormat, colEntries, colState, colFolder };
    QTreeWidget *twDicts = nullptr;  // a dictionary's item data: its key; a refused file: none
    QPushButton *btnUp = nullptr;
    QPushButton *btnDown = nullptr;
    QPushButton *btnRescan = nullptr;
    QLabel *lblState = nullptr;    // listing, indexing n of m, or how many were found
    QLineEdit *edtLangs = nullptr; // the selected dictionary's directions
    QLabel *lblInfo = nullptr;     // the selected row's file and problem
    QLineEdit *edtPaths = nullptr;
    QPushButton *btnAddPath = nullptr;
    QCheckBox *cSystemFolders = nullptr;

    QCheckBox *cServerOn = nullptr;
    QLineEdit *edtServerHost = nullptr;
    QLineEdit *edtServerPort = nullptr;
    QLineEdit *edtServerDatabases = nullptr;
    QPushButton *btnServerTest = nullptr;
    QLabel *lblServerTest = nullptr;

    // True once the latest listing has ended (tests wait for it).
    bool ListingDone() const { return FListedDone; }

private:
    struct Worker {
        std::shared_ptr<std::atomic<std::int32_t>> Cancel;
        std::thread Thread;
        const int *Kind;  // the generation counter of its kind of request
    };
    // Runs a request of the library's export on a thread of its own; each
    // report comes back on the window's thread as `onReport`, unless a newer
    // request of the same kind (`generation`) replaced it.
    bool Ask(const QJsonObject &request, int *generation, void (TUserDictsPage::*onReport)(const QJsonObject &, int));
    void OnList(const QJsonObject &report, int generation);
    void OnServerTest(const QJsonObject &report, int generation);
    void Fill();
    void ShowSelected();
    void Move(int by);
    void ItemChanged(QTreeWidgetItem *item, int column);
    QString KeyOfRow(int row) const;
    void TestServer();
    struct Values;
    // The values as edited, checked; a message when they cannot be kept.
    QString Edited(Values &v) const;

    QString FCfgFile;
    // As the file held them, and as edited; per dictionary by its key.
    struct Values {
        QString Paths;
        bool SystemFolders = true;
        QStringList Order;  // keys
        QMap<QString, QString> Switch, Langs;  // "0" is off
        QString Host, Port, Databases, Enabled;
    } FLoaded, FEdited;
    QJsonObject FList;  // the latest list
    int FListGeneration = 0, FTestGeneration = 0;
    bool FListStarted = false, FListedDone = false;
    QString FSelectedKey;
    bool FFilling = false;
    std::vector<Worker> FWorkers;
};
