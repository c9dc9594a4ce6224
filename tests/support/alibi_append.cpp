// A program that appends to an alibi log as a weighing program would, for the tests that need
// other processes: several at once on one file, one killed while it appends, one whose file may
// not grow. Usage: alibi_append FILE COUNT [--key FILE] [--lock-wait MS] [--tag TEXT]
// Prints each record's number as soon as append() has returned (the record is then on disk).
// COUNT 0: until killed.
#include "alibi_key.h"
#include "alibi_log.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    // A file that may not grow (ulimit -f) is then a write that fails, as on a full disk, instead
    // of the signal that would end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: alibi_append FILE COUNT [--key FILE] [--lock-wait MS] [--tag TEXT]\n", stderr);
        return 2;
    }
    p03::alibi::Log::Options options;
    QString tag = QStringLiteral("appender");
    for (int i = 3; i + 1 < args.size(); i += 2) {
        QString error;
        if (args[i] == "--key" && !p03::alibi::readKeyFile(args[i + 1], args[i + 1], options.key, error)) {
            std::fprintf(stderr, "error: %s\n", qPrintable(error));
            return 1;
        }
        if (args[i] == "--lock-wait")
            options.lockWait = std::chrono::milliseconds(args[i + 1].toInt());
        if (args[i] == "--tag")
            tag = args[i + 1];
    }
    QString error;
    auto log = p03::alibi::Log::openForAppend(args[1], options, error);
    if (!log) {
        std::fprintf(stderr, "error: %s\n", qPrintable(error));
        return 1;
    }
    const long long count = args[2].toLongLong();
    for (long long i = 0; count == 0 || i < count; ++i) {
        p03::alibi::Record record;
        record.time = std::chrono::system_clock::now();
        record.gateway = tag.toStdString();
        record.port = "/dev/ttyUSB0";
        record.gross = std::to_string(1000 + i % 9000) + ".00";
        record.tare = "0.00";
        record.net = record.gross;
        record.unit = "kg";
        record.frames = std::string("\x02\x2c\x30\x60", 4) + std::to_string(i) + "\r";
        record.checksum = p03::alibi::Checksum::Ok;
        record.program = "alibi_append";
        const auto entry = log->append(record, error);
        if (!entry) {
            std::fprintf(stderr, "error: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(entry->number));
        std::fflush(stdout);
    }
    return 0;
}
