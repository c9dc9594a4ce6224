// The commands' option parsers in-process, without an application object: every option's good
// and bad values, and the exact usage errors p03 says for them.
#include "decode_command.h"
#include "encode_command.h"
#include "listen_command.h"
#include "ports_command.h"
#include "replay_command.h"
#include "send_command.h"
#include "simulate_command.h"
#include "worked_frame.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <QSysInfo>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

// Readable failures: gtest prints a QString (and each of a QStringList) as its text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace p03::cli;

// Taking the parser as a template argument gives every command's check the same plain signature,
// although each parser returns a variant over its own options type. Only the Stop alternative is
// looked at: it is copied out, and options that parsed are dropped, so a caller that needs them
// goes through optionsOf instead.
template <auto parse>
std::optional<Stop> stopOf(const QStringList& arguments)
{
    const auto parsed = parse(arguments);
    if (const Stop* stop = std::get_if<Stop>(&parsed))
        return *stop;
    return std::nullopt;
}

// The same, and then the files the options name read, as the command's runner does first.
template <auto parse, auto readFiles>
std::optional<Stop> stopOf(const QStringList& arguments)
{
    // Not const, because the file reader works on the options themselves: readSimulateFiles, for
    // one, fills in the scenarios that the parser left empty.
    auto parsed = parse(arguments);
    if (const Stop* stop = std::get_if<Stop>(&parsed))
        return *stop;
    // Reached only when the arguments parsed, so a usage error wins over a file that cannot be
    // read. The options type has no name in this template, hence the access by index: the options
    // are the variant's first alternative.
    return readFiles(std::get<0>(parsed));
}

// Why a command stops on these arguments, or nothing when they parse (and the files they name can
// be read).
std::optional<Stop> stopOf(const QString& command, const QStringList& arguments)
{
    // The table is built once, on the first call. An entry with one template argument picks the
    // parser-only stopOf, one with two picks the overload that reads files as well. A command
    // whose runner reads files needs the second form here, or its file errors would never show up
    // in the expectations below.
    static const std::map<QString, std::function<std::optional<Stop>(const QStringList&)>> parsers = {
        {"encode", stopOf<parseEncode>}, {"decode", stopOf<parseDecode>}, {"send", stopOf<parseSend>},
        {"listen", stopOf<parseListen, readListenFiles>}, {"replay", stopOf<parseReplay>}, {"ports", stopOf<parsePorts>},
        {"simulate", stopOf<parseSimulate, readSimulateFiles>},
    };
    // at() throws for a command without an entry, so a mistyped name in a test fails loudly
    // instead of passing as "nothing stopped it".
    return parsers.at(command)(arguments);
}

// The opposite of stopOf, for arguments that are expected to parse. A stop is recorded as a
// failure with its messages, and default options are returned so that the function still has a
// value to give. Expectations that fail after a "stopped:" message are usually only its
// consequence, so read that message first.
template <typename Options>
Options optionsOf(const Parsed<Options>& parsed)
{
    if (const Stop* stop = std::get_if<Stop>(&parsed)) {
        ADD_FAILURE() << "stopped: " << stop->errors.join(" | ").toStdString();
        return Options{};
    }
    return std::get<Options>(parsed);
}

// simulate's options with its scenario files read, as its runner reads them.
SimulateOptions simulateOptionsOf(const QStringList& arguments)
{
    // A copy that can be changed, since reading the files writes the parsed steps into it. With
    // parseSimulate alone the scenarios stay empty, which the end of the simulate test checks.
    SimulateOptions options = optionsOf(parseSimulate(arguments));
    if (const auto stop = readSimulateFiles(options))
        ADD_FAILURE() << "stopped: " << stop->errors.join(" | ").toStdString();
    return options;
}

// Reduces the ports to their device strings in the order they were given, so that a test can
// compare them with one list. Names are left out here and have a test of their own.
QStringList devicesOf(const ListenOptions& options)
{
    QStringList devices;
    for (const ListenSource& port : options.ports)
        devices << port.device;
    return devices;
}

// The help test walks this list and looks each name up in stopOf's table, so a new command has to
// go into both. In this list alone it makes the lookup throw; in the table alone its help goes
// unchecked.
const QStringList kCommands{"encode", "decode", "send", "listen", "replay", "ports", "simulate"};

// Arguments a command stops on: the status and every line it says, exactly.
struct UsageCase {
    QString command;
    QStringList args;
    // In the cases below, 2 means that the arguments, or the text of a scenario file, are wrong. 1
    // means that the arguments are well formed but a frame cannot be built from them or a file
    // they name cannot be used.
    int status;
    // One element for each line said. Lists compare element by element, so the order of the
    // messages is part of the expectation, and a missing or an extra line fails the case.
    QStringList errors;
};

// Runs a table of refused command lines. Each must stop with exactly the given status and lines
// and must carry no help text, which is kept for a stop that --help asked for.
void expectStops(const std::vector<UsageCase>& cases)
{
    for (const auto& c : cases) {
        // Puts the whole command line into any failure message, as the line number of the
        // expectation is the same for every case.
        SCOPED_TRACE((c.command + ' ' + c.args.join(' ')).toStdString());
        const auto stop = stopOf(c.command, c.args);
        // Guards the dereferences below. ASSERT returns from this function, so the first case that
        // parses when it should not also ends its table: the cases after it have not been run.
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->status, c.status);
        EXPECT_EQ(stop->errors, c.errors);
        EXPECT_EQ(stop->help, "");
    }
}

// Shared by two tests, as both an empty --tare and one of six blanks end in this text. The parser
// keeps only the digits of a tare, so both are quoted as ''.
const QString kBlankTare = "'' is not a valid integer value: --checksum needs digits in --tare (a blank tare goes "
                           "without --checksum)";

// Two kinds of message are checked here. The capitalised ones with a full stop are the wording of
// Qt's own parser, with only the hint about --help added, so a change of text in Qt shows up in
// this test. The lower-case ones are the program's own. In the replay case 'a' is taken as the
// FILE, so 'b' is the first argument too many.
TEST(CliOptions, WhatQtRefusesAndArgumentsNobodyAskedFor)
{
    expectStops({
        {"encode", {"--bogus"}, 2, {"Unknown option 'bogus'. (see: p03 encode --help)"}},
        {"encode", {"--display"}, 2, {"Missing value after '--display'. (see: p03 encode --help)"}},
        {"encode", {"extra"}, 2, {"unexpected argument 'extra' (see: p03 encode --help)"}},
        {"decode", {"extra"}, 2, {"unexpected argument 'extra' (see: p03 decode --help)"}},
        {"ports", {"x"}, 2, {"unexpected argument 'x' (see: p03 ports --help)"}},
        {"ports", {"--port", "x"}, 2, {"Unknown option 'port'. (see: p03 ports --help)"}},
        {"replay", {"--port", "p", "a", "b"}, 2, {"unexpected argument 'b' (see: p03 replay --help)"}},
    });
}

