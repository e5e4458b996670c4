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
    if (text.size() <= LongestShown) {
        QString shown = text;
        ShowStandIns(shown);
        return shown;
    }
    qsizetype tail = TailShown;
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), text.size() - tail);
    // a closing line break alone would leave nothing of the last paragraph
    if (lineBreak >= 0 && lineBreak < text.size() - 1)
        tail = text.size() - lineBreak;
    // a character outside the basic plane is never split in two
    else if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    qsizetype head = LongestShown - tail - 1;
    if (text.at(head - 1).isHighSurrogate())
        --head;
    QString shown = text.left(head) + QChar(0x2026) + text.right(tail);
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
    return answer == QDialog::Rejected ? escape : answer;
}
