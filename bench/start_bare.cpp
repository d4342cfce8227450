// A bare Qt Widgets program: the reference for the program's start.
#include "QuitWhenShown.h"

#include <QApplication>
#include <QMainWindow>

Q_COREAPP_STARTUP_FUNCTION(install_quit_when_shown)

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
