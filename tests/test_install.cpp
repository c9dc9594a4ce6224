// The installed programs as the Debian package carries them: the package of this build, unpacked
// into a scratch folder (no root needed), checked with the tools a desktop and Debian use on them.
#include "p03_version.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QCryptographicHash>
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
#include <vector>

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
// What p03 loads when a command needs it, in the package's private folder, each with its entry
// points, one a line as nm sorts them: the port commands, libmosquitto for listen --mqtt, the
// alibi log (p03 alibi, and the appending of weigh), and the weight service for listen --http.
#define P03_MODULES "lib/" P03_LIBRARY_ARCHITECTURE "/p03tools/"
const struct {
    const char* path;
    const char* entry;
} kModules[] = {{P03_MODULES "p03-port-commands.so", "p03_port_module"},
                {P03_MODULES "p03-mqtt.so", "p03_mqtt_library"},
                {P03_MODULES "p03-alibi.so", "p03_alibi_appender\np03_alibi_module"},
                {P03_MODULES "p03-http.so", "p03_http_module"}};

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

// The packages are built once, as ./run package builds them but into a scratch folder, under a
// restrictive umask; the tests read their listings and control fields and check their files
// unpacked: the programs' package in root(), its debug package in debugRoot().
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
        if (pack.status != 0 || debs.size() != 2)
            return;
        for (const QString& deb : debs)
            (deb.startsWith("p03tools-dbgsym_") ? m_debugDeb : m_deb) = packages + '/' + deb;
        const Ran unpack = run("dpkg-deb", {"--extract", m_deb, root()});
        const Ran unpackDebug = run("dpkg-deb", {"--extract", m_debugDeb, debugRoot()});
        m_log += unpack.out + unpack.err + unpackDebug.out + unpackDebug.err;
        m_ok = !m_deb.isEmpty() && !m_debugDeb.isEmpty() && unpack.status == 0 && unpackDebug.status == 0;
    }
    bool ok() const { return m_ok; }
    const QString& log() const { return m_log; }
    const QString& deb() const { return m_deb; }
    const QString& debugDeb() const { return m_debugDeb; }
    QString root() const { return m_dir.path() + "/root"; }
    QString debugRoot() const { return m_dir.path() + "/debug-root"; }
    QString usr(const QString& path) const { return root() + "/usr/" + path; }

private:
    QTemporaryDir m_dir;
    QString m_deb, m_debugDeb;
    QString m_log;
    bool m_ok = false;
};

// Runs an installed program as if the given unpacked packages were installed: in mount and user
// namespaces of its own (no root needed, nothing of the machine changed), /usr shows their files
// over the system's, so that the program finds them where it looks, /usr/lib/debug included.
// `preload` is preloaded into the program alone.
Ran runAsInstalled(const QStringList& roots, const QString& program, const QStringList& args,
                   const QString& preload, const QStringList& extraEnvironment)
{
    QStringList layers;
    for (const QString& root : roots)
        layers << root + "/usr";
    layers << "/usr";
    const QString script = QStringLiteral(
        "mount -t overlay overlay -o \"lowerdir=$0\" /usr && preload=$1 && shift && "
        "exec env LD_PRELOAD=\"$preload\" \"$@\"");
    return run("unshare", QStringList{"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script,
                                      layers.join(':'), preload, program} + args,
               QDir::rootPath(), extraEnvironment);
}

class InstallTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_staged = std::make_unique<Staged>(); }
    static void TearDownTestSuite() { s_staged.reset(); }
    void SetUp() override { ASSERT_TRUE(s_staged->ok()) << s_staged->log().toStdString(); }

    static const Staged& staged() { return *s_staged; }

    // The manual page as `man` shows it on a terminal of that width; ASCII, so options keep their
    // plain hyphens.
    static Ran renderedManualPage(const QString& program, int columns = 80)
    {
        return run("man", {"--warnings", "-l", staged().usr("share/man/man1/" + program + ".1.gz")},
                   QDir::rootPath(), {"LC_ALL=C", QStringLiteral("MANWIDTH=%1").arg(columns)});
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

// The files of a package as it will unpack them, each with its mode; directories are checked here.
QMap<QString, QString> packageFiles(const QString& deb)
{
    // "drwxr-xr-x root/root 0 2026-12-15 10:28 ./usr/bin/", and "... ./a -> b" for a link.
    const Ran listing = run("dpkg-deb", {"--contents", deb});
    EXPECT_EQ(listing.status, 0) << listing.err.toStdString();
    QMap<QString, QString> files;
    for (const QString& line : listing.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(fields.size() == 6 || (fields.size() == 8 && fields[6] == "->"));
        if (fields.size() < 6)
            continue;
        const QString& mode = fields[0];
        const QString& path = fields[5];
        EXPECT_EQ(fields[1], "root/root");
        if (mode.startsWith('d')) {
            EXPECT_EQ(mode, "drwxr-xr-x");
            continue;
        }
        EXPECT_TRUE(path.startsWith("./usr/"));
        files.insert(path.mid(QStringLiteral("./usr/").size()), mode);
    }
    return files;
}

QString buildId(const QString& program)
{
    const Ran notes = run("readelf", {"--notes", program}, QDir::rootPath(), {"LC_ALL=C"});
    static const QRegularExpression id(QStringLiteral("Build ID: ([0-9a-f]+)"));
    return id.match(notes.out).captured(1);
}

TEST_F(InstallTree, PackageHoldsExactlyTheProgramsAndTheirDesktopFilesReadableByAll)
{
    QStringList expected = {"bin/Kestavo", "bin/Pondrel", "bin/p03", "bin/p03-monitor",
                            "share/doc/p03tools/changelog.Debian.gz", "share/doc/p03tools/copyright",
                            "share/lintian/overrides/p03tools", "share/bash-completion/completions/p03",
                            "lib/systemd/system/p03-http.service"};
    for (const char* program : {"p03", "Pondrel", "Kestavo", "p03-monitor"})
        expected << QStringLiteral("share/man/man1/%1.1.gz").arg(program);
    for (const auto& module : kModules)
        expected << module.path;
    // p03sim for Debian's python3, with the metadata through which pytest finds its plugin.
    const QString dist = "lib/python3/dist-packages/";
    const QString info = dist + "p03sim-" + P03_VERSION + ".dist-info/";
    expected << dist + "p03sim/__init__.py" << dist + "p03sim/plugin.py" << info + "METADATA"
             << info + "entry_points.txt";
    for (const QString& id : kWindowIds) {
        expected << "share/applications/" + id + ".desktop" << "share/metainfo/" + id + ".metainfo.xml";
        for (const int size : kIconSizes)
            expected << iconPath(size, id);
    }
    expected.sort();

    const QMap<QString, QString> files = packageFiles(staged().deb());
    EXPECT_EQ(files.keys(), expected);
    for (auto file = files.begin(); file != files.end(); ++file)
        EXPECT_EQ(file.value(), file.key().startsWith("bin/") ? "-rwxr-xr-x" : "-rw-r--r--") << file.key().toStdString();
}

// The debug package holds the debug information of exactly the programs of this package, where
// libbacktrace and gdb look for it: under the build id of each.
TEST_F(InstallTree, DebugPackageHoldsTheDebugInformationOfEveryProgramByItsBuildId)
{
    QStringList expected;
    QStringList programs = {"bin/p03", "bin/Pondrel", "bin/Kestavo", "bin/p03-monitor"};
    for (const auto& module : kModules)
        programs << module.path;
    for (const QString& program : programs) {
        const QString id = buildId(staged().usr(program));
        SCOPED_TRACE(program.toStdString());
        ASSERT_EQ(id.size(), 40);
        const QString path = "lib/debug/.build-id/" + id.left(2) + '/' + id.mid(2) + ".debug";
        expected << path;
        const Ran sections = run("readelf", {"--sections", "--wide", staged().debugRoot() + "/usr/" + path});
        EXPECT_TRUE(sections.out.contains(" .debug_info "));
        EXPECT_TRUE(sections.out.contains(" .debug_line "));
    }
    expected << "share/doc/p03tools-dbgsym";
    expected.sort();
    const QMap<QString, QString> files = packageFiles(staged().debugDeb());
    EXPECT_EQ(files.keys(), expected);
    for (auto file = files.begin(); file != files.end(); ++file)
        EXPECT_EQ(file.value(), file.key().startsWith("share/doc/") ? "lrwxrwxrwx" : "-rw-r--r--")
            << file.key().toStdString();

    const Ran fields = run("dpkg-deb", {"--field", staged().debugDeb(), "Package", "Section", "Depends"});
    EXPECT_EQ(fields.out, "Package: p03tools-dbgsym\nSection: debug\nDepends: p03tools (= " P03_VERSION "-1)\n");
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
                                "libqt6printsupport6", "libmosquitto1", "libsqlite3-0", "fonts-liberation2", "fonts-dejavu-core",
                                "qt6-translations-l10n", "python3:any"})
        EXPECT_TRUE(packages.contains(package)) << package << " missing from: " << depends.out.toStdString();
}

