// The settings store: the global settings record SysCfg, its file
// "files/cnfg.ini", and the program's fixed tables.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

struct TSearchEngine {
    QString Name;
    QString UrlTemplate;  // "%s" marks the search text
    std::int32_t Flag = 0;
};

struct TUpdateInfo {
    QString version;
    QString updateurl;
    QString updatedate;
    QString updatesize;
    bool bixushengji = false;  // the update is mandatory
    QString beizhu;
};

struct TSysCfg {
    QString ver;
    QString CfgFile;
    QString HistoryFile;
    std::int32_t langsrc = 0;
    std::int32_t langtar = 0;
    QString SearchEngineName;
    TSearchEngine SearchEngine;
    QString ModelFile;
    QString ResultFile0;
    QString ResultFile1;
    // Engine lists: one line per engine, name "=" flag ("1" is on).
    QStringList DictTS;
    QStringList TextTS;
    QStringList ExamTS;
    bool huaci = false;
    bool quci = false;
    QString NimbraHost;
    QString ManualTranslate;
    QString Advise;
    QString Update;
    TUpdateInfo UpdateInfo;
};

// The log object only knows where a log file would be; nothing writes it.
struct TTranLog {
    QString LogFile;
};

extern TSysCfg SysCfg;
extern TTranLog *TranLog;

// The settings file, relative to the program folder.
inline const QString CfgFileName = QStringLiteral("files/cnfg.ini");

// The four translation languages. Position i is the same language in each
// table and in every list the program shows: LangNames name the languages in
// the direction label ("英文"), LangListNames in the settings dialog's
// language lists ("英语").
extern const std::array<std::int32_t, 4> LangCodes;
extern const std::array<QString, 4> LangNames;
extern const std::array<QString, 4> LangListNames;
// The web search engines; the settings dialog lists them by Name in this order.
extern const std::array<TSearchEngine, 7> SearchEngines;

// Index of the first entry of LangCodes equal to code, or -1.
int LangIndex(std::int32_t code);
void SelectSearchEngine(TSysCfg &cfg);
void LoadSysCfg(TSysCfg &cfg);
// Throws EFileError naming the file when it cannot be written.
void SaveSysCfg(const TSysCfg &cfg);
// Completes the user's settings file of an installed program with the keys of
// the shipped one that it lacks (a file from an older version), in one write;
// nothing else in it changes. Nothing to do for a portable program.
void CompleteUserSettings();

// Name and value of an engine list line ("name=value"), split at the first "=".
QString LineName(const QString &line);
QString LineValue(const QString &line);
void SetLineValue(QString &line, const QString &value);

// The store's start (log object, then LoadSysCfg(SysCfg)) and end
// (SaveSysCfg(SysCfg), then release of the lists and the log object).
void StartSettingsStore();
void EndSettingsStore();
