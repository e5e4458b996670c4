// The reply dispatcher fed any lines, on a window without a board. The first
// byte chooses the state the lines meet (board identified, file listing
// running, raw display mode); the rest is split into lines at each LF.
#include <QAction>
#include <QByteArray>
#include <QList>
#include <cstdint>

#include "fuzzwindow.h"
#include "mainwindow/form1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TForm1 &form = FuzzWindow();
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    FormProbe::Reset(form, mode & 1, mode & 2);
    if (form.miRGBW255->isChecked() != bool(mode & 4))
        form.miRGBW255Click(form.miRGBW255);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<QByteArray> lines = bytes.split('\n');
    // what follows the last LF is not a line yet; a pass leaves it waiting
    lines.removeLast();
    FormProbe::Pass(form, lines);
    return 0;
}