// The installed p03sim as a program's tests use it: Debian's pytest finds its plugin by itself,
// and the fixture runs the installed p03 on a pty that pyserial reads. The package's scripts
// compile the module for Debian's python3 and clean it away again.
TEST_F(InstallTree, DebiansPytestFindsTheInstalledPluginThatDrivesTheInstalledP03)
{
    QTemporaryDir scratch;
    QFile test(scratch.filePath("test_installed.py"));
    ASSERT_TRUE(test.open(QIODevice::WriteOnly));
    test.write("import shutil\n"
               "import serial\n\n"
               "def test_tare(p03_scale):\n"
               "    assert shutil.which('p03') == '/usr/bin/p03'\n"
               "    scale = p03_scale('--display', '2', scenario='hold 12 kg\\n')\n"
               "    with serial.Serial(scale.link, 4800, timeout=5) as port:\n"
               "        port.write(b'T\\r\\n')\n"
               "        assert scale.wait_for('command', command='T')['effect'] == 'tare 12 kg'\n");
    test.close();
    const Ran pytest = runAsInstalled({staged().root()}, "/usr/bin/python3",
                                      {"-m", "pytest", "-q", "-p", "no:cacheprovider", "--rootdir", scratch.path(),
                                       test.fileName()},
                                      QString(), {"PATH=/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE=1", "PYTHONPATH="});
    EXPECT_EQ(pytest.status, 0) << pytest.out.toStdString() << pytest.err.toStdString();
    EXPECT_TRUE(pytest.out.contains("1 passed")) << pytest.out.toStdString();

    QTemporaryDir control;
    ASSERT_EQ(run("dpkg-deb", {"--control", staged().deb(), control.path()}).status, 0);
    for (const char* script : {"postinst", "prerm"}) {
        QFile file(control.filePath(script));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << script;
        EXPECT_TRUE(file.readAll().contains(script == QLatin1String("postinst") ? "py3compile -p p03tools"
                                                                              : "py3clean -p p03tools"));
        EXPECT_EQ(file.permissions() & 0x7777, QFileDevice::Permissions(0x7755)) << script;
    }
}

TEST_F(InstallTree, ProgramsAnswerVersionWithoutDisplayOrBuildTree)
{
    for (const char* program : {"p03", "Pondrel", "Kestavo", "p03-monitor"}) {
        SCOPED_TRACE(program);
        const QString path = staged().usr(QStringLiteral("bin/") + program);
        const Ran version = run(path, {"--version"});
        EXPECT_EQ(version.status, 0) << version.err.toStdString();
        // The software's identification: the version, then the SHA-256 of the program's files as
        // sha256sum writes it (p03's modules too), taken here from the files themselves.
        QStringList files = {path};
        if (program == QLatin1String("p03")) {
            for (const auto& module : kModules)
                files << staged().usr(QString::fromLatin1(module.path));
        }
        QString expected = QStringLiteral("%1 %2\n").arg(QLatin1String(program), QStringLiteral(P03_VERSION));
        for (const QString& file : files) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            expected += QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                        + "  " + QFileInfo(file).canonicalFilePath() + "\n";
        }
        EXPECT_EQ(version.out.toStdString(), expected.toStdString());
        EXPECT_EQ(version.err, "");

        // Nothing points the installed program back to where it was built.
        const Ran dynamic = run("readelf", {"--dynamic", "--wide", path});
        ASSERT_EQ(dynamic.status, 0) << dynamic.err.toStdString();
        EXPECT_FALSE(dynamic.out.contains("RPATH") || dynamic.out.contains("RUNPATH"))
            << dynamic.out.toStdString();
        const Ran libraries = run("ldd", {path});
        EXPECT_EQ(libraries.status, 0) << libraries.err.toStdString();
        EXPECT_FALSE(libraries.out.contains("not found")) << libraries.out.toStdString();

        // Stripped: the debug information is in the debug package. Pondrel alone keeps its
        // functions' names, compressed, for its crash reports.
        const Ran sections = run("readelf", {"--sections", "--wide", path});
        EXPECT_FALSE(sections.out.contains(" .symtab ")) << "not stripped";
        EXPECT_FALSE(sections.out.contains(" .debug_")) << "debug information left in";
        EXPECT_EQ(sections.out.contains(" .gnu_debugdata "), QString::fromLatin1(program) == "Pondrel");
    }
}

