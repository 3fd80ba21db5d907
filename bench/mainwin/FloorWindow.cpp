// The floor the program's memory is measured against: a bare Qt window that
// holds one blank browser engine view, everything at the engine's defaults.
#include <QApplication>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as the engine asks of every application
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QWebEngineView(&window);
    layout->addWidget(view);
    view->setUrl(QUrl(QStringLiteral("about:blank")));
    window.resize(400, 600);
    window.show();
    return app.exec();
}
