// The least a Qt Widgets program does before its first window: the floor under ocnp's own start-up,
// built for Linux and for Windows by bench/windows-startup.sh.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Visor de Comprobantes"));
    label.setWindowTitle(QStringLiteral("Visor de Comprobantes"));
    label.resize(640, 480);
    label.show();
    return app.exec();
}
