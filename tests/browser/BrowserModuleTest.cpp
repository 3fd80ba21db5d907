// The built program and its browser module: the program does not link the
// browser engine, opens the module from its folder once its window is up and
// shows a query's page in it; without the module it says so and keeps
// working. Run from temporary program folders on the test's display.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/ProgramRun.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

// A free local port for the browser engine's remote debugging server,
// through which the test sees which pages the browser holds.
quint16 FreePort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// The addresses of the pages the browser engine holds (its /json list).
QStringList PageUrls(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000)) return {};
    socket.write("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000)) reply += socket.readAll();
    reply += socket.readAll();
    const QJsonArray pages = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).array();
    QStringList urls;
    for (const auto &page : pages) urls << page.toObject().value("url").toString();
    return urls;
}

class BrowserModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display";
        ASSERT_TRUE(Folder.IsValid());
        ASSERT_TRUE(Runtime.isValid());
        QFile::setPermissions(Runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(QFile::copy(PELLORA_EXECUTABLE, Folder.Path() + "pellora"));
        ASSERT_TRUE(QFile::copy(PELLORA_SOURCE_DIR "/files/model.html", Folder.Path() + "files/model.html"));
        QFile ini(Folder.Path() + "files/cnfg.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Every address is a closed local port: nothing leaves the machine.
        ini.write(
            "[url]\r\nNimbraHost=http://127.0.0.1:9\r\nManualTranslate=portal\r\nUpdate=http://127.0.0.1:9/u.ini\r\n");
        ini.close();
        ASSERT_TRUE(WriteTestEngineScript(Folder.Path(), "libDictTranslate.so",
                                          {{"completed", "auto"},
                                           {"documents",
                                            {{{"Successed", true},
                                              {"EngineName", "CC-CEDICT"},
                                              {"result", {{{"Cixing", "n."}, {"Explain", {"苹果"}}}}}}}}}));
    }

    void TearDown() override {
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(10000);
        }
    }

    void Start(const QStringList &args, quint16 debugPort = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Runtime.path());
        if (debugPort) env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(debugPort));
        Program.setProcessEnvironment(env);
        Program.setStandardOutputFile(QProcess::nullDevice());
        Program.setStandardErrorFile(Folder.Path() + "stderr.txt");
        Program.setWorkingDirectory(QDir::tempPath());  // not the program folder
        Program.start(Folder.Path() + "pellora", args);
        ASSERT_TRUE(Program.waitForStarted());
    }

    QString MainWindow() {
        QString id;
        PollUntil([&] {
            for (const QString &w :
                 Tool(XDOTOOL, {"search", "--onlyvisible", "--pid", QString::number(Program.processId())})
                     .split('\n', Qt::SkipEmptyParts))
                if (Tool(XDOTOOL, {"getwindowname", w}) == "Pellora") id = w;
            return !id.isEmpty();
        });
        return id;
    }

    QByteArray Maps() { return ReadAll(QStringLiteral("/proc/%1/maps").arg(Program.processId())); }
    QByteArray Errors() { return ReadAll(Folder.Path() + "stderr.txt"); }

    TTestProgramFolder Folder;
    QTemporaryDir Runtime;
    QProcess Program;
};

TEST_F(BrowserModuleTest, ProgramLoadsTheModuleAtRunTimeAndShowsACommandLineQuerysPage) {
    // Linking the browser engine would load it before main: the program
    // does not, and only the module does.
    const QString needed = Tool("ldd", {Folder.Path() + "pellora"});
    ASSERT_TRUE(needed.contains("libQt6Widgets")) << needed.toStdString();
    EXPECT_FALSE(needed.contains("WebEngine")) << needed.toStdString();
    EXPECT_TRUE(Tool("ldd", {Folder.Path() + "libPelloraBrowser.so"}).contains("libQt6WebEngineCore"));

    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    Start({"--mode", "dict", "apple"}, port);
    ASSERT_FALSE(MainWindow().isEmpty()) << Errors().toStdString();
    // The query's page is what the browser shows.
    QStringList urls;
    EXPECT_TRUE(PollUntil([&] {
        urls = PageUrls(port);
        for (const QString &url : urls)
            if (url.startsWith("file://") && (url.endsWith("/result0.html") || url.endsWith("/result1.html")))
                return true;
        return false;
    })) << urls.join(' ').toStdString()
        << "\n"
        << Errors().toStdString();
    EXPECT_TRUE(ReadAll(Folder.Path() + "result0.html").contains("apple") ||
                ReadAll(Folder.Path() + "result1.html").contains("apple"));
    // The module came from the program's own folder.
    EXPECT_TRUE(Maps().contains((Folder.Path() + "libPelloraBrowser.so").toLocal8Bit()));
    // Without a graphics card the browser draws in software, and no OpenGL
    // driver (a software rasterizer) is loaded at all.
    if (QDir("/dev/dri").entryList({"renderD*"}, QDir::System).isEmpty() && !QFile::exists("/dev/nvidia0")) {
        EXPECT_FALSE(Maps().contains("_dri.so")) << Maps().toStdString();
        EXPECT_FALSE(Maps().contains("libLLVM")) << Maps().toStdString();
    }
    EXPECT_FALSE(Errors().contains("browser component")) << Errors().toStdString();
    EXPECT_EQ(Program.state(), QProcess::Running);
}

TEST_F(BrowserModuleTest, MissingModuleIsReportedAndTheWindowKeepsWorking) {
    ASSERT_TRUE(QFile::remove(Folder.Path() + "libPelloraBrowser.so"));
    Start({"--mode", "dict", "apple"});
    const QString window = MainWindow();
    ASSERT_FALSE(window.isEmpty()) << Errors().toStdString();
    EXPECT_TRUE(PollUntil([&] { return Errors().contains("browser component"); })) << Errors().toStdString();
    EXPECT_TRUE(Errors().contains((Folder.Path() + "libPelloraBrowser.so").toLocal8Bit())) << Errors().toStdString();
    EXPECT_EQ(Errors().count("browser component"), 1) << Errors().toStdString();
    // The query still ran: its page was made, only not shown.
    EXPECT_TRUE(PollUntil([&] {
        return ReadAll(Folder.Path() + "result0.html").contains("apple") ||
               ReadAll(Folder.Path() + "result1.html").contains("apple");
    }));
    EXPECT_FALSE(Maps().contains("WebEngine"));
    EXPECT_EQ(Program.state(), QProcess::Running);
    // The close button at the right end of the title strip ends it as usual.
    Tool(XDOTOOL, {"mousemove", "--window", window, "392", "10", "click", "1"});
    ASSERT_TRUE(Program.waitForFinished(30000));
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Program.exitCode(), 0) << Errors().toStdString();
}

}  // namespace
