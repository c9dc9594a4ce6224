#include "cli_support.h"

#include "commands.h"

#include <QLocale>

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace p03::cli {

void printError(const QString& command, const QString& message)
{
    std::fprintf(stderr, "p03 %s: %s\n", qPrintable(command), qPrintable(message));
}

std::optional<int> parseArguments(QCommandLineParser& parser, const QStringList& args,
                                  const QString& command, const QString& synopsis)
{
    parser.setApplicationDescription(synopsis);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    parser.addOption(help);
    if (!parser.parse(args)) {
        printError(command, parser.errorText() + " (see: p03 " + command + " --help)");
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace(args.value(0), "p03 " + command)), stdout);
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(command, "unexpected argument '" + parser.positionalArguments().first()
                                + "' (see: p03 " + command + " --help)");
        return kExitUsage;
    }
    return std::nullopt;
}

void writeStdout(const std::string& bytes)
{
#ifdef _WIN32
    static const int binary = _setmode(_fileno(stdout), _O_BINARY);
    (void)binary;
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

std::optional<std::string> decimalSeparator(const QCommandLineParser& parser, const QString& command)
{
    if (!parser.isSet("decimal"))
        return QLocale::system().decimalPoint().toUtf8().toStdString();
    const QString sep = parser.value("decimal");
    // It goes into the plain output as it is: a control code there would act on the terminal.
    if (sep.size() != 1 || sep.at(0).isDigit() || sep.at(0).isSpace() || !sep.at(0).isPrint()) {
        printError(command, "--decimal takes one printable character that is not a digit or a "
                            "blank, not '" + sep + "'");
        return std::nullopt;
    }
    return sep.toUtf8().toStdString();
}

}  // namespace p03::cli