// The modules are the package's own: the installed p03 finds them where they are installed, and
// each is stripped, points nowhere into the build, is no library for others (no soname) and exports
// nothing but its entry point, so that its copies of p03's code stand in for nobody's.
TEST_F(InstallTree, InstalledP03LoadsItsPrivateModules)
{
    const Ran help = run(staged().usr("bin/p03"), {"listen", "--help"});
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: p03 listen [options]\n")) << help.out.toStdString();
    EXPECT_EQ(help.err, "");
    // No source and no broker (port 9 refuses): listen --mqtt ends at once, its broker output
    // made, which has loaded libmosquitto from its module.
    const Ran mqtt = run(staged().usr("bin/p03"), {"listen", "--port", "tcp://127.0.0.1:9", "--mqtt", "mqtt://127.0.0.1:9/p03"});
    EXPECT_EQ(mqtt.status, 1);
    EXPECT_TRUE(mqtt.err.contains("broker: readings 0")) << mqtt.err.toStdString();
    EXPECT_FALSE(mqtt.err.contains("module")) << mqtt.err.toStdString();

    for (const auto& m : kModules) {
        SCOPED_TRACE(m.path);
        const QString module = staged().usr(QString::fromLatin1(m.path));
        const Ran dynamic = run("readelf", {"--dynamic", "--wide", module});
        ASSERT_EQ(dynamic.status, 0) << dynamic.err.toStdString();
        for (const char* tag : {"RPATH", "RUNPATH", "SONAME"})
            EXPECT_FALSE(dynamic.out.contains(QString::fromLatin1(tag))) << dynamic.out.toStdString();
        EXPECT_TRUE(dynamic.out.contains("BIND_NOW")) << dynamic.out.toStdString();
        const Ran libraries = run("ldd", {module});
        EXPECT_EQ(libraries.status, 0) << libraries.err.toStdString();
        EXPECT_FALSE(libraries.out.contains("not found")) << libraries.out.toStdString();
        const Ran sections = run("readelf", {"--sections", "--wide", module});
        EXPECT_FALSE(sections.out.contains(" .symtab ")) << "not stripped";
        EXPECT_FALSE(sections.out.contains(" .debug_")) << "debug information left in";
        const Ran exported = run("nm", {"--dynamic", "--defined-only", "--format=just-symbols", module});
        EXPECT_EQ(exported.status, 0) << exported.err.toStdString();
        EXPECT_EQ(exported.out.toStdString(), std::string(m.entry) + "\n");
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

TEST_F(InstallTree, ManualPagesRenderWithTheVersionAndTheirSections)
{
    const struct {
        const char* program;
        std::vector<const char*> headings;
    } pages[] = {
        {"p03", {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "FRAME OPTIONS", "SCENARIO FORMAT", "EXIT STATUS",
                 "EXAMPLES"}},
        {"Pondrel", {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SERIAL PORTS", "CRASH REPORTS", "FILES",
                     "EXIT STATUS", "EXAMPLES"}},
        {"Kestavo", {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SERIAL PORTS", "FILES", "EXIT STATUS",
                     "EXAMPLES"}},
        {"p03-monitor", {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SERIAL PORTS", "FILES", "ENVIRONMENT",
                         "EXIT STATUS", "EXAMPLES"}},
    };
    for (const auto& expected : pages) {
        SCOPED_TRACE(expected.program);
        for (const int columns : {80, 60}) {
            const Ran narrow = renderedManualPage(expected.program, columns);
            EXPECT_EQ(narrow.status, 0) << columns;
            EXPECT_EQ(narrow.err, "") << columns;  // --warnings: groff's complaints, a table too wide
        }
        const Ran page = renderedManualPage(expected.program);
        ASSERT_EQ(page.status, 0) << page.err.toStdString();
        EXPECT_TRUE(page.out.contains("p03tools " P03_VERSION)) << page.out.toStdString();
        for (const char* heading : expected.headings)
            EXPECT_TRUE(page.out.contains(QStringLiteral("\n%1\n").arg(heading))) << heading;
    }
}

// The pages are written by hand: they must neither miss an option of the program nor name one it lacks.
TEST_F(InstallTree, ManualPageDescribesExactlyTheOptionsOfEveryCommand)
{
    const QString p03 = staged().usr("bin/p03");
    const Ran usage = run(p03, {"--help"});
    ASSERT_EQ(usage.status, 0);
    QSet<QString> helped = longOptions(usage.out);
    const Ran rendered = renderedManualPage("p03");
    const QString& page = rendered.out;
    const QSet<QString> documented = longOptions(page);
    for (const char* command :
         {"encode", "decode", "send", "listen", "replay", "ports", "simulate", "alibi verify", "alibi show"}) {
        SCOPED_TRACE(command);
        const QStringList words = QString::fromLatin1(command).split(' ');
        EXPECT_TRUE(usage.out.contains(QStringLiteral("  %1 ").arg(words.first())));
        EXPECT_TRUE(page.contains(QStringLiteral("p03 %1").arg(command)));
        const Ran help = run(p03, words + QStringList{"--help"});
        ASSERT_EQ(help.status, 0);
        for (const QString& option : longOptions(help.out)) {
            helped.insert(option);
            EXPECT_TRUE(documented.contains(option)) << option.toStdString() << " is not in the manual page";
        }
    }
    for (const QString& option : documented)
        EXPECT_TRUE(helped.contains(option)) << option.toStdString() << " is in the manual page, not in p03";
}

TEST_F(InstallTree, ManualPagesOfTheWindowsDescribeExactlyTheirOptions)
{
    for (const char* program : {"Pondrel", "Kestavo", "p03-monitor"}) {
        SCOPED_TRACE(program);
        const Ran help = run(staged().usr(QStringLiteral("bin/") + program), {"--help"});
        ASSERT_EQ(help.status, 0) << help.err.toStdString();
        // The examples also show p03, with options of its own.
        const Ran page = renderedManualPage(program);
        const QSet<QString> documented = longOptions(page.out.section("\nEXAMPLES\n", 0, 0));
        EXPECT_EQ(documented, longOptions(help.out)) << page.out.toStdString();
    }
}

// Debian's own checker accepts both packages: no error, no warning, and none of its hints about
// hardening (PIE, relro, bindnow, fortified functions, stack protector).
TEST_F(InstallTree, LintianAcceptsBothPackages)
{
    const Ran lintian =
        run("lintian", {"--fail-on", "error,warning", "--display-info", staged().deb(), staged().debugDeb()});
    EXPECT_EQ(lintian.status, 0) << lintian.out.toStdString() << lintian.err.toStdString();
    for (const QString& line : lintian.out.split('\n', Qt::SkipEmptyParts)) {
        EXPECT_FALSE(line.startsWith("E:") || line.startsWith("W:")) << line.toStdString();
        EXPECT_FALSE(line.contains(" hardening-")) << line.toStdString();
    }
}

// The installed Pondrel, driven to a conversion error as a person would: its crash report names the
// functions of the stack from the program alone, and gives their source lines once the debug
// package is installed too.
TEST_F(InstallTree, CrashReportOfTheInstalledPondrelNamesTheFunctionsOfItsStack)
{
    const struct {
        const char* name;
        bool debugPackage;
    } cases[] = {{"p03tools alone", false}, {"p03tools and p03tools-dbgsym", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        const QString reportFile = scratch.filePath("report.txt");
        QStringList roots{staged().root()};
        if (c.debugPackage)
            roots.prepend(staged().debugRoot());
        const Ran pondrel = runAsInstalled(roots, "/usr/bin/Pondrel", {}, PROBE_LIBRARY,
                                           {"QT_QPA_PLATFORM=offscreen", "P03_PROBE_REPORT=" + reportFile,
                                            "TMPDIR=" + scratch.path()});
        QFile file(reportFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << pondrel.err.toStdString();
        const QString report = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(report.contains(QString::fromUtf8("Executável: /usr/bin/Pondrel,"))) << report.toStdString();
        EXPECT_TRUE(report.contains("Mensagem: '' is not a valid integer value\n")) << report.toStdString();

        // The throw site (the encoder's reading of a field; a name from the debug files lacks its
        // namespace), the encoder and the handler of "Enviar", up to main.
        static const QRegularExpression sourceLine(QStringLiteral(" em \\S+\\.cpp:\\d+$"));
        for (const char* function :
             {R"((p03::\(anonymous namespace\)::)?fieldNumber(\(| em ))", R"(p03::Monta_String\()", R"(TFormPondrel::BitBtn4Click\(\))", "main( |$)"}) {
            const QStringList frames = report.split('\n').filter(
                QRegularExpression(QStringLiteral("^  #[ 0-9]+ 0x[0-9a-f]+ ") + QString::fromLatin1(function)));
            ASSERT_FALSE(frames.isEmpty()) << function << " is not in:\n" << report.toStdString();
            EXPECT_EQ(frames.first().contains(sourceLine), c.debugPackage) << frames.first().toStdString();
        }
    }
}

}  // namespace
