// The alibi log measured (./run bench): COUNT weighings appended one by one, each durable when its
// append returns, as a weighing's answer waits for it: records per second, the delay an append adds
// (p50, p99, max), the bytes the file takes per record; then verify of them all, in seconds.
// Usage: alibi_bench FOLDER [COUNT]   (the log is made in FOLDER, on the disk being measured)
#include "alibi_log.h"
#include "alibi_verify.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: alibi_bench FOLDER [COUNT]\n", stderr);
        return 2;
    }
    const QString path = QDir(args[1]).filePath("alibi-bench.db");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + suffix);
    const long count = args.size() > 2 ? args[2].toLong() : 1000000;
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    QString error;
    const auto started = Clock::now();
    {
        auto log = p03::alibi::Log::openForAppend(path, {}, error);
        if (!log) {
            std::fprintf(stderr, "alibi_bench: %s\n", qPrintable(error));
            return 1;
        }
        // A weighing as the service takes it: a frame or two, the weights, the identification.
        p03::alibi::Record record;
        record.gateway = "weighbridge-1";
        record.port = "/dev/ttyUSB0";
        record.portName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
        record.unit = "kg";
        record.flags = "net";
        record.checksum = p03::alibi::Checksum::Ok;
        record.program = "p03 1.0 p03=sha256:" + std::string(64, 'a') + " p03-alibi.so=sha256:" + std::string(64, 'b');
        for (long i = 0; i < count; ++i) {
            record.time = std::chrono::system_clock::now();
            record.gross = std::to_string(20000 + i % 20000) + ".0";
            record.tare = "8450.0";
            record.net = std::to_string(11550 + i % 20000) + ".0";
            record.frames = p03::alibi::framesColumn(
                std::vector<std::string>{"\x02\x2c\x31\x60" + std::to_string(200000 + i % 20000) + "084500\r\xa0"});
            const auto t0 = Clock::now();
            if (!log->append(record, error)) {
                std::fprintf(stderr, "alibi_bench: record %ld: %s\n", i + 1, qPrintable(error));
                return 1;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    const double appendSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    // Closed: the WAL is folded into the file, which is then all there is.
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + "-wal").size();
    std::printf("appended %ld records in %.1f s: %.0f records/s, %.0f bytes per record (%.1f MB)\n", count,
                appendSeconds, static_cast<double>(count) / appendSeconds,
                static_cast<double>(bytes) / static_cast<double>(count), static_cast<double>(bytes) / 1e6);
    std::printf("the delay of a durable append: p50 %.0f us, p99 %.0f us, max %.0f us\n", at(0.5), at(0.99), micros.back());

    const auto verifyStart = Clock::now();
    auto log = p03::alibi::Log::openForReading(path, error);
    const auto verdict = log ? p03::alibi::verify(*log, {}, error) : std::nullopt;
    if (!verdict || verdict->fault) {
        std::fprintf(stderr, "alibi_bench: verify: %s\n", qPrintable(verdict ? verdict->why : error));
        return 1;
    }
    std::printf("verify of %lld records: %.2f s\n", static_cast<long long>(verdict->holding),
                std::chrono::duration<double>(Clock::now() - verifyStart).count());
    return 0;
}
