// The program's own start, ended right after the window has been painted.
#include "QuitWhenShown.h"
#include "ui/Application.h"

#include <QCoreApplication>

// Runs inside the QApplication constructor that start_gui() makes.
Q_COREAPP_STARTUP_FUNCTION(install_quit_when_shown)

int main()
{
    return start_gui();
}
