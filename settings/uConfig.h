// The settings dialog: default translation direction and the engines of the
// three modes. It edits SysCfg and writes the settings file only on OK.
#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QCompleter;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QStackedWidget;
class QWidget;
class TUserDictsPage;

class TfConfig : public QDialog {
    Q_OBJECT

public:
    explicit TfConfig(QWidget *parent = nullptr);
    ~TfConfig() override;

    // Bottom strip with OK and Cancel.
    QFrame *RzPanel1 = nullptr;
    QPushButton *RzBitBtn1 = nullptr;  // OK
    QPushButton *RzBitBtn2 = nullptr;  // Cancel

    // Page buttons; a button's "tag" property is the index of its page.
    QFrame *RzListBox1 = nullptr;
    QPushButton *btnFangxiang = nullptr;
    QPushButton *btnDict = nullptr;
    QPushButton *btnText = nullptr;
    QPushButton *btnExam = nullptr;
    QPushButton *btnWeb = nullptr;    // hidden
    QPushButton *btnHuaci = nullptr;  // hidden

    QFrame *RzPanel2 = nullptr;
    QStackedWidget *PageCtrl = nullptr;
    QWidget *TabSheet1 = nullptr;  // index 0: direction
    QWidget *TabSheet2 = nullptr;  // index 1: dictionary engines
    QWidget *TabSheet3 = nullptr;  // index 2: text engines
    QWidget *TabSheet5 = nullptr;  // index 3: example sentence engines
    QWidget *TabSheet4 = nullptr;  // index 4: web search (unreachable)
    QWidget *TabSheet6 = nullptr;  // index 5: screen capture (unreachable)

    QComboBox *cboxlangSrc = nullptr;
    QComboBox *cboxlangTar = nullptr;
    QListWidget *clstDict = nullptr;
    QListWidget *clstText = nullptr;
    QListWidget *clstExam = nullptr;
    QComboBox *cboxEngine = nullptr;
    QCheckBox *cQuci = nullptr;
    QCheckBox *cHuaci = nullptr;
    QCheckBox *cSelection = nullptr;  // on the direction page: [capture] Selection
    QCheckBox *cCloseToTray = nullptr;  // beside it: [capture] CloseToTray
    QLabel *lblCloseNote = nullptr;     // what closing the window does without a tray
    QCheckBox *cAutoDirection = nullptr;  // on the direction page: [cfg] AutoDirection
    // On the direction page: the languages 截图翻译 reads ([ocr] languages),
    // the direction's own or a choice of them.
    QCheckBox *cOcrFollow = nullptr;
    QList<QCheckBox *> cOcrLanguages;  // in the order of OcrLanguages(); "code" names each

    // Page 6, "发音与单词本" (its button shows below 单词例句): the voice and
    // rate of pronunciation ([speech]) and sending to Anki ([anki]).
    QPushButton *btnWords = nullptr;
    QWidget *TabSheet7 = nullptr;
    QComboBox *cboxVoice = nullptr;  // item data: the voice's name; empty: chosen per language
    QSlider *sldRate = nullptr;      // -10 .. 10
    QLabel *lblRate = nullptr;
    QPushButton *btnVoiceTry = nullptr;
    QLabel *lblVoiceNote = nullptr;  // why there are no voices, or what the trial said
    QLineEdit *edtAnkiAddress = nullptr;
    QLineEdit *edtAnkiDeck = nullptr;
    QLineEdit *edtAnkiNoteType = nullptr;
    QCheckBox *cAnkiAutoSend = nullptr;
    // The speech service's voices, asked for (through the speech module,
    // opened then) the first time page 6 is shown.
    // Asks the speech module for its voices the first time; `then` runs
    // once they are listed (or at once when they were before).
    void ListVoices(std::function<void()> then = {});
    void btnVoiceTryClick();

    // Pages 7 and 8, "我的词典" and "DICT 服务器" (their buttons below
    // 发音与单词本): the user's dictionaries ([dicts]) and the DICT server
    // ([dictserver]), listed and tested through the dictionary library.
    QPushButton *btnUserDicts = nullptr;
    QPushButton *btnDictServer = nullptr;
    QWidget *TabSheet8 = nullptr;
    QWidget *TabSheet9 = nullptr;
    TUserDictsPage *UserDicts = nullptr;