// The range of --display depends on the dialect: 5 is the top for classic and 7 for standard, so 6
// is refused by default but accepted with --dialect standard. The parser therefore has to know the
// dialect before it judges the number, and --unit likewise.
TEST(CliOptions, BadFrameOptionsInEncodeAndSend)
{
    // One text for two commands, as encode and send must refuse the same frame options in the same
    // words. Seven digits are refused rather than cut, since a frame holding 123456 would show a
    // different weight from the one that was typed.
    const QString digits7 = "--weight '1234567' has 7 digits and the frame's field holds six: it would go out as "
                            "123456; give at most six digits";
    // The weight cases turn down input that would otherwise lose something on its way to the
    // digits-only field: a seventh digit, a sign, a digit outside ASCII, or the whole field. An
    // empty weight is refused here because the default tare is still present; with an empty tare
    // as well it is accepted, as the encode test shows.
    expectStops({
        {"encode", {"--display", "6"}, 2, {"--display must be a whole number from 0 to 5, not '6'"}},
        {"encode", {"--display=-1"}, 2, {"--display must be a whole number from 0 to 5, not '-1'"}},
        {"encode", {"--dialect", "standard", "--display", "8"}, 2, {"--display must be a whole number from 0 to 7, not '8'"}},
        {"encode", {"--increment", "3"}, 2, {"--increment must be a whole number from 0 to 2, not '3'"}},
        {"encode", {"--increment", "x"}, 2, {"--increment must be a whole number from 0 to 2, not 'x'"}},
        {"encode", {"--dialect", "field"}, 2, {"--dialect must be classic or standard, not 'field'"}},
        {"encode", {"--unit", "lb"}, 2, {"--unit needs --dialect standard: the classic frame has no unit"}},
        {"encode", {"--dialect", "standard", "--unit", "st"}, 2, {"--unit must be kg, lb, g, t or oz, not 'st'"}},
        {"encode", {"--weight", "1234567"}, 2, {digits7}},
        {"send", {"--port", "p", "--weight", "1234567"}, 2, {digits7}},
        {"encode", {"--weight", "-12,5"}, 2,
         {"--weight '-12,5' has a sign, which the frame's digits cannot carry: give the digits alone, and "
          "--negative for a weight below zero"}},
        {"encode", {"--weight", "\u0661\u0662"}, 2,
         {"--weight '\u0661\u0662' has a digit other than 0-9 ('\u0661'), which the frame would leave out: type "
          "the digits as 0-9"}},
        {"encode", {"--weight", ""}, 2,
         {"--weight '' has no digit: the frame would go without a weight field and its tare would be read as the "
          "weight; give the weight's digits (000,00 for zero)"}},
        // A frame that cannot be built is a failure at run time, in send as in encode.
        {"send", {"--port", "p", "--checksum", "--tare", "      "}, 1, {kBlankTare}},
    });
}

TEST(CliOptions, BadDecodeOptions)
{
    // Filled in with the refused text for each case. A control character is named, not printed
    // raw: the escape byte 0x1b appears as <ESC>.
    const QString decimal = "--decimal takes one printable character that is not a digit or a blank, not '%1'";
    // The chunk limit is the largest 32-bit signed integer, tested at one above it and, in the
    // decode test, at the limit itself. With both --chunk and --dialect wrong only the dialect is
    // reported, so decode does not collect its errors as send and listen do. Dialect names are
    // case-sensitive, unlike the framings of --line, which may be typed in lower case.
    expectStops({
        {"decode", {"--chunk", "0"}, 2, {"--chunk must be a whole number from 1 to 2147483647, not '0'"}},
        {"decode", {"--chunk", "2147483648"}, 2, {"--chunk must be a whole number from 1 to 2147483647, not '2147483648'"}},
        {"decode", {"--chunk", "x", "--dialect", "bad"}, 2, {"--dialect must be classic or standard, not 'bad'"}},
        {"decode", {"--dialect=Standard"}, 2, {"--dialect must be classic or standard, not 'Standard'"}},
        {"decode", {"--decimal", "ab"}, 2, {decimal.arg("ab")}},
        {"decode", {"--unit", "kilo"}, 2, {"--unit must be kg, lb, g, t or oz, not 'kilo'"}},
        {"decode", {"--unit", "kg", "--dialect", "standard"}, 2,
         {"--unit is for classic frames, which name no unit: a standard frame carries its own"}},
        {"decode", {"--decimal", "\x1b"}, 2, {decimal.arg("<ESC>")}},
        {"decode", {"--decimal", "5"}, 2, {decimal.arg("5")}},
        {"decode", {"--decimal", " "}, 2, {decimal.arg(" ")}},
    });
}

// Each bad one of the port and the numbers is said, in the order of the options' help.
TEST(CliOptions, BadPortsNumbersTimesAndPaces)
{
    // The second case gives --seed before --fault-every but expects them the other way round, so
    // messages do not follow the command line. It also has no --fault, yet only the ranges are
    // reported: that these options need --fault is said once their values are good. Each upper
    // limit is probed one step above: 86400000 ms is a day, 4294967295 the largest 32-bit unsigned
    // number. For nan an ordering comparison is false, so a test for "0 or less" alone would let
    // it through.
    expectStops({
        {"send", {}, 2, {"--port DEVICE is needed (see: p03 send --help)"}},
        {"send", {"--count", "-1", "--interval", "soon", "--seed", "-3", "--fault-every", "0"}, 2,
         {"--port DEVICE is needed (see: p03 send --help)",
          "--count must be a whole number from 0 to 2147483647, not '-1'",
          "--interval must be a whole number from 0 to 86400000, not 'soon'",
          "--fault-every must be a whole number from 1 to 2147483647, not '0'",
          "--seed must be a whole number from 0 to 4294967295, not '-3'"}},
        {"send", {"--port", "p", "--count", "2147483648"}, 2,
         {"--count must be a whole number from 0 to 2147483647, not '2147483648'"}},
        {"send", {"--port", "p", "--interval", "86400001"}, 2,
         {"--interval must be a whole number from 0 to 86400000, not '86400001'"}},
        {"send", {"--port", "p", "--fault", "noise", "--seed", "4294967296"}, 2,
         {"--seed must be a whole number from 0 to 4294967295, not '4294967296'"}},
        {"listen", {}, 2, {"--port DEVICE is needed (see: p03 listen --help)"}},
        {"listen", {"--count", "-2", "--decimal", "xx"}, 2,
         {"--port DEVICE is needed (see: p03 listen --help)",
          "--count must be a whole number from 0 to 2147483647, not '-2'",
          "--decimal takes one printable character that is not a digit or a blank, not 'xx'"}},
        {"replay", {}, 2, {"--port DEVICE is needed (see: p03 replay --help)"}},
        {"replay", {"--port", "p"}, 2, {"a FILE to replay is needed (see: p03 replay --help)"}},
        {"listen", {"--port", "p", "--timeout", "0"}, 2, {"--timeout must be a number of seconds above 0, not '0'"}},
        {"listen", {"--port", "p", "--timeout", "nan"}, 2, {"--timeout must be a number of seconds above 0, not 'nan'"}},
        {"listen", {"--port", "p", "--timeout", "inf"}, 2, {"--timeout must be a number of seconds above 0, not 'inf'"}},
        {"listen", {"--port", "p", "--timeout", "2000001"}, 2,
         {"--timeout must be a number of seconds above 0, not '2000001'"}},
        {"replay", {"--port", "p", "--speed", "fast", "file"}, 2, {"--speed must be a number from 0 to 1000, not 'fast'"}},
        {"replay", {"--port", "p", "--speed", "-1", "file"}, 2, {"--speed must be a number from 0 to 1000, not '-1'"}},
        {"replay", {"--port", "p", "--speed", "1000.5", "file"}, 2,
         {"--speed must be a number from 0 to 1000, not '1000.5'"}},
    });
}

