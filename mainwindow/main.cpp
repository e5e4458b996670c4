/*
 * Starts Qt, installs the Qt dialogs, then runs the main and help windows, both on the stack and
 * published through Form1 and FormHelp.
 */
#include <QApplication>

#include "helpviewer/formhelp.h"
#include "mainwindow/form1.h"
#include "mainwindow/qtdialogs.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veloranthe"));
    QApplication::setOrganizationName(QStringLiteral("Morvelex"));

    TQtDialogs dialogs;
    SetProductionDialogs(&dialogs);

    TForm1 form;
    Form1 = &form;
    TFormHelp helpWindow;
    FormHelp = &helpWindow;
    form.show();
    const int code = QApplication::exec();
    // Cleared before the windows are destroyed.
    FormHelp = nullptr;
    Form1 = nullptr;
    return code;
}