    // On the text page: the settings of the online engine selected in
    // clstText (address, model or APP ID, key), a test of them, its outcome.
    QFrame *pnlTextEngine = nullptr;
    QLabel *lblEngineUrl = nullptr;
    QLabel *lblEngineModel = nullptr;
    QLabel *lblEngineKey = nullptr;
    QLineEdit *edtEngineUrl = nullptr;
    QLineEdit *edtEngineModel = nullptr;
    QLineEdit *edtEngineKey = nullptr;  // masked
    QPushButton *btnEngineTest = nullptr;
    QLabel *lblEngineTest = nullptr;
    // The models the language model's server lists, offered while the model
    // field is edited.
    QCompleter *FModelCompleter = nullptr;
    // Where a local model server is looked for when the address is empty
    // (tests point it at their stand-ins).
    static std::vector<std::string> LocalModelServers;

    // The page button whose page is shown; its caption is bold.
    QPushButton *CurPageButton = nullptr;

    void FormCreate();
    void btnFangxiangClick(QObject *Sender);
    // Run only when the user picks a language, never on programmatic changes.
    void cboxlangSrcChange();
    void cboxlangTarChange();
    // Applies the controls to SysCfg and saves when r is Accepted. Returns
    // false when the dialog has to stay open (the settings file could not be
    // written; the error has been shown).
    bool FormClose(int r);
    void ShowInfo(const QString &text);
    // Shows the fields of the engine in row `row` of clstText (none when it
    // is not an online engine).
    void clstTextRowChange(int row);
    // Translates "hello" into Chinese with the shown fields, on a thread of
    // its own; the outcome appears in lblEngineTest.
    void btnEngineTestClick();
    // For the language model: finds a local server when the address is
    // empty, then asks the server for its models (on a thread of its own).
    void ListServerModels();

    void done(int r) override;

private:
    void BuildControls();
    QPushButton *AddPageButton(const QString &caption, int tag);
    QWidget *AddPage(const QString &caption, const QString &heading);
    QListWidget *AddCheckList(QWidget *page, const char *name);
    void ShowError(const QString &text);
    void BuildEngineFields();
    void EngineFieldEdited();
    // Writes the changed engine fields into their sections; throws EFileError.
    void SaveEngineFields();

    // Per online engine: its settings as loaded, and as edited.
    QMap<QString, QMap<QString, QString>> FEngineLoaded, FEngineEdited;
    QString FShownEngine;  // the engine whose fields are shown; empty: none
    struct Trial {
        std::shared_ptr<std::atomic<bool>> Cancel;
        std::thread Worker;
    };
    std::vector<Trial> FTrials;
    int FTrialId = 0;
    bool FCloseToTrayLoaded = false;  // [capture] CloseToTray as the dialog found it
    void ShowCloseNote();
    int FModelsId = 0;  // only the latest list of models is taken
    // Runs job on a thread of its own, cancelled when the dialog closes.
    void RunInBackground(std::function<void(const std::atomic<bool> *cancel)> job);
    bool FSelectionLoaded =
        false;  // [capture] Selection as the dialog found it  // only the latest test's outcome is shown
    bool FAutoDirectionLoaded = true;  // [cfg] AutoDirection as the dialog found it
    void BuildWordsPage();
    void BuildUserDictsPages();
    QString FVoiceLoaded;  // [speech] Voice as the dialog found it
    int FRateLoaded = 0;
    bool FVoicesListed = false;
    QString FAnkiAddressLoaded, FAnkiDeckLoaded, FAnkiNoteTypeLoaded;
    bool FAnkiAutoSendLoaded = false;
    QString FOcrLanguagesLoaded;       // [ocr] languages as the dialog found it
    void BuildOcrLanguages();
    void ShowOcrLanguages(const QString &setting);
    // The '+'-joined choice of codes; empty: the direction's languages.
    QString OcrLanguagesChoice() const;
};

// Creates the dialog, shows page 0..4 (direction, dictionary, text, example
// sentences, web search), runs it modally and destroys it.
void ShowConfigDialog(unsigned page);
