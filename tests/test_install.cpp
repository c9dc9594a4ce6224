// The installed programs as the Debian package carries them: the package of this build, unpacked
// into a scratch folder (no root needed), checked with the tools a desktop and Debian use on them.
#include "p03_version.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

// Failures show texts, not bytes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kPondrelId = QStringLiteral("org.example.p03tools.Pondrel");
const QString kKestavoId = QStringLiteral("org.example.p03tools.Kestavo");
const QString kMonitorId = QStringLiteral("org.example.p03tools.p03-monitor");
// The programs with a window, each with its desktop entry, metadata and icons.
const QStringList kWindowIds = {kPondrelId, kKestavoId, kMonitorId};
const int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

struct Ran {
    int status = -1;  // -1: did not start, crashed or timed out
    QString out, err;
};

// The programs under test run with no display and no path into the build or source tree.
Ran run(const QString& program, const QStringList& args, const QString& folder = QDir::rootPath(),
        const QStringList& extraEnvironment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH",
                             "QT_PLUGIN_PATH"})
        env.remove(QString::fromLatin1(name));
    for (const QString& assignment : extraEnvironment)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(program, args);
    Ran result;
    if (!process.waitForStarted(10000)) {
        result.err = program + ": " + process.errorString();
        return result;
    }
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.status = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The package is built once, as ./run package builds it but into a scratch folder, under a
// restrictive umask; the tests read its listing and control fields and check its files unpacked.
class Staged {
public:
    Staged()
    {
        if (!m_dir.isValid())
            return;
        const QString packages = m_dir.path() + "/package";
        const Ran pack = run("/bin/sh", {"-c", "umask 077 && exec \"$0\" -G DEB --config \"$1\" -B \"$2\"",
                                         CPACK_EXE, P03_BUILD_DIR "/CPackConfig.cmake", packages});
        m_log = pack.out + pack.err;
        const QStringList debs = QDir(packages).entryList({"*.deb"}, QDir::Files);
        if (pack.status != 0 || debs.size() != 1)
            return;
        m_deb = packages + '/' + debs.first();
        const Ran unpack = run("dpkg-deb", {"--extract", m_deb, root()});
        m_log += unpack.out + unpack.err;
        m_ok = unpack.status == 0;
    }
    bool ok() const { return m_ok; }
    const QString& log() const { return m_log; }
    const QString& deb() const { return m_deb; }
    QString root() const { return m_dir.path() + "/root"; }
    QString usr(const QString& path) const { return root() + "/usr/" + path; }

private:
    QTemporaryDir m_dir;
    QString m_deb;
    QString m_log;
    bool m_ok = false;
};

class InstallTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_staged = std::make_unique<Staged>(); }
    static void TearDownTestSuite() { s_staged.reset(); }
    void SetUp() override { ASSERT_TRUE(s_staged->ok()) << s_staged->log().toStdString(); }

    static const Staged& staged() { return *s_staged; }

    // The manual page as `man` shows it on a terminal of that width; ASCII, so options keep their
    // plain hyphens.
    static Ran renderedManualPage(int columns = 80)
    {
        return run("man", {"--warnings", "-l", staged().usr("share/man/man1/p03.1.gz")}, QDir::rootPath(),
                   {"LC_ALL=C", QStringLiteral("MANWIDTH=%1").arg(columns)});
    }

private:
    static std::unique_ptr<Staged> s_staged;
};

std::unique_ptr<Staged> InstallTree::s_staged;

QString iconPath(int size, const QString& id)
{
    return QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id);
}

// Keys of a desktop entry's main group; the lines are simple (no continuation in this format).
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('['))
            inMain = line == "[Desktop Entry]";
        else if (inMain && line.contains('='))
            keys.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return keys;
}

QSet<QString> longOptions(const QString& text)
{
    QSet<QString> options;
    static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*[a-z]"));
    for (const auto& m : option.globalMatch(text))
        options.insert(m.captured());
    return options;
}

