#include "crash_report.h"

#include "crash_trace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMutex>
#include <QSaveFile>
#include <QScreen>
#include <QStorageInfo>
#include <QSysInfo>

#include <QThread>

#include <cxxabi.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <pwd.h>

namespace p03crash {

namespace {

QByteArray readProcFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The value of "Key:" in /proc files of the "Key:   value" kind.
QString procField(const QByteArray& content, const char* key)
{
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith(key)) {
            const int colon = line.indexOf(':');
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
        }
    }
    return QStringLiteral("?");
}

QString duration(double seconds)
{
    const qint64 total = static_cast<qint64>(seconds);
    return QStringLiteral("%1d %2:%3:%4")
        .arg(total / 86400)
        .arg((total / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

double systemUptime()
{
    return readProcFile("/proc/uptime").split(' ').value(0).toDouble();
}

double programUptime()
{
    const QByteArray stat = readProcFile("/proc/self/stat");
    const int close = stat.lastIndexOf(')');
    // Field 22 (start time in clock ticks) is the 20th after the name.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    const double started = fields.value(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
    return systemUptime() - started;
}

QString userName()
{
    if (const passwd* entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER", QStringLiteral("?"));
}

QString commandLine()
{
    QStringList parts;
    for (const QByteArray& arg : readProcFile("/proc/self/cmdline").split('\0')) {
        if (arg.isEmpty())
            continue;
        const QString text = QString::fromLocal8Bit(arg);
        parts << (text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text);
    }
    return parts.join(QLatin1Char(' '));
}

QMutex g_displayMutex;
QString g_displayMode;

}  // namespace

Failure failureFromException(std::exception_ptr error)
{
    Failure failure;
    failure.threadId = currentThreadId();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        failure.className = demangledName(typeid(e).name());
        failure.message = QString::fromUtf8(e.what());
        failure.stack = formatFrames(throwSiteFrames(&e));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        failure.className = type ? demangledName(type->name()) : QStringLiteral("(desconhecida)");
        failure.message = QStringLiteral("(exceção sem mensagem)");
        failure.stack = formatFrames(throwSiteFrames(nullptr));
    }
    return failure;
}

QString displayModeText()
{
    QStringList lines;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        lines << QStringLiteral("%1: %2x%3, %4 bits, %5 Hz, %6 dpi")
                     .arg(screen->name())
                     .arg(geometry.width())
                     .arg(geometry.height())
                     .arg(screen->depth())
                     .arg(screen->refreshRate(), 0, 'f', 0)
                     .arg(screen->logicalDotsPerInch(), 0, 'f', 0);
    }
    return lines.isEmpty() ? QStringLiteral("(sem tela)") : lines.join(QStringLiteral("; "));
}

void cacheDisplayMode()
{
    const QString text = displayModeText();
    QMutexLocker lock(&g_displayMutex);
    g_displayMode = text;
}

QString cachedDisplayMode()
{
    QMutexLocker lock(&g_displayMutex);
    return g_displayMode.isEmpty() ? QStringLiteral("(desconhecido)") : g_displayMode;
}

QString buildReport(const Failure& failure)
{
    const QByteArray meminfo = readProcFile("/proc/meminfo");
    const QByteArray status = readProcFile("/proc/self/status");
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QStorageInfo disk(exe.absolutePath());
    const QString version = QCoreApplication::applicationVersion();
    const QString display = QCoreApplication::instance() && QThread::currentThread() == qApp->thread()
                                ? displayModeText()
                                : cachedDisplayMode();

    QString r;
    auto line = [&r](const QString& label, const QString& value) {
        r += label + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    r += QString::fromUtf8(kReportHeader) + QLatin1Char('\n');
    line(QStringLiteral("Data e hora"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    line(QStringLiteral("Computador"), QSysInfo::machineHostName());
    line(QStringLiteral("Usuário"), userName());
    line(QStringLiteral("Sistema operacional"),
         QStringLiteral("%1 (%2 %3, %4)")
             .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                  QSysInfo::currentCpuArchitecture()));
    line(QStringLiteral("Idioma"),
         QStringLiteral("%1 (%2)").arg(QLocale::system().name(), QLocale::system().uiLanguages().join(QLatin1Char(','))));
    line(QStringLiteral("Tempo ligado do sistema"), duration(systemUptime()));
    line(QStringLiteral("Tempo em execução do programa"), duration(programUptime()));
    line(QStringLiteral("Processador"),
         QStringLiteral("%1, %2 núcleos").arg(procField(readProcFile("/proc/cpuinfo"), "model name"))
             .arg(std::thread::hardware_concurrency()));
    line(QStringLiteral("Memória"),
         QStringLiteral("total %1, disponível %2, usada pelo programa %3")
             .arg(procField(meminfo, "MemTotal"), procField(meminfo, "MemAvailable"), procField(status, "VmRSS")));
    line(QStringLiteral("Disco"),
         QStringLiteral("%1 (%2): total %3, livre %4")
             .arg(disk.rootPath(), QString::fromUtf8(disk.fileSystemType()), megabytes(disk.bytesTotal()),
                  megabytes(disk.bytesAvailable())));
    line(QStringLiteral("Modo de vídeo"), display);
    line(QStringLiteral("Executável"),
         QStringLiteral("%1, de %2, versão %3")
             .arg(exe.absoluteFilePath(), exe.lastModified().toString(Qt::ISODate),
                  version.isEmpty() ? QStringLiteral("(sem versão)") : version));
    line(QStringLiteral("Linha de comando"), commandLine());
    line(QStringLiteral("Processo"), QString::number(QCoreApplication::applicationPid()));
    line(QStringLiteral("Exceção"), failure.className);
    line(QStringLiteral("Mensagem"), failure.message);
    r += QStringLiteral("Pilha da thread %1 \"%2\"%3:\n")
             .arg(failure.threadId)
             .arg(threadName(failure.threadId),
                  failure.freeze ? QStringLiteral(" (travada)") : QStringLiteral(" (onde a exceção foi lançada)"));
    r += failure.stack;
    r += QStringLiteral("Outras threads do programa:\n");
    r += otherThreadsText(failure.threadId);
    return r;
}

QByteArray appendAndTrim(const QByteArray& existing, const QByteArray& report)
{
    QByteArray all = existing;
    if (!all.isEmpty() && !all.endsWith('\n'))
        all += '\n';
    const qsizetype newestStart = all.size();
    all += report;
    if (!all.endsWith('\n'))
        all += '\n';
    all += '\n';
    if (all.size() <= kReportFileLimit)
        return all;

    // Cut at the first report start that leaves less than the bound; never past the newest report.
    const QByteArray header = QByteArray(kReportHeader);
    qsizetype cut = newestStart;
    for (qsizetype at = all.indexOf(header, 1); at > 0 && at < newestStart; at = all.indexOf(header, at + 1)) {
        if (all.at(at - 1) != '\n')
            continue;
        if (all.size() - at < kReportFileKeep) {
            cut = at;
            break;
        }
    }
    return all.mid(cut);
}

bool appendReportToFile(const QString& path, const QString& report, QString* error)
{
    QByteArray existing;
    QFile current(path);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly)) {
            if (error)
                *error = current.errorString();
            return false;
        }
        existing = current.readAll();
        current.close();
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    out.write(appendAndTrim(existing, report.toUtf8()));
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

}  // namespace p03crash
