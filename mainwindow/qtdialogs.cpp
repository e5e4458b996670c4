#include "mainwindow/qtdialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "mainwindow/longtextbox.h"
#include "mainwindow/standins.h"

namespace {
// Texts keep CR line breaks everywhere else; only the display turns them into line ends.
QString Shown(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ShowStandIns(text);
    return text;
}

QWidget *Owner() { return QApplication::activeWindow(); }

int RunBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, Owner());
    // texts name files and carry what boards and servers sent: never markup
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

// "Description|pattern|Description|pattern" as Qt's "Description (pattern)" entries.
QStringList NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'));
        // "*.*" means every file; Qt's would hide the names without a dot
        for (QString &pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        filters << parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

// Above this many characters a message goes straight to the long-text box.
constexpr qsizetype LongText = 4000;

QRect AvailableScreen(const QWidget *widget)
{
    const QScreen *screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// Whether a message box would fit the screen with this text, which it wraps
// at about half the screen's width (500 px at most).
bool FitsScreen(const QString &text)
{
    const QRect screen = AvailableScreen(Owner());
    const int width = std::min(screen.width() / 2, 500);
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    const int height = metrics.boundingRect(QRect(0, 0, width, 1 << 24), Qt::TextWordWrap, text).height();
    // room for the caption, the margins and the buttons
    return height + 160 <= screen.height();
}

QStringList RunFileDialog(const TFileDialogSetup &setup, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(Owner(), setup.Title, setup.InitialDir);
    dialog.setAcceptMode(mode);
    dialog.setNameFilters(NameFilters(setup.Filter));
    dialog.setDefaultSuffix(setup.DefaultExt);
    if (mode == QFileDialog::AcceptOpen)
        dialog.setFileMode(setup.Options & ofAllowMultiSelect ? QFileDialog::ExistingFiles
                           : setup.Options & ofFileMustExist  ? QFileDialog::ExistingFile
                                                              : QFileDialog::AnyFile);
    else
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(setup.Options & ofOverwritePrompt));
    dialog.setSizeGripEnabled(setup.Options & ofEnableSizing);
    // Qt's dialog adds nothing to the system's recent documents, so ofDontAddToRecent needs no call.
    if (!setup.FileName.isEmpty())
        dialog.selectFile(setup.FileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
}  // namespace

int TQtDialogs::MessageDlg(const QString &caption, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    QMessageBox::StandardButtons shown;
    if (buttons & mbYes) shown |= QMessageBox::Yes;
    if (buttons & mbNo) shown |= QMessageBox::No;
    if (buttons & mbOK) shown |= QMessageBox::Ok;
    if (buttons & mbCancel) shown |= QMessageBox::Cancel;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type) {
    case TMsgDlgType::mtConfirmation: icon = QMessageBox::Question; break;
    case TMsgDlgType::mtError: icon = QMessageBox::Critical; break;
    case TMsgDlgType::mtWarning: icon = QMessageBox::Warning; break;
    case TMsgDlgType::mtInformation: icon = QMessageBox::Information; break;
    }
    const QString lines = Shown(text);
    int answer = QMessageBox::NoButton;
    // A label lays out all of its text at once and grows with it: a long text
    // from outside would take seconds and push the buttons off the screen.
    if (lines.size() > LongText || !FitsScreen(lines)) {
        answer = LongTextBox(caption, lines, icon, shown, Owner());
    } else {
        answer = RunBox(icon, caption, lines, shown);
    }
    switch (answer) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Ok: return mrOK;
    case QMessageBox::Cancel: return mrCancel;
    default: return mrNone;
    }
}

void TQtDialogs::ShowMessage(const QString &text)
{
    RunBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Shown(text), QMessageBox::Ok);
}

void TQtDialogs::ErrorBox(const QString &text)
{
    RunBox(QMessageBox::Critical, QApplication::applicationDisplayName(), Shown(text), QMessageBox::Ok);
}

QString TQtDialogs::InputBox(const QString &caption, const QString &prompt, const QString &def)
{
    bool ok = false;
    const QString text = QInputDialog::getText(Owner(), caption, prompt, QLineEdit::Normal, def, &ok);
    return ok ? text : def;
}

QString TQtDialogs::OpenFile(const QString &title, const QString &filter, const QString &folder)
{
    return QFileDialog::getOpenFileName(Owner(), title, folder, filter);
}

QString TQtDialogs::SaveFile(const QString &title, const QString &filter, const QString &folder,
                             const QString &fileName)
{
    return QFileDialog::getSaveFileName(Owner(), title, folder + QLatin1Char('/') + fileName, filter);
}

QString TQtDialogs::ExecuteOpen(const TFileDialogSetup &setup)
{
    return RunFileDialog(setup, QFileDialog::AcceptOpen).value(0);
}

QString TQtDialogs::ExecuteSave(const TFileDialogSetup &setup)
{
    return RunFileDialog(setup, QFileDialog::AcceptSave).value(0);
}

QStringList TQtDialogs::ExecuteOpenFiles(const TFileDialogSetup &setup)
{
    return RunFileDialog(setup, QFileDialog::AcceptOpen);
}

bool TQtDialogs::PickColour(uint32_t initial, uint32_t &chosen)
{
    const QColor start(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
    const QColor picked = QColorDialog::getColor(start, Owner());
    if (!picked.isValid())
        return false;
    chosen = static_cast<uint32_t>(picked.red()) | (static_cast<uint32_t>(picked.green()) << 8) |
             (static_cast<uint32_t>(picked.blue()) << 16);
    return true;
}

void TQtDialogs::EndApplication(int exitCode)
{
    QApplication::quit();
    std::exit(exitCode);
}