// Checks that involve more than one option: a fault that needs something to spoil, options that
// need --fault, and frames whose bytes do not fit the line. In "noise,jitter" only the unknown
// item is named. The dialect auto belongs to listen, so decode refuses it and lists just two
// choices.
TEST(CliOptions, BadLinesAndFaults)
{
    const QString bauds = "--baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, not '%1'";
    const QString framings = "--line must be 8E2, 8E1, 8N1, 8N2, 7E1, 7E2 or 7O1, not '%1'";
    // On a 7-bit line the largest byte is 127. For send the frame is fixed, so its checksum is
    // worked out and quoted, here 160. For simulate the weight changes while it runs, so
    // --checksum with the classic dialect is refused as a whole, without looking at any single
    // frame.
    expectStops({
        {"listen", {"--port", "p", "--baud", "9000"}, 2, {bauds.arg("9000")}},
        {"send", {"--port", "p", "--baud", "300"}, 2, {bauds.arg("300")}},
        {"send", {"--port", "p", "--baud", "4800.0"}, 2, {bauds.arg("4800.0")}},
        {"replay", {"--port", "p", "--line", "7N1", "file"}, 2, {framings.arg("7N1")}},
        {"listen", {"--port", "p", "--line", "8E3"}, 2, {framings.arg("8E3")}},
        {"listen", {"--port", "p", "--dialect", "indicator"}, 2,
         {"--dialect must be classic, standard or auto, not 'indicator'"}},
        {"decode", {"--dialect", "auto"}, 2, {"--dialect must be classic or standard, not 'auto'"}},
        {"send", {"--port", "p", "--fault", "noise,jitter"}, 2,
         {"--fault takes one or more of checksum, truncate, noise, no-stx, split, parity, not 'jitter'"}},
        {"send", {"--port", "p", "--fault", "checksum"}, 2,
         {"--fault checksum needs --checksum: the frame has no checksum byte to spoil"}},
        {"send", {"--port", "p", "--fault-every", "2"}, 2, {"--fault-every needs --fault"}},
        {"send", {"--port", "p", "--seed", "7"}, 2, {"--seed needs --fault"}},
        {"send", {"--port", "p", "--fault", "split", "--fault-every", "0"}, 2,
         {"--fault-every must be a whole number from 1 to 2147483647, not '0'"}},
        // A 7-bit line cannot carry bit 7: refused, naming the option that set it.
        {"send", {"--port", "p", "--line", "7E1", "--swb-parity"}, 2,
         {"--swb-parity sets bit 7 of SWB, which a 7-bit line (--line 7E1) cannot carry"}},
        {"send", {"--port", "p", "--line", "7O1", "--net", "--weight", "012,34", "--checksum"}, 2,
         {"--checksum: the classic checksum of this frame is 160, above 127, which a 7-bit line (--line 7O1) "
          "cannot carry (the standard dialect's checksum has 7 bits)"}},
        // The frame is built before it is checked against the line.
        {"send", {"--port", "p", "--line", "7E1", "--checksum", "--tare", ""}, 1, {kBlankTare}},
        // A simulated scale on a 7-bit line the same; its classic checksum moves with the weight.
        {"simulate", {"--pty", "p", "--line", "7E1", "--swa-parity"}, 2,
         {"--swa-parity sets bit 7 of SWA, which a 7-bit line (--line 7E1) cannot carry"}},
        {"simulate", {"--port", "p", "--line", "7E2", "--checksum"}, 2,
         {"--checksum: the classic checksum follows the weight and goes above 127 for some weights, which a "
          "7-bit line (--line 7E2) cannot carry (the standard dialect's checksum has 7 bits)"}},
    });
}

TEST(CliOptions, HelpNamesTheCommandAsItIsTyped)
{
    // Both spellings of the request must give a stop with status 0 and no errors: help is a stop
    // like the others, only a successful one.
    for (const QString& command : kCommands) {
        for (const char* asked : {"--help", "-h"}) {
            SCOPED_TRACE((command + ' ' + asked).toStdString());
            const auto stop = stopOf(command, {asked});
            ASSERT_TRUE(stop.has_value());
            EXPECT_EQ(stop->status, 0);
            EXPECT_EQ(stop->errors, QStringList());
            // The usage line is expected at the very start of the help. Only replay has an
            // argument that is not an option, so only its line ends in FILE.
            const QString usage = "Usage: p03 " + command + " [options]" + (command == "replay" ? " FILE\n" : "\n");
            EXPECT_TRUE(stop->help.startsWith(usage)) << stop->help.left(80).toStdString();
        }
    }
    // Only the usage line names the program: the text that names other commands keeps them.
    const auto decode = stopOf("decode", {"--help"});
    // The two texts checked below mention another command in full, such as 'p03 listen' in
    // decode's help. They would be damaged if the command's name were put after every "p03"
    // instead of on the usage line alone.
    ASSERT_TRUE(decode.has_value());
    EXPECT_TRUE(decode->help.contains("Reads a capture of 'p03 listen --capture', or raw bytes")) << decode->help.toStdString();
    const auto listen = stopOf("listen", {"--help"});
    ASSERT_TRUE(listen.has_value());
    EXPECT_TRUE(listen->help.contains("prints every batch as 'p03 decode' does.")) << listen->help.toStdString();
}

// Covers the frame options in three steps: the defaults, each switch by itself, and then the
// values. send and simulate fill the same kind of frame choices, and their tests check only a few
// of them.
TEST(CliOptions, EncodeReadsEveryControlOfTheSimulator)
{
    const auto defaults = optionsOf(parseEncode({}));
    EXPECT_EQ(defaults.encode.dialect, p03::Dialect::Classic);
    EXPECT_EQ(defaults.encode.frame.display, 3);
    EXPECT_EQ(defaults.encode.frame.increment, 0);
    // The default keeps its comma, while a weight that is given is reduced to its digits: "012,34"
    // is stored as "01234" in the cases below.
    EXPECT_EQ(defaults.encode.frame.weight, "000,00");
    EXPECT_EQ(defaults.encode.frame.tare, "000000");
    EXPECT_FALSE(defaults.hex);

    // Each flag sets its own choice and no other.
    using Flag = bool p03::FrameChoices::*;
    // Pairs each switch with a pointer to the member it should set. A new switch needs a row here
    // to be covered, and the row then also checks it against all the others.
    const std::pair<const char*, Flag> flags[] = {
        {"--swa-parity", &p03::FrameChoices::swaParity}, {"--net", &p03::FrameChoices::net},
        {"--negative", &p03::FrameChoices::negative},    {"--overload", &p03::FrameChoices::overload},
        {"--motion", &p03::FrameChoices::motion},        {"--auto-zero", &p03::FrameChoices::autoZero},
        {"--swb-parity", &p03::FrameChoices::swbParity}, {"--print-key", &p03::FrameChoices::printKey},
        {"--expanded", &p03::FrameChoices::expanded},    {"--swc-parity", &p03::FrameChoices::swcParity},
        {"--checksum", &p03::FrameChoices::checksum},    {"--blank-zeros", &p03::FrameChoices::blankZeros},
    };
    for (const auto& [name, member] : flags) {
        SCOPED_TRACE(name);
        const auto o = optionsOf(parseEncode({name}));
        // Goes through the whole table again for each switch, 12 by 12 checks, so a switch wired
        // to the wrong member, or to two, is caught. The comparison of the two names compares
        // pointers, not text. It holds because both loops take them from the same array, so an
        // entry equals only itself.
        for (const auto& [other, otherMember] : flags)
            EXPECT_EQ(o.encode.frame.*otherMember, other == name) << other;
    }

    // Each row lists all five values, including those its arguments leave alone, so that a side
    // effect on another field is seen. The 300 blanks before "12" show that the limit of six
    // counts digits, not characters, and "a1b" shows that other characters are dropped from a
    // tare. The last row is the empty weight that is allowed, because the tare is empty too.
    struct {
        QStringList args;
        int display, increment;
        p03::Unit unit;
        std::string weight, tare;
    } const cases[] = {
        {{"--display", "0", "--increment", "2"}, 0, 2, p03::Unit::Kg, "000,00", "000000"},
        {{"--display=5", "--increment=1"}, 5, 1, p03::Unit::Kg, "000,00", "000000"},
        {{"--dialect", "standard", "--display", "7", "--unit", "oz"}, 7, 0, p03::Unit::Oz, "000,00", "000000"},
        {{"--dialect", "standard", "--display", "6", "--unit", "t"}, 6, 0, p03::Unit::T, "000,00", "000000"},
        // Only a field's digits reach the frame; a tare with none leaves the tare out.
        {{"--weight", "012,34", "--tare", "      "}, 3, 0, p03::Unit::Kg, "01234", ""},
        {{"--weight", QString(300, ' ') + "12", "--tare", "a1b"}, 3, 0, p03::Unit::Kg, "12", "1"},
        {{"--weight", "", "--tare", ""}, 3, 0, p03::Unit::Kg, "", ""},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters, as one of the cases begins with hundreds of blanks.
        SCOPED_TRACE(c.args.join(' ').left(60).toStdString());
        const auto o = optionsOf(parseEncode(c.args));
        EXPECT_EQ(o.encode.frame.display, c.display);
        EXPECT_EQ(o.encode.frame.increment, c.increment);
        EXPECT_EQ(o.encode.frame.unit, c.unit);
        EXPECT_EQ(o.encode.frame.weight, c.weight);
        EXPECT_EQ(o.encode.frame.tare, c.tare);
    }
    EXPECT_TRUE(optionsOf(parseEncode({"--hex"})).hex);
}

