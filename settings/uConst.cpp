/*
 * Fills the settings record SysCfg from its ini file at start and writes part of it back at the
 * end. StartSettingsStore makes the log object and calls LoadSysCfg, which works out the file
 * paths first because the ini file is opened from one of them. EndSettingsStore saves through
 * SaveSysCfg before it releases anything. CompleteUserSettings touches only the file, so the keys
 * it adds reach SysCfg at the next LoadSysCfg. Engine lists travel as "name=value" lines, which
 * LineName and LineValue take apart again for saving.
 */
#include "settings/uConst.h"

#include <QFileInfo>

#include "platform/core/Paths.h"
#include "settings/IniFile.h"

TSysCfg SysCfg;
// Null except between StartSettingsStore and EndSettingsStore.
TTranLog *TranLog = nullptr;

// Windows language identifiers. The index ties the tables together: 1041 is at 2, so
// LangIndex(1041) gives 2 and LangNames[2] is its name.
const std::array<std::int32_t, 4> LangCodes = {2052, 1033, 1041, 1042};
const std::array<QString, 4> LangNames = {QStringLiteral("中文"), QStringLiteral("英文"), QStringLiteral("日文"),
                                          QStringLiteral("韩文")};
const std::array<QString, 4> LangListNames = {QStringLiteral("中文"), QStringLiteral("英语"), QStringLiteral("日语"),
                                              QStringLiteral("韩语")};

// The first row is the fallback of SelectSearchEngine. The settings file stores the chosen Name,
// so renaming a row makes files that hold the old name fall back to the first row.
const std::array<TSearchEngine, 7> SearchEngines = {{
    {QStringLiteral("百度"), QStringLiteral("http://www.baidu.com/s?wd=%s"), 0},
    {QStringLiteral("谷歌"),
     QStringLiteral("http://www.google.com/search?hl=zh-CN&source=hp&q=%s&aq=f&aqi=g10&aql=&oq=&gs_rfai="), 1},
    {QStringLiteral("雅虎"),
     QStringLiteral("http://search.yahoo.com/search?v=web&ei=gbk&fr=fp-tab-web-ycn&pid=ysearch"
                    "&source=yahoo_yhp_0706_search_button&p=%s"),
     0},
    {QStringLiteral("必应"), QStringLiteral("http://www.bing.com/search?q=%s&form=QBLH&filt=all&qs=n&sk=&sc=8-2"), 1},
    {QStringLiteral("搜狗"),
     QStringLiteral("http://www.sogou.com/web?query=%s&_asf=www.sogou.com&_ast=1275031450&w=01019900&p=40040100"), 0},
    {QStringLiteral("搜搜"), QStringLiteral("http://www.soso.com/q?pid=s.idx&w=%s"), 0},
    {QStringLiteral("爱问"),
     QStringLiteral("http://iask.sina.com.cn/search_engine/search_knowledge_engine.php?key=%s&classid=0&gjss=0"), 0},
}};

