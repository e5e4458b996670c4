#include "mainwindow/qtdialogs.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstdlib>

namespace {
// Texts keep CR line breaks everywhere else; only the display turns them into line ends.
QString Shown(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QWidget *Owner() { return QApplication::activeWindow(); }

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

// Above this many characters a message goes straight to the scrolling box.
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

// A long text wrapped at its width, of which only the rows in view are laid
// out and drawn: a megabyte of text costs little more than the text itself,
// where a text field would lay out every glyph of a paragraph at once.
class TLongTextView final : public QAbstractScrollArea {
public:
    TLongTextView(const QString &text, QWidget *parent) : QAbstractScrollArea(parent), text(text)
    {
        setObjectName(QStringLiteral("messageText"));
        // read by tests and assistive tools as the text shown
        setProperty("plainText", text);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        Rewrap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        const QFontMetrics metrics(font());
        const int margin = metrics.averageCharWidth();
        const int first = verticalScrollBar()->value();
        const int shown = viewport()->height() / metrics.lineSpacing() + 1;
        for (int row = first; row < std::min<qsizetype>(rows.size(), first + shown); ++row) {
            const qsizetype start = rows[row];
            qsizetype end = row + 1 < rows.size() ? rows[row + 1] : text.size();
            if (end > start && text.at(end - 1) == QLatin1Char('\n'))
                --end;
            painter.drawText(margin, (row - first) * metrics.lineSpacing() + metrics.ascent(),
                             text.mid(start, end - start));
        }
    }

private:
    // Where each row starts: a line break ends a row, and a row that would be
    // wider than the view breaks after its last blank, or anywhere without one.
    void Rewrap()
    {
        const QFontMetrics metrics(font());
        const int width = std::max(viewport()->width() - 3 * metrics.averageCharWidth(), metrics.averageCharWidth());
        int advances[256];
        for (int c = 0; c < 256; ++c)
            advances[c] = metrics.horizontalAdvance(QChar(c));
        rows = {0};
        int used = 0;
        qsizetype blank = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('\n')) {
                rows.append(i + 1);
                used = 0;
                blank = -1;
                continue;
            }
            const int advance = c.unicode() < 256 ? advances[c.unicode()] : metrics.horizontalAdvance(c);
            if (used + advance > width && i > rows.last()) {
                const qsizetype start = blank >= rows.last() ? blank + 1 : i;
                rows.append(start);
                used = 0;
                for (qsizetype j = start; j < i; ++j)
                    used += text.at(j).unicode() < 256 ? advances[text.at(j).unicode()] : metrics.horizontalAdvance(text.at(j));
                blank = -1;
            }
            if (c == QLatin1Char(' '))
                blank = i;
            used += advance;
        }
        const int shown = std::max(1, viewport()->height() / metrics.lineSpacing());
        verticalScrollBar()->setRange(0, std::max<int>(0, int(rows.size()) - shown));
        verticalScrollBar()->setPageStep(shown);
        verticalScrollBar()->setSingleStep(1);
        viewport()->update();
    }

    QString text;
    QList<qsizetype> rows;
};

// The message box's caption, icon, text and buttons, with the text in a
// read-only scrolling field, sized to fit the screen. Returns the button
// pressed; Escape and closing answer as a message box does (Cancel, else No,
// else OK).
int ScrollingBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
                 QMessageBox::StandardButtons buttons)
{
    QDialog dialog(Owner());
    dialog.setWindowTitle(caption);
    auto *layout = new QGridLayout(&dialog);
    if (icon != QMessageBox::NoIcon) {
        auto *picture = new QLabel(&dialog);
        const QStyle::StandardPixmap pixmap = icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                              : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                              : icon == QMessageBox::Information ? QStyle::SP_MessageBoxInformation
                                                                                 : QStyle::SP_MessageBoxQuestion;
        const int extent = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
        picture->setPixmap(dialog.style()->standardIcon(pixmap, nullptr, &dialog).pixmap(extent, extent));
        picture->setAlignment(Qt::AlignTop);
        layout->addWidget(picture, 0, 0);
    }
    layout->addWidget(new TLongTextView(text, &dialog), 0, 1);
    auto *box = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)), &dialog);
    layout->addWidget(box, 1, 0, 1, 2);
    QObject::connect(box, &QDialogButtonBox::clicked, &dialog,
                     [&dialog, box](QAbstractButton *button) { dialog.done(int(box->standardButton(button))); });
    const int escape = buttons & QMessageBox::Cancel ? QMessageBox::Cancel
                       : buttons & QMessageBox::No   ? QMessageBox::No
                                                     : QMessageBox::Ok;
    const QRect screen = AvailableScreen(&dialog);
    dialog.resize(std::min(640, screen.width() * 9 / 10), std::min(480, screen.height() * 9 / 10));
    dialog.setMaximumSize(screen.size());
    const int answer = dialog.exec();
    return answer == QDialog::Rejected ? escape : answer;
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
        answer = ScrollingBox(caption, lines, icon, shown);
    } else {
        QMessageBox box(icon, caption, lines, shown, Owner());
        answer = box.exec();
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
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Shown(text), QMessageBox::Ok, Owner());
    box.exec();
}

void TQtDialogs::ErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), Shown(text), QMessageBox::Ok,
                    Owner());
    box.exec();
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
