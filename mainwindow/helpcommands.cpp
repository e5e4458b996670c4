// The Help menu's page commands: each opens a help window of its own.
#include <memory>

#include "helpviewer/formhelp.h"
#include "mainwindow/form1.h"
#include "platform/paths.h"

void TForm1::ShowHTML(const QString &title, const QString &page)
{
    auto help = std::make_unique<TFormHelp>(this);
    help->setFixedSize(width() * 9 / 10, height() * 8 / 10);
    help->OpenShow(title, ResourcesFolder() + page);
    // shown: the main window owns it now, and it frees itself when closed
    help.release();
}

void TForm1::miHelpClick(QObject *) { ShowHTML(QString(), QStringLiteral("help/index.html")); }

void TForm1::miLicenceClick(QObject *)
{
    ShowHTML(QStringLiteral("Veloranthe Licence"), QStringLiteral("help/licence.html"));
}

void TForm1::miAboutClick(QObject *) { ShowHTML(QString(), QStringLiteral("help/about.html")); }