TEST(CliOptions, DecodeOptions)
{
    const auto defaults = optionsOf(parseDecode({}));
    EXPECT_EQ(defaults.dialect, p03::Dialect::Classic);
    // 0 cannot be typed, since --chunk starts at 1, so it stands for an option that was not given.
    EXPECT_EQ(defaults.chunk, 0u);
    // The default follows the system's locale, so the test asks Qt for the same value instead of
    // expecting a point or a comma. A fixed character would pass on some machines and fail on
    // others.
    EXPECT_EQ(defaults.separator, QLocale::system().decimalPoint().toStdString());
    EXPECT_FALSE(defaults.json);
    EXPECT_FALSE(defaults.unit);
    EXPECT_EQ(optionsOf(parseDecode({"--unit", "oz"})).unit, p03::Unit::Oz);

    // U+066B, the Arabic decimal separator, takes two bytes in UTF-8. It is accepted, so the "one
    // printable character" of the rule counts characters, not bytes, and the separator has to be
    // kept as a string.
    const auto o = optionsOf(parseDecode({"--chunk", "2147483647", "--json", "--decimal", "\u066B", "--dialect=standard"}));
    EXPECT_EQ(o.chunk, 2147483647u);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.separator, "\u066B");
    EXPECT_EQ(o.dialect, p03::Dialect::Standard);
    EXPECT_EQ(optionsOf(parseDecode({"--chunk=1", "--decimal=,"})).chunk, 1u);
}

TEST(CliOptions, SendBuildsItsFrameOnceAndKeepsTheRest)
{
    // In C++ source each backslash is doubled, so the device is \\.\COM2. The parser must hand it
    // on exactly as it was typed.
    const auto defaults = optionsOf(parseSend({"--port", "\\\\.\\COM2"}));
    EXPECT_EQ(defaults.port, "\\\\.\\COM2");  // mapped to a device when it is opened
    EXPECT_EQ(defaults.count, 1);
    EXPECT_EQ(defaults.intervalMs, 100);
    EXPECT_TRUE(defaults.faults.empty());
    EXPECT_EQ(defaults.faultEvery, 1);
    // Whether a seed was given is kept apart from its value: 0 is a seed that can be asked for, as
    // the last line of this test checks.
    EXPECT_FALSE(defaults.seed.has_value());
    EXPECT_FALSE(defaults.verbose);
    EXPECT_EQ(defaults.line.framingName(), "8E2");
    EXPECT_EQ(defaults.line.baudRate, 4800);
    // 17 bytes: 0x02, three status bytes, two fields of six digits and a carriage return. The
    // default weight "000,00" has five digits and is filled up to six. The literals are split on
    // purpose: a hex escape takes every hex digit that follows it, so "\x60" joined to "000000"
    // would be read as one number that is far too large.
    EXPECT_EQ(defaults.frame, std::string("\x02\x2c\x30\x60" "000000" "000000" "\r", 17));

    // The same options as the worked frame that other code shares through worked_frame.h, so
    // send's way of building a frame is tied to that reference and not to a copy of its bytes.
    const auto worked = optionsOf(parseSend({"--port", "p", "--net", "--checksum", "--weight", "012,34"}));
    EXPECT_EQ(worked.frame, kWorkedFrameWithChecksum);

    // Takes the lowest allowed count and interval, the highest seed, and a framing in lower case
    // that is stored as "7E1". The 7-bit line is accepted because nothing here sets bit 7 and
    // there is no checksum.
    const auto o = optionsOf(parseSend({"--port=/dev/ttyUSB0", "--count", "0", "--interval", "0", "--fault", "noise,split",
                                        "--fault-every", "3", "--seed", "4294967295", "--verbose", "--baud", "9600",
                                        "--line", "7e1", "--dialect", "standard", "--weight", "12"}));
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.intervalMs, 0);
    EXPECT_TRUE(o.faults.has(p03::FaultKind::Noise) && o.faults.has(p03::FaultKind::Split));
    EXPECT_FALSE(o.faults.has(p03::FaultKind::Checksum));
    EXPECT_EQ(o.faultEvery, 3);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.line.baudRate, 9600);
    EXPECT_EQ(o.line.framingName(), "7E1");
    // The weight "12" is padded on the left with zeros to "000012". With this dialect the fourth
    // byte is 0x20, where the classic default above has 0x60.
    EXPECT_EQ(o.frame, std::string("\x02\x2c\x30\x20" "000012" "000000" "\r", 17));
    EXPECT_EQ(optionsOf(parseSend({"--port", "p", "--fault", "checksum", "--checksum", "--seed", "0"})).seed, 0u);
}

TEST(CliOptions, ListenOptions)
{
    const auto defaults = optionsOf(parseListen({"--port", "p"}));
    EXPECT_EQ(devicesOf(defaults), QStringList{"p"});
    EXPECT_EQ(defaults.unit, std::nullopt);
    EXPECT_EQ(defaults.count, 0);
    // The parser refuses a --timeout or --stale of 0, so 0 here means that no limit was asked for.
    EXPECT_EQ(defaults.timeoutSeconds, 0);
    EXPECT_EQ(defaults.staleSeconds, 0);
    EXPECT_EQ(defaults.capturePath, "");
    EXPECT_EQ(defaults.format, ListenFormat::Plain);
    EXPECT_EQ(defaults.dialect, p03::Dialect::Classic);
    EXPECT_EQ(defaults.separator, QLocale::system().decimalPoint().toStdString());
    EXPECT_FALSE(defaults.reconnect || defaults.timestamps || defaults.filters.any());
    // The two control lines have different defaults, DTR on and RTS off. The long example below
    // therefore sets both to the opposite, which shows that each option reaches its own field.
    EXPECT_TRUE(defaults.dtr);
    EXPECT_FALSE(defaults.rts);

    const auto o = optionsOf(parseListen({"--port", "p", "--count", "2147483647", "--timeout", "0.50", "--capture",
                                          "/tmp/c", "--json", "--decimal", ",", "--dialect", "standard"}));
    EXPECT_EQ(o.count, 2147483647);
    EXPECT_EQ(o.timeoutSeconds, 0.5);
    EXPECT_EQ(o.timeoutText, "0.50");  // said as given when nothing arrives
    EXPECT_EQ(o.capturePath, "/tmp/c");
    EXPECT_EQ(o.format, ListenFormat::Json);
    EXPECT_EQ(o.separator, ",");
    EXPECT_EQ(o.dialect, p03::Dialect::Standard);
    // The longest timeout that is taken. One second more is refused in the test of bad numbers,
    // although the message there does not mention an upper limit.
    EXPECT_EQ(optionsOf(parseListen({"--port", "p", "--timeout", "2000000"})).timeoutSeconds, 2e6);

    // What a reader that runs for days takes: several ports, TCP among them, and the dialect found by itself.
    const auto field = optionsOf(parseListen(
        {"--port", "/dev/ttyUSB0", "--port=tcp://10.0.0.7:4001", "--port", "tcp://[::1]:4002", "--reconnect",
         "--dialect", "auto", "--format", "csv", "--timestamps", "--stale", "2.5", "--stable", "--changes", "--deadband",
         "0,005", "--every", "0.25", "--dtr", "off", "--rts", "on"}));
    EXPECT_EQ(devicesOf(field), (QStringList{"/dev/ttyUSB0", "tcp://10.0.0.7:4001", "tcp://[::1]:4002"}));
    EXPECT_TRUE(field.reconnect && field.timestamps);
    // No dialect means that it is to be found from the data, which is what auto asks for. Leaving
    // the option out is not the same: that gives Classic, as checked above.
    EXPECT_EQ(field.dialect, std::nullopt);
    EXPECT_EQ(field.format, ListenFormat::Csv);
    EXPECT_EQ(field.staleSeconds, 2.5);
    EXPECT_EQ(field.staleText, "2.5");
    EXPECT_TRUE(field.filters.stableOnly && field.filters.changesOnly);
    // The deadband is kept as an exact decimal, not as a floating-point number: "0,005" becomes
    // the digits 5 with 3 places. A comma is accepted as well as a point.
    EXPECT_EQ(field.filters.deadband, (p03::Decimal{5, 3}));
    // The interval is converted to whole microseconds: 0.25 s is 250000.
    EXPECT_EQ(field.filters.everyMicros, 250000u);
    EXPECT_FALSE(field.dtr);
    EXPECT_TRUE(field.rts);
    // --json is another way to say --format json, so the two may be given together. Only a
    // different format beside it is an error.
    EXPECT_EQ(optionsOf(parseListen({"--port", "p", "--format", "json", "--json"})).format, ListenFormat::Json);
    EXPECT_EQ(optionsOf(parseListen({"--port", "p", "--unit", "lb"})).unit, p03::Unit::Lb);
    // A unit goes with auto, since the frames that arrive may turn out to be classic, which name
    // none. With --dialect standard it is refused, as the usage errors show.
    EXPECT_EQ(optionsOf(parseListen({"--port", "p", "--unit", "t", "--dialect", "auto"})).unit, p03::Unit::T);
}

