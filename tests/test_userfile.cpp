/*
 * Checks OpenUserFile and ReadUserFile against files made once in a temporary folder: a 10-byte
 * file, a symbolic link to it, a FIFO and a subfolder. OpenUserFile returns an empty string when
 * it opens the file and otherwise the reason it refused. A refused open must leave neither the
 * QFile nor any descriptor of the process open. ReadUserFile is called after a seek and returns
 * the count read, or -1 with the reason filled in.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/systemerror.h"
#include "platform/userfile.h"

namespace {

// The descriptors this process holds open.
QStringList OpenDescriptors()
{
    // Each entry of /proc/self/fd is one open descriptor, so two listings differ when a call
    // leaves one behind; this relies on Linux's /proc.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

class TestUserFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opens_data();
    void opens();
    void refuses_data();
    void refuses();
    void reads_data();
    void reads();

private:
    // The folder lives as long as the test object, so the files initTestCase makes serve every
    // test and are removed with the object.
    QTemporaryDir dir;
    QString Path(const char *name) const { return dir.filePath(QLatin1String(name)); }
};

void TestUserFile::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile small(Path("small"));
    QVERIFY(small.open(QIODevice::WriteOnly));
    // Ten bytes, the size the bound rows are measured against.
    small.write("c=1,2,3,4\n");
    small.close();
    QVERIFY(QFile::link(Path("small"), Path("link")));
    QVERIFY(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600) == 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
}

void TestUserFile::opens_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxSize");

    // A maxSize of -1 applies no bound.
    QTest::newRow("no bound") << Path("small") << qint64(-1);
    // A bound equal to the 10-byte size still opens, so the bound is inclusive.
    QTest::newRow("exactly the bound") << Path("small") << qint64(10);
    // The link is followed, and the bytes read are the target's.
    QTest::newRow("through a link the user chose") << Path("link") << qint64(10);
}

void TestUserFile::opens()
{
    QFETCH(QString, path);
    QFETCH(qint64, maxSize);

    QFile file;
    QCOMPARE(OpenUserFile(file, path, maxSize), QString());
    QVERIFY(file.isOpen());
    QCOMPARE(file.readAll(), QByteArray("c=1,2,3,4\n"));
}

void TestUserFile::refuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<QString>("reason");

    // A bound of 9 against the 10-byte file is refused, and the reason names the bound.
    QTest::newRow("one byte over") << Path("small") << qint64(9) << "larger than 9 bytes";
    // without the check open() would wait for a writer for ever
    QTest::newRow("fifo") << Path("fifo") << qint64(-1) << "not a regular file";
    QTest::newRow("endless device") << "/dev/zero" << qint64(-1) << "not a regular file";
    QTest::newRow("folder") << Path("folder") << qint64(-1) << "not a regular file";
    // A missing file's reason is SystemError's text for ENOENT.
    QTest::newRow("missing") << Path("missing") << qint64(-1) << SystemError(ENOENT);
}

void TestUserFile::refuses()
{
    QFETCH(QString, path);
    QFETCH(qint64, maxSize);
    QFETCH(QString, reason);

    const QStringList before = OpenDescriptors();
    QFile file;
    QCOMPARE(OpenUserFile(file, path, maxSize), reason);
    QVERIFY(!file.isOpen());
    // a refused file is not held open behind the caller's back
    QCOMPARE(OpenDescriptors(), before);
    if (path == Path("fifo")) {
        // no reader is left: a writer that will not wait is turned away
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // errno is saved at once, before close can change it.
        const int error = errno;
        if (writer >= 0)
            ::close(writer);
        QCOMPARE(writer, -1);
        // A non-blocking write open fails with ENXIO when no process holds the FIFO open for
        // reading, which shows that OpenUserFile kept no reader.
        QCOMPARE(error, ENXIO);
    }
}

void TestUserFile::reads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("got");  // -1: the read fails
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("within the file") << Path("small") << qint64(2) << qint64(4) << QByteArray("1,2,") << QString();
    QTest::newRow("short of the end") << Path("small") << qint64(8) << qint64(2) << QByteArray("4\n") << QString();
    QTest::newRow("at the end") << Path("small") << qint64(10) << qint64(0) << QByteArray() << QString();
    // the process's own memory, at an address nothing is mapped at: the
    // system fails the read as a disk with a bad sector does, in QFile's words
    QTest::newRow("a read the system fails") << QStringLiteral("/proc/self/mem") << qint64(0) << qint64(-1)
                                             << QByteArray() << qt_error_string(EIO);
}

void TestUserFile::reads()
{
    QFETCH(QString, path);
    QFETCH(qint64, at);
    QFETCH(qint64, got);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    QFile file;
    QCOMPARE(OpenUserFile(file, path), QString());
    QVERIFY(file.seek(at));
    // Every read asks for 4 bytes, so a smaller count shows a short read near the end: at offset 8
    // of 10, only "4\n" comes back.
    char into[4] = {};
    QString reason;
    QCOMPARE(ReadUserFile(file, into, sizeof into, reason), got);
    // A negative count becomes an empty array, so a failed read is compared with empty bytes.
    QCOMPARE(QByteArray(into, std::max<qint64>(got, 0)), bytes);
    QCOMPARE(reason, error);
}

QTEST_GUILESS_MAIN(TestUserFile)
#include "test_userfile.moc"
