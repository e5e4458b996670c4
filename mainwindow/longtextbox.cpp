#include "mainwindow/longtextbox.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "mainwindow/standins.h"

QString LongTextShown(const QString &text)
{
    QString shown;
    if (text.size() <= LongestShown) {
        shown = text;
    } else {
        // The closing line breaks start no paragraph: the tail's window is
        // the characters before them, and up to a window's worth of them
        // follow it, so no run of them pushes the last paragraph out.
        qsizetype end = text.size();
        // Example: a text of 97,000 characters followed by 5,000 line breaks gives end 97,000 and
        // 2,000 closing breaks; 99,000 fits, so only 3,000 breaks are dropped.
        while (end > 0 && text.at(end - 1) == QLatin1Char('\n'))
            --end;
        const QString closing(std::min(text.size() - end, TailShown), QLatin1Char('\n'));
        if (end + closing.size() <= LongestShown) {
            // only closing breaks are left out
            shown = text.left(end) + closing;
        } else {
            // Here end exceeds 98,000, since end plus at most 2,000 breaks passed 100,000, so
            // start is never negative.
            qsizetype start = end - TailShown;
            const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), start);
            if (lineBreak >= 0 && lineBreak < end)
                start = lineBreak;
            // a character outside the basic plane is never split in two
            else if (text.at(start).isLowSurrogate())
                ++start;
            const QString tail = text.mid(start, end - start) + closing;
            // Example: a tail of 1,500 characters and 2 breaks leaves 100,000 - 1,502 - 1 = 98,497
            // for the head, the one being the ellipsis.
            const qsizetype head = WholeUnits(text, LongestShown - tail.size() - 1);
            shown = text.left(head) + QChar(0x2026) + tail;
        }
    }
    ShowStandIns(shown);
    return shown;
}

int LongTextBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
                QMessageBox::StandardButtons buttons, QWidget *owner)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(caption);
    auto *layout = new QGridLayout(&dialog);
    if (icon != QMessageBox::NoIcon) {
        auto *picture = new QLabel(&dialog);
        const QStyle::StandardPixmap pixmap = icon == QMessageBox::Critical        ? QStyle::SP_MessageBoxCritical
                                              : icon == QMessageBox::Warning     ? QStyle::SP_MessageBoxWarning
                                              : icon == QMessageBox::Information ? QStyle::SP_MessageBoxInformation
                                                                                 : QStyle::SP_MessageBoxQuestion;
        const int extent = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
        picture->setPixmap(dialog.style()->standardIcon(pixmap, nullptr, &dialog).pixmap(extent, extent));
        picture->setAlignment(Qt::AlignTop);
        layout->addWidget(picture, 0, 0);
    }
    // Qt's view lays out only the paragraphs in sight
    auto *view = new QPlainTextEdit(&dialog);
    view->setObjectName(QStringLiteral("messageText"));
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setTabChangesFocus(true);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setPlainText(LongTextShown(text));
    layout->addWidget(view, 0, 1);
    // QMessageBox and QDialogButtonBox share standard button values, so the flags convert as they
    // are.
    auto *box = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)), &dialog);
    layout->addWidget(box, 1, 0, 1, 2);
    QObject::connect(box, &QDialogButtonBox::clicked, &dialog,
                     [&dialog, box](QAbstractButton *button) { dialog.done(int(box->standardButton(button))); });
    const int escape = buttons & QMessageBox::Cancel ? QMessageBox::Cancel
                       : buttons & QMessageBox::No   ? QMessageBox::No
                                                     : QMessageBox::Ok;
    const QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    dialog.resize(std::min(640, area.width() * 9 / 10), std::min(480, area.height() * 9 / 10));
    dialog.setMaximumSize(area.size());
    const int answer = dialog.exec();
    // Escape and the close button reject with 0; button clicks end with their standard button
    // value.
    return answer == QDialog::Rejected ? escape : answer;
}