// A path may hold '=' itself: only what follows the last one is a name, and only when it is one.
TEST(CliOptions, ListenPortNames)
{
    // The split is made at the last '=', and only if what follows could be a name.
    // "/dev/odd=link=scale1" thus keeps "/dev/odd=link" as its device. Given without a name, that
    // path would itself be split into "/dev/odd" and "link", which is why the case adds one. When
    // the rest is no valid name, the whole text stays the device and the name is empty.
    const struct {
        const char* given;
        const char* device;
        const char* name;
    } cases[] = {
        {"/dev/serial/by-id/usb-USB_Serial_A50285BI-if00-port0=scale1", "/dev/serial/by-id/usb-USB_Serial_A50285BI-if00-port0",
         "scale1"},
        {"tcp://10.0.0.7:4001=line-3.in", "tcp://10.0.0.7:4001", "line-3.in"},
        {"\\\\.\\COM3=scale_b", "\\\\.\\COM3", "scale_b"},
        {"/dev/odd=link=scale1", "/dev/odd=link", "scale1"},  // a path ending in =NAME, given with a name
        {"/dev/ttyUSB0", "/dev/ttyUSB0", ""},
        {"/tmp/a=b/tty", "/tmp/a=b/tty", ""},        // no name can hold '/'
        {"/tmp/tty=", "/tmp/tty=", ""},              // nor be empty
        {"/tmp/tty=scale 1", "/tmp/tty=scale 1", ""},  // nor hold a space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto o = optionsOf(parseListen({"--port", c.given}));
        // Stops before ports[0] is read if the argument gave no port.
        ASSERT_EQ(o.ports.size(), 1u);
        EXPECT_EQ(o.ports[0].device, c.device);
        EXPECT_EQ(o.ports[0].name, c.name);
        // A record carries the port's name or, without one, the device as it was given. *c.name is
        // the first character of the expected name, so it is zero exactly when that name is empty.
        EXPECT_EQ(o.ports[0].recordName(), *c.name ? c.name : c.device);
    }
}

TEST(CliOptions, ListenFieldOptionsUsageErrors)
{
    // Two places to fill, the option and the value, as --stale and --every share the wording.
    const QString seconds = "--%1 must be a number of seconds above 0, not '%2'";
    const QString deadband = "--deadband must be a number of the weight's unit, 0 or more, with at most seven digits "
                             "before the point and six after, not '%1'";
    // Ports are compared in two ways. By device, after the name is split off: "a=s1" and "a=s2"
    // are the same port twice. And by the name in their records, which for an unnamed port is its
    // device: a plain "scale" therefore clashes with "b=scale". The deadband cases go just past
    // its limits, with seven places after the point where six are allowed, and with twenty digits
    // before it where seven are.
    expectStops({
        {"listen", {"--port", "a", "--port", "b", "--port", "a"}, 2, {"--port a is given twice"}},
        {"listen", {"--port", "tcp://scale"}, 2, {"--port tcp://scale: not an address of the form tcp://HOST:PORT"}},
        {"listen", {"--port", "tcp://scale:4001/x"}, 2,
         {"--port tcp://scale:4001/x: not an address of the form tcp://HOST:PORT"}},
        {"listen", {"--port", "p", "--format", "xml"}, 2, {"--format must be plain, json or csv, not 'xml'"}},
        {"listen", {"--port", "p", "--format", "csv", "--json"}, 2, {"--json is --format json: it cannot go with --format csv"}},
        {"listen", {"--port", "p", "--stale", "0", "--every", "-1"}, 2, {seconds.arg("stale", "0"), seconds.arg("every", "-1")}},
        {"listen", {"--port", "p", "--dtr", "1", "--rts", "high"}, 2,
         {"--dtr must be on or off, not '1'", "--rts must be on or off, not 'high'"}},
        {"listen", {"--port", "p", "--deadband", "0.5"}, 2, {"--deadband needs --changes"}},
        {"listen", {"--port", "p", "--changes", "--deadband", "-0.5"}, 2, {deadband.arg("-0.5")}},
        {"listen", {"--port", "p", "--changes", "--deadband", "0.0000001"}, 2, {deadband.arg("0.0000001")}},
        {"listen", {"--port", "p", "--changes", "--deadband", "99999999999999999999"}, 2,
         {deadband.arg("99999999999999999999")}},
        {"listen", {"--port", "a", "--port", "b", "--capture", "c"}, 2,
         {"--capture keeps the deliveries of one port: give one --port with it (one listen per port captures several)"}},
        {"listen", {"--port", "a=s1", "--port", "a=s2"}, 2, {"--port a is given twice"}},
        {"listen", {"--port", "a=s", "--port", "b=s"}, 2, {"--port a=s and --port b=s both call a port 's'"}},
        {"listen", {"--port", "scale", "--port", "b=scale"}, 2, {"--port scale and --port b=scale both call a port 'scale'"}},
        {"listen", {"--port", "=scale"}, 2, {"--port =scale: no device before the name (--port DEVICE=NAME)"}},
        {"listen", {"--port", "p", "--unit", "kilo"}, 2, {"--unit must be kg, lb, g, t or oz, not 'kilo'"}},
        {"listen", {"--port", "p", "--unit", "kg", "--dialect", "standard"}, 2,
         {"--unit is for classic frames, which name no unit: a standard frame carries its own"}},
    });
}

TEST(CliOptions, ListenBrokerOptions)
{
    EXPECT_FALSE(optionsOf(parseListen({"--port", "p"})).broker.has_value());
    // A URL with every part in it: the scheme turns TLS on, the port replaces the usual one, and
    // the path becomes the topic prefix. The trailing slash is dropped from this prefix and from
    // the discovery prefix, so topics built from them get no empty level.
    const auto o = optionsOf(parseListen({"--port", "/dev/serial/by-id/usb-scale-if00", "--port", "tcp://10.0.0.7:4001",
                                          "--mqtt", "mqtts://broker.plant:8884/plant/line1/", "--mqtt-id", "weigh-3",
                                          "--mqtt-discovery", "homeassistant/", "--mqtt-queue", "100", "--quiet"}));
    ASSERT_TRUE(o.broker.has_value());
    const BrokerSettings& b = *o.broker;
    EXPECT_EQ(b.host, "broker.plant");
    EXPECT_EQ(b.port, 8884);
    EXPECT_TRUE(b.tls);
    EXPECT_EQ(b.prefix, "plant/line1");
    EXPECT_EQ(b.clientId, "weigh-3");
    EXPECT_EQ(b.discoveryPrefix, "homeassistant");
    EXPECT_EQ(b.queue, 100u);
    // Without a name of its own, a port is published under the last part of its device path, or
    // under host and port for a TCP address. The order is that of the --port options.
    EXPECT_EQ(b.portNames, (std::vector<std::string>{"usb-scale-if00", "10.0.0.7:4001"}));
    EXPECT_TRUE(o.quiet);

    // The usual ports; the gateway, and the default id, from the host's name; the default queue.
    const auto plain = optionsOf(parseListen({"--port", "p", "--mqtt", "mqtt://10.0.0.2/scales"}));
    EXPECT_EQ(plain.broker->port, 1883);
    EXPECT_FALSE(plain.broker->tls);
    // Worked out from this machine's name with the library's own function, as the parser's default
    // depends on the host. A name written into the test would hold on one computer only.
    const std::string host = p03::topicLevel(QSysInfo::machineHostName().toStdString());
    EXPECT_EQ(plain.broker->gateway, host);
    EXPECT_EQ(plain.broker->clientId, "p03-" + host);
    EXPECT_EQ(plain.broker->queue, kDefaultBrokerQueue);
    // 8883 is the usual port for MQTT over TLS and 1883 the one without it, so the default has to
    // follow the scheme.
    EXPECT_EQ(optionsOf(parseListen({"--port", "p", "--mqtt", "mqtts://h/x"})).broker->port, 8883);

    // Names of one's own: the gateway's (and so the id's), and a port's in its topics.
    const auto named = optionsOf(parseListen({"--port", "/dev/serial/by-id/usb-Serial-if00-port0=scale1", "--port",
                                              "/dev/ttyUSB1", "--mqtt", "mqtt://h/plant", "--mqtt-gateway", "pc-2"}));
    EXPECT_EQ(named.broker->gateway, "pc-2");
    EXPECT_EQ(named.broker->clientId, "p03-pc-2");
    EXPECT_EQ(named.broker->portNames, (std::vector<std::string>{"scale1", "ttyUSB1"}));

    // The parser only says which files to read: the runner reads them (readListenFiles).
    const auto files = optionsOf(parseListen({"--port", "p", "--mqtt", "mqtts://h/x", "--mqtt-cafile", "/nonexistent/ca",
                                              "--mqtt-auth", "/nonexistent/auth"}));
    EXPECT_EQ(files.broker->cafile, "/nonexistent/ca");
    EXPECT_EQ(files.broker->authPath, "/nonexistent/auth");
    // The paths do not exist and yet the options parse, which shows that the parser opened neither
    // file. The credentials stay empty until the reader runs, so code that gets its options from
    // the parser alone must not expect them.
    EXPECT_FALSE(files.broker->auth.has_value());
}