TEST_F(InstallTree, PackageHoldsExactlyTheProgramsAndTheirDesktopFilesReadableByAll)
{
    QStringList expected = {"bin/Kestavo", "bin/Pondrel", "bin/p03", "bin/p03-monitor", "share/man/man1/p03.1.gz"};
    for (const QString& id : kWindowIds) {
        expected << "share/applications/" + id + ".desktop" << "share/metainfo/" + id + ".metainfo.xml";
        for (const int size : kIconSizes)
            expected << iconPath(size, id);
    }
    expected.sort();

    // "drwxr-xr-x root/root 0 2026-12-15 10:28 ./usr/bin/", as the package will unpack it.
    const Ran listing = run("dpkg-deb", {"--contents", staged().deb()});
    ASSERT_EQ(listing.status, 0) << listing.err.toStdString();
    QStringList files;
    for (const QString& line : listing.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        const QString& mode = fields[0];
        const QString& path = fields[5];
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(fields[1], "root/root");
        if (mode.startsWith('d')) {
            EXPECT_EQ(mode, "drwxr-xr-x");
            continue;
        }
        ASSERT_TRUE(path.startsWith("./usr/"));
        files << path.mid(QStringLiteral("./usr/").size());
        EXPECT_EQ(mode, path.startsWith("./usr/bin/") ? "-rwxr-xr-x" : "-rw-r--r--");
    }
    files.sort();
    EXPECT_EQ(files, expected);
}

TEST_F(InstallTree, PackageDependsOnItsLibrariesFontsAndQtTranslations)
{
    const Ran depends = run("dpkg-deb", {"--field", staged().deb(), "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err.toStdString();
    QSet<QString> packages;
    for (const QString& item : depends.out.split(',', Qt::SkipEmptyParts))
        packages.insert(item.trimmed().section(' ', 0, 0));
    // Libraries as dpkg-shlibdeps finds them, and what the programs load by name.
    for (const char* package : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6serialport6",
                                "libqt6printsupport6", "fonts-liberation2", "fonts-dejavu-core",
                                "qt6-translations-l10n"})
        EXPECT_TRUE(packages.contains(package)) << package << " missing from: " << depends.out.toStdString();
}

TEST_F(InstallTree, ProgramsAnswerVersionWithoutDisplayOrBuildTree)
{
    for (const char* program : {"p03", "Pondrel", "Kestavo", "p03-monitor"}) {
        SCOPED_TRACE(program);
        const QString path = staged().usr(QStringLiteral("bin/") + program);
        const Ran version = run(path, {"--version"});
        EXPECT_EQ(version.status, 0) << version.err.toStdString();
        EXPECT_EQ(version.out.toStdString(), std::string(program) + " " P03_VERSION "\n");
        EXPECT_EQ(version.err, "");

        // Nothing points the installed program back to where it was built.
        const Ran dynamic = run("readelf", {"--dynamic", "--wide", path});
        ASSERT_EQ(dynamic.status, 0) << dynamic.err.toStdString();
        EXPECT_FALSE(dynamic.out.contains("RPATH") || dynamic.out.contains("RUNPATH"))
            << dynamic.out.toStdString();
        const Ran libraries = run("ldd", {path});
        EXPECT_EQ(libraries.status, 0) << libraries.err.toStdString();
        EXPECT_FALSE(libraries.out.contains("not found")) << libraries.out.toStdString();

        // Stack traces in crash reports need the symbols: the installed programs are not stripped.
        const Ran sections = run("readelf", {"--sections", "--wide", path});
        EXPECT_TRUE(sections.out.contains(" .symtab ")) << "stripped";
        if (QString::fromLatin1(program) == "Pondrel") {
            EXPECT_TRUE(sections.out.contains(" .debug_info ")) << "no debug information for line numbers";
        }
    }
}

TEST_F(InstallTree, IconsArePicturesOfTheirSizeOnTransparentGround)
{
    for (const QString& id : kWindowIds) {
        for (const int size : kIconSizes) {
            const QString path = iconPath(size, id);
            SCOPED_TRACE(path.toStdString());
            const QImage icon(staged().usr(path));
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(icon.size(), QSize(size, size));
            ASSERT_TRUE(icon.hasAlphaChannel());
            // The picture fills the square but for a margin, on a transparent ground.
            QRect drawn;
            bool opaque = false;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const int alpha = qAlpha(icon.pixel(x, y));
                    if (alpha != 0)
                        drawn |= QRect(x, y, 1, 1);
                    opaque = opaque || alpha == 255;
                }
            }
            EXPECT_TRUE(opaque);
            EXPECT_GE(std::max(drawn.width(), drawn.height()), size * 7 / 8);
            for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
                EXPECT_EQ(qAlpha(icon.pixel(corner)), 0);
        }
    }
    EXPECT_NE(QImage(staged().usr(iconPath(48, kPondrelId))), QImage(staged().usr(iconPath(48, kKestavoId))));
}

