// The upload dialog.
#include "ui/MainWindow.h"

void MainWindow::open_upload_dialog() {}