TEST(CliOptions, ListenBrokerUsageErrors)
{
    // Part of several messages below, so the form of the address is spelled out once.
    const QString form = "mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX";
    // Publishing adds a stricter rule for names. Two devices with different paths are fine for
    // plain output, but their topics use only the last part, so "/dev/a/ttyUSB0" and
    // "/dev/b/ttyUSB0" would share one. A given name can clash in the same way with the end of
    // another path. The CA file in the case without TLS exists on most Unix systems, and the
    // refusal is still a usage error, since the scheme is judged and not the file.
    expectStops({
        {"listen", {"--port", "p", "--mqtt", "tcp://h/x"}, 2, {"--mqtt must be " + form + ", not 'tcp://h/x'"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt:///x"}, 2, {"--mqtt must be " + form + ", not 'mqtt:///x'"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://h"}, 2, {"--mqtt needs a topic prefix after the host: " + form}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://h/plant/#"}, 2,
         {"--mqtt mqtt://h/plant/#: the topic prefix cannot hold +, # or ?"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://h/a+b"}, 2, {"--mqtt mqtt://h/a+b: the topic prefix cannot hold +, # or ?"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://scales:pw@h/x"}, 2,
         {"--mqtt: a user or password in the address is seen by every user in the process list: put them in a file "
          "of your own for --mqtt-auth FILE"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-cafile", "/etc/hosts"}, 2,
         {"--mqtt-cafile is for mqtts:// (TLS)"}},
        {"listen", {"--port", "p", "--quiet", "--mqtt-discovery", "ha"}, 2,
         {"--mqtt-discovery goes with --mqtt URL", "--quiet goes with --mqtt URL or --http PORT"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-queue", "0", "--mqtt-discovery", "h#"}, 2,
         {"--mqtt-discovery must be a topic prefix without + or # (homeassistant), not 'h#'",
          "--mqtt-queue must be a whole number from 1 to 10000000, not '0'"}},
        {"listen", {"--port", "/dev/a/ttyUSB0", "--port", "/dev/b/ttyUSB0", "--mqtt", "mqtt://h/x"}, 2,
         {"--port /dev/a/ttyUSB0 and --port /dev/b/ttyUSB0 would both publish as 'ttyUSB0': give one of them a name "
          "(--port DEVICE=NAME)"}},
        {"listen", {"--port", "/dev/a/ttyUSB0=scale", "--port", "/dev/b/scale", "--mqtt", "mqtt://h/x"}, 2,
         {"--port /dev/a/ttyUSB0 and --port /dev/b/scale would both publish as 'scale': give one of them a name "
          "(--port DEVICE=NAME)"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-gateway", "pc/2"}, 2,
         {"--mqtt-gateway must be 1 to 64 letters, digits, '.', '_' or '-', not 'pc/2'"}},
        {"listen", {"--port", "p", "--mqtt-gateway", "pc2"}, 2, {"--mqtt-gateway goes with --mqtt URL"}},
        {"listen", {"--port", "p", "--mqtt", "mqtts://h/x", "--mqtt-auth", "", "--mqtt-cafile="}, 2,
         {"--mqtt-cafile needs a file", "--mqtt-auth needs a file"}},
        // What the arguments say is wrong is said before any file they name is read.
        {"listen", {"--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-auth", "/nonexistent/auth", "--mqtt-queue", "0"}, 2,
         {"--mqtt-queue must be a whole number from 1 to 10000000, not '0'"}},
        {"listen", {"--port", "p", "--mqtt", "mqtts://h/x", "--mqtt-cafile", "/nonexistent/ca.crt"}, 1,
         {"cannot read --mqtt-cafile /nonexistent/ca.crt: No such file or directory"}},
        {"listen", {"--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-auth", "/nonexistent/auth"}, 1,
         {"cannot read --mqtt-auth /nonexistent/auth: No such file or directory"}},
    });
}

TEST(CliOptions, ListenAlibiUsageErrors)
{
    // The options form a chain: --alibi-key needs --alibi, which needs --http. An option given
    // with an empty value is not treated as left out: it gets a message of its own, whether it is
    // written as a separate argument or after '='.
    expectStops({
        {"listen", {"--port", "p", "--alibi", "log.db"}, 2,
         {"--alibi keeps the weighings of the weight service: it goes with --http [ADDRESS:]PORT"}},
        {"listen", {"--port", "p", "--http", ":0", "--alibi", ""}, 2, {"--alibi needs a file"}},
        {"listen", {"--port", "p", "--http", ":0", "--alibi-key", "key"}, 2, {"--alibi-key goes with --alibi FILE"}},
        {"listen", {"--port", "p", "--http", ":0", "--alibi", "log.db", "--alibi-key="}, 2, {"--alibi-key needs a file"}},
    });
}

// Whatever makes an --mqtt-auth file unusable, listen stops with one status: the arguments are
// well formed, and the file they name cannot be used, as with a port that cannot be opened.
TEST(CliOptions, EveryRefusedMqttAuthFileEndsWithStatusOne)
{
    QTemporaryDir dir;
    // Writes one file and returns its path. The file object closes when the lambda returns, so the
    // text is on disk before a parser reads it. Permissions are set explicitly because those of a
    // new file depend on the umask of whoever runs the tests.
    const auto file = [&](const QString& name, const QByteArray& text, QFileDevice::Permissions permissions) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.setPermissions(permissions);
        return f.fileName();
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The content is well formed, with a user name and a password, so the mode alone is the reason
    // for the refusal. The other files are readable by their owner only, so that their content is
    // what gets refused.
    const QString shared = file("shared", "scales\npw\n", owner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString threeLines = file("three", "scales\npw\nmore\n", owner);
    const QString empty = file("empty", "", owner);
    // One line of 5000 characters, far more than a user name and a password need. It is refused
    // for its length, before anything is said about its lines.
    const QString tooLong = file("long", QByteArray(5000, 'x'), owner);
    const auto listen = [](const QString& auth) {
        return QStringList{"--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-auth", auth};
    };
    // Everything but the file is the same in these cases, and the arguments are valid, so each
    // status 1 comes from reading the file. The expected texts are put together from the paths
    // because the temporary folder has a new name on each run.
    expectStops({
        {"listen", listen(dir.filePath("none")), 1,
         {"cannot read --mqtt-auth " + dir.filePath("none") + ": No such file or directory"}},
        {"listen", listen(dir.path()), 1, {"cannot read --mqtt-auth " + dir.path() + ": it is a directory, not a regular file"}},
        {"listen", listen(shared), 1,
         {"--mqtt-auth " + shared + " can be read by other users than its owner: the password is refused (chmod 600 "
          + shared + ")"}},
        {"listen", listen(tooLong), 1, {"cannot read --mqtt-auth " + tooLong + ": longer than a user name and a password"}},
        {"listen", listen(empty), 1, {"--mqtt-auth " + empty + ": no user name on its first line"}},
        {"listen", listen(threeLines), 1,
         {"--mqtt-auth " + threeLines + ": more than two lines: the user name on the first, the password on the second"}},
    });
}

TEST(CliOptions, ReplayOptions)
{
    const auto defaults = optionsOf(parseReplay({"--port", "p", "file"}));
    EXPECT_EQ(defaults.port, "p");
    EXPECT_EQ(defaults.path, "file");
    EXPECT_EQ(defaults.speed, 1);
    EXPECT_FALSE(defaults.loop);
    // Both ends of the range and a fraction. Only the first element names its type: it makes the
    // list one of text and double pairs, and the others are converted to that. Its value must
    // therefore stay 0.0, as a plain 0 would turn the speeds into integers.
    for (const auto& [given, speed] : {std::pair{"0", 0.0}, {"0.5", 0.5}, {"1000", 1000.0}})
        EXPECT_EQ(optionsOf(parseReplay({"--port", "p", "--speed", given, "f"})).speed, speed) << given;
    // The file may stand between the options, not only at the end.
    EXPECT_TRUE(optionsOf(parseReplay({"--loop", "f", "--port", "p"})).loop);
}

// --baud and --line as every command that opens a port reads them.
TEST(CliOptions, EveryOfferedLineIsTaken)
{
    // Walks the library's own list, so a rate added there is tested without a change here. The
    // list in the error message is written out in the test of bad lines and has to be changed by
    // hand.
    for (int baud : p03::kBaudRates) {
        const QStringList args{"--port", "p", "--baud", QString::number(baud)};
        EXPECT_FALSE(stopOf("send", args).has_value()) << baud;
        EXPECT_FALSE(stopOf("replay", args + QStringList{"f"}).has_value()) << baud;
        EXPECT_EQ(optionsOf(parseListen({"--port", "p", "--baud", QString::number(baud)})).line.baudRate, baud);
    }
    // The text reads as data bits, parity letter and stop bits. The last two rows repeat framings
    // with a small letter, which must give the same line.
    struct {
        const char* given;
        int dataBits;
        p03::LineParity parity;
        int stopBits;
    } const framings[] = {
        {"8E2", 8, p03::LineParity::Even, 2}, {"8E1", 8, p03::LineParity::Even, 1}, {"8N1", 8, p03::LineParity::None, 1},
        {"8N2", 8, p03::LineParity::None, 2}, {"7E1", 7, p03::LineParity::Even, 1}, {"7E2", 7, p03::LineParity::Even, 2},
        {"7O1", 7, p03::LineParity::Odd, 1},  {"8n1", 8, p03::LineParity::None, 1}, {"7o1", 7, p03::LineParity::Odd, 1},
    };
    for (const auto& f : framings) {
        SCOPED_TRACE(f.given);
        // The rate differs from the default of 4800, so the check below shows that --baud and
        // --line work together and neither resets the other.
        const auto line = optionsOf(parseReplay({"--port", "p", "--line", f.given, "--baud", "1200", "f"})).line;
        EXPECT_EQ(line.dataBits, f.dataBits);
        EXPECT_EQ(line.parity, f.parity);
        EXPECT_EQ(line.stopBits, f.stopBits);
        EXPECT_EQ(line.baudRate, 1200);
        EXPECT_EQ(line.flow, p03::LineFlow::None);
    }
}

// Scenario files for simulate's parser, in a folder of their own.
class ScenarioFiles {
public:
    // Returns the full path, ready to be put into an argument. The file is closed on return, so a
    // parser called afterwards sees all of its text.
    QString write(const QString& name, const QByteArray& text)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
    // Gives a path without creating anything, for the case of a file that is not there.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    // The folder and its files are removed with this object, so it has to live until the options
    // that name them have been read.
    QTemporaryDir m_dir;
};

TEST(CliOptions, SimulateTakesItsPlacesInOrderAndAScenarioForEach)
{
    ScenarioFiles files;
    const QString truck = files.write("truck.txt", "hold 0 2s\nramp 0 -> 18250 lb 4s\n");
    const QString other = files.write("other.txt", "# the others stand still\nhold 1 1s\n");
    const auto defaults = simulateOptionsOf({"--pty", "/tmp/scale"});
    ASSERT_EQ(defaults.places.size(), 1u);
    EXPECT_EQ(defaults.places[0].kind, IndicatorPlace::Kind::Pty);
    EXPECT_EQ(defaults.places[0].name, "/tmp/scale");
    EXPECT_FALSE(defaults.places[0].named);
    EXPECT_EQ(defaults.rate, 10);
    EXPECT_FALSE(defaults.demand);
    EXPECT_FALSE(defaults.seed.has_value());
    // There is one scenario for each place even when none was given; it simply has no steps. This
    // lets scenarios and places share an index.
    EXPECT_EQ(defaults.scenarios.size(), 1u);
    EXPECT_TRUE(defaults.scenarios[0].steps.empty());
    EXPECT_EQ(defaults.encode.frame.display, 3);

    // Mixes the three kinds of place to show that they keep the order of the command line and are
    // not grouped by option. The name comes first here, as in "out=/dev/ttyUSB0", the reverse of
    // listen's DEVICE=NAME. The scenario with a name goes to that indicator, and the one without
    // goes to every place that has none of its own.
    const auto o = simulateOptionsOf(
        {"--tcp", "in=0", "--pty", "/tmp/a", "--port=out=/dev/ttyUSB0", "--tcp", "[::1]:4001", "--tcp=localhost:5",
         "--scenario", "in=" + truck, "--scenario", other, "--rate", "22.2", "--seed", "4294967295", "--control",
         "stdin", "--log", "/tmp/log", "--loop", "--dialect", "standard", "--unit", "lb", "--display", "2"});
    ASSERT_EQ(o.places.size(), 5u);
    // An unnamed place is called by the text it was given, so the IPv6 one keeps its brackets in
    // the name while the host loses them. A port alone means the loopback address, and port 0 is
    // passed on as it is.
    const std::vector<std::tuple<IndicatorPlace::Kind, QString, QString, int>> places = {
        {IndicatorPlace::Kind::Tcp, "in", "127.0.0.1", 0},
        {IndicatorPlace::Kind::Pty, "/tmp/a", "/tmp/a", 0},
        {IndicatorPlace::Kind::Port, "out", "/dev/ttyUSB0", 0},
        {IndicatorPlace::Kind::Tcp, "[::1]:4001", "::1", 4001},
        {IndicatorPlace::Kind::Tcp, "localhost:5", "localhost", 5},
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(o.places[i].kind, std::get<0>(places[i]));
        EXPECT_EQ(o.places[i].name, std::get<1>(places[i]));
        EXPECT_EQ(o.places[i].where, std::get<2>(places[i]));
        EXPECT_EQ(o.places[i].port, std::get<3>(places[i]));
    }
    EXPECT_TRUE(o.places[0].named && o.places[2].named && !o.places[1].named);
    EXPECT_EQ(o.scenarios[0].steps.size(), 2u);  // its own
    EXPECT_EQ(o.scenarios[1].steps.size(), 1u);  // the one for all the others
    EXPECT_EQ(o.rate, 22.2);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_TRUE(o.controlStdin && o.loop);
    EXPECT_EQ(o.log, "/tmp/log");
    EXPECT_EQ(o.encode.frame.unit, p03::Unit::Lb);
    EXPECT_TRUE(optionsOf(parseSimulate({"--tcp", "0", "--demand"})).demand);
    EXPECT_FALSE(o.events || defaults.eventFrames);
    // --events takes "frames" after it, in either form.
    for (const QStringList& args : {QStringList{"--events", "frames", "--tcp", "0"}, QStringList{"--tcp", "0", "--events=frames"}}) {
        const auto frames = optionsOf(parseSimulate(args));
        EXPECT_TRUE(frames.events && frames.eventFrames) << qPrintable(args.join(' '));
    }
    const auto plain = optionsOf(parseSimulate({"--events", "--tcp", "0"}));
    EXPECT_TRUE(plain.events && !plain.eventFrames);
    // A file named with '=' that names no indicator is a file.
    const QString odd = files.write("a=b.txt", "hold 1 kg\n");
    // The text before '=' is the start of a path and not the name of an indicator, so the whole is
    // tried as a file. Its only step has no duration, which is allowed as long as the scenario
    // does not repeat.
    EXPECT_EQ(simulateOptionsOf({"--pty", "x", "--scenario", odd}).scenarios[0].steps.size(), 1u);
    // The parser only says which file is whose: the runner reads them (readSimulateFiles).
    const auto unread = optionsOf(parseSimulate({"--pty", "a", "--pty", "b", "--scenario", "b=/nonexistent/b.txt",
                                                 "--scenario", "/nonexistent/all.txt", "--scenario", "x=y"}));
    // The first has a known name and is split there. The second has no '=' and is for all. In the
    // third 'x' is no indicator, so the whole text is kept as the path and 'x' is remembered
    // beside it: only when the file is looked for does it become clear whether this was a file
    // name or a wrong indicator.
    ASSERT_EQ(unread.scenarioFiles.size(), 3u);
    EXPECT_EQ(unread.scenarioFiles[0].indicator, "b");
    EXPECT_EQ(unread.scenarioFiles[0].path, "/nonexistent/b.txt");
    EXPECT_EQ(unread.scenarioFiles[1].indicator, "");
    EXPECT_EQ(unread.scenarioFiles[2].unknownIndicator, "x");
    EXPECT_EQ(unread.scenarioFiles[2].path, "x=y");
    EXPECT_TRUE(unread.scenarios.empty());
}

TEST(CliOptions, BadSimulateOptions)
{
    ScenarioFiles files;
    const QString bad = files.write("bad.txt", "hold 0 kg 2s\n\nramp 0 to 5 kg 1s\n");
    const QString lb = files.write("lb.txt", "hold 5 lb 1s\n");
    // Usable when played once. It becomes an error only together with --loop, because a step
    // without a duration never gives way to the next round.
    const QString endless = files.write("endless.txt", "hold 5 kg\n");
    const QString good = files.write("good.txt", "hold 5 kg 1s\n");
    const QString unplugs = files.write("unplugs.txt", "hold 5 kg 1s\nunplug 2s\n");
    const QString missing = files.path("missing.txt");
    const QString badTcp = "--tcp takes [HOST:]PORT, PORT from 0 to 65535 (0 picks a free one), HOST an IP address "
                           "([::1] for IPv6) or localhost, not '%1'";
    // The rate limit follows from the frame and the line. In 8E2 a byte takes 12 bits with its
    // start, parity and stop bits. For the noise case, 17 bytes plus at most 8 of noise make 25;
    // at 10 bits each in 8N1 that is 250 bits, or 26.0 ms at 9600 baud, hence 38.4 frames a
    // second. Faulty text in a scenario ends with status 2, and a scenario file that is not there
    // with status 1.
    expectStops({
        {"simulate", {}, 2, {"simulate needs a place to talk: --port DEVICE, --pty LINK or --tcp [HOST:]PORT (see: p03 simulate --help)"}},
        {"simulate", {"--tcp", "65536", "--tcp", "::1:5", "--tcp", "host.example:5", "--pty", "a="}, 2,
         {badTcp.arg("65536"), badTcp.arg("::1:5"), badTcp.arg("host.example:5"), "--pty needs a path for the link, not 'a='"}},
        {"simulate", {"--pty", "a", "--tcp", "a=0"}, 2,
         {"two indicators are named 'a': give each a name of its own (--pty NAME=LINK)"}},
        {"simulate", {"--pty", "a", "--motion", "--weight", "1"}, 2,
         {"--weight is not taken by simulate: the weight comes from the steps of --scenario or --control stdin (hold 12.34 kg)",
          "--motion is not taken by simulate: it is set while the weight moves (ramp, settle) and by the step motion on"}},
        {"simulate", {"--pty", "a", "--rate", "0", "--control", "tty"}, 2,
         {"--rate must be a number of frames a second above 0 and up to 1000, not '0'", "--control takes stdin, not 'tty'"}},
        {"simulate", {"--pty", "a", "--demand", "--rate", "5"}, 2,
         {"--rate and --demand: a scale on demand sends a frame only when P asks for one"}},
        {"simulate", {"--pty", "a", "--loop"}, 2, {"--loop needs --scenario: there is nothing to repeat"}},
        // 18 bytes of 12 bits at 4800 baud take 45 ms.
        {"simulate", {"--pty", "a", "--checksum", "--rate", "22.3"}, 2,
         {"--rate 22.3: a frame of 18 bytes takes 45.0 ms at 4800 baud 8E2, so the line carries at most 22.2 frames a second"}},
        {"simulate", {"--port", "a", "--rate", "40", "--baud", "9600", "--line", "8N1", "--fault", "noise"}, 2,
         {"--rate 40: a frame of 25 bytes (with the most noise) takes 26.0 ms at 9600 baud 8N1, so the line carries at "
          "most 38.4 frames a second"}},
        {"simulate", {"--tcp", "0", "--baud", "9600"}, 2, {"--baud and --line set a serial line, and --tcp has none"}},
        {"simulate", {"--pty", "a", "--fault", "checksum"}, 2,
         {"--fault checksum needs --checksum: the frame has no checksum byte to spoil"}},
        // A wrong parity bit needs a serial line with parity and a device that keeps it.
        {"simulate", {"--pty", "a", "--tcp", "4001", "--line", "8N1", "--fault", "parity"}, 2,
         {"--fault parity: --pty a is a pseudo-terminal, which keeps no parity bit to get wrong: a wrong parity bit "
          "needs a real serial port (--port)",
          "--fault parity: --tcp 127.0.0.1:4001 is a TCP server, which carries bytes, not a serial line's bits: a "
          "wrong parity bit needs a real serial port (--port)",
          "--fault parity: the line has no parity bit (--line 8N1): give one that has (8E2, 7E1)"}},
        {"simulate", {"--port", "/dev/ptmx", "--fault", "parity"}, 2,
         {"--fault parity: /dev/ptmx is a pseudo-terminal, which keeps no parity bit to get wrong: a wrong parity "
          "bit needs a real serial port"}},
        {"simulate", {"--port", "p", "--scenario", unplugs}, 2,
         {unplugs + " line 2: unplug: 'p': a serial port cannot be pulled out from here (a --pty or a --tcp can)"}},
        {"simulate", {"--pty", "a", "--events=steps"}, 2, {"--events takes frames or nothing, not 'steps'"}},
        {"simulate", {"--pty", "a", "--scenario", bad}, 2,
         {bad + " line 3: a ramp goes from one weight to another: ramp 0 -> 18250 kg 4s"}},
        {"simulate", {"--pty", "a", "--scenario", lb}, 2,
         {lb + " line 1: 'lb' is not this indicator's unit (kg): weights are numbers in its unit"}},
        {"simulate", {"--pty", "a", "--scenario", endless, "--loop"}, 2,
         {endless + " line 1: a scenario that repeats needs a duration on every step"}},
        {"simulate", {"--pty", "a", "--scenario", missing}, 1,
         {"cannot read the scenario " + missing + ": No such file or directory"}},
        {"simulate", {"--pty", "a", "--scenario", "b=" + good}, 2,
         {"--scenario b=" + good + ": no indicator is named 'b' (they are 'a')"}},
        {"simulate", {"--pty", "a", "--pty", "b", "--scenario", good, "--scenario", good}, 2,
         {"--scenario FILE is given twice: name the indicator each is for (--scenario NAME=FILE)"}},
        {"simulate", {"--pty", "a", "--scenario", "a=" + good, "--scenario", "a=" + lb}, 2,
         {"--scenario: indicator 'a' is given two scenarios"}},
        // A file whose name holds '=' is one for all, of which there is one.
        {"simulate", {"--pty", "a", "--scenario", files.write("b=c.txt", "hold 1 kg\n"), "--scenario", good}, 2,
         {"--scenario FILE is given twice: name the indicator each is for (--scenario NAME=FILE)"}},
    });
    // The rate the line can carry at most is taken.
    EXPECT_FALSE(stopOf("simulate", {"--pty", "a", "--checksum", "--rate", "22.2"}).has_value());
    // A TCP place has no serial line to limit it, so only the general limit of 1000 frames a
    // second applies.
    EXPECT_FALSE(stopOf("simulate", {"--tcp", "0", "--rate", "1000"}).has_value());
}

}  // namespace