namespace {
const QString kCfg = QStringLiteral("cfg");
const QString kUrl = QStringLiteral("url");

// Folds only a to z (97 - 32 = 65 turns 'a' into 'A'); other characters, such as the Chinese
// engine names, must match exactly.
bool SameAsciiNoCase(const QString &a, const QString &b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z') x -= 32;
        if (y >= u'a' && y <= u'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// Replaces the list's content, with the lines in the order ReadSection gives the keys.
void ReadEngineList(const IniFile &ini, const QString &section, QStringList &list) {
    list.clear();
    for (const QString &key : ini.ReadSection(section)) list << key + u'=' + ini.ReadString(section, key, QString());
}

// Sets one key per line and removes none: a key that is no longer in the list is not deleted here.
// The caller must still call Save.
void SetEngineList(IniFile &ini, const QString &section, const QStringList &list) {
    for (const QString &line : list) ini.SetString(section, LineName(line), LineValue(line));
}
}  // namespace

int LangIndex(std::int32_t code) {
    for (int i = 0; i < int(LangCodes.size()); ++i)
        if (LangCodes[i] == code) return i;
    // Callers must test for -1 before they index a table with the result.
    return -1;
}

// Copies the row named by SearchEngineName into SearchEngine. An unknown name gets the first row,
// but SearchEngineName itself stays as it was and is saved back unchanged.
void SelectSearchEngine(TSysCfg &cfg) {
    cfg.SearchEngine = SearchEngines[0];
    for (const TSearchEngine &row : SearchEngines) {
        if (SameAsciiNoCase(row.Name, cfg.SearchEngineName)) {
            cfg.SearchEngine = row;
            return;
        }
    }
}

QString LineName(const QString &line) {
    // Only the first "=" splits, so "a=b=c" has the name "a" and the value "b=c".
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

QString LineValue(const QString &line) {
    const qsizetype eq = line.indexOf(u'=');
    // A line without "=" is all name, and its value is empty.
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// Keeps the name and replaces all after the first "="; a line without one gains it, so "x" with
// the value "1" becomes "x=1".
void SetLineValue(QString &line, const QString &value) { line = LineName(line) + u'=' + value; }

// Each ini value has a default, used when its key is absent. UpdateInfo is not touched here.
void LoadSysCfg(TSysCfg &cfg) {
    const QString folder = ProgramFolder();
    // The template is shipped; settings, history and result pages live where
    // the program may write (beside it when portable, per user when installed).
    const TFileLocations where = FileLocations();
    cfg.ModelFile = folder + QStringLiteral("files/model.html");
    // RuntimeFolder is joined without a separator, so it must end with one.
    cfg.ResultFile0 = where.RuntimeFolder + QStringLiteral("result0.html");
    cfg.ResultFile1 = where.RuntimeFolder + QStringLiteral("result1.html");
    cfg.DictTS.clear();
    cfg.TextTS.clear();
    cfg.ExamTS.clear();
    cfg.CfgFile = where.CfgFile;
    cfg.HistoryFile = where.HistoryFile;

    const IniFile ini(cfg.CfgFile);
    cfg.ver = ini.ReadString(kCfg, QStringLiteral("ver"), QStringLiteral("0.0.0.1"));
    // Without these keys the direction is 1033 to 2052, English to Chinese.
    cfg.langsrc = ini.ReadInteger(kCfg, QStringLiteral("langsrc"), 1033);
    cfg.langtar = ini.ReadInteger(kCfg, QStringLiteral("langtar"), 2052);
    ReadEngineList(ini, QStringLiteral("DictTS"), cfg.DictTS);
    ReadEngineList(ini, QStringLiteral("TextTS"), cfg.TextTS);
    ReadEngineList(ini, QStringLiteral("ExamTS"), cfg.ExamTS);
    cfg.SearchEngineName = ini.ReadString(kCfg, QStringLiteral("SearchEngine"), QStringLiteral("百度"));
    // Must follow the reading of SearchEngineName, which it looks up in the table.
    SelectSearchEngine(cfg);
    cfg.huaci = false;
    cfg.quci = false;
    cfg.NimbraHost =
        ini.ReadString(kUrl, QStringLiteral("NimbraHost"), QStringLiteral("https://portal.pellora.example"));
    cfg.ManualTranslate = ini.ReadString(kUrl, QStringLiteral("ManualTranslate"),
                                         QStringLiteral("dialog.php?do=srv_wtq_cr_eta&v=dialog"));
    cfg.Advise =
        ini.ReadString(kUrl, QStringLiteral("Advise"), QStringLiteral("dialog.php?do=srv_wtq_cr_suggest&v=dialog"));
    cfg.Update =
        ini.ReadString(kUrl, QStringLiteral("Update"), QStringLiteral("https://update.pellora.example/velto.ini"));
}

void SaveSysCfg(const TSysCfg &cfg) {
    // All values are set in memory and the file is written once: a save
    // never leaves a file with only some of them, and a long engine list
    // costs one write, not one per engine.
    IniFile ini(cfg.CfgFile);
    // Neither "ver" nor the addresses of the "url" section are set here, so changing those fields
    // in memory does not change the file.
    ini.SetInteger(kCfg, QStringLiteral("langsrc"), cfg.langsrc);
    ini.SetInteger(kCfg, QStringLiteral("langtar"), cfg.langtar);
    ini.SetString(kCfg, QStringLiteral("SearchEngine"), cfg.SearchEngineName);
    ini.SetBool(kCfg, QStringLiteral("huaci"), cfg.huaci);
    ini.SetBool(kCfg, QStringLiteral("quci"), cfg.quci);
    SetEngineList(ini, QStringLiteral("DictTS"), cfg.DictTS);
    SetEngineList(ini, QStringLiteral("TextTS"), cfg.TextTS);
    SetEngineList(ini, QStringLiteral("ExamTS"), cfg.ExamTS);
    ini.Save();
}

void CompleteUserSettings() {
    const TFileLocations where = FileLocations();
    // An installed program whose user file does not exist yet is left alone: no file is created
    // here.
    if (!where.Installed || !QFileInfo::exists(where.CfgFile)) return;
    const IniFile shipped(where.ShippedCfgFile);
    IniFile user(where.CfgFile);
    bool changed = false;
    for (const QString &section : shipped.Sections()) {
        for (const QString &key : shipped.ReadSection(section)) {
            // A key the user already has keeps its value, even where the shipped one differs.
            if (user.Find(section, key)) continue;
            user.SetString(section, key, shipped.ReadString(section, key, QString()));
            changed = true;
        }
    }
    // When no key was lacking, the file is not rewritten.
    if (changed) user.Save();
}

void StartSettingsStore() {
    TranLog = new TTranLog;
    const QFileInfo exe(ProgramFile());
    const TFileLocations where = FileLocations();
    // exe.path() has no slash at its end, so one is added, while RuntimeFolder brings its own.
    // Only the last suffix is cut: "a.b.exe" logs to "a.b.log".
    TranLog->LogFile =
        (where.Installed ? where.RuntimeFolder : exe.path() + u'/') + exe.completeBaseName() + QStringLiteral(".log");
    LoadSysCfg(SysCfg);
}

void EndSettingsStore() {
    // Comes first because it writes the lists cleared below. If it throws, the lists and the log
    // object stay as they are.
    SaveSysCfg(SysCfg);
    SysCfg.DictTS.clear();
    SysCfg.TextTS.clear();
    SysCfg.ExamTS.clear();
    delete TranLog;
    TranLog = nullptr;
}