TEST_F(InstallTree, DesktopEntriesValidateAndStartTheInstalledProgramsWithTheirIcons)
{
    for (const QString& id : kWindowIds) {
        SCOPED_TRACE(id.toStdString());
        const QString path = staged().usr("share/applications/" + id + ".desktop");
        const Ran validate = run("desktop-file-validate", {path});
        EXPECT_EQ(validate.status, 0) << validate.err.toStdString();
        EXPECT_EQ(validate.out + validate.err, "");  // not even a hint

        const auto entry = desktopEntry(path);
        const QString program = entry.value("Exec");
        EXPECT_FALSE(program.contains(' ')) << "arguments in Exec: " << program.toStdString();
        EXPECT_TRUE(QFileInfo(staged().usr("bin/" + program)).isExecutable()) << program.toStdString();
        EXPECT_EQ(id, "org.example.p03tools." + program);
        for (const int size : kIconSizes)
            EXPECT_TRUE(QFile::exists(staged().usr(iconPath(size, entry.value("Icon")))));
        for (const char* key : {"Name", "GenericName", "GenericName[pt_BR]", "Comment", "Comment[pt_BR]"})
            EXPECT_FALSE(entry.value(key).isEmpty()) << key;
    }
}

TEST_F(InstallTree, AppStreamAcceptsTheMetadata)
{
    for (const QString& id : kWindowIds) {
        SCOPED_TRACE(id.toStdString());
        const Ran validate =
            run("appstreamcli", {"validate", "--no-net", staged().usr("share/metainfo/" + id + ".metainfo.xml")});
        EXPECT_EQ(validate.status, 0) << validate.out.toStdString() << validate.err.toStdString();
    }
    // The metadata, the desktop entries and the icons together, as a software centre reads them.
    const Ran tree = run("appstreamcli", {"validate-tree", "--no-net", staged().root()});
    EXPECT_EQ(tree.status, 0) << tree.out.toStdString() << tree.err.toStdString();
}

TEST_F(InstallTree, ManualPageRendersWithTheVersionAndItsSections)
{
    for (const int columns : {80, 60}) {
        const Ran narrow = renderedManualPage(columns);
        EXPECT_EQ(narrow.status, 0) << columns;
        EXPECT_EQ(narrow.err, "") << columns;  // --warnings: groff's complaints, a table too wide
    }
    const Ran page = renderedManualPage();
    ASSERT_EQ(page.status, 0) << page.err.toStdString();
    EXPECT_TRUE(page.out.contains("p03tools " P03_VERSION)) << page.out.toStdString();
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "FRAME OPTIONS", "EXIT STATUS",
                                "EXAMPLES"})
        EXPECT_TRUE(page.out.contains(QStringLiteral("\n%1\n").arg(heading))) << heading;
}

// The page is written by hand: it must neither miss an option of the tool nor name one it lacks.
TEST_F(InstallTree, ManualPageDescribesExactlyTheOptionsOfEveryCommand)
{
    const QString p03 = staged().usr("bin/p03");
    const Ran usage = run(p03, {"--help"});
    ASSERT_EQ(usage.status, 0);
    QSet<QString> helped = longOptions(usage.out);
    const Ran rendered = renderedManualPage();
    const QString& page = rendered.out;
    const QSet<QString> documented = longOptions(page);
    for (const char* command : {"encode", "decode", "send", "listen", "replay", "ports"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(usage.out.contains(QStringLiteral("  %1 ").arg(command)));
        EXPECT_TRUE(page.contains(QStringLiteral("p03 %1").arg(command)));
        const Ran help = run(p03, {command, "--help"});
        ASSERT_EQ(help.status, 0);
        for (const QString& option : longOptions(help.out)) {
            helped.insert(option);
            EXPECT_TRUE(documented.contains(option)) << option.toStdString() << " is not in the manual page";
        }
    }
    for (const QString& option : documented)
        EXPECT_TRUE(helped.contains(option)) << option.toStdString() << " is in the manual page, not in p03";
}

}  // namespace
